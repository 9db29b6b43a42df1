/*
 * Supplies the pairs shared by the whole program: property lines, general errors, and messages
 * about host files and transfers.
 */
#include "editions/catalogo.h"

// This table is merged first, so its English wins over that of any later table with the same
// Spanish text. A change here can thus reach messages of every area.
std::span<const TTraduccion> CatalogoNucleo() {
  // Keys are compared byte for byte, accents and punctuation included. "Imágen de sólo lectura" is
  // spelled just as core/volumen.cpp writes it, and "Particion %d=" has no accent; respelling a
  // key here alone would leave its text without a match. "Ya existe el archivo" and the longer
  // question that starts the same way are separate entries. With 120 and 100, the partition error
  // reads "Sector 120 outside the partition (100 sectors)".
  static const TTraduccion t[] = {
      // Property lines
      {"Pistas=%d", "Tracks=%d"},
      {"Caras=%d", "Heads=%d"},
      {"Sectores/Pista=%d", "Sectors/Track=%d"},
      {"Tamaño sector=%d", "Sector size=%d"},
      {"Particiones", "Partitions"},
      {"Particion %d=", "Partition %d="},
      {"Imagen", "Image"},
      {"Sistema", "System"},
      {"Tipo=%s", "Type=%s"},
      {"Nombre=%s", "Name=%s"},
      {"Atributos=%s", "Attributes=%s"},
      {"Directorio", "Directory"},
      {"Fichero", "File"},
      {"Otro", "Other"},
      {"Tipo=Imagen RAW", "Type=RAW image"},
      // Errors
      {"No implementado", "Not implemented"},
      {"No se puede abrir el fichero", "Can't open file"},
      {"No se puede crear el fichero", "Can't create file"},
      {"No se puede acceder al hardware", "Can't access hardware"},
      {"No se puede crear el directorio \"%s\"", "Can't create directory \"%s\""},
      {"El archivo \"%s\" no se pudo añadir", "File \"%s\" can't be inserted"},
      {"Este sistema es de sólo lectura.", "Read only filesystem"},
      {"Imágen de sólo lectura", "Read-only image"},
      {"Sector %d fuera de la imagen (%d sectores)", "Sector %d outside the image (%d sectors)"},
      {"Sector %d fuera de la partición (%d sectores)",
       "Sector %d outside the partition (%d sectors)"},
      {"se solapa con la partición %d", "overlaps partition %d"},
      {"No hay medio", "No medium"},
      {"No se escribe en sectores más pequeños que los del medio",
       "Sectors smaller than the medium's are not written"},
      {"Ya existe el archivo. ¿Desea sobreescribirlo?", "File exists. Overwrite?"},
      {"Esquema de particiones desconocido", "Unknown partition scheme"},
      {"No se puede mover un directorio dentro de sí mismo", "Can't move a directory into itself"},
      // Host files and transfers
      {"Error de lectura", "Read error"},
      {"Error de escritura", "Write error"},
      {"La imagen ha cambiado desde que se abrió: vuelva a abrirla",
       "The image was changed after it was opened: reopen it"},
      {"Varias entradas se extraerían con el mismo nombre \"%s\"",
       "Several entries would be extracted under the same name \"%s\""},
      {"No se puede abrir el directorio \"%s\"", "Can't open directory \"%s\""},
      {"Ya existe el archivo", "File exists"},
      {"bloqueado por otro programa", "locked by another program"},
      {"formato no reconocido", "unknown format"},
      {"Ya existe un directorio con ese nombre", "A directory of that name exists"},
  };
  // The caller gets a view of static data and must not free it.
  return t;
}
