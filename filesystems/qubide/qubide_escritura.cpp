// Writing QubIDE volumes: first-fit block allocation, free-slot search, insertion of
// files and directories, deletion of entries and trees.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/opciones.h"
#include "filesystems/qubide/qubide.h"

namespace {
constexpr uint32_t kSector = 512;
constexpr uint64_t kTrozo = 2u << 20;
constexpr uint32_t kTamDirectorio = 8192;
}  // namespace

void TSis_QubIDE::EscribeMapa() {
  lec::PonBe16(&Mapa[20], uint16_t(NBLibres));
  EscribeS(0, int32_t(SecMapa_), Mapa);
}

int TSis_QubIDE::BloquesUsables() const {
  return int(std::min<int64_t>(NBTotal, SectoresMedio() / NSecBlk));
}

int TSis_QubIDE::PrimerHueco(int N) const {
  // The first run of free blocks long enough is where the first-fit search stops; a
  // block the map describes but the medium does not hold is never handed out.
  if (N > 0) {
    int inicio = 0, largo = 0;
    const int usables = BloquesUsables();
    const lec::TLector<> mapa(Mapa, "QubIDE");
    for (int b = 0; b < usables; ++b) {
      if (!Libre(mapa, b)) {
        largo = 0;
        inicio = b + 1;
        continue;
      }
      if (++largo >= N) return inicio;
    }
  }
  throw ESistema(T("Demasiado fragmentado"));
}

int TSis_QubIDE::SlotLibre(const TArchivo& Dir) {
  const TCBArch& d = Datos(Dir);
  // A directory shown a second time stands for one listed elsewhere: its slots are
  // that one's.
  if (d.Repetido)
    throw ESistema(
        Formato(T("QubIDE: el directorio \"%s\" aparece más de una vez en el árbol"), Dir.Nombre));
  // A slot still held by an entry of the tree is not free, whatever the medium says (a
  // deletion that cleared it but could not free the blocks).
  std::vector<bool> tomado;
  for (auto& h : Dir.Hijos) {
    const auto k = size_t(Datos(*h).NEntrada);
    if (k >= tomado.size()) tomado.resize(k + 1, false);
    tomado[k] = true;
  }
  int libre = -1;
  const uint64_t bytes = uint64_t(d.Bloques.size()) * TamBloque();
  // Reads the whole directory; the first free slot after record 0 wins.
  LeeContenido(d, bytes, [&](uint64_t Off, std::span<uint8_t> D) {
    for (size_t o = 0; libre < 0 && o + TEntrada::Tam <= D.size(); o += TEntrada::Tam) {
      const uint64_t k = (Off + o) / TEntrada::Tam;
      if (k > 0 && TEntrada(D.subspan(o, TEntrada::Tam)).LChrs() == 0 &&
          !(k < tomado.size() && tomado[k]))
        libre = int(k);
    }
  });
  if (libre < 0) throw ESistema(T("Directorio lleno"));
  return libre;
}

void TSis_QubIDE::SectorDe(const TCBArch& Dir, uint64_t P, int64_t& Sector, size_t& Offset) const {
  const uint64_t B = TamBloque();
  const uint64_t i = P / B;
  if (i >= Dir.Bloques.size() || Dir.Bloques[i] < 0)
    throw ESistema(Formato(T("El fichero \"%s\" es más largo que sus bloques"),
                           Dir.Archivo ? Dir.Archivo->Nombre : std::string()));
  Sector = int64_t(Dir.Bloques[i]) * NSecBlk + int64_t((P % B) / kSector);
  Offset = size_t((P % B) % kSector);
}

std::string TSis_QubIDE::ConPrefijo(const TArchivo& Dir, const std::string& Nom) {
  // The parent's name and "_" in front, unless it is already there.
  std::string nom = qdos::Utf8ACp1252(Nom);
  if (!Dir.Nombre.empty()) {
    const std::string pre = qdos::Utf8ACp1252(Dir.Nombre) + "_";
    if (!EmpiezaSinCasoQL(nom, pre)) nom = pre + nom;
  }
  return nom;
}

const TArchivo* TSis_QubIDE::Igual(const TArchivo& Dir, const std::string& Nom,
                                   const TArchivo* Excepto) {
  // QDOS names do not tell letter case apart.
  for (auto& h : Dir.Hijos) {
    const std::string n = qdos::Utf8ACp1252(h->Nombre);
    if (h.get() != Excepto && n.size() == Nom.size() && EmpiezaSinCasoQL(n, Nom)) return h.get();
  }
  return nullptr;
}

std::string TSis_QubIDE::NombreEnDirectorio(const TArchivo& Dir, const std::string& Nom) {
  std::string nom = ConPrefijo(Dir, Nom);
  if (nom.size() > TEntrada::MaxNombre) nom.resize(TEntrada::MaxNombre);
  if (const TArchivo* h = Igual(Dir, nom, nullptr)) return h->Nombre;
  return qdos::Cp1252AUtf8(nom);
}

bool TSis_QubIDE::CabeceraPropia(TStream& St) {
  const uint64_t tam = St.Size();
  std::array<uint8_t, TEntrada::Tam> b{};
  if (tam < b.size() || St.ReadAt(0, b) < b.size()) return false;
  const TEntrada e(b);
  return e.Largo() == tam && e.LChrs() <= TEntrada::MaxNombre;
}

TArchivo& TSis_QubIDE::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                      const TOpciones& Op) {
  return Escribe(&St, Dir, Nom, Op);
}

TArchivo& TSis_QubIDE::CreaDirectorio(TArchivo& Dir, const std::string& Nom) {
  return Escribe(nullptr, Dir, Nom, {});
}

TArchivo& TSis_QubIDE::Escribe(TStream* St, TArchivo& Dir, const std::string& Nom,
                               const TOpciones& Op) {
  CompruebaEscribible();
  TCBArch& pd = Datos(Dir);
  if (!Dir.EsDir()) throw ESistema("QubIDE: el destino no es un directorio");
  // Cut to 36 characters, as QDOS names are.
  std::string nom = ConPrefijo(Dir, Nom);
  if (nom.size() > TEntrada::MaxNombre) nom.resize(TEntrada::MaxNombre);
  // An empty name would read as a free slot.
  if (Nom.empty() || std::any_of(nom.begin(), nom.end(), [](char c) { return uint8_t(c) < 0x20; }))
    throw ESistema(Formato(T("Nombre no válido: \"%s\""), Nom));
  if (Igual(Dir, nom, nullptr)) throw ESistema(T("Ya existe el archivo"));
  const std::string nombre = qdos::Cp1252AUtf8(nom);
  const uint64_t fuente = St ? St->Size() : kTamDirectorio;
  bool conCab = Op.TipoCab == TTipoCab::QL;
  // Without a header kind the host file's first 64 bytes are its header only when they
  // are one of this file; a plain file gets a fresh header in front rather than losing
  // its first bytes.
  if (St && Op.TipoCab == TTipoCab::Ninguna && !CabeceraPropia(*St)) {
    conCab = true;
    Registra(Formato(T("El archivo \"%s\" no empieza con una cabecera QDOS: se le pone una"), Nom));
  }
  // An empty host file gets a header of its own, as QDOS writes an empty file: one
  // block that holds only the header.
  if (St && fuente == 0) conCab = true;
  const uint64_t B = TamBloque();
  const uint64_t tam = fuente + (conCab ? TEntrada::Tam : 0);
  const uint64_t n = (tam + B - 1) / B;
  // Both searches run before anything is written.
  const int s = PrimerHueco(n > uint64_t(NBTotal) ? NBTotal + 1 : int(n));
  const int slot = SlotLibre(Dir);

  auto cb = std::make_unique<TCBArch>();
  TCBArch& c = *cb;
  c.Numero = s;
  c.NEntrada = slot;
  TEntrada plantilla;

  // Written in this order: the blocks, the map, the parent's length, the slot. A crash
  // before the slot leaves lost blocks only. A failure puts the map back in memory as
  // it was, so the next write does not carry this file's allocation to the medium.
  const int libresAntes = NBLibres;
  const std::vector<uint8_t> mapaAntes(Mapa.begin() + long(256 + 4 * size_t(s)),
                                       Mapa.begin() + long(256 + 4 * (size_t(s) + n)));
  try {
    // The blocks, in runs of up to kTrozo bytes: the content is the optional zeroed
    // header and the host file, padded with zeros to whole blocks.
    const uint64_t porTrozo = std::max<uint64_t>(1, kTrozo / B);
    const uint64_t delante = conCab ? TEntrada::Tam : 0;
    std::vector<uint8_t> buf;
    for (uint64_t k = 0; k < n; k += porTrozo) {
      const uint64_t m = std::min(porTrozo, n - k);
      buf.assign(m * B, 0);
      const uint64_t ini = k * B;
      if (St) {
        // Content bytes [ini, ini + m*B) come from the host file at ini - delante.
        const uint64_t d0 = ini == 0 ? delante : 0;
        const uint64_t desdeFuente = ini == 0 ? 0 : ini - delante;
        const uint64_t quiero =
            std::min<uint64_t>(buf.size() - d0, fuente - std::min(fuente, desdeFuente));
        const size_t r =
            St->ReadAt(desdeFuente, std::span<uint8_t>(buf).subspan(size_t(d0), size_t(quiero)));
        if (r < quiero) throw ESistema(Formato(T("El archivo \"%s\" no se pudo añadir"), Nom));
      } else if (k == 0) {
        buf[5] = 255;  // a directory's own header copy says what it is
      }
      if (k == 0 && (!St || Op.TipoCab == TTipoCab::Ninguna) && !conCab) plantilla.Copia(buf);
      EscribeS(int64_t(s + k) * NSecBlk, int32_t(m * NSecBlk), buf);
    }
    for (uint64_t k = 0; k < n; ++k) {
      uint8_t* e = &Mapa[256 + 4 * (s + k)];
      lec::PonBe16(e, uint16_t(s));
      lec::PonBe16(e + 2, uint16_t(k));
      c.Bloques.push_back(int32_t(s + k));
    }
    NBLibres -= int(n);
    EscribeMapa();

    // The parent's recorded length covers the new slot.
    std::vector<uint8_t> sec(kSector, 0);
    int64_t ns = 0;
    size_t off = 0;
    SectorDe(pd, 0, ns, off);
    LeeBloques(ns, 1, sec);
    const uint32_t fin = uint32_t(slot + 1) * TEntrada::Tam;
    if (TEntrada(sec).Largo() < fin) {
      lec::PonBe32(&sec[0], fin);
      EscribeS(ns, 1, sec);
    }
    // The slot itself.
    plantilla.PonLargo(uint32_t(tam));
    plantilla.PonNombre(nom);
    plantilla.PonVersion(0);
    plantilla.PonNFich(uint16_t(s));
    EscribeRegistro(pd, slot, plantilla);
  } catch (...) {
    std::copy(mapaAntes.begin(), mapaAntes.end(), Mapa.begin() + long(256 + 4 * size_t(s)));
    NBLibres = libresAntes;
    lec::PonBe16(&Mapa[20], uint16_t(NBLibres));
    throw;
  }
  c.Entrada = plantilla;
  TArchivo& a =
      St ? static_cast<TArchivo&>(TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb)))
         : static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb)));
  c.Archivo = &a;
  a.Nombre = nombre;
  a.Long = St ? int64_t(tam) : -1;
  return a;
}

void TSis_QubIDE::CompruebaBorrable(const TArchivo& A) const {
  const TCBArch& c = Datos(A);
  if (c.Hueco)
    throw ESistema(Formato(T("El fichero \"%s\" tiene huecos en su lista de bloques"), A.Nombre));
  if (c.Fuera)
    throw ESistema(Formato(T("El fichero \"%s\" tiene bloques fuera del disco"), A.Nombre));
  if (c.Repetido)
    throw ESistema(
        Formato(T("QubIDE: el directorio \"%s\" aparece más de una vez en el árbol"), A.Nombre));
  for (auto& h : A.Hijos) CompruebaBorrable(*h);
}

void TSis_QubIDE::BorraArchivo(TArchivo& A) {
  CompruebaEscribible();
  if (!A.Padre) throw ESistema(T("No se puede borrar la raíz"));
  // The whole tree is checked before anything is written.
  CompruebaBorrable(A);
  // Children first, so that no block of the tree stays taken.
  while (!A.Hijos.empty()) A.Hijos.front()->Borra();
  TCBArch& c = Datos(A);
  TCBArch& pd = Datos(*A.Padre);
  // The slot goes first, then the map: a crash between the two leaves lost blocks,
  // never an entry on blocks that the next insertion may take.
  if (!c.SinSlot) {
    int64_t ns = 0;
    size_t off = 0;
    SectorDe(pd, uint64_t(c.NEntrada) * TEntrada::Tam, ns, off);
    std::vector<uint8_t> sec(kSector, 0);
    LeeBloques(ns, 1, sec);
    lec::PonBe16(&sec[off + 14], 0);
    EscribeS(ns, 1, sec);
    c.SinSlot = true;
  }
  const int libresAntes = NBLibres;
  std::vector<std::pair<size_t, std::array<uint8_t, 4>>> antes;
  for (size_t k = 0; k < c.Bloques.size(); ++k) {
    const int32_t b = c.Bloques[k];
    if (b < 0 || b >= NBTotal) continue;
    uint8_t* e = &Mapa[256 + 4 * size_t(b)];
    // Only a block that the map still gives to this file is released.
    if (Libre(b) || EntradaMapa(b, 0) != uint16_t(c.Numero) || EntradaMapa(b, 1) != uint16_t(k))
      continue;
    antes.push_back({size_t(b), {e[0], e[1], e[2], e[3]}});
    e[0] = 0xFF;
    e[1] = e[2] = e[3] = 0;
    ++NBLibres;
  }
  try {
    EscribeMapa();
  } catch (...) {
    for (auto& [b, v] : antes) std::copy(v.begin(), v.end(), &Mapa[256 + 4 * b]);
    NBLibres = libresAntes;
    lec::PonBe16(&Mapa[20], uint16_t(NBLibres));
    throw;
  }
}
