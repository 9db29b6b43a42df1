/*
 * Supplies the Spanish and English wording for faults found in QubIDE and FAT volumes and for
 * refusals while a blank image is being made. CatalogoIngles walks these rows once and files each
 * under its Spanish text. That text is therefore a key: a lookup succeeds only when it agrees byte
 * for byte, with accents, quotes, spaces and placeholders included. Rewording a Spanish message
 * means changing it both here and where it is raised.
 */
#include "editions/catalogo.h"

// The consistency check and blank images.
std::span<const TTraduccion> CatalogoComprueba() {
  // Both texts of a row hold the same %d, %s and %n in the same order, because one list of values
  // has to fit either language. In the row for an entry that "apunta al cluster %d y no al %d",
  // swapping the numbers in the English alone would report the wrong cluster as the one found.
  // Where a text is split over two literals they join into one key, so the space at the join
  // counts. The row that begins with a colon is a tail, meant to follow another message.
  static const TTraduccion t[] = {
      // QubIDE
      {"El directorio ya aparece en otro lugar del árbol",
       "The directory already appears elsewhere in the tree"},
      {"El número de fichero %d es también el de \"%s\"", "File number %d is also that of \"%s\""},
      {"La lista de bloques tiene huecos", "The block list has gaps"},
      {"La lista de bloques nombra bloques fuera del disco",
       "The block list names blocks outside the disc"},
      {"Los bloques %d y %d son los dos el bloque %d del fichero",
       "Blocks %d and %d are both block %d of the file"},
      {"%d bloques del mapa son del fichero %d, que no está en ningún directorio",
       "%d map blocks belong to file %d, which is in no directory"},
      {"La cabecera cuenta %d bloques libres y el mapa tiene %d",
       "The header counts %d free blocks and the map has %d"},
      {"QubIDE: los bloques %d y %d son los dos el bloque %d del fichero %d: el volumen se abre "
       "solo para lectura",
       "QubIDE: blocks %d and %d are both block %d of file %d: the volume is opened read-only"},
      // FAT
      {"La copia %d de la FAT no se puede leer", "FAT copy %d can't be read"},
      {"La copia %d de la FAT no es igual que la copia %d", "FAT copy %d differs from copy %d"},
      {"Falta la entrada \"%s\"", "The \"%s\" entry is missing"},
      {"La entrada \"%s\" apunta al cluster %d y no al %d",
       "The \"%s\" entry points at cluster %d, not %d"},
      {"El directorio empieza en el cluster %d, que ya se ha leído como otro directorio",
       "The directory begins at cluster %d, already read as another directory"},
      {"Partes de nombre largo sin entrada corta en la ranura %d",
       "Long name parts without a short entry at slot %d"},
      {"El nombre largo no corresponde a la entrada corta (suma o secuencia)",
       "The long name does not match the short entry (checksum or sequence)"},
      {"Nombre corto no válido", "Invalid short name"},
      {"El directorio no tiene clusters", "The directory has no clusters"},
      {"La cadena de clusters vuelve sobre sí misma en el cluster %d",
       "The cluster chain loops back at cluster %d"},
      {"El cluster %d está también en la cadena de \"%s\"",
       "Cluster %d is also on the chain of \"%s\""},
      {"La cadena sale del volumen o pasa por un cluster libre o dañado después del cluster %d",
       "The chain leaves the volume or reaches a free or bad cluster after cluster %d"},
      {"La cadena tiene %n clusters y el tamaño pide %n",
       "The chain has %n clusters and the size needs %n"},
      {"%n clusters perdidos desde el cluster %d", "%n lost clusters from cluster %d"},
      {"FSInfo cuenta %n clusters libres y hay %n",
       "FSInfo counts %n free clusters and there are %n"},
      {"La cadena de clusters de \"%s\" vuelve sobre sí misma",
       "The cluster chain of \"%s\" loops back"},
      {"\"%s\" y \"%s\" comparten el cluster %d", "\"%s\" and \"%s\" share cluster %d"},
      {"Las copias de la FAT no son iguales", "The FAT copies differ"},
      {": el volumen se abre solo para lectura", ": the volume is opened read-only"},
      // Blank images
      {"La etiqueta tiene más de 11 caracteres", "The label is longer than 11 characters"},
      {"La etiqueta no puede llevar \"%s\"", "The label can't hold \"%s\""},
      {"El tamaño no es un múltiplo de 512 bytes", "The size is not a multiple of 512 bytes"},
      {"El volumen FAT no puede pasar de 2 TiB", "A FAT volume can't exceed 2 TiB"},
      {"%n bytes no caben en un volumen FAT%d", "%n bytes don't fit a FAT%d volume"},
      {"No hay disquete FAT de %dK", "There is no %dK FAT floppy"},
      {"El disco es demasiado pequeño", "The disk is too small"},
      {"No se puede crear el fichero", "Can't create file"},
  };
  // The length of the span comes from the array itself, so a new row needs no count. "No se puede
  // crear el fichero" is also in CatalogoNucleo, which is merged earlier, so its English is the
  // one kept.
  return t;
}
