/*
 * Holds the English for FAT errors: boot sectors and sizes that are refused, full directories, bad
 * names and operations the root does not allow. The rows reach the program through CatalogoIngles,
 * keyed by the Spanish text.
 */
#include "editions/catalogo.h"

std::span<const TTraduccion> CatalogoFAT() {
  // Static, since the returned span only points at the rows.
  static const TTraduccion t[] = {
      {"Sectores de tamaño no estandar (HARD)", "Non-standard sector size (HARD)"},
      {"Sectores de tamaño no estandar (FS)", "Non-standard sector size (FS)"},
      {"Sector de arranque FAT no válido", "Invalid FAT boot sector"},
      {"La FAT no cabe en el medio", "The FAT does not fit on the medium"},
      {"El volumen no cabe en el medio", "The volume does not fit on the medium"},
      {"No hay espacio", "No space left"},
      {"El directorio raíz está lleno", "The root directory is full"},
      {"El directorio está lleno", "The directory is full"},
      {"No quedan nombres cortos libres", "No free short names left"},
      {"Nombre no válido: \"%s\"", "Invalid name: \"%s\""},
      {"Ya existe el archivo", "The file already exists"},
      {"Fichero demasiado grande para FAT", "File too large for FAT"},
      {"No es un directorio", "Not a directory"},
      {"No se puede borrar la raíz", "Can't delete the root"},
      {"No se puede mover la raíz", "Can't move the root"},
      {"No se puede renombrar la raíz", "Can't rename the root"},
      {"Entrada de directorio no encontrada", "Directory entry not found"},
  };
  // CatalogoNucleo and CatalogoQL are merged before this table, so their rows for "Ya existe el
  // archivo" and "No se puede borrar la raíz" win.
  return t;
}
