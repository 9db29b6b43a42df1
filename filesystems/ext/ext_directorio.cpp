// The tree: every directory read linearly, block by block (the index blocks of hashed
// directories hide themselves as empty entries, so the same walk reads both), each
// directory expanded once and each directory block read once.
#include <ctime>
#include <unordered_set>

#include "core/lector.h"
#include "core/transferencia.h"
#include "filesystems/ext/ext.h"

using namespace ext;

namespace {

constexpr uint32_t kRaiz = 2;
constexpr int kMaxProfundidad = 1000;
constexpr uint64_t kMaxEnlace = 65536;  // bytes of a symbolic link's target
constexpr uint64_t kBloquesPorLectura = 64;
constexpr int kMaxAvisos = 50;

// Seconds since 1970 UTC as the model's local day count; 0 for no time.
double Momento(int64_t S, uint32_t Ns) {
  if (S == 0 && Ns == 0) return 0;
  std::tm t{};
  const time_t s = time_t(S);
  if (!localtime_r(&s, &t)) return 0;
  return FechaAMomento(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) +
         (Ns % 1000000000) / 86400e9;
}

}  // namespace

void TSis_Ext::Aviso(const std::string& Linea) {
  if (Avisos_ < kMaxAvisos)
    Registra(Linea);
  else if (Avisos_ == kMaxAvisos)
    Registra(T("ext: más avisos de este volumen se omiten"));
  ++Avisos_;
}

// The entries of one directory block (or of an inline directory's area), appended to
// R; false when the block is damaged (the entries before the damage are kept).
bool TSis_Ext::EntradasDe(std::span<const uint8_t> D, std::vector<TEntrada>& R) {
  const bool conTipo = S_.Incompat & incompat::kTipoEnDir;
  for (size_t p = 0; p + 8 <= D.size();) {
    const uint32_t ino = lec::Le32(&D[p]);
    uint32_t lr = lec::Le16(&D[p + 4]);
    // 64 KiB blocks keep their full length in 16 bits: the low bits carry the high ones.
    if (S_.BitBloque >= 16) lr = (lr == 65535 || lr == 0) ? 65536 : (lr & 65532) | ((lr & 3) << 16);
    const size_t ln = conTipo ? D[p + 6] : lec::Le16(&D[p + 6]);
    if (lr < 8 || lr % 4 != 0 || lr > D.size() - p) return false;
    if (ino != 0) {
      if (ln == 0 || 8 + ln > lr) return false;
      std::string n(reinterpret_cast<const char*>(&D[p + 8]), ln);
      if (n != "." && n != "..") R.push_back({std::move(n), ino});
    }
    p += lr;
  }
  return true;
}

void TSis_Ext::LeeDirectorio(const TInodo& I, uint32_t N, const std::string& Ruta,
                             std::vector<TEntrada>& R) {
  if (I.Flags & kFlagCifrado) {
    Aviso(Formato(T("ext: el directorio \"%s\" está cifrado; no se lee"), Ruta));
    return;
  }
  if (I.Flags & kFlagEnLinea) {
    // The parent's inode, the entries to the end of i_block, and the rest of them in
    // the attribute.
    const auto d = EnLinea(I, N, kLongIBlock + S_.LongInodo);
    const auto a = std::span<const uint8_t>(d);
    bool bien = EntradasDe(a.subspan(4, kLongIBlock - 4), R);
    if (bien && I.Tamano > kLongIBlock)
      bien = EntradasDe(a.subspan(kLongIBlock, size_t(I.Tamano) - kLongIBlock), R);
    if (!bien)
      Aviso(Formato(T("ext: el directorio \"%s\" (inodo %d) está dañado"), Ruta, int64_t(N)));
    return;
  }
  const uint64_t bloques = (I.Tamano + S_.LongBloque() - 1) >> S_.BitBloque;
  const auto mapa = Mapa(I, N, bloques);
  std::vector<uint8_t> b(size_t(kBloquesPorLectura << S_.BitBloque));
  uint64_t danados = 0, repetidos = 0;
  std::vector<bool> nuevo(kBloquesPorLectura);
  for (const TTramo& t : mapa) {
    if (t.Cero) continue;
    for (uint64_t k = 0; k < t.Largo; k += kBloquesPorLectura) {
      const uint64_t n = std::min(kBloquesPorLectura, t.Largo - k);
      // A block belongs to one directory: met again, its entries are not listed twice
      // (nor is it read again).
      bool alguno = false;
      for (uint64_t j = 0; j < n; ++j) {
        nuevo[j] = BloquesDir_.insert(t.Fisico + k + j).second;
        alguno |= nuevo[j];
        repetidos += !nuevo[j];
      }
      if (!alguno) continue;
      LeeSectores(int64_t(t.Fisico + k), int32_t(n), std::span(b).first(size_t(n << S_.BitBloque)));
      for (uint64_t j = 0; j < n; ++j)
        if (nuevo[j] &&
            !EntradasDe(
                std::span<const uint8_t>(b).subspan(size_t(j << S_.BitBloque), S_.LongBloque()), R))
          ++danados;
    }
  }
  if (repetidos)
    Aviso(Formato(T("ext: %d bloques del directorio \"%s\" ya se han leído en otro; se omiten"),
                  int64_t(repetidos), Ruta));
  if (danados)
    Aviso(Formato(T("ext: %d bloques del directorio \"%s\" (inodo %d) están dañados; se omite lo "
                    "que sigue en ellos"),
                  int64_t(danados), Ruta, int64_t(N)));
}

std::string TSis_Ext::Destino(const TInodo& I, uint32_t N) {
  if (I.Flags & kFlagCifrado) return T("(cifrado)");
  // A fast link keeps its target in i_block and has no blocks but its attribute block.
  uint64_t sectores = I.Sectores;
  if ((I.Flags & kFlagEnorme) && (S_.RoCompat & rocompat::kFicheroEnorme))
    sectores <<= S_.BitBloque - 9;
  const uint64_t atributos = I.Acl ? uint64_t(1) << (S_.BitCluster - 9) : 0;
  if (!(I.Flags & kFlagEnLinea) && I.Tamano < kLongIBlock && sectores <= atributos)
    return std::string(reinterpret_cast<const char*>(I.Bloque.data()), size_t(I.Tamano));
  const auto d = Contenido(I, N, kMaxEnlace);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

void TSis_Ext::Aplica(TArchivo& A, TCallBack& C, const TInodo& I) {
  A.Momento = Momento(I.Modificado, I.ModificadoNs);
  C.Modo = I.Modo;
  C.Enlaces = I.Enlaces;
  C.Uid = I.Uid;
  C.Gid = I.Gid;
  switch (I.Tipo()) {
    case kRegular:
      A.Long = int64_t(std::min<uint64_t>(I.Tamano, INT64_MAX));
      break;
    case kEnlace:
      A.Long = int64_t(std::min<uint64_t>(I.Tamano, INT64_MAX));
      try {
        C.Destino = Destino(I, C.Inodo);
      } catch (const EModelo& e) {
        Aviso(Formato(T("ext: el destino del enlace \"%s\" no se puede leer (%s)"), A.Ruta(),
                      e.what()));
      }
      break;
    case kCaracteres:
    case kBloques: {
      // The old numbers (8 bits each) in i_block[0], the new ones in i_block[1].
      const uint32_t v = lec::Le32(I.Bloque.data()), w = lec::Le32(I.Bloque.data() + 4);
      C.Mayor = v ? (v >> 8) & 0xFF : (w >> 8) & 0xFFF;
      C.Menor = v ? v & 0xFF : (w & 0xFF) | ((w >> 12) & 0xFFF00);
      break;
    }
    default:
      break;
  }
}

void TSis_Ext::LeeArbol() {
  TInodo r;
  try {
    r = Inodo(kRaiz);
  } catch (const EModelo& e) {
    throw ESistema(Formato(T("ext: el directorio raíz no se puede leer (%s)"), e.what()));
  }
  if (r.Tipo() != kDirectorio) throw ESistema(T("ext: el inodo 2 no es un directorio"));
  auto cb = std::make_unique<TCallBack>(kRaiz);
  TCallBack& rc = *cb;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
  Aplica(*Raiz, rc, r);

  // Directories wait on a list, not on the call stack; each is expanded once, so an
  // entry that names an ancestor (or any directory met before) is shown, not followed.
  std::unordered_set<uint32_t> expandidos{kRaiz};
  struct TPendiente {
    TArchivo* Dir;
    int Nivel;
  };
  std::vector<TPendiente> pila{{Raiz.get(), 0}};
  std::vector<TEntrada> entradas;
  while (!pila.empty()) {
    const TPendiente p = pila.back();
    pila.pop_back();
    const uint32_t n = Datos(*p.Dir).Inodo;
    entradas.clear();
    try {
      LeeDirectorio(n == kRaiz ? r : Inodo(n), n, p.Dir->Ruta(), entradas);
    } catch (const EModelo& e) {
      Aviso(Formato(T("ext: el directorio \"%s\" no se puede leer (%s)"), p.Dir->Ruta(), e.what()));
    }
    const size_t antes = p.Dir->Hijos.size();
    for (auto& e : entradas) {
      TInodo h;
      try {
        if (e.Nombre.find('/') != std::string::npos || e.Nombre.find('\0') != std::string::npos)
          throw ESistema(T("nombre no válido"));
        h = Inodo(e.Inodo);
        if (h.Modo == 0) throw ESistema(T("inodo sin usar"));
      } catch (const EModelo& x) {
        ++Omitidos_;
        Aviso(Formato(T("ext: se omite \"%s\" de \"%s\" (inodo %d): %s"), e.Nombre, p.Dir->Ruta(),
                      int64_t(e.Inodo), x.what()));
        continue;
      }
      auto c = std::make_unique<TCallBack>(e.Inodo);
      TCallBack& cr = *c;
      TArchivo& a =
          h.Tipo() == kDirectorio
              ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, *p.Dir, std::move(c)))
          : h.Tipo() == kRegular
              ? static_cast<TArchivo&>(TArchivo::Create<TAr_Fichero>(*this, *p.Dir, std::move(c)))
              : TArchivo::Create<TAr_Otro>(*this, *p.Dir, std::move(c));
      a.Nombre = std::move(e.Nombre);
      Aplica(a, cr, h);
    }
    if (p.Nivel >= kMaxProfundidad) {
      Aviso(Formato(T("ext: más de %d niveles de directorios; no se sigue más abajo"),
                    kMaxProfundidad));
      continue;
    }
    for (size_t i = p.Dir->Hijos.size(); i > antes; --i) {
      TArchivo& a = *p.Dir->Hijos[i - 1];
      if (!a.EsDir()) continue;
      const uint32_t m = Datos(a).Inodo;
      if (!expandidos.insert(m).second) {
        Aviso(Formato(T("ext: el directorio \"%s\" (inodo %d) ya se ha leído; no se sigue"),
                      a.Ruta(), int64_t(m)));
        continue;
      }
      pila.push_back({&a, p.Nivel + 1});
    }
  }
  BloquesDir_ = {};
}
