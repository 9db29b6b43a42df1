#include "editions/ediciones.h"

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/sistema_no.h"
#include "editions/catalogo.h"
#include "filesystems/fat/sistema_vfat.h"

namespace {

TEdicion General() {
  TEdicion e;
  e.Id = TIdEdicion::Img;
  e.Nombre = "img";
  e.ListaImagenes = {
      // Containers with a signature first; the raw image accepts anything, so it is last.
      {"Cruda", &TIm_Raw::Clase},
  };
  e.ListaDiscos = {
      {"Ninguna", &TPart_No::Clase},
  };
  e.ListaSistemas = {
      {"VFAT", &TSis_VFAT::Clase},
      {"Desconocido", &TSis_No::Clase},
  };
  return e;
}

TEdicion QL(bool Ingles) {
  TEdicion e;
  e.Id = Ingles ? TIdEdicion::ImgQLEn : TIdEdicion::ImgQL;
  e.Nombre = Ingles ? "img-ql-en" : "img-ql";
  e.Ingles = Ingles;
  e.EsQL = true;
  e.CreaDirectorios = true;
  e.Geometria315 = Ingles;
  e.ExtraerCabInicial = true;
  e.Catalogo = Ingles ? &CatalogoIngles() : nullptr;
  auto n = [Ingles](const char* es, const char* en) { return std::string(Ingles ? en : es); };
  e.ListaImagenes = {
      {n("Cruda", "Raw"), &TIm_Raw::Clase},
  };
  e.ListaDiscos = {
      {n("Ninguna", "None"), &TPart_No::Clase},
  };
  e.ListaSistemas = {
      // The null file system stands before QubIDE: QubIDE volumes are reached only
      // through the QL partition scheme, and are registered for their display name.
      {n("Desconocido", "Unknown"), &TSis_No::Clase},
  };
  return e;
}

}  // namespace

const TEdicion& EdicionImg() {
  static const TEdicion e = General();
  return e;
}
const TEdicion& EdicionImgQL() {
  static const TEdicion e = QL(false);
  return e;
}
const TEdicion& EdicionImgQLEn() {
  static const TEdicion e = QL(true);
  return e;
}
const TEdicion& EdicionGeneral() { return EdicionImg(); }

const TEdicion* EdicionPorNombre(const std::string& Nombre) {
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()})
    if (e->Nombre == Nombre) return e;
  return nullptr;
}
