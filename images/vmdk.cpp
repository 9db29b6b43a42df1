/*
 * Presents a VMDK as a list of extents laid end to end. The constructor fills Extentos from a
 * single sparse file or from a text descriptor, whose extent files AbreExtento opens, and then
 * gives each extent its first sector. For a read, LeeBloque finds the extent and fills zeros,
 * reads the flat file, or calls TGranos::Lee, which goes from directory to grain table to grain.
 * Extents only borrow their streams, which belong to Stream or Ficheros_. Sparse reads change the
 * caches in TGranos, so even reading is not free of shared state.
 */
#include "images/vmdk.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "core/flujo.h"
#include "core/lector.h"
#include "core/texto.h"
#include "images/compresion.h"

const CIm_Virtual TIm_VMDK::Clase = ClaseImagen<TIm_VMDK>("TIm_VMDK");

namespace {

constexpr char kDescriptor[] = "# Disk DescriptorFile";
constexpr uint64_t kDirectorioAlFinal = ~uint64_t(0);  // streamOptimized: see the footer
constexpr uint32_t kComprimido = 1 << 16, kMarcas = 1 << 17, kGranoCero = 1 << 2;
constexpr uint32_t kGteCeros = 1;
constexpr int32_t kMaxLGrano = 14;  // grains up to 8 MiB
constexpr uint32_t kMaxPorTabla = 1 << 16;
constexpr uint64_t kMaxDirectorio = uint64_t(1) << 24;
constexpr size_t kMaxCacheTablas = size_t(32) << 20;
constexpr size_t kMaxDescriptor = size_t(1) << 20;
constexpr size_t kMaxExtentos = 4096;

// B must have 8 readable bytes, because the version is fetched before the signature is compared.
bool EsDisperso(const uint8_t* B) {
  const uint32_t v = lec::Le32(B + 4);
  return std::memcmp(B, "KDMV", 4) == 0 && v >= 1 && v <= 3;
}

// Trims blanks and carriage returns, so CRLF descriptors work, and then takes off one pair of
// quotes. Blanks inside the quotes stay, and a lone quote is left as it is.
std::string Recorta(std::string S) {
  const auto a = S.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = S.find_last_not_of(" \t\r");
  S = S.substr(a, b - a + 1);
  if (S.size() >= 2 && S.front() == '"' && S.back() == '"') S = S.substr(1, S.size() - 2);
  return S;
}

bool Numero(const std::string& S, uint64_t& N) {
  // Nineteen digits always fit in 64 bits, so the loop needs no overflow check. After a failure N
  // may hold a partial value.
  if (S.empty() || S.size() > 19) return false;
  N = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return false;
    N = N * 10 + uint64_t(c - '0');
  }
  return true;
}

}  // namespace

std::string TIm_VMDK::Motivo(TStream& St) {
  // Zeroed, so a file of 8 to 20 bytes can still match as sparse but not as a descriptor, whose
  // signature takes 21 bytes.
  uint8_t b[sizeof kDescriptor - 1] = {};
  if (St.ReadAt(0, b) >= 8 && (EsDisperso(b) || std::memcmp(b, kDescriptor, sizeof b) == 0))
    return {};
  return "no \"KDMV\" or \"# Disk DescriptorFile\" at 0";
}

TIm_VMDK::~TIm_VMDK() = default;

TIm_VMDK::TIm_VMDK(std::unique_ptr<TStream> St) : TIm_Disperso(std::move(St), "VMDK") {
  uint8_t b[8] = {};
  Stream->ReadAt(0, b);
  if (EsDisperso(b)) {
    // One sparse extent: the file itself; its embedded descriptor only says what it is.
    TExtento e;
    e.Tipo = TTipoExtento::Disperso;
    e.Granos = std::make_unique<TGranos>();
    // The extent keeps a pointer to this image for LeeExacto and Danada, so the image must stay at
    // its address. Im and Flujo have to be set before Abre, which reads the file through them.
    e.Granos->Im = this;
    e.Granos->Flujo = Stream.get();
    e.Granos->Abre();
    e.Sectores = e.Granos->Capacidad;
    e.Flujo = Stream.get();
    const std::string d = e.Granos->Descriptor;
    Extentos.push_back(std::move(e));
    // The embedded text still matters: it supplies createType and the geometry, and it is where a
    // parent disk is noticed.
    LeeDescriptor(d, true);
  } else {
    const uint64_t tam = Stream->Size();
    if (tam > kMaxDescriptor) Danada(T("descriptor demasiado largo"));
    std::string d(size_t(tam), '\0');
    LeeExacto(*Stream, 0, std::span(reinterpret_cast<uint8_t*>(d.data()), d.size()));
    LeeDescriptor(d, false);
  }
  if (Extentos.empty()) Danada(T("sin extentos"));
  uint64_t total = 0;
  // The block becomes the smallest grain among the sparse extents: grains of 128 and 32 sectors
  // give LBloque = 5. With none sparse, it is set to 128 sectors.
  LBloque = kMaxLGrano;
  bool disperso = false;
  for (auto& e : Extentos) {
    // The running total makes the starts ascend from 0, which the binary search in LeeBloque
    // depends on. The limit of 2^52 sectors keeps total << 9 within 2^61 bytes.
    e.Inicio = total;
    if (!lec::SumaSegura(total, e.Sectores, total) || total > (uint64_t(1) << 52))
      Danada(T("tamaño de disco imposible"));
    if (e.Granos) {
      LBloque = std::min(LBloque, e.Granos->LGrano);
      disperso = true;
    }
  }
  if (!disperso) LBloque = 7;
  PonTamano(total << 9);
}

// Goes line by line; the last line may lack its newline. Extent lines are recognised before
// key=value lines, because a quoted file name may contain an equals sign.
void TIm_VMDK::LeeDescriptor(const std::string& Texto, bool Embebido) {
  std::string padre, hijoDe;
  size_t i = 0;
  while (i < Texto.size()) {
    size_t f = Texto.find('\n', i);
    if (f == std::string::npos) f = Texto.size();
    const std::string l = Recorta(Texto.substr(i, f - i));
    i = f + 1;
    if (l.empty() || l[0] == '#') continue;
    const auto igual = l.find('=');
    if (l.starts_with("RW ") || l.starts_with("RDONLY ") || l.starts_with("NOACCESS ")) {
      if (Embebido) continue;  // it names the file itself
      if (Extentos.size() >= kMaxExtentos) Danada(T("demasiados extentos"));
      // ACCESS SECTORS TYPE ["FILE" [OFFSET]]
      const auto p1 = l.find(' ');
      // In RW 4192256 FLAT "a.vmdk" 0 the spaces found are at 2, 10 and 15, which gives n =
      // 4192256, tipo = FLAT, nombre = a.vmdk and resto = 0.
      const auto p2 = l.find(' ', p1 + 1);
      // When p2 is npos, adding 1 would wrap to 0 and search the line from its start again;
      // passing npos on finds nothing.
      const auto p3 = l.find(' ', p2 == std::string::npos ? p2 : p2 + 1);
      uint64_t n;
      if (p2 == std::string::npos || !Numero(l.substr(p1 + 1, p2 - p1 - 1), n))
        Danada(Formato(T("extento \"%s\""), TextoLegible(l)));
      const std::string tipo = l.substr(p2 + 1, p3 == std::string::npos ? p3 : p3 - p2 - 1);
      std::string nombre, resto;
      if (p3 != std::string::npos) {
        // The name is taken between quotes, not up to a space, so it may contain spaces. What
        // follows the closing quote is the offset.
        const auto q1 = l.find('"', p3);
        const auto q2 = q1 == std::string::npos ? q1 : l.find('"', q1 + 1);
        if (q2 == std::string::npos) Danada(Formato(T("extento \"%s\""), TextoLegible(l)));
        nombre = l.substr(q1 + 1, q2 - q1 - 1);
        resto = Recorta(l.substr(q2 + 1));
      }
      TExtento e;
      e.Sectores = n;
      if (tipo == "ZERO") {
        e.Tipo = TTipoExtento::Ceros;
      } else if (tipo == "FLAT" || tipo == "VMFS") {
        e.Tipo = TTipoExtento::Plano;
        e.Flujo = &AbreExtento(nombre);
        // A missing offset means 0. The limit leaves room for LeeBloque to add a sector number and
        // shift by 9 without overflow.
        if (!resto.empty() &&
            (!Numero(resto, e.Desplazamiento) || e.Desplazamiento > (uint64_t(1) << 52)))
          Danada(Formato(T("extento \"%s\""), TextoLegible(l)));
      } else if (tipo == "SPARSE") {
        e.Tipo = TTipoExtento::Disperso;
        e.Flujo = &AbreExtento(nombre);
        e.Granos = std::make_unique<TGranos>();
        e.Granos->Im = this;
        e.Granos->Flujo = e.Flujo;
        // Sectores stays as the descriptor gives it, while Capacidad comes from the extent's own
        // header. If the descriptor claims more, Lee returns zeros for the excess.
        e.Granos->Abre();
      } else {
        throw EImagen(Formato(T("Extento VMDK de tipo %s: no se sabe leer"), TextoLegible(tipo)));
      }
      Extentos.push_back(std::move(e));
    } else if (igual != std::string::npos) {
      const std::string k = Recorta(l.substr(0, igual)), v = Recorta(l.substr(igual + 1));
      uint64_t n = 0;
      if (k == "createType") TipoCreacion = TextoLegible(v);
      if (k == "parentCID") padre = v;
      if (k == "parentFileNameHint") hijoDe = v;
      if (Numero(v, n) && n <= INT32_MAX) {
        if (k == "ddb.geometry.cylinders") Geo_.NPistas = int32_t(n);
        if (k == "ddb.geometry.heads") Geo_.NCaras = int32_t(n);
        if (k == "ddb.geometry.sectors") Geo_.NSectores = int32_t(n);
      }
    }
  }
  // The check waits until the whole text is read, because parentFileNameHint, which the message
  // shows, may come after parentCID. A CID of ffffffff, in either case, means no parent.
  std::string p = padre;
  for (auto& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!p.empty() && p != "ffffffff")
    throw EImagen(Formato(T("La imagen VMDK depende del disco padre \"%s\": no se abre sola"),
                          TextoLegible(hijoDe)));
}

TStream& TIm_VMDK::AbreExtento(const std::string& Nombre) {
  namespace fs = std::filesystem;
  const std::string visible = TextoLegible(Nombre);
  // Only an image opened from a file has a folder in which to look for its extents.
  auto* f = dynamic_cast<TFileStream*>(Stream.get());
  if (!f) throw EImagen(Formato(T("No se encuentra el extento VMDK \"%s\""), visible));
  // The name is outside input: it is looked for inside the descriptor's folder, and no
  // part of it (a "..", an absolute path, a link) may lead out of that folder.
  const fs::path n(Nombre);
  bool sube = Nombre.empty() || n.is_absolute();
  for (auto& c : n) sube |= c == "..";
  fs::path dir = fs::path(f->FileName()).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code e1, e2;
  const fs::path cdir = fs::canonical(dir, e1);
  // canonical resolves links, so the comparison below is between real locations. For folder /d and
  // a link leading to /e/x, the relative path is ../e/x, and the extent is refused. If either call
  // fails, for instance because the file does not exist, the outcome is the "not found" error
  // further down.
  const fs::path ruta = sube ? fs::path() : fs::canonical(dir / n, e2);
  if (!sube && !e1 && !e2) {
    const fs::path rel = ruta.lexically_relative(cdir);
    sube = rel.empty() || *rel.begin() == "..";
  }
  if (sube)
    throw EImagen(
        Formato(T("El extento VMDK \"%s\" está fuera de la carpeta de la imagen"), visible));
  std::unique_ptr<TStream> s;
  if (!e1 && !e2) s = TFileStream::Abre(ruta.string(), TModoFichero::LecturaCompartida);
  if (!s) throw EImagen(Formato(T("No se encuentra el extento VMDK \"%s\""), visible));
  // The vector owns the stream through a pointer, so the returned reference stays valid when later
  // extents make the vector grow.
  Ficheros_.push_back(std::move(s));
  return *Ficheros_.back();
}

void TIm_VMDK::LeerProps(TLineas& S) {
  TIm_Disperso::LeerProps(S);
  if (!TipoCreacion.empty()) S.push_back(Formato(T("Subtipo=%s"), TipoCreacion));
  S.push_back(Formato(T("Extentos=%d"), int64_t(Extentos.size())));
}

void TIm_VMDK::LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) {
  uint64_t s = (Bloque << LBloque) + Dentro;
  for (uint32_t quedan = C; quedan > 0;) {
    // The extent that holds sector s: the last one starting at or before it.
    auto it = std::upper_bound(Extentos.begin(), Extentos.end(), s,
                               [](uint64_t x, const TExtento& e) { return x < e.Inicio; });
    const TExtento& e = *(it - 1);
    const uint64_t es = s - e.Inicio;
    uint64_t run = std::min<uint64_t>(quedan, e.Sectores - es);
    if (e.Granos) {
      const uint64_t g = uint64_t(1) << e.Granos->LGrano;
      // Lee handles a single grain per call, so the run ends at the grain's edge: with 128-sector
      // grains and es = 120, at most 8 sectors. Extents need not start on a block boundary, so one
      // request may take several turns.
      run = std::min(run, g - (es & (g - 1)));
    }
    const size_t bytes = size_t(run) << 9;
    switch (e.Tipo) {
      case TTipoExtento::Ceros:
        std::memset(B, 0, bytes);
        break;
      case TTipoExtento::Plano:
        LeeExacto(*e.Flujo, (e.Desplazamiento + es) << 9, std::span(B, bytes));
        break;
      case TTipoExtento::Disperso:
        e.Granos->Lee(es, uint32_t(run), B);
        break;
    }
    B += bytes;
    s += run;
    quedan -= uint32_t(run);
  }
}

// ---------------------------------------------------------------- sparse extents

void TIm_VMDK::TGranos::Abre() {
  uint8_t b[512] = {};
  Im->LeeExacto(*Flujo, 0, b);
  if (!EsDisperso(b)) Im->Danada(T("extento disperso sin cabecera"));
  lec::TLector<EImagen> h(b, "VMDK");
  if (h.Le64(56) == kDirectorioAlFinal) {
    // streamOptimized: the directory is known at the end, in a footer (a copy of the
    // header) between a footer marker and the end-of-stream marker.
    const uint64_t tam = Flujo->Size() & ~uint64_t(511);
    // The least possible is four sectors: the header, then the footer marker, the footer and the
    // end marker, which are the last 1536 bytes.
    if (tam < 2048) Im->Danada(T("falta el pie"));
    uint8_t p[1536];
    Im->LeeExacto(*Flujo, tam - 1536, p);
    lec::TLector<EImagen> m(p, "VMDK");
    if (m.Le32(8) != 0 || m.Le32(12) != 3 || !EsDisperso(p + 512) || m.Le64(1024) != 0 ||
        m.Le32(1024 + 8) != 0 || m.Le32(1024 + 12) != 0)
      Im->Danada(T("pie no válido"));
    // The footer replaces the header in b, the buffer h reads, so the fields below come from the
    // footer, including the real directory position.
    std::memcpy(b, p + 512, 512);
  }
  // The header is packed, so its 64-bit fields start at offsets such as 12 and 20.
  Capacidad = h.Le64(12);
  const uint64_t grano = h.Le64(20);
  const uint64_t descPos = h.Le64(28), descLargo = h.Le64(36);
  PorTabla = h.Le32(44);
  const uint64_t dirPos = h.Le64(56);
  Comprimido = (h.Le32(8) & kComprimido) != 0;
  Marcas = (h.Le32(8) & kMarcas) != 0;
  if (Comprimido && h.Le16(77) != 1) Im->Danada(Formato(T("compresión %d"), h.Le16(77)));
  // Grains are located by shifts and masks, so the size must be a power of two; 0 fails this test
  // too.
  if (!std::has_single_bit(grano) || grano > (uint64_t(1) << kMaxLGrano))
    Im->Danada(Formato(T("grano de %d sectores"), int64_t(std::min<uint64_t>(grano, INT64_MAX))));
  LGrano = std::countr_zero(grano);
  if (PorTabla == 0 || PorTabla > kMaxPorTabla)
    Im->Danada(Formato(T("tablas de %d granos"), PorTabla));
  if (Capacidad > (uint64_t(1) << 52)) Im->Danada(T("tamaño de disco imposible"));
  GranoCero_ = (h.Le32(8) & kGranoCero) != 0;

  const uint64_t tam = Flujo->Size();
  if (descPos && descLargo && descPos < tam >> 9) {
    // Takes the least of the declared length, 1 MiB and what is left of the file. The length is
    // limited in sectors before the shift, so a huge value can't overflow.
    Descriptor.resize(size_t(std::min<uint64_t>(
        std::min<uint64_t>(descLargo, kMaxDescriptor >> 9) << 9, tam - (descPos << 9))));
    Im->LeeExacto(*Flujo, descPos << 9,
                  std::span(reinterpret_cast<uint8_t*>(Descriptor.data()), Descriptor.size()));
    // The descriptor's area is padded with zeros to whole sectors; the text ends at the first of
    // them.
    Descriptor.resize(std::strlen(Descriptor.c_str()));
  }
  // The directory as far as the file holds it; the grains past it read as zeros.
  const uint64_t cubre = grano * PorTabla;
  const uint64_t entradas = Capacidad / cubre + (Capacidad % cubre != 0);
  // The position is shifted only when it lies inside the file; otherwise the file's end stands in
  // for it.
  const auto t = Im->LeeTabla(*Flujo, dirPos < tam >> 9 ? dirPos << 9 : tam, entradas, 4,
                              kMaxDirectorio, T("el directorio de granos"));
  Directorio.resize(t.size() / 4);
  for (size_t i = 0; i < Directorio.size(); ++i) Directorio[i] = lec::Le32(&t[4 * i]);
}

// The reference points into the cache and holds only until the next call, which may empty it. A
// table is stored after its read succeeds, so a failed read leaves nothing behind.
const std::vector<uint32_t>& TIm_VMDK::TGranos::Tabla(uint32_t Sector) {
  auto it = Tablas_.find(Sector);
  if (it != Tablas_.end()) return it->second;
  // The cache is dropped whole when it reaches 32 MiB, which is 16384 tables of 512 entries.
  if (Tablas_.size() * PorTabla * 4 >= kMaxCacheTablas) Tablas_.clear();
  std::vector<uint8_t> b(size_t(PorTabla) * 4);
  Im->LeeExacto(*Flujo, uint64_t(Sector) << 9, b);
  std::vector<uint32_t> t(PorTabla);
  for (size_t i = 0; i < t.size(); ++i) t[i] = lec::Le32(&b[4 * i]);
  return Tablas_.emplace(Sector, std::move(t)).first->second;
}

void TIm_VMDK::TGranos::Lee(uint64_t S, uint32_t C, uint8_t* B) {
  const size_t bytes = size_t(C) << 9;
  // With 128-sector grains and 512 per table, sector 70000 is in grain 546 at sector 112, so
  // directory entry 1 and table entry 34.
  const uint64_t g = S >> LGrano;
  const uint64_t dentro = S & ((uint64_t(1) << LGrano) - 1);
  const uint64_t d = g / PorTabla;
  if (S >= Capacidad || d >= Directorio.size() || Directorio[size_t(d)] == 0)
    return void(std::memset(B, 0, bytes));
  const uint32_t e = Tabla(Directorio[size_t(d)])[size_t(g % PorTabla)];
  // No grain, or one marked as zeros: with no parent disk, zeros.
  if (e == 0 || (GranoCero_ && e == kGteCeros)) return void(std::memset(B, 0, bytes));
  const uint64_t pos = uint64_t(e) << 9;
  if (!Comprimido) return Im->LeeExacto(*Flujo, pos + (dentro << 9), std::span(B, bytes));

  const size_t grano = size_t(1) << (LGrano + 9);
  // Keeps one decompressed grain, so consecutive reads inside it inflate it once.
  if (Grano_ != e) {
    // A marker (the grain's sector and the compressed length) before the data; without
    // markers the data take at most two grains' room.
    Grano_ = 0;
    uint64_t largo = 2 * uint64_t(grano), inicio = pos;
    const uint64_t tam = Flujo->Size();
    if (Marcas) {
      uint8_t m[12];
      Im->LeeExacto(*Flujo, pos, m);
      largo = lec::Le32(m + 8);
      inicio = pos + 12;
      // The length comes from the file and sizes a buffer, so it is limited to two grains and to
      // the bytes left. The inner min keeps the subtraction from going below zero.
      if (largo == 0 || largo > 2 * uint64_t(grano) || largo > tam - std::min(tam, inicio))
        Im->Danada(T("grano comprimido no válido"));
    } else {
      if (pos >= tam) Im->Danada(T("grano comprimido fuera del fichero"));
      largo = std::min(largo, tam - pos);
    }
    std::vector<uint8_t> in(static_cast<size_t>(largo));
    Im->LeeExacto(*Flujo, inicio, in);
    Datos_.assign(grano, 0);
    // The last grain of a disk may hold less than a grain: the rest reads as zeros.
    compresion::Descomprime(compresion::TMetodo::Zlib, in, Datos_);
    Grano_ = e;
  }
  std::memcpy(B, Datos_.data() + (dentro << 9), bytes);
}
