/*
 * Construction makes a lone root and keeps the error text, which the properties list only when it
 * is not empty.
 */
#include "core/sistema_no.h"

const CSistema TSis_No::Clase = ClaseSistema<TSis_No>("TSis_No");

TSis_No::TSis_No(TDisco& Dsk, TVolumen V, std::string Error)
    : TSistema(Dsk, std::move(V)), Error_(std::move(Error)) {
  // Takes *this, so it runs after the base is built.
  Raiz = TArchivo::CreateRaiz<TAr_Otro>(*this, nullptr);
  Raiz->Nombre = "[Desconocido]";
}

void TSis_No::LeerProps(TLineas& S) {
  S.push_back("Sistema=Nulo");
  if (!Error_.empty()) S.push_back("Error=" + Error_);
}
