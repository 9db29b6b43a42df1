/*
 * Supplies the pairs for the journal's messages: damaged or foreign journals, actions undone or
 * waiting to be undone, and journals that cannot be created. Several are sentence frames, and the
 * short reasons are separate pairs that can fill them.
 */
#include "editions/catalogo.h"

// The rollback journal of writing actions.
std::span<const TTraduccion> CatalogoDiario() {
  // With "cabecera dañada" as the reason, the frame that keeps the journal reads "Journal x:
  // damaged header; it is kept and the image opens read-only". Adjacent literals join into one
  // key, so the space that ends a piece belongs to the text, as does the one after "diario:";
  // losing it makes a different key.
  static const TTraduccion t[] = {
      {"diario: ", "journal: "},
      {"Diario %s: %s: %s", "Journal %s: %s: %s"},
      {"no se puede escribir", "cannot write"},
      {"no se puede sincronizar", "cannot sync"},
      {"no se puede borrar", "cannot remove"},
      {"cabecera dañada", "damaged header"},
      {"registro dañado", "damaged record"},
      {"es de otra imagen (otro tamaño)", "belongs to another image (another size)"},
      {"es de otra imagen (otro primer sector)", "belongs to another image (another first sector)"},
      {"Diario %s: %s; se conserva y la imagen se abre sólo para lectura",
       "Journal %s: %s; it is kept and the image opens read-only"},
      {"Diario %s: no se puede deshacer la acción interrumpida (%s); se conserva y la imagen "
       "se abre sólo para lectura",
       "Journal %s: the interrupted action cannot be undone (%s); it is kept and the image "
       "opens read-only"},
      {"Una acción interrumpida espera a deshacerse (diario %s): se muestra la imagen de "
       "antes; ábrala para escritura para deshacerla",
       "An interrupted action waits to be undone (journal %s): the image is shown as it was "
       "before; open it for writing to undo it"},
      {"Diario %s: la acción no llegó a escribir; se borra",
       "Journal %s: the action wrote nothing; it is removed"},
      {"Deshecha una acción interrumpida (%d sectores, diario %s)",
       "Undid an interrupted action (%d sectors, journal %s)"},
      {"No se puede crear el diario de la imagen (%s) y se exige uno",
       "Cannot create the image's journal (%s), and one is required"},
      {"No se puede crear el diario de la imagen (%s): se escribe sin él",
       "Cannot create the image's journal (%s): writing without one"},
      {"La acción falló y se ha deshecho; vuelva a abrir la imagen",
       "The action failed and was undone; open the image again"},
      {"La acción falló y no se pudo deshacer: se deshará al volver a abrir la imagen",
       "The action failed and could not be undone: it will be when the image is opened again"},
  };
  // The table's length follows from the array, so a new pair needs no count changed.
  return t;
}
