#include "editions/catalogo.h"

// The device layer, the disk chooser and the disk copies. The sector error texts,
// "Error de geometría", "No se soporta RAID" and "No se puede acceder al hardware"
// are the same in every edition.
std::span<const TTraduccion> CatalogoHardware() {
  static const TTraduccion t[] = {
      {"Discos", "Discs"},
      {"Espera", "Wait"},
      {"Leyendo...", "Reading..."},
      {"Escribiendo...", "Writing..."},
      {"Medio físico no compatible", "Incompatible physical media"},
      {"Sectores ignorados: %d", "Ignored sectors: %d"},
      {"¿Desea escribir la imagen en %s? Se perderá lo que contiene.",
       "Write the image onto %s? Everything on it will be lost."},
      {"El disco %s está en uso (¿tiene particiones montadas?): no se puede escribir en él",
       "The disc %s is in use (are its partitions mounted?): it cannot be written"},
      {"Sector LBA %d sin escribir (ignorado)", "Sector LBA %d left unwritten (ignored)"},
      {"Sector LBA %d leído como ceros (ignorado)", "Sector LBA %d read as zeros (ignored)"},
      {"Verificación: el sector LBA %d del disco difiere de la imagen",
       "Verify: sector LBA %d of the disc differs from the image"},
  };
  return t;
}
