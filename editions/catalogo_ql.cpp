/*
 * Holds the English for the QL side: scheme and system property lines, allocation errors, damaged
 * QubIDE and QL disc volumes, and the notice about a missing QDOS header. CatalogoIngles adds
 * these rows after CatalogoNucleo's and before the FAT ones.
 */
#include "editions/catalogo.h"

// A property line such as "Esquema=QL" is one key with its value included, so another value would
// need another row.
std::span<const TTraduccion> CatalogoQL() {
  // Each %d or %s on the left has its partner on the right in the same position. "no es un
  // fichero" stays in lower case as the reason within a longer message.
  static const TTraduccion t[] = {
      {"Esquema=QL", "Partitions=QL"},
      {"Sistema=QubIDE", "System=QubIDE"},
      {"Sistema=Disco QL", "System=QL disc"},
      {"Sistema=Fichero ZIP", "System=ZIP file"},
      {"Demasiado fragmentado", "Too much fragmentation"},
      {"Directorio lleno", "Directory full"},
      {"División por cero", "Division by zero"},
      // Damaged volumes
      {"QubIDE: tamaño de bloque no válido (%d sectores)",
       "QubIDE: invalid block size (%d sectors)"},
      {"QubIDE: el mapa de bloques no cabe en su área",
       "QubIDE: the block map does not fit its area"},
      {"QubIDE: el mapa de bloques no cabe en el disco",
       "QubIDE: the block map does not fit the disc"},
      {"QubIDE: el directorio \"%s\" aparece más de una vez en el árbol",
       "QubIDE: directory \"%s\" appears more than once in the tree"},
      {"QubIDE: el directorio \"%s\" está a demasiada profundidad",
       "QubIDE: directory \"%s\" lies too deep"},
      {"El fichero \"%s\" tiene huecos en su lista de bloques",
       "File \"%s\" has gaps in its block list"},
      {"El fichero \"%s\" es más largo que sus bloques", "File \"%s\" is longer than its blocks"},
      {"El fichero \"%s\" tiene bloques fuera del disco",
       "File \"%s\" has blocks outside the disc"},
      {"No se puede borrar la raíz", "Can't delete the root"},
      {"Disco QL: demasiados sectores por cilindro (%d)",
       "QL disc: too many sectors per cylinder (%d)"},
      {"Disco QL: el mapa de bloques no cabe en su área",
       "QL disc: the block map does not fit its area"},
      {"no es un fichero", "not a file"},
      {"El archivo \"%s\" no empieza con una cabecera QDOS: se le pone una",
       "File \"%s\" does not begin with a QDOS header: a new one is put in front"},
  };
  return t;
}
