/*
 * Presents the whole image as a single partition, added once in the constructor.
 */
#include "core/disco_no.h"

const CDisco TPart_No::Clase = ClaseDisco<TPart_No>("TPart_No");

TPart_No::TPart_No(std::unique_ptr<TImagen> H) : TEsquemaSectores(std::move(H)) {
  AnadeParticion(Entero());
}

void TPart_No::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=Nulo");
}
