// Renaming and moving QubIDE entries. A QDOS name carries the names of its directories
// in front ("WORK_LETTER"), so a renamed or moved directory renames what lies below it.
// Each entry is one slot in one sector: every step is a single-sector write, ordered so
// that a crash leaves at worst an entry missing (lost blocks), never two entries on one
// file number.
#include <algorithm>
#include <cstring>

#include "filesystems/qubide/qubide.h"

namespace {
constexpr uint32_t kSector = 512;

// The entry's name as stored (host code page), from its record.
std::string Guardado(const TSis_QubIDE::TCBArch& C) { return C.Entrada.Chrs(); }

// Name N with the prefix Viejo + "_" replaced by Nuevo + "_"; N itself when it does not
// begin so (left alone by an earlier, interrupted renaming).
std::string CambiaPrefijo(const std::string& N, const std::string& Viejo,
                          const std::string& Nuevo) {
  const std::string pre = Viejo + "_";
  if (!EmpiezaSinCasoQL(N, pre)) return N;
  return Nuevo + "_" + N.substr(pre.size());
}
}  // namespace

void TSis_QubIDE::EscribeRegistro(const TCBArch& Dir, int Slot, const TEntrada& E) {
  int64_t ns = 0;
  size_t off = 0;
  SectorDe(Dir, uint64_t(Slot) * TEntrada::Tam, ns, off);
  std::vector<uint8_t> sec(kSector, 0);
  LeeBloques(ns, 1, sec);
  std::memcpy(&sec[off], E.B.data(), TEntrada::Tam);
  EscribeS(ns, 1, sec);
}

void TSis_QubIDE::CompruebaNombre(const std::string& Nom, const std::string& Pedido) {
  // Whole (never cut, unlike a new file's), printable, and in the host code page.
  const bool control =
      std::any_of(Nom.begin(), Nom.end(), [](char c) { return uint8_t(c) < 0x20; });
  if (Pedido.empty() || Nom.size() > TEntrada::MaxNombre || control ||
      qdos::Cp1252AUtf8(qdos::Utf8ACp1252(Pedido)) != Pedido)
    throw ESistema(Formato(T("Nombre no válido: \"%s\""), Pedido));
}

void TSis_QubIDE::NombresBajo(const TArchivo& Dir, const std::string& Viejo,
                              const std::string& Nuevo,
                              std::vector<std::pair<TArchivo*, std::string>>& Lista) const {
  for (auto& h : Dir.Hijos) {
    const std::string antes = Guardado(Datos(*h));
    const std::string n = CambiaPrefijo(antes, Viejo, Nuevo);
    if (n.size() > TEntrada::MaxNombre)
      throw ESistema(Formato(T("Nombre no válido: \"%s\""), qdos::Cp1252AUtf8(n)));
    // Deepest first: the entries of a directory take the new prefix before the
    // directory does, so an interrupted renaming is finished by the same one again.
    if (h->EsDir()) NombresBajo(*h, antes, n, Lista);
    if (n != antes) Lista.push_back({h.get(), n});
  }
}

void TSis_QubIDE::Renombra(TArchivo& A, const TCBArch& Dir, int Slot, const std::string& Nom) {
  TCBArch& c = Datos(A);
  TEntrada e = c.Entrada;
  e.PonNombre(Nom);
  EscribeRegistro(Dir, Slot, e);
  // Memory follows each write that landed.
  c.Entrada = e;
  c.NEntrada = Slot;
  A.Nombre = qdos::Cp1252AUtf8(Nom);
}

void TSis_QubIDE::ActualizaArchivo(TArchivo& A) {
  CompruebaEscribible();
  TCBArch& c = Datos(A);
  const std::string viejo = Guardado(c);
  const std::string pedido = A.Nombre;
  A.Nombre = qdos::Cp1252AUtf8(viejo);  // until the slot says otherwise
  if (!A.Padre) throw ESistema(T("No se puede renombrar la raíz"));
  TArchivo& padre = *A.Padre;
  const std::string nom = ConPrefijo(padre, pedido);
  if (nom == viejo) return;  // nothing to write (QubIDE keeps no attributes)
  CompruebaNombre(nom, pedido);
  if (Igual(padre, nom, &A)) throw ESistema(T("Ya existe el archivo"));
  std::vector<std::pair<TArchivo*, std::string>> bajo;
  if (A.EsDir()) NombresBajo(A, viejo, nom, bajo);
  // What lies below first, the entry last: an interrupted renaming is finished by the
  // same renaming again (a name already carrying the new prefix is left alone).
  for (auto& [h, n] : bajo) Renombra(*h, Datos(*h->Padre), Datos(*h).NEntrada, n);
  Renombra(A, Datos(padre), c.NEntrada, nom);
}

void TSis_QubIDE::MueveArchivo(TArchivo& A, TArchivo& Papi) {
  CompruebaEscribible();
  if (!A.Padre) throw ESistema(T("No se puede mover la raíz"));
  if (!Papi.EsDir()) throw ESistema(T("No es un directorio"));
  if (&Papi == A.Padre) return;
  TCBArch& c = Datos(A);
  TCBArch& pd = Datos(Papi);
  TArchivo& origen = *A.Padre;
  // The name without the old directory's prefix, under the new one's.
  const std::string viejo = Guardado(c);
  std::string base = viejo;
  if (!origen.Nombre.empty()) {
    const std::string pre = qdos::Utf8ACp1252(origen.Nombre) + "_";
    if (EmpiezaSinCasoQL(base, pre)) base = base.substr(pre.size());
  }
  const std::string nom = ConPrefijo(Papi, qdos::Cp1252AUtf8(base));
  CompruebaNombre(nom, qdos::Cp1252AUtf8(base));
  if (Igual(Papi, nom, nullptr)) throw ESistema(T("Ya existe el archivo"));
  std::vector<std::pair<TArchivo*, std::string>> bajo;
  if (A.EsDir()) NombresBajo(A, viejo, nom, bajo);
  const int slot = SlotLibre(Papi);
  // The entries below take the new prefix first, as in a renaming.
  for (auto& [n, nn] : bajo) Renombra(*n, Datos(*n->Padre), Datos(*n).NEntrada, nn);

  // The new directory's recorded length covers the slot (harmless if nothing follows).
  int64_t ns = 0;
  size_t off = 0;
  SectorDe(pd, 0, ns, off);
  std::vector<uint8_t> sec(kSector, 0);
  LeeBloques(ns, 1, sec);
  const uint32_t fin = uint32_t(slot + 1) * TEntrada::Tam;
  if (TEntrada(sec).Largo() < fin) {
    lec::PonBe32(&sec[0], fin);
    EscribeS(ns, 1, sec);
  }
  // The old slot goes before the new one is written: a crash between the two loses the
  // entry (its blocks stay taken), it never leaves two entries on one file.
  TEntrada libre = c.Entrada;
  lec::PonBe16(&libre.B[14], 0);
  const int antes = c.NEntrada;
  EscribeRegistro(Datos(origen), antes, libre);
  try {
    Renombra(A, pd, slot, nom);
  } catch (...) {
    try {
      EscribeRegistro(Datos(origen), antes, c.Entrada);  // put it back where it was
    } catch (const EModelo&) {
      // The entry stays off the medium; its node keeps its old slot reserved.
    }
    throw;
  }
}
