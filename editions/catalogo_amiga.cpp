/*
 * Supplies the Amiga area's Spanish and English pairs, which CatalogoIngles merges into its map
 * after all the other tables. A Spanish text that an earlier table also holds therefore keeps that
 * table's English, and changing it here alone has no effect on the merged map.
 */
#include "editions/catalogo.h"

// The Amiga file systems and the rigid disk block scheme: errors, the volume's and the entries'
// properties, and the kinds of block the checksum errors name.
std::span<const TTraduccion> CatalogoAmiga() {
  // Both texts of a pair need the same placeholders in the same order, since the values are the
  // same whichever language is shown. The geometry text, for instance, takes the block size, then
  // the first and the last cylinder. Short words fill the %s of longer texts: block 880 with
  // "raíz" reads "Amiga: block 880 (root) has a bad checksum" in English. Such words are keys of
  // the one shared map, so another area using "datos" gets the same English.
  static const TTraduccion t[] = {
      {"Amiga: \"%s\" es más largo que el volumen", "Amiga: \"%s\" is longer than the volume"},
      {"Amiga: \"%s\" es más largo que sus bloques", "Amiga: \"%s\" is longer than its blocks"},
      {"Amiga: \"%s\" tiene el bloque %d fuera del volumen",
       "Amiga: \"%s\" has block %d outside the volume"},
      {"Amiga: el bloque %d (%s) tiene la suma de control mal",
       "Amiga: block %d (%s) has a bad checksum"},
      {"Amiga: el bloque %d no es el bloque de datos %d de \"%s\"",
       "Amiga: block %d is not data block %d of \"%s\""},
      {"Amiga: volumen dañado", "Amiga: damaged volume"},
      {"No es un disco Amiga", "Not an Amiga disk"},
      {"cabecera", "header"},
      {"raíz", "root"},
      {"datos", "data"},
      {"extensión", "extension"},
      {"extensión del mapa", "bitmap extension"},
      {"mapa de bits", "bitmap"},
      {"Volumen=%s", "Volume=%s"},
      {"Bloques=%d", "Blocks=%d"},
      {"Bloque raíz=%d", "Root block=%d"},
      {"Bloque=%d", "Block=%d"},
      {"Creado=", "Created="},
      {"Modificado=", "Modified="},
      {"Mapa de bits=no válido", "Bitmap=not valid"},
      {"Protección=", "Protection="},
      {"Comentario=", "Comment="},
      {"Enlace simbólico=", "Soft link="},
      {"Enlace duro=", "Hard link="},
      {"bloque %d", "block %d"},
      // Writing.
      {"Volumen de solo lectura", "Read-only volume"},
      {"Amiga: los volúmenes con caché de directorios son de solo lectura",
       "Amiga: volumes with directory caches are read only"},
      {"Amiga: el mapa de bits no es válido", "Amiga: the bitmap is not valid"},
      {"Amiga: el mapa de bits no cubre el volumen", "Amiga: the bitmap does not cover the volume"},
      {"Amiga: nombre no válido: \"%s\"", "Amiga: invalid name: \"%s\""},
      {"Amiga: no se borran enlaces duros", "Amiga: hard links are not deleted"},
      {"El directorio no está vacío", "The directory is not empty"},
      {"Error leyendo el fichero", "Error reading the file"},
      // The check.
      {"El bloque %d es también de \"%s\"", "Block %d belongs to \"%s\" too"},
      {"El mapa de bits está marcado como no válido", "The bitmap is marked not valid"},
      {"El bloque %d está libre en el mapa de bits", "Block %d is free in the bitmap"},
      {"%d bloques están ocupados en el mapa de bits y no son de nadie",
       "%d blocks are used in the bitmap and belong to nothing"},
      // The rigid disk block scheme.
      {"RDB dañado", "Damaged RDB"},
      {"RDB: la cadena de particiones se corta en el bloque %d",
       "RDB: the partition chain breaks at block %d"},
      {"RDB: el bloque %d no es una partición válida", "RDB: block %d is not a valid partition"},
      {"geometría no soportada (bloques de %d bytes, cilindros %d a %d)",
       "unsupported geometry (blocks of %d bytes, cylinders %d to %d)"},
      {"Esquema=RDB", "Partitions=RDB"},
      {"Bloque RDSK=%d", "RDSK block=%d"},
  };
  // The span only points at the array, which has to be static to outlive the call; the map's keys
  // point at its Spanish literals too.
  return t;
}
