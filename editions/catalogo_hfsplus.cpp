/*
 * Supplies the HFS Plus and HFSX pairs: property lines, values that go into them, and the messages
 * for volumes that are damaged, unsupported or only partly shown. CatalogoIngles looks at this
 * table after the core, FAT and container ones and before the ext, exFAT, journal and Amiga ones,
 * so for a text shared with those last four the English given here wins.
 */
#include "editions/catalogo.h"

// HFS Plus and HFSX: properties, refusals and the notices of the opening.
std::span<const TTraduccion> CatalogoHFSPlus() {
  // A key is the whole text with its placeholders, so "Bloques=%d (%d libres)" here and the Amiga
  // table's "Bloques=%d" are different entries and do not clash. In "Diario=%s" the value is
  // itself a translated text: "ilegible" gives "Journal=unreadable". Text around a placeholder
  // stays in the pair, so inode 25 shows as "Hard link=iNode25".
  static const TTraduccion t[] = {
      {"Sistema=HFS Plus", "System=HFS Plus"},
      {"Sistema=HFSX", "System=HFSX"},
      {"Nombre del volumen=%s", "Volume name=%s"},
      {"Tamaño de bloque=%d", "Block size=%d"},
      {"Bloques=%d (%d libres)", "Blocks=%d (%d free)"},
      {"Ficheros=%d", "Files=%d"},
      {"Carpetas=%d", "Folders=%d"},
      {"Mayúsculas=distintas", "Case=sensitive"},
      {"Mayúsculas=iguales", "Case=insensitive"},
      {"Envoltorio=HFS", "Wrapper=HFS"},
      {"Diario=%s", "Journal=%s"},
      {"sí, no se aplica", "yes, not replayed"},
      {"con transacciones sin aplicar; se lee el último punto de control",
       "with transactions not replayed; the last checkpoint is read"},
      {"ilegible", "unreadable"},
      {"Id de catálogo=%d", "Catalog id=%d"},
      {"Modo=%s", "Mode=%s"},
      {"Tipo y creador=%s %s", "Type and creator=%s %s"},
      {"Bifurcación de recursos=%d bytes", "Resource fork=%d bytes"},
      {"Enlace duro=iNode%d", "Hard link=iNode%d"},
      {"Enlace duro a la carpeta=%d", "Hard link to folder=%d"},
      {"Enlace simbólico=%s", "Symbolic link=%s"},
      {"Comprimido=decmpfs", "Compressed=decmpfs"},
      {"No es HFS Plus", "Not HFS Plus"},
      {"HFS Plus dañado", "Damaged HFS Plus"},
      {"HFS Plus: \"%s\" es más largo que sus extensiones",
       "HFS Plus: \"%s\" is longer than its extents"},
      {"HFS Plus: \"%s\" está comprimido (decmpfs) y no se lee",
       "HFS Plus: \"%s\" is compressed (decmpfs) and is not read"},
      {"HFS Plus: \"%s\" tiene bloques fuera del volumen (bloque %d)",
       "HFS Plus: \"%s\" has blocks outside the volume (block %d)"},
      {"HFS Plus: el diario tiene transacciones sin aplicar; se lee el volumen como quedó en el "
       "último punto de control",
       "HFS Plus: the journal holds transactions not replayed; the volume is read as of its last "
       "checkpoint"},
      {"HFS Plus: el enlace duro \"%s\" apunta a un inodo que no existe (%d)",
       "HFS Plus: the hard link \"%s\" points to an inode that does not exist (%d)"},
      {"HFS Plus: el volumen tiene %d bloques y el medio guarda %d",
       "HFS Plus: the volume has %d blocks and the medium holds %d"},
      {"HFS Plus: la carpeta \"%s\" (id %d) ya está en el árbol; se muestra vacía",
       "HFS Plus: the folder \"%s\" (id %d) is already in the tree; it is shown empty"},
      {"HFS Plus: los enlaces duros a carpetas dan más de %d entradas; se dejan las demás",
       "HFS Plus: hard links to folders give more than %d entries; the rest are left out"},
      {"HFS Plus: más de %d niveles de carpetas; \"%s\" se muestra vacía",
       "HFS Plus: more than %d levels of folders; \"%s\" is shown empty"},
  };
  // Returned without a copy; the array is built once and stays valid until the program ends.
  return t;
}
