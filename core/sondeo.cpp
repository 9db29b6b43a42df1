#include "core/sondeo.h"

#include <cstring>
#include <typeinfo>

#include "core/edicion.h"
#include "core/flujo.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/texto.h"
#include "core/transferencia.h"

namespace {

// Runs a probe; a probe that throws refuses, with what it said.
template <class F>
bool Prueba(F&& Detecta, std::string& Motivo) {
  try {
    return Detecta();
  } catch (const std::exception& e) {
    Motivo = std::string("the probe failed: ") + e.what();
    return false;
  }
}

// The verdict of one class: its reason where its descriptor has one.
template <class C, class... A>
TVeredicto Veredicto(const std::string& Capa, const C& Clase, A&... Args) {
  TVeredicto v{Capa, Clase.Clase, false, false, {}, {}};
  if (Clase.Motivo) {
    v.Acepta = Prueba([&] { return (v.Motivo = Clase.Motivo(Args...)).empty(); }, v.Motivo);
  } else {
    v.Acepta = Prueba([&] { return Clase.Detecta(Args...); }, v.Motivo);
    if (!v.Acepta && v.Motivo.empty()) v.Motivo = kNoReconocido;
  }
  return v;
}

// The class the pipeline opened, of an object O: the first acceptance in the registry as
// a rule, or a class the scheme named directly (added as a line of its own).
template <class O>
void Elige(std::vector<TVeredicto>& V, size_t Desde, const O& Objeto,
           const std::vector<const std::type_info*>& Tipos, const std::string& Capa) {
  for (size_t i = Desde; i < V.size(); ++i)
    if (Tipos[i - Desde] && *Tipos[i - Desde] == typeid(Objeto)) {
      V[i].Elegida = true;
      return;
    }
  V.push_back({Capa, "(named by the scheme)", true, true, {}, {}});
}

// Formats this build does not read, by their marks: what an unknown partition looks
// like, so that it says more than "not recognised".
std::string Aspecto(const TVolumen& V) {
  struct TMarca {
    uint64_t Byte;
    std::string_view Texto;
    const char* Nombre;
  };
  static const TMarca marcas[] = {
      {0, "hsqs", "SquashFS"}, {0, "XFSB", "XFS"},          {65600, "_BHRfS_M", "Btrfs"},
      {32, "NXSB", "APFS"},    {0, "LUKS\xBA\xBE", "LUKS"}, {4086, "SWAPSPACE2", "Linux swap"},
      {32769, "BEA01", "UDF"},
  };
  const TVolumen b = V.EnSectoresDe(9);
  std::vector<uint8_t> s(512);
  int64_t leido = -1;
  for (const TMarca& m : marcas) {
    const int64_t n = int64_t(m.Byte / 512);
    const size_t o = size_t(m.Byte % 512);
    if (n != leido && !b.LeeSiExiste(n, 1, s)) continue;
    leido = n;
    if (o + m.Texto.size() <= s.size() && std::memcmp(&s[o], m.Texto.data(), m.Texto.size()) == 0)
      return std::string(m.Nombre) + ": not read by this build";
  }
  return {};
}

}  // namespace

std::vector<TVeredicto> Sondea(const std::string& Ruta) {
  std::vector<TVeredicto> r;
  auto st = TFileStream::Abre(Ruta, TModoFichero::LecturaCompartida);
  if (!st) throw EImagen(T("No se puede abrir el fichero") + ": " + Ruta);
  for (auto& reg : Edicion().ListaImagenes) r.push_back(Veredicto("image", *reg.Clase, *st));
  st.reset();
  std::unique_ptr<TDisco> d;
  try {
    d = AbreImagenExplicada(Ruta);
  } catch (const EModelo& e) {
    r.push_back({"scheme", "-", false, false, e.what(), {}});
    return r;
  }
  {
    std::vector<const std::type_info*> t;
    for (auto& reg : Edicion().ListaImagenes) t.push_back(reg.Clase->Tipo);
    Elige(r, 0, *d->Hard, t, "image");
  }
  size_t desde = r.size();
  std::vector<const std::type_info*> tipos;
  for (auto& reg : Edicion().ListaDiscos) {
    tipos.push_back(reg.Clase->Tipo);
    r.push_back(Veredicto("scheme", *reg.Clase, *d->Hard));
  }
  Elige(r, desde, *d, tipos, "scheme");
  for (size_t p = 0; p < d->Particiones.size(); ++p) {
    TSistema& s = *d->Particiones[p];
    const TVolumen& v = s.Particion();
    const std::string capa = "partition " + std::to_string(d->NumeroDe(p));
    desde = r.size();
    tipos.clear();
    for (auto& reg : Edicion().ListaSistemas) {
      tipos.push_back(reg.Clase->Tipo);
      r.push_back(Veredicto(capa, *reg.Clase, *d, v));
    }
    Elige(r, desde, s, tipos, capa);
    // A stand-in: the class that accepted and then failed to open says why, and an
    // unknown volume says what it looks like.
    if (const auto* no = dynamic_cast<const TSis_No*>(&s)) {
      bool fallo = false;
      if (!no->Error().empty())
        for (size_t i = desde; i < r.size() && !fallo; ++i)
          if (r[i].Acepta && r[i].Clase != TSis_No::Clase.Clase) {
            r[i].Fallo = no->Error();
            fallo = true;
          }
      if (!fallo)
        for (size_t i = desde; i < r.size(); ++i)
          if (r[i].Elegida) r[i].Fallo = no->Error().empty() ? Aspecto(v) : no->Error();
    }
  }
  return r;
}
