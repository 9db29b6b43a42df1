/*
 * Holds the behaviour shared by images, discs, file systems and directory entries. A sector
 * request is checked in TImagen, passes the journal when there is one, and reaches the image
 * class's Lee or Escribe; stream-backed classes can finish it with LeeDelFlujo or EscribeEnFlujo.
 * TDisco owns the image and the file systems on it, and keeps a TSis_No where one cannot be
 * identified or opened. Changes to entries go to the file system first and to the in-memory tree
 * after it succeeds.
 */
#include "core/modelo.h"

#include <algorithm>

#include "core/diario.h"
#include "core/edicion.h"
#include "core/sistema_no.h"

// ---------------------------------------------------------------- images

size_t TImagen::Bytes(int32_t C) const {
  // A negative count would become a huge size_t, and the shift is kept to sectors of at most 1
  // MiB.
  if (C < 0 || Geo_.LSector < 0 || Geo_.LSector > 20)
    throw EImagen("Petición de sectores no válida");
  return size_t(C) << Geo_.LSector;
}

void TImagen::FueraDeLaImagen(int64_t N, int64_t Total) {
  throw EImagen(Formato(T("Sector %d fuera de la imagen (%d sectores)"), N, Total));
}

// The buffer may be larger than the request, not smaller. The error names the first sector that is
// missing: 10 sectors at 715 of a 720-sector image report sector 720, while a request at 800
// reports 800.
void TImagen::CompruebaPeticion(int64_t N, int32_t C, size_t Tam) const {
  if (N < 0 || Tam < Bytes(C)) throw EImagen("Petición de sectores no válida");
  if (!Contiene(N, C)) FueraDeLaImagen(std::max(N, Capacidad()), Capacidad());
}

void TImagen::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B) {
  CompruebaPeticion(N, C, B.size());
  Lee(N, C, B);
  // Must follow Lee, which would otherwise overwrite what the journal puts in the buffer.
  if (Diario_) Diario_->Superpone(N, C, B);
}

void TImagen::EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B, TEscritura Modo) {
  CompruebaPeticion(N, C, B.size());
  if (!RW_) throw EImagen(T("Imágen de sólo lectura"));
  // The journal is told before Escribe, while the image still holds the old sectors; if it throws,
  // nothing is written. An empty request leaves it alone.
  if (Diario_ && C > 0) {
    if (Modo == TEscritura::Nueva)
      Diario_->Nuevos(N, C);
    else
      Diario_->Anota(N, C);
  }
  Escribe(N, C, B);
}

// Without a journal, or for a range outside the image, this does nothing and reports nothing.
void TImagen::Libera(int64_t N, int64_t C) {
  if (Diario_ && Contiene(N, C)) Diario_->Libera(N, C);
}

// Turns model errors into false, a buffer that is too small included. After false, B may have been
// partly overwritten.
bool TImagen::LeeSiExiste(int64_t N, int32_t C, std::span<uint8_t> B) {
  return Contiene(N, C) && Cumple([&] {
           LeeSectores(N, C, B);
           return true;
         });
}

void TImagen::LeerProps(TLineas& S) {
  S.push_back(Formato(T("Pistas=%d"), Geo_.NPistas));
  S.push_back(Formato(T("Caras=%d"), Geo_.NCaras));
  S.push_back(Formato(T("Sectores/Pista=%d"), Geo_.NSectores));
  S.push_back(Formato(T("Tamaño sector=%d"), int64_t(1) << Geo_.LSector));
}

TIm_Virtual::TIm_Virtual(std::unique_ptr<TStream> St) : Stream(std::move(St)) { RW_ = true; }

int64_t TIm_Virtual::SectoresEnFlujo(uint64_t Base) const {
  // The comparison keeps the unsigned subtraction from wrapping when the file ends before Base.
  // With Base 512, 512-byte sectors and 1300 bytes, 788 >> 9 gives 1: the incomplete last sector
  // is not counted.
  const uint64_t tam = Stream->Size();
  return tam > Base ? int64_t((tam - Base) >> Geo_.LSector) : 0;
}

// The file holds every sector asked for, or none is moved.
void TIm_Virtual::LeeDelFlujo(uint64_t Base, int64_t N, int32_t C, std::span<uint8_t> B) {
  const int64_t hay = SectoresEnFlujo(Base);
  // Comparing C with hay - N avoids overflowing N + C. N must not be negative, which
  // CompruebaPeticion has ensured for requests that come through it.
  if (N > hay || C > hay - N) FueraDeLaImagen(std::max(N, hay), hay);
  const size_t n = Bytes(C);
  if (Stream->ReadAt(Base + (uint64_t(N) << Geo_.LSector), B.first(n)) < n)
    FueraDeLaImagen(N, hay);  // the file shrank under us
}

void TIm_Virtual::EscribeEnFlujo(uint64_t Base, int64_t N, int32_t C, std::span<const uint8_t> B) {
  const int64_t hay = SectoresEnFlujo(Base);
  // Keeps a write from growing the file, as the stream's WriteAt would past its end.
  if (N > hay || C > hay - N) FueraDeLaImagen(std::max(N, hay), hay);
  Stream->WriteAt(Base + (uint64_t(N) << Geo_.LSector), B.first(Bytes(C)));
}

// None until the program hands the device layer in (InstalaDispositivos, hardware/).
TIm_Hardware::TFabrica TIm_Hardware::FabricaLL = nullptr;
TIm_Hardware::TFabrica TIm_Hardware::FabricaWin = nullptr;

std::unique_ptr<TImagen> TIm_Hardware::Crea(const std::string& S) {
  // The test is case-sensitive: "Fd0" goes to FabricaLL as "/dev/Fd0", "sdb" to FabricaWin as
  // "/dev/sdb".
  const bool ll = S.compare(0, 2, "Fd") == 0;
  TFabrica f = ll ? FabricaLL : FabricaWin;
  if (!f) throw EImagen(T("No se puede acceder al hardware"));
  return f("/dev/" + S);
}

// ---------------------------------------------------------------- schemes

TDisco::TDisco(std::unique_ptr<TImagen> H) : Hard(std::move(H)) {}

TDisco::~TDisco() {
  // The file systems may still use the image while they are destroyed.
  Particiones.clear();
  // Writes made outside any action end with the disc: they are kept, as an action's.
  if (Hard && Hard->Diario() && Hard->Diario()->Activo()) {
    // Termina comes last, so a failed Vuelca or Sincroniza leaves the journal unfinished. The
    // error is logged because an exception leaving a destructor ends the program.
    try {
      Hard->Vuelca();
      Hard->Sincroniza();
      Hard->Diario()->Termina();
    } catch (const std::exception& e) {
      Registra(e.what());
    }
  }
  Hard.reset();
}

void TDisco::LeerProps(TLineas& S) {
  S.push_back("=" + T("Particiones"));
  for (size_t i = 0; i < Particiones.size(); ++i) {
    S.push_back(Formato(T("Particion %d="), NumeroDe(i)));
    Particiones[i]->LeerProps(S);
  }
  S.push_back("=" + T("Imagen"));
  Hard->LeerProps(S);
  S.push_back("=" + T("Sistema"));
}

// The volume's own number if positive, otherwise the position counted from 1: own numbers 5 and 0
// give 5 and 2.
int TDisco::NumeroDe(size_t I) const {
  const int n = I < Particiones.size() ? Particiones[I]->Particion().Numero : 0;
  return n > 0 ? n : int(I + 1);
}

TSistema* TDisco::ParticionNumero(int N) const {
  for (size_t i = 0; i < Particiones.size(); ++i)
    if (NumeroDe(i) == N) return Particiones[i].get();
  return nullptr;
}

std::string TDisco::Numeros() const {
  std::string r;
  for (size_t i = 0; i < Particiones.size(); ++i)
    r += (i ? ", " : "") + std::to_string(NumeroDe(i));
  return r;
}

TSistema& TDisco::AnadeParticion(TVolumen V) {
  const CSistema* c = nullptr;
  try {
    c = TSistema::Identifica(*this, V);
  } catch (const EModelo& e) {
    Registra(e.what());
    Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(V), e.what()));
    return *Particiones.back();
  }
  return AnadeParticion(*c, std::move(V));
}

TSistema& TDisco::AnadeParticion(const CSistema& C, TVolumen V) {
  // A file system that fails to open leaves a stand-in on the same bytes, so the
  // partition keeps its place.
  try {
    // V is passed without std::move because the handler still needs it. Create runs before
    // push_back, so a failure adds nothing to the list.
    Particiones.push_back(C.Create(*this, V));
  } catch (const EModelo& e) {
    Registra(e.what());
    Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(V), e.what()));
  }
  return *Particiones.back();
}

// ---------------------------------------------------------------- file systems

TSistema::TSistema(TDisco& Dsk, TVolumen V) : Disco(Dsk), Vol(V), Particion_(std::move(V)) {}

// Destroys the tree while the members it may refer to, such as Disco and Vol, are still alive.
TSistema::~TSistema() { Raiz.reset(); }

// Must never return: the defaults below that return a reference end in this call.
void TSistema::NoImplementado() { throw ESistema(T("No implementado")); }

TArchivo& TSistema::EscribeArchivo(TStream&, TArchivo&, const std::string&, const TOpciones&) {
  NoImplementado();
}
int64_t TSistema::LongContenido(const TArchivo& A, const TOpciones&) { return A.Long; }
bool TSistema::Espacio(uint64_t&, uint64_t&) { return false; }
bool TSistema::Comprueba(THallazgos&) { return false; }

// Tries the exact name, then the folded one, then the host form, so names that differ only in case
// can each be reached exactly. Within a pass the first child wins. A child whose host name cannot
// be made counts as no match and the search goes on.
TArchivo* TSistema::BuscaHijo(TArchivo& Dir, const std::string& Nombre) {
  for (auto& h : Dir.Hijos)
    if (h->Nombre == Nombre) return h.get();
  const std::string n = Pliega(Nombre);
  for (auto& h : Dir.Hijos)
    if (Pliega(h->Nombre) == n) return h.get();
  // The host form a listing or an extraction shows (CP/M's "u3_HELLO.TXT").
  for (auto& h : Dir.Hijos)
    if (h->Tipo() != TTipoArchivo::Otro && Cumple([&] { return Pliega(NombreAWin(*h)) == n; }))
      return h.get();
  return nullptr;
}

// Leading, repeated and trailing slashes are skipped, so an empty path or "/" gives Desde itself.
// A file with more path after it gives null.
TArchivo* TSistema::BuscaRuta(TArchivo& Desde, const std::string& Ruta) {
  TArchivo* a = &Desde;
  size_t i = 0;
  while (a && i < Ruta.size()) {
    if (Ruta[i] == '/') {
      ++i;
      continue;
    }
    if (!a->EsDir()) return nullptr;
    // A child whose own name holds '/' and starts the rest of the path.
    TArchivo* conBarra = nullptr;
    for (auto& h : a->Hijos) {
      const std::string& n = h->Nombre;
      // For "A/B/c" a child named "A/B" matches and is preferred to a child "A". The test on the
      // next character keeps "A/B" from matching the start of "A/BC".
      if (n.find('/') != std::string::npos && Ruta.compare(i, n.size(), n) == 0 &&
          (i + n.size() == Ruta.size() || Ruta[i + n.size()] == '/')) {
        conBarra = h.get();
        break;
      }
    }
    if (conBarra) {
      i += conBarra->Nombre.size();
      a = conBarra;
      continue;
    }
    size_t j = Ruta.find('/', i);
    if (j == std::string::npos) j = Ruta.size();
    a = BuscaHijo(*a, Ruta.substr(i, j - i));
    i = j;
  }
  return a;
}
void TSistema::BorraArchivo(TArchivo&) { NoImplementado(); }
void TSistema::MueveArchivo(TArchivo&, TArchivo&) { NoImplementado(); }
void TSistema::ActualizaArchivo(TArchivo&) { NoImplementado(); }
TArchivo& TSistema::CreaDirectorio(TArchivo&, const std::string&) { NoImplementado(); }

// ---------------------------------------------------------------- entries

TArchivo& TArchivo::CreaDir(const std::string& Nom) {
  // Directories are made where the file system can make them, in every edition.
  if (!Sistema_->Puede(TOperacion::CrearDir)) throw ESistema(T("No implementado"));
  return Sistema_->CreaDirectorio(*this, Nom);
}

void TArchivo::Borra() {
  // If this throws, the node stays in the tree.
  Sistema_->BorraArchivo(*this);
  if (!Padre) return;  // the root is never deleted from its file system's tree
  auto& h = Padre->Hijos;
  auto it = std::find_if(h.begin(), h.end(), [this](auto& p) { return p.get() == this; });
  if (it != h.end()) h.erase(it);  // destroys this node: nothing may follow
}

void TArchivo::Mueve(TArchivo& Papi) {
  // The walk starts at Papi itself, so moving a directory into itself is refused as well as into a
  // descendant.
  for (const TArchivo* a = &Papi; a; a = a->Padre)
    if (a == this) throw ESistema(T("No se puede mover un directorio dentro de sí mismo"));
  Sistema_->MueveArchivo(*this, Papi);
  if (!Padre) return;
  auto& h = Padre->Hijos;
  auto it = std::find_if(h.begin(), h.end(), [this](auto& p) { return p.get() == this; });
  if (it == h.end()) return;
  // Ownership is taken out before the erase, which would otherwise destroy this node. Moving into
  // the same parent puts it last.
  std::unique_ptr<TArchivo> yo = std::move(*it);
  h.erase(it);
  Padre = &Papi;
  Papi.Hijos.push_back(std::move(yo));
}

void TArchivo::LeerProps(TLineas& S) {
  const char* tipo = Tipo() == TTipoArchivo::Dir       ? "Directorio"
                     : Tipo() == TTipoArchivo::Fichero ? "Fichero"
                                                       : "Otro";
  S.push_back(Formato(T("Tipo=%s"), T(tipo)));
  S.push_back(Formato(T("Nombre=%s"), Nombre));
  std::string at;
  // The order must match the letters of "ARHS": archive and hidden give "AH".
  const TAtributo orden[] = {atArc, atRO, atOcu, atSys};
  for (int i = 0; i < 4; ++i)
    if (Atributos & orden[i]) at += "ARHS"[i];
  S.push_back(Formato(T("Atributos=%s"), at));
  Sistema_->LeerPropsArchivo(S, *this);
}

// The root's name is left out, so the root's path is empty and the result can be given to
// BuscaRuta starting from the root.
std::string TArchivo::Ruta() const {
  std::vector<const TArchivo*> v;
  for (const TArchivo* a = this; a && a->Padre; a = a->Padre) v.push_back(a);
  std::string r;
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (!r.empty()) r += '/';
    r += (*it)->Nombre;
  }
  return r;
}

// ---------------------------------------------------------------- log

namespace {
TRegistroLog g_log = nullptr;
}
// Lines are dropped until PonRegistro sets a function. That function must not throw, as
// destructors log from their handlers.
void Registra(const std::string& Linea) {
  if (g_log) g_log(Linea);
}
void PonRegistro(TRegistroLog F) { g_log = F; }
