#include "filesystems/ext/ext.h"

#include <algorithm>
#include <cstdio>

#include "core/lector.h"

using namespace ext;

const CSistema TSis_Ext::Clase = ClaseSistema<TSis_Ext>("TSis_Ext");

namespace {
constexpr uint64_t kVentana = 64 << 10;    // bytes of inode table read together
constexpr uint16_t kGrupoSinInodos = 0x1;  // bg_flags: inode table not initialised

bool LeeSuperDe(const TVolumen& V, TSuper& S) {
  std::vector<uint8_t> b(kLongSuper);
  if (!V.EnSectoresDe(10).LeeSiExiste(1, 1, b)) return false;
  S = LeeSuper(b);
  return true;
}
}  // namespace

std::string TSis_Ext::Rechazo(const TVolumen& V) {
  TSuper s;
  try {
    if (!LeeSuperDe(V, s)) return T("sin bytes 1024 a 2047");
  } catch (const EModelo& e) {
    return e.what();
  }
  return Defecto(s);
}

std::string TSis_Ext::Motivo(TDisco&, const TVolumen& V) {
  std::string m;
  if (!Cumple([&] { return (m = Rechazo(V)).empty(); }) && m.empty()) m = "superblock unreadable";
  if (m.empty()) return {};
  if (m.find("0xEF53") != std::string::npos) return "no 0xEF53 at byte 1080";
  if (m.find("1024") != std::string::npos) return "shorter than 2048 bytes";
  return "superblock out of range: " + m;
}

TSis_Ext::TSis_Ext(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  if (!LeeSuperDe(Vol, S_)) throw ESistema(T("ext: el volumen no llega al superbloque"));
  const std::string d = Defecto(S_);
  if (!d.empty()) throw ESistema(Formato(T("ext: superbloque no válido (%s)"), d));
  const std::string n = NoSoportado(S_);
  if (!n.empty()) throw ESistema(n);
  Vol = Vol.EnSectoresDe(int32_t(S_.BitBloque));
  Vol.QuitaEscritura();
  BloquesVol_ =
      std::min<uint64_t>(S_.Bloques, uint64_t(std::max<int64_t>(Vol.SectoresEnMedio(), 0)));
  if (BloquesVol_ < S_.Bloques)
    Registra(Formato(T("ext: el volumen tiene %d bloques y el medio solo %d; lo que quede fuera "
                       "no se podrá leer"),
                     int64_t(S_.Bloques & INT64_MAX), int64_t(BloquesVol_)));
  if (S_.Incompat & incompat::kRecuperar)
    Registra(
        T("ext: el journal tiene cambios sin aplicar; se lee el volumen tal como está, sin "
          "ellos"));
  LeeArbol();
}

uint64_t TSis_Ext::BloqueDeDescriptores(uint64_t I) const {
  // Descriptors follow the superblock, one table for all groups, up to meta_bg's first
  // group of groups; from there each descriptor block lies in the first group it
  // describes, after that group's superblock copy.
  // With 1 KiB blocks and bigalloc the first block is 0 and the superblock still in 1.
  const uint64_t super = S_.PrimerBloque == 0 && S_.BitBloque == 10 ? 1 : S_.PrimerBloque;
  if (!(S_.Incompat & incompat::kMetaBg) || I < S_.PrimerMetaBg) return super + 1 + I;
  const uint64_t g = I * S_.DescriptoresPorBloque();
  return S_.PrimerBloque + g * S_.BloquesPorGrupo + (S_.GrupoConSuper(g) ? 1 : 0);
}

uint64_t TSis_Ext::TablaDeInodos(uint64_t Grupo, uint32_t& Usados) {
  const uint64_t i = Grupo / S_.DescriptoresPorBloque();
  auto it = Descriptores_.find(i);
  if (it == Descriptores_.end()) {
    const uint64_t b = BloqueDeDescriptores(i);
    if (b >= S_.Bloques)
      throw ESistema(
          Formato(T("ext: los descriptores del grupo %d están fuera del volumen"), int64_t(Grupo)));
    std::vector<uint8_t> d(S_.LongBloque());
    LeeBloque(b, d);
    it = Descriptores_.emplace(i, std::move(d)).first;
  }
  lec::TLector<ESistema> l(it->second, T("ext: descriptor de grupo corto"));
  const uint64_t p = (Grupo % S_.DescriptoresPorBloque()) * S_.LongDescriptor;
  const bool largo = S_.LongDescriptor >= 64;
  uint64_t tabla = l.Le32(p + 0x08);
  uint32_t sinUsar = l.Le16(p + 0x1C);
  if (largo) {
    tabla |= uint64_t(l.Le32(p + 0x28)) << 32;
    sinUsar |= uint32_t(l.Le16(p + 0x32)) << 16;
  }
  // The unused inodes at the end of a group's table are counted only where the
  // descriptors carry checksums; there they may be garbage never written.
  Usados = S_.InodosPorGrupo;
  if (S_.RoCompat & (rocompat::kGdtCsum | rocompat::kMetadataCsum)) {
    if (l.Le16(p + 0x12) & kGrupoSinInodos)
      Usados = 0;
    else
      Usados = sinUsar <= Usados ? Usados - sinUsar : 0;
  }
  const uint64_t bloques =
      (uint64_t(S_.InodosPorGrupo) * S_.LongInodo + S_.LongBloque() - 1) >> S_.BitBloque;
  if (tabla == 0 || tabla >= S_.Bloques || bloques > S_.Bloques - tabla)
    throw ESistema(
        Formato(T("ext: la tabla de inodos del grupo %d está fuera del volumen (bloque %d)"),
                int64_t(Grupo), int64_t(tabla & INT64_MAX)));
  return tabla;
}

TInodo TSis_Ext::Inodo(uint32_t N) {
  if (N == 0 || N > S_.Inodos)
    throw ESistema(
        Formato(T("ext: el inodo %d no existe (hay %d)"), int64_t(N), int64_t(S_.Inodos)));
  const uint64_t g = (N - 1) / S_.InodosPorGrupo, k = (N - 1) % S_.InodosPorGrupo;
  uint32_t usados = 0;
  const uint64_t tabla = TablaDeInodos(g, usados);
  if (k >= usados)
    throw ESistema(
        Formato(T("ext: el inodo %d está en la parte sin usar de su grupo"), int64_t(N)));
  // The table in windows of kVentana bytes; each window is read once while it stays in
  // the cache.
  const uint64_t porVentana = std::max<uint64_t>(kVentana >> S_.BitBloque, 1);
  const uint64_t byte = k * S_.LongInodo;
  const uint64_t enTabla = (byte >> S_.BitBloque) / porVentana * porVentana;
  const uint64_t primero = tabla + enTabla;
  TTrozo* t = nullptr;
  for (auto& c : Cache_)
    if (c.Primero == primero) t = &c;
  if (!t) {
    const uint64_t total =
        (uint64_t(S_.InodosPorGrupo) * S_.LongInodo + S_.LongBloque() - 1) >> S_.BitBloque;
    uint64_t n = std::min(porVentana, total - enTabla);
    if (primero < BloquesVol_) n = std::min(n, BloquesVol_ - primero);
    t = &Cache_[SiguienteCache_++ % Cache_.size()];
    t->Primero = UINT64_MAX;
    t->Datos.assign(size_t(n << S_.BitBloque), 0);
    LeeSectores(int64_t(primero), int32_t(n), t->Datos);
    t->Primero = primero;
  }
  const uint64_t desde = byte - (enTabla << S_.BitBloque);
  if (!lec::Cabe(desde, S_.LongInodo, t->Datos.size()))
    throw ESistema(Formato(T("ext: el inodo %d está fuera del medio"), int64_t(N)));
  return LeeInodo(std::span<const uint8_t>(t->Datos).subspan(size_t(desde), S_.LongInodo));
}

void TSis_Ext::LeeBloque(uint64_t B, std::span<uint8_t> D) {
  if (B >= S_.Bloques)
    throw ESistema(Formato(T("ext: el bloque %d está fuera del volumen"), int64_t(B & INT64_MAX)));
  LeeSectores(int64_t(B), 1, D);
}

void TSis_Ext::LeerProps(TLineas& S) {
  S.push_back(Formato(T("Sistema=%s"), std::string(S_.Variante())));
  if (!S_.Etiqueta.empty()) S.push_back(Formato(T("Etiqueta=%s"), S_.Etiqueta));
  char u[40];
  const uint8_t* x = S_.Uuid;
  std::snprintf(u, sizeof u, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12],
                x[13], x[14], x[15]);
  S.push_back(Formato(T("UUID=%s"), std::string(u)));
  S.push_back(Formato(T("Bytes por bloque=%n"), int64_t(S_.LongBloque())));
  S.push_back(Formato(T("Características=%s"), S_.Caracteristicas()));
  if (S_.Incompat & incompat::kRecuperar)
    S.push_back(T("Journal=con cambios sin aplicar (no se aplican)"));
  if (Omitidos_) S.push_back(Formato(T("Entradas omitidas=%d"), int64_t(Omitidos_)));
}

bool TSis_Ext::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = S_.Bloques << S_.BitBloque;
  Libre = std::min(S_.Libres, S_.Bloques) << S_.BitBloque;
  return true;
}

TSis_Ext::TCallBack& TSis_Ext::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("ext: la entrada no es de este sistema");
  return *c;
}

void TSis_Ext::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  const TCallBack& c = Datos(A);
  S.push_back(Formato(T("Inodo=%d"), int64_t(c.Inodo)));
  char o[8];
  std::snprintf(o, sizeof o, "%04o", unsigned(c.Modo & 07777));
  S.push_back(Formato(T("Permisos=%s (%s)"), Permisos(c.Modo), std::string(o)));
  S.push_back(Formato(T("Propietario=%d"), int64_t(c.Uid)));
  S.push_back(Formato(T("Grupo=%d"), int64_t(c.Gid)));
  S.push_back(Formato(T("Enlaces=%d"), int64_t(c.Enlaces)));
  switch (c.Modo & kTipo) {
    case kEnlace:
      S.push_back(Formato(T("Destino=%s"), c.Destino));
      break;
    case kCaracteres:
    case kBloques:
      S.push_back(Formato(T("Dispositivo=%d,%d"), int64_t(c.Mayor), int64_t(c.Menor)));
      break;
    default:
      break;
  }
}
