#include "editions/catalogo.h"

// The Amiga file systems: errors, the volume's and the entries' properties, and the
// kinds of block the checksum errors name.
std::span<const TTraduccion> CatalogoAmiga() {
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
  };
  return t;
}
