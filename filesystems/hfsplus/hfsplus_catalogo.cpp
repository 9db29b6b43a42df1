// The catalog B-tree to the model's tree: folder and file records under their parents,
// the two private folders of hard links hidden and their contents reached through the
// links, symbolic links as entries of their own that are never followed.
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/codigos.h"
#include "core/lector.h"
#include "filesystems/hfsplus/hfsplus.h"

using namespace hfsp;

namespace {

constexpr int16_t kCarpeta = 1, kFichero = 2;
constexpr uint16_t kTipoModo = 0170000, kModoEnlace = 0120000;
constexpr uint32_t kHlnk = 0x686C6E6B, kHfsPlus = 0x6866732B;  // "hlnk" "hfs+": file hard link
constexpr uint32_t kFdrp = 0x66647270, kMacs = 0x4D414353;     // "fdrp" "MACS": folder hard link
constexpr uint8_t kComprimido = 0x20;                          // UF_COMPRESSED
constexpr int kMaxNiveles = 1000;

// The private folders' names as the catalog keeps them (UTF-8 here).
const std::string kPrivadoFicheros("\0\0\0\0HFS+ Private Data", 21);
const std::string kPrivadoCarpetas = ".HFS+ Private Directory Data\r";

struct TReg {
  uint32_t Padre = 0, Id = 0;
  bool Dir = false;
  std::string Nombre;
  uint32_t Fecha = 0;
  TAtributos At = 0;
  TSis_HFSPlus::TCallBack Cb;
  uint32_t Especial = 0;  // BSD special: the inode number of a file hard link
};

[[noreturn]] void Corrupto(uint32_t N, const std::string& Que) {
  throw ESistema(T("HFS Plus dañado") + Formato(" (catálogo, nodo %d: %s)", N, Que));
}

// The name as stored (decomposed Unicode); "/" is what the system's own path syntax
// shows as ":", and so it is shown here, which keeps every name one path component.
std::string Nombre(std::span<const uint8_t> U) {
  std::string r = cod::DeUtf16Be(U);
  for (char& c : r)
    if (c == '/') c = ':';
  return r;
}

TReg LeeRegistro(std::span<const uint8_t> K, std::span<const uint8_t> D, uint32_t N, bool& Es) {
  // Key: length, parent id, name length in UTF-16 units, the units.
  const lec::TLector<ESistema> k(K, T("HFS Plus dañado"));
  if (K.size() < 8) Corrupto(N, "clave corta");
  const uint16_t unidades = k.Be16(6);
  if (unidades > 255 || 8 + 2 * size_t(unidades) > K.size())
    Corrupto(N, "nombre fuera de la clave");
  TReg r;
  Es = false;
  if (D.size() < 2) Corrupto(N, "registro vacío");
  const int16_t tipo = int16_t(lec::Be16(D.data()));
  if (tipo != kCarpeta && tipo != kFichero) return r;  // threads: the keys say enough
  const lec::TLector<ESistema> d(D, T("HFS Plus dañado"));
  const size_t minimo = tipo == kCarpeta ? 88 : 248;
  if (D.size() < minimo) Corrupto(N, Formato("registro de tipo %d de %d bytes", tipo, D.size()));
  r.Padre = k.Be32(2);
  r.Nombre = Nombre(k.Trozo(8, 2 * size_t(unidades)));
  r.Dir = tipo == kCarpeta;
  r.Id = d.Be32(8);
  r.Fecha = d.Be32(16);  // content modification
  r.Cb.CID = r.Id;
  r.Cb.Modo = d.Be16(42);
  r.Especial = d.Be32(44);
  r.Cb.Comprimido = d.U8(41) & kComprimido;
  if (d.Be16(56) & 0x4000) r.At |= atOcu;  // invisible to the Finder
  if (!r.Dir) {
    if (d.Be16(2) & 0x0001) r.At |= atRO;  // locked
    r.Cb.TipoFinder = d.Be32(48);
    r.Cb.Creador = d.Be32(52);
    r.Cb.Datos = LeeFork(d.Trozo(88, 80));
    r.Cb.Recursos = LeeFork(d.Trozo(168, 80));
  }
  Es = true;
  return r;
}

// The number after Prefijo in a private folder's entry name ("iNode123", "dir_45").
bool Numero(const std::string& S, const char* Prefijo, uint32_t& N) {
  const size_t p = std::strlen(Prefijo);
  if (S.size() <= p || S.size() > p + 10 || S.compare(0, p, Prefijo) != 0) return false;
  uint64_t v = 0;
  for (size_t i = p; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    v = v * 10 + uint64_t(S[i] - '0');
  }
  if (v > UINT32_MAX) return false;
  N = uint32_t(v);
  return true;
}

}  // namespace

void TSis_HFSPlus::LeeCatalogo() {
  const TArbolB a = Arbol("catálogo", kIdCatalogo, Cab_.Catalogo);
  Comparacion_ = EsHFSX() ? a.Comparacion : 0xCF;
  std::vector<TReg> regs;
  RecorreHojas(a, [&](std::span<const uint8_t> K, std::span<const uint8_t> D, uint32_t N) {
    bool es = false;
    TReg r = LeeRegistro(K, D, N, es);
    if (es) regs.push_back(std::move(r));
  });

  const TReg* raiz = nullptr;
  for (auto& r : regs)
    if (r.Padre == kIdPadreRaiz && r.Dir && r.Id == kIdRaiz) raiz = &r;
  if (!raiz) throw ESistema(T("HFS Plus dañado") + " (catálogo: no hay carpeta raíz)");
  // The private folders of the hard links sit in the root.
  uint32_t privFicheros = 0, privCarpetas = 0;
  for (auto& r : regs)
    if (r.Padre == kIdRaiz && r.Dir) {
      if (r.Nombre == kPrivadoFicheros) privFicheros = r.Id;
      if (r.Nombre == kPrivadoCarpetas) privCarpetas = r.Id;
    }
  std::unordered_map<uint32_t, std::vector<size_t>> hijos;
  std::unordered_map<uint32_t, size_t> inodos;  // inode number -> its file record
  std::unordered_set<uint32_t> carpetas;        // every folder id
  for (size_t i = 0; i < regs.size(); ++i) {
    const TReg& r = regs[i];
    hijos[r.Padre].push_back(i);
    if (r.Dir) carpetas.insert(r.Id);
    uint32_t n = 0;
    if (privFicheros && r.Padre == privFicheros && !r.Dir && Numero(r.Nombre, "iNode", n))
      inodos.emplace(n, i);
  }

  auto cb = std::make_unique<TCallBack>(raiz->Cb);
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
  Raiz->Nombre = raiz->Nombre;
  Raiz->Momento = Momento(raiz->Fecha);

  // Folders wait on a list, not on the call stack. Each folder is expanded once, except
  // that a folder hard link shows its folder again wherever it stands, so long as that
  // folder is not one of its own ancestors; the entries made are bounded by a multiple
  // of the catalog's records, so links that fan out cannot grow the tree without end.
  std::unordered_set<uint32_t> expandidas{kIdRaiz};
  const size_t maxEntradas = regs.size() * 4 + 4096;
  size_t entradas = 0;
  bool avisado = false;
  struct TPendiente {
    TArchivo* Dir;
    uint32_t Id;
    int Nivel;
  };
  std::vector<TPendiente> pendientes{{Raiz.get(), kIdRaiz, 0}};
  auto esAncestro = [](const TArchivo* D, uint32_t Id) {
    for (; D; D = D->Padre)
      if (static_cast<const TCallBack&>(*D->CallBack()).CID == Id) return true;
    return false;
  };
  while (!pendientes.empty()) {
    const TPendiente p = pendientes.back();
    pendientes.pop_back();
    auto it = hijos.find(p.Id);
    if (it == hijos.end()) continue;
    for (size_t i : it->second) {
      const TReg& r = regs[i];
      if (p.Id == kIdRaiz && r.Dir && r.Id && (r.Id == privFicheros || r.Id == privCarpetas))
        continue;
      if (++entradas > maxEntradas) {
        if (!avisado)
          Registra(Formato(T("HFS Plus: los enlaces duros a carpetas dan más de %d entradas; "
                             "se dejan las demás"),
                           int64_t(maxEntradas)));
        avisado = true;
        break;
      }
      auto c = std::make_unique<TCallBack>(r.Cb);
      bool dir = r.Dir;
      uint32_t expandir = r.Dir ? r.Id : 0;
      const bool simbolico = !r.Dir && (r.Cb.Modo & kTipoModo) == kModoEnlace;
      if (!r.Dir && r.Cb.TipoFinder == kHlnk && r.Cb.Creador == kHfsPlus) {
        // A file hard link: the inode's forks are the file's.
        c->Enlace = r.Especial;
        auto in = inodos.find(r.Especial);
        if (in == inodos.end()) {
          c->SinInodo = true;
          c->Datos = {};
        } else {
          const TReg& f = regs[in->second];
          c->CID = f.Id;
          c->Datos = f.Cb.Datos;
          c->Recursos = f.Cb.Recursos;
          c->Modo = f.Cb.Modo;
          c->Comprimido = f.Cb.Comprimido;
        }
      } else if (!r.Dir && r.Cb.TipoFinder == kFdrp && r.Cb.Creador == kMacs && privCarpetas &&
                 carpetas.count(r.Especial)) {
        // A folder hard link: the folder kept in the private folder of folders.
        dir = true;
        expandir = r.Especial;
        c->Enlace = r.Especial;
        c->CID = r.Especial;
        c->Datos = {};
      }
      TArchivo& e =
          dir ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, *p.Dir, std::move(c)))
          : simbolico
              ? static_cast<TArchivo&>(TArchivo::Create<TAr_Otro>(*this, *p.Dir, std::move(c)))
              : TArchivo::Create<TAr_Fichero>(*this, *p.Dir, std::move(c));
      e.Nombre = r.Nombre;
      e.Momento = Momento(r.Fecha);
      e.Atributos = r.At;
      if (!dir) e.Long = int64_t(std::min<uint64_t>(e.Datos<TCallBack>().Datos.Largo, INT64_MAX));
      if (!dir) continue;
      if (p.Nivel >= kMaxNiveles) {
        Registra(Formato(T("HFS Plus: más de %d niveles de carpetas; \"%s\" se muestra vacía"),
                         kMaxNiveles, e.Ruta()));
        continue;
      }
      const bool enlace = expandir != r.Id;
      if (enlace ? esAncestro(p.Dir, expandir) : !expandidas.insert(expandir).second) {
        Registra(Formato(T("HFS Plus: la carpeta \"%s\" (id %d) ya está en el árbol; se muestra "
                           "vacía"),
                         e.Ruta(), int64_t(expandir)));
        continue;
      }
      pendientes.push_back({&e, expandir, p.Nivel + 1});
    }
  }
}
