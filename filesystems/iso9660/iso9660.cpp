#include "filesystems/iso9660/iso9660.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/codigos.h"
#include "core/lector.h"
#include "core/transferencia.h"
#include "filesystems/iso9660/iso_fechas.h"
#include "filesystems/iso9660/rockridge.h"

const CSistema TSis_ISO::Clase = ClaseSistema<TSis_ISO>("TSis_ISO");

namespace {

constexpr uint32_t kBloque = 2048;
constexpr int64_t kPrimerDescriptor = 16;
constexpr uint64_t kTrozo = 256;  // logical blocks per read
constexpr size_t kRegistroRaiz = 34;
// Directory records: the fixed part before the name, and the file flags that matter.
constexpr size_t kFijo = 33;
constexpr uint8_t kDirectorio = 0x02, kSigueExtension = 0x80;

std::string Sector(int64_t S) { return Formato(" (sector %d)", S); }

// Recording date and time of a directory record. A date that is none: no date.
double Momento(std::span<const uint8_t> R) { return iso::Momento7(R.subspan(18, 7)); }

// The stored name in UTF-8, without its version (";1"); a trailing dot stays. Names of
// plain ASCII, nearly all of them, are copied without a conversion.
std::string Nombre(std::span<const uint8_t> N, bool Joliet) {
  std::string r;
  const size_t paso = Joliet ? 2 : 1;
  bool ascii = true;
  for (size_t i = 0; i + paso <= N.size() && ascii; i += paso)
    ascii = (!Joliet || N[i] == 0) && N[i + paso - 1] < 0x80;
  if (ascii) {
    r.resize(N.size() / paso);
    for (size_t i = 0; i < r.size(); ++i) r[i] = char(N[i * paso + paso - 1]);
  } else if (Joliet) {
    r = cod::DeUtf16Be(N);
  } else {
    for (uint8_t b : N) cod::PonUtf8(r, cod::De1252(b));
  }
  const size_t pc = r.find(';');
  if (pc != std::string::npos) r.resize(pc);
  return r;
}

}  // namespace

uint64_t TSis_ISO::TCallBack::Total() const {
  uint64_t t = Largo;
  for (auto& e : Mas) t += e.Largo;
  return t;
}

std::string TSis_ISO::Motivo(TDisco&, const TVolumen& V) {
  std::vector<uint8_t> s(kBloque, 0);
  if (!V.EnSectoresDe(11).LeeSiExiste(kPrimerDescriptor, 1, s)) return "no descriptor 16";
  if (std::memcmp(s.data() + 1, "CD001", 5) != 0) return "descriptor 16 is not CD001";
  return {};
}

TSis_ISO::TSis_ISO(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  // Logical blocks of 2048 bytes, whatever sectors the medium has.
  Vol = Vol.EnSectoresDe(11);
  // A CD drive is never written through this file system.
  if (dynamic_cast<TIm_Hardware*>(Disco.Hard.get())) Disco.Hard->QuitaEscritura();
  const std::vector<uint8_t> raiz = BuscaRaiz();
  LeeArbol(raiz);
}

int64_t TSis_ISO::Limite() const { return std::max<int64_t>(SectoresParticion(), 0); }

std::vector<uint8_t> TSis_ISO::BuscaRaiz() {
  // The set runs from block 16 to its terminator. Every buffer is cleared before it is
  // read, so an image that ends early shows no descriptor where the image has none.
  std::vector<uint8_t> primaria(kRegistroRaiz, 0), joliet(kRegistroRaiz, 0), s(kBloque);
  const int64_t lim = Limite();
  for (int64_t n = kPrimerDescriptor;; ++n) {
    if (n >= lim)
      throw ESistema(T("Descriptor de volumen incorrecto") +
                     Formato(" (sector %d: fin de la imagen sin terminador)", n));
    std::fill(s.begin(), s.end(), 0);
    LeeSectores(n, 1, s);
    if (std::memcmp(s.data() + 1, "CD001", 5) != 0)
      throw ESistema(T("Descriptor de volumen incorrecto") + Sector(n));
    const uint8_t tipo = s[0];
    if (tipo == 255) break;
    if (tipo == 1) {
      const uint16_t bloque = lec::Le16(s.data() + 128);
      if (bloque != kBloque)
        throw ESistema(T("Bloques lógicos distintos de 2KB") +
                       Formato(" (descriptor primario, sector %d: %d bytes)", n, bloque));
      std::memcpy(primaria.data(), s.data() + 156, kRegistroRaiz);
    } else if (tipo == 2 && s[88] == '%' && s[89] == '/' &&
               (s[90] == '@' || s[90] == 'C' || s[90] == 'E')) {
      std::memcpy(joliet.data(), s.data() + 156, kRegistroRaiz);
    }
  }
  // Rock Ridge names are the POSIX ones, Joliet's are cut at 64 characters (or 103),
  // the primary ones are 8.3 in upper case: the best the volume records wins.
  std::vector<uint8_t> raiz = primaria;
  if (primaria[0] >= kRegistroRaiz && ConRockRidge(primaria))
    RockRidge = true;
  else if (joliet[0] >= kRegistroRaiz || primaria[0] == 0) {
    raiz = joliet;
    Joliet = raiz[0] != 0;
  }
  if (raiz[0] < kRegistroRaiz)
    throw ESistema(T("Imposible localizar raiz") +
                   (raiz[0] == 0 ? std::string(" (ningún descriptor primario ni Joliet)")
                                 : Formato(" (registro raíz de %d bytes)", raiz[0])));
  return raiz;
}

bool TSis_ISO::LeeBloque(uint32_t N, std::vector<uint8_t>& B) {
  if (int64_t(N) >= Limite()) return false;
  B.assign(kBloque, 0);
  try {
    LeeSectores(N, 1, B);
  } catch (const EModelo&) {
    return false;
  }
  return true;
}

bool TSis_ISO::ConRockRidge(std::span<const uint8_t> Raiz) {
  std::vector<uint8_t> b;
  if (!LeeBloque(lec::TLector<ESistema>(Raiz, "ISO 9660: registro raíz").Le32(2), b)) return false;
  // The "." record, the first of the directory.
  const size_t len = b[0];
  if (len < kFijo + 1 || b[32] != 1 || kFijo + 1 > len) return false;
  rr::TSusp s;
  rr::Analiza(
      rr::Area(std::span<const uint8_t>(b).first(len), 0),
      [this](uint32_t N, std::vector<uint8_t>& B) { return LeeBloque(N, B); }, s);
  if (!s.SP || !s.Extension) return false;
  Salto_ = s.Salto;
  return true;
}

void TSis_ISO::LeeArbol(std::span<const uint8_t> R) {
  const lec::TLector<ESistema> r(R, "ISO 9660: registro raíz");
  auto cb = std::make_unique<TCallBack>(r.Le32(2), r.Le32(10), r.U8(26), r.U8(27));
  TCallBack& c = *cb;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
  c.Archivo = Raiz.get();
  Raiz->Momento = Momento(R);
  Raiz->Long = c.Largo;

  // Directories wait on a list rather than on the call stack: a deep tree costs memory
  // in proportion, never the stack.
  std::unordered_set<uint32_t> vistos{c.Sector};
  std::unordered_map<TArchivo*, int> reubicados;
  std::vector<TArchivo*> pendientes{Raiz.get()};
  Vistos_ = &vistos;
  Reubicados_ = &reubicados;
  while (!pendientes.empty()) {
    TArchivo* d = pendientes.back();
    pendientes.pop_back();
    LeeDirectorio(*d, pendientes);
  }
  Vistos_ = nullptr;
  Reubicados_ = nullptr;
  // The directory that held only relocated directories (RR_MOVED) is the writer's
  // device, not the user's content: with them shown where they belong, it goes.
  auto& h = Raiz->Hijos;
  h.erase(std::remove_if(h.begin(), h.end(),
                         [&](const std::unique_ptr<TArchivo>& A) {
                           return A->EsDir() && A->Hijos.empty() && reubicados.count(A.get());
                         }),
          h.end());
}

void TSis_ISO::LeeDirectorio(TArchivo& Dir, std::vector<TArchivo*>& Pendientes) {
  const TCallBack& cd = Datos(Dir);
  const std::string ruta = Dir.Padre ? Dir.Ruta() : std::string("/");
  const int64_t lim = Limite();
  uint64_t largo = cd.Largo;
  if (largo == 0) return;
  if (cd.Sector >= lim) {
    Registra(Formato("ISO 9660: el directorio \"%s\" está fuera de la imagen", ruta) +
             Sector(cd.Sector));
    return;
  }
  const uint64_t caben = uint64_t(lim - cd.Sector) * kBloque;
  if (largo > caben) {
    Registra(Formato("ISO 9660: el directorio \"%s\" sale de la imagen; se lee lo que hay", ruta) +
             Sector(cd.Sector));
    largo = caben;
  }
  // Distinct directories lie on distinct blocks, so together they never hold more than
  // the image: past that, extents overlap and nothing new would be found.
  const uint64_t tope = uint64_t(lim) * kBloque;
  if (Leidos_ + largo > tope) {
    Registra(Formato("ISO 9660: los directorios se solapan; \"%s\" no se lee", ruta) +
             Sector(cd.Sector));
    return;
  }
  Leidos_ += largo;

  TCallBack* partido = nullptr;  // a file whose next record carries its next extent
  uint64_t hecho = 0;
  const rr::TLeeBloque lee = [this](uint32_t N, std::vector<uint8_t>& B) {
    return LeeBloque(N, B);
  };
  auto registro = [&](std::span<const uint8_t> R) {
    const lec::TLector<ESistema> r(R, "ISO 9660: registro de directorio");
    const uint8_t ln = r.U8(32);
    const auto nombre = r.Trozo(kFijo, ln);
    rr::TSusp su;
    if (RockRidge) rr::Analiza(rr::Area(R, Salto_), lee, su);
    if (ln == 1 && nombre[0] <= 1) {
      // The directory itself and its parent; the root's own mode and date are in ".".
      if (!Dir.Padre && nombre[0] == 0) {
        TCallBack& c = Datos(Dir);
        c.ConModo = su.ConModo;
        c.Modo = su.Modo;
        c.Uid = su.Uid;
        c.Gid = su.Gid;
        if (su.Momento != 0) Dir.Momento = su.Momento;
      }
      return;
    }
    if (su.Reubicado) {
      ++(*Reubicados_)[&Dir];  // shown where its placeholder (CL) is
      return;
    }
    uint8_t flags = r.U8(25);
    uint32_t sector = r.Le32(2), largoR = r.Le32(10);
    if (su.ConHijo) {
      // A placeholder of a directory relocated under RR_MOVED: the directory is read
      // here, its extent and length from its own "." record.
      std::vector<uint8_t> b;
      if (!LeeBloque(su.Hijo, b) || b[0] < kFijo + 1 || b[32] != 1) {
        Registra(Formato("ISO 9660: el directorio reubicado de \"%s\" no se encuentra", ruta) +
                 Sector(su.Hijo));
        return;
      }
      flags = kDirectorio;
      sector = su.Hijo;
      largoR = lec::Le32(&b[10]);
    }
    std::string n = su.ConNombre && !su.Nombre.empty() ? su.Nombre : Nombre(nombre, Joliet);
    if (partido && !(flags & kDirectorio) && n == partido->Archivo->Nombre) {
      partido->Mas.push_back({sector, largoR});
      partido->Archivo->Long = int64_t(partido->Total());
      if (!(flags & kSigueExtension)) partido = nullptr;
      return;
    }
    partido = nullptr;
    auto cb = std::make_unique<TCallBack>(sector, largoR, r.U8(26), r.U8(27));
    TCallBack& c = *cb;
    c.ConModo = su.ConModo;
    c.Modo = su.Modo;
    c.Uid = su.Uid;
    c.Gid = su.Gid;
    // A link, a device, a pipe or a socket has no content to read.
    const uint32_t tipo = su.Modo & 0170000;
    const bool otro =
        !(flags & kDirectorio) && (su.Enlace || (su.ConModo && tipo != 0100000 && tipo != 0));
    if (otro) c.Destino = std::move(su.Destino);
    TArchivo& a =
        (flags & kDirectorio)
            ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb)))
        : otro ? static_cast<TArchivo&>(TArchivo::Create<TAr_Otro>(*this, Dir, std::move(cb)))
               : TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
    c.Archivo = &a;
    a.Nombre = std::move(n);
    a.Momento = su.Momento != 0 ? su.Momento : Momento(R);
    a.Long = otro ? 0 : largoR;
    if (flags & kDirectorio) {
      if (Vistos_->insert(sector).second)
        Pendientes.push_back(&a);
      else
        Registra(Formato("ISO 9660: \"%s\" vuelve a un directorio ya leído; se muestra vacío",
                         a.Ruta()) +
                 Sector(sector));
    } else if ((flags & kSigueExtension) && !otro) {
      partido = &c;
    }
  };
  LeeExtension(cd.Sector, largo, ruta, [&](std::span<const uint8_t> Trozo) {
    for (size_t b = 0; b < Trozo.size(); b += kBloque) {
      const auto B = Trozo.subspan(b, std::min<size_t>(kBloque, Trozo.size() - b));
      const int64_t sector = int64_t(cd.Sector) + int64_t((hecho + b) / kBloque);
      // Records never cross a block; a zero length byte pads the rest of the block.
      for (size_t p = 0; p < B.size() && B[p] != 0;) {
        const size_t len = B[p];
        if (len < kFijo + 1 || len > B.size() - p || B[p + 32] == 0 || kFijo + B[p + 32] > len) {
          Registra(
              Formato("ISO 9660: registro dañado en el directorio \"%s\" (sector %d, byte %d); "
                      "se salta el resto del bloque",
                      ruta, sector, int64_t(p)));
          break;
        }
        registro(B.subspan(p, len));
        p += len;
      }
    }
    hecho += Trozo.size();
  });
}

TSis_ISO::TCallBack& TSis_ISO::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("ISO 9660: la entrada no es de este sistema");
  return *c;
}

void TSis_ISO::LeeExtension(uint32_t Sector, uint64_t Largo, const std::string& Nombre,
                            const std::function<void(std::span<const uint8_t>)>& F) {
  if (Largo == 0) return;
  const uint64_t nsec = (Largo + kBloque - 1) / kBloque;
  if (uint64_t(Sector) + nsec > uint64_t(Limite()))
    throw ESistema(Formato(T("ISO 9660: \"%s\" sale de la imagen"), Nombre) +
                   ::Sector(int64_t(Sector)));
  std::vector<uint8_t> b;
  for (uint64_t i = 0; i < nsec; i += kTrozo) {
    const uint64_t n = std::min(kTrozo, nsec - i);
    b.assign(n * kBloque, 0);
    LeeSectores(int64_t(Sector + i), int32_t(n), b);
    F(std::span<const uint8_t>(b).first(size_t(std::min<uint64_t>(b.size(), Largo - i * kBloque))));
  }
}

void TSis_ISO::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCallBack& c = Datos(A);
  if (c.InterU != 0) throw ESistema(T("Interleaving"));
  // Every extent is checked before anything is written.
  std::vector<TExtension> ext{{c.Sector, c.Largo}};
  ext.insert(ext.end(), c.Mas.begin(), c.Mas.end());
  const uint64_t lim = uint64_t(Limite());
  for (auto& e : ext)
    if (uint64_t(e.Sector) + (uint64_t(e.Largo) + kBloque - 1) / kBloque > lim)
      throw ESistema(Formato(T("ISO 9660: \"%s\" sale de la imagen"), A.Ruta()) + Sector(e.Sector));
  for (auto& e : ext)
    LeeExtension(e.Sector, e.Largo, A.Ruta(), [&](std::span<const uint8_t> B) { St.Write(B); });
}

void TSis_ISO::LeerProps(TLineas& S) {
  S.push_back(T("Sistema=ISO 9660 / Joliet"));
  S.push_back(RockRidge ? T("Nombres=Rock Ridge")
              : Joliet  ? T("Nombres=Joliet")
                        : T("Nombres=ISO 9660"));
}

void TSis_ISO::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  const TCallBack& c = Datos(A);
  if (c.ConModo) {
    S.push_back(Formato(T("Modo=%s"), rr::TextoModo(c.Modo)));
    S.push_back(Formato(T("Propietario=%d:%d"), int64_t(c.Uid), int64_t(c.Gid)));
  }
  if (!c.Destino.empty()) S.push_back(Formato(T("Enlace=%s"), c.Destino));
}

std::string TSis_ISO::Enlace(const TArchivo& A) { return Datos(A).Destino; }
