/*
 * Shows a ZIP archive as a read-only tree with the help of libzip. The constructor opens the
 * archive through callbacks on the host file's stream and turns entry names into directory and
 * file nodes; a file node keeps its entry's index, which LeeArchivo uses to decompress it,
 * optionally preceded by a QDOS header recovered from the local extra fields. Zipi holds the open
 * archive and the stream position for the whole life of the object. Without libzip, stubs take the
 * place of the reader and the probe refuses.
 */
#include "filesystems/zip/zip.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/lector.h"
#include "core/opciones.h"
#include "core/transferencia.h"

#if __has_include(<zip.h>)
#include <zip.h>
#define SECTORAMA_LIBZIP 1
#endif

const CSistema TSis_Zip::Clase = ClaseSistema<TSis_Zip>("TSis_Zip");

// Orders names with ASCII letters folded to upper case, so "Docs" and "DOCS" are the same key.
// Other bytes, including those of UTF-8 sequences, compare as unsigned values; when one name
// begins the other, the shorter comes first.
bool TSis_Zip::TMenorSinCaso::operator()(const std::string& A, const std::string& B) const {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    auto a = uint8_t(A[i]), b = uint8_t(B[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return a < b;
  }
  return A.size() < B.size();
}

// Walks the extra fields looking for the QL's. With none found, the result is a default TEntrada;
// if a block occurs twice, the later one overwrites the earlier.
TEntrada TSis_Zip::CabeceraQDOS(std::span<const uint8_t> X) {
  TEntrada h;
  const lec::TLector<> x(X, "ZIP");
  auto es = [&](uint64_t p, const char* tag) {
    return x.Cabe(p, 4) && std::memcmp(x.Trozo(p, 4).data(), tag, 4) == 0;
  };
  uint64_t p = 0;
  while (p < x.Tamano()) {
    // The field ID 0xFB4A, stored low byte first. Only the ID and size are stepped over, so p
    // rests on the field's contents; the three blocks are then tried in this order, each where the
    // previous one ended. The step of 4 guarantees progress even if none matches.
    if (x.Cabe(p, 2) && x.U8(p) == 0x4A && x.U8(p + 1) == 0xFB) {
      p += 4;
      // Each block must lie whole inside the field: one that reaches past ends the scan.
      if (es(p, "QDOS")) {
        if (!x.Cabe(p, 72)) break;
        h.Copia(x.Trozo(p + 8, TEntrada::Tam));
        p += 72;
      }
      if (es(p, "QZHD")) {
        if (!x.Cabe(p, 18)) break;
        // The 14 bytes after the tag replace the start of the header; the rest of it keeps its
        // values.
        const auto t = x.Trozo(p + 4, 14);
        std::copy(t.begin(), t.end(), h.B.begin());
        p += 18;
      }
      if (es(p, "QZVR")) {
        if (!x.Cabe(p, 8)) break;
        h.PonVersion(x.Be16(p + 6));
        p += 8;
      }
      continue;  // without a known block the scan goes on after the field's ID and size
    }
    // Any other field: skipped by its size; one that would reach past the end ends the scan.
    if (!x.Cabe(p, 4)) break;
    // Four bytes of ID and size plus the contents: a field with 9 bytes of data moves p on by 13.
    p += 4 + x.Le16(p + 2);
  }
  return h;
}

#ifdef SECTORAMA_LIBZIP

// The state behind libzip's data source. St is borrowed from the disk image, and Pos is the
// source's own read position, since libzip expects a stream that remembers where it is.
struct TSis_Zip::TZipi {
  TStream* St = nullptr;
  uint64_t Pos = 0;
  zip_error_t Error{};
  zip_t* Za = nullptr;

  // libzip calls this for each operation on the archive's bytes. Exceptions are turned into an
  // error code here because they must not unwind through C code.
  static zip_int64_t Fuente(void* Ud, void* Data, zip_uint64_t Len, zip_source_cmd_t Cmd) {
    auto& z = *static_cast<TZipi*>(Ud);
    try {
      switch (Cmd) {
        case ZIP_SOURCE_OPEN:
          z.Pos = 0;
          return 0;
        case ZIP_SOURCE_READ: {
          // Reads at most Len bytes and advances by what was really obtained; a count of 0 tells
          // libzip that the data has ended.
          const size_t n =
              z.St->ReadAt(z.Pos, std::span<uint8_t>(static_cast<uint8_t*>(Data), Len));
          z.Pos += n;
          return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
          return 0;
        case ZIP_SOURCE_STAT: {
          auto* st = static_cast<zip_stat_t*>(Data);
          zip_stat_init(st);
          st->size = z.St->Size();
          // Marks the size as the one field filled in, so libzip does not rely on the others.
          st->valid |= ZIP_STAT_SIZE;
          return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
          return zip_error_to_data(&z.Error, Data, Len);
        case ZIP_SOURCE_FREE:
          // Nothing to release: this object belongs to TSis_Zip, not to the libzip source.
          return 0;
        case ZIP_SOURCE_SEEK: {
          // Resolves start, current or end-relative offsets against Pos and the file size. A
          // negative result has already set Error, and Pos stays as it was.
          const zip_int64_t p =
              zip_source_seek_compute_offset(z.Pos, z.St->Size(), Data, Len, &z.Error);
          if (p < 0) return -1;
          z.Pos = uint64_t(p);
          return 0;
        }
        case ZIP_SOURCE_TELL:
          return zip_int64_t(z.Pos);
        case ZIP_SOURCE_SUPPORTS:
          return zip_source_make_command_bitmap(
              ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
              ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
          zip_error_set(&z.Error, ZIP_ER_OPNOTSUPP, 0);
          return -1;
      }
    } catch (const std::exception&) {
      zip_error_set(&z.Error, ZIP_ER_READ, EIO);
      return -1;
    }
  }

  ~TZipi() {
    // The archive goes first, because discarding it may still call Fuente, which uses Error.
    // Discarding closes it without writing anything.
    if (Za) zip_discard(Za);
    zip_error_fini(&Error);
  }
};

namespace {
[[noreturn]] void Falla(const std::string& Que) { throw ESistema("ZIP: " + Que); }
}  // namespace

std::string TSis_Zip::Motivo(TDisco& Dsk, const TVolumen& V) {
  auto* im = dynamic_cast<TIm_Virtual*>(Dsk.Hard.get());
  if (!im) return "not a host file";
  if (V.LSector() != 9) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  // The archive is the whole file, which may be shorter than a sector.
  uint8_t s[2] = {};
  if (Cumple([&] { return im->Flujo().ReadAt(0, s) == 2; }) && s[0] == 'P' && s[1] == 'K')
    return {};
  return "no \"PK\" at 0";
}

TSis_Zip::TSis_Zip(TDisco& Dsk, TVolumen V)
    : TSistema(Dsk, std::move(V)), Zipi(std::make_unique<TZipi>()) {
  auto* im = dynamic_cast<TIm_Virtual*>(Disco.Hard.get());
  if (!im) Falla(T("no es un fichero"));
  // A borrowed pointer: the image in Disco has to stay open as long as this reader does.
  Zipi->St = &im->Flujo();
  zip_error_init(&Zipi->Error);
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_function_create(&TZipi::Fuente, Zipi.get(), &e);
  if (!src) Falla(zip_error_strerror(&e));
  Zipi->Za = zip_open_from_source(src, ZIP_RDONLY, &e);
  if (!Zipi->Za) {
    // After a failed opening the source still belongs to the caller; after a successful one the
    // archive owns it. The message is copied before e is finalised, since its text belongs to e.
    zip_source_free(src);
    const std::string m = zip_error_strerror(&e);
    zip_error_fini(&e);
    Falla(m);
  }
  zip_error_fini(&e);

  auto raiz = std::make_unique<TCBArch>();
  TCBArch& rc = *raiz;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(raiz));
  rc.Archivo = Raiz.get();
  Raiz->Long = -1;
  const zip_int64_t n = zip_get_num_entries(Zipi->Za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // libzip returns the name as UTF-8, guessing the encoding of the stored bytes. The text
    // belongs to the archive, hence the copy below.
    const char* c = zip_get_name(Zipi->Za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!c) Falla(zip_strerror(Zipi->Za));
    const std::string nombre = c;
    if (nombre.empty()) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(Zipi->Za, zip_uint64_t(i), 0, &st) != 0) Falla(zip_strerror(Zipi->Za));
    // The parent: one directory node per component, merged without regard to case.
    // Empty components ("a//b", a leading "/") name nothing and are passed over.
    TArchivo* dir = Raiz.get();
    size_t ini = 0;
    std::string ultimo;
    // Takes the name apart at each '/'. For "a/b/c.txt" it finds or creates "a", then "b" inside
    // it, and leaves "c.txt" in ultimo; for "a/b/" ultimo ends up empty.
    for (;;) {
      const size_t barra = nombre.find('/', ini);
      const std::string parte =
          nombre.substr(ini, barra == std::string::npos ? barra : barra - ini);
      if (barra == std::string::npos) {
        ultimo = parte;
        break;
      }
      ini = barra + 1;
      if (parte.empty()) continue;
      auto& hijos = dir->Datos<TCBArch>().Hijos;
      auto it = hijos.find(parte);
      if (it == hijos.end()) {
        auto cb = std::make_unique<TCBArch>();
        TCBArch& dc = *cb;
        TArchivo& d = TArchivo::Create<TAr_Dir>(*this, *dir, std::move(cb));
        dc.Archivo = &d;
        d.Nombre = parte;
        d.Long = -1;
        // The first spelling met names the directory: "Docs/x" followed by "DOCS/y" puts both
        // files under "Docs".
        it = hijos.emplace(parte, &d).first;
      }
      dir = it->second;
    }
    // A directory record ("a/b/") makes its directories, also when nothing is in them.
    if (ultimo.empty()) continue;
    auto cb = std::make_unique<TCBArch>();
    TCBArch& fc = *cb;
    // The entry's index in the archive, by which LeeArchivo opens it later.
    fc.Numero = int(i);
    TArchivo& f = TArchivo::Create<TAr_Fichero>(*this, *dir, std::move(cb));
    fc.Archivo = &f;
    f.Nombre = ultimo;
    // An entry whose size libzip does not report is listed with length 0; reading it does not
    // depend on this value.
    f.Long = (st.valid & ZIP_STAT_SIZE) ? int64_t(st.size) : 0;
    if (st.valid & ZIP_STAT_MTIME) {
      std::tm t{};
      const time_t m = st.mtime;
      // The time is converted to local time. tm_year counts from 1900 and tm_mon from 0, hence the
      // additions. If the conversion fails, Momento is left alone.
      if (localtime_r(&m, &t))
        f.Momento =
            FechaAMomento(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    }
  }
}

std::vector<uint8_t> TSis_Zip::ExtraLocal(int Indice) {
  // libzip hands the fields over one by one; they are laid out again as they stand in
  // the local header, so that the scan sees the same bytes.
  std::vector<uint8_t> r;
  // libzip answers -1 on an error; the loop then does not run and the result is empty.
  const zip_int16_t n = zip_file_extra_fields_count(Zipi->Za, zip_uint64_t(Indice), ZIP_FL_LOCAL);
  for (zip_int16_t k = 0; k < n; ++k) {
    zip_uint16_t id = 0, len = 0;
    const zip_uint8_t* d = zip_file_extra_field_get(Zipi->Za, zip_uint64_t(Indice), zip_uint16_t(k),
                                                    &id, &len, ZIP_FL_LOCAL);
    // A null pointer is acceptable for a field without data. With a length it means a failure, and
    // the fields gathered so far are returned.
    if (!d && len) break;
    const size_t o = r.size();
    // Each field takes a two-byte ID, a two-byte size and its data, both numbers low byte first: 5
    // bytes of data add 9 to r.
    r.resize(o + 4 + len);
    lec::PonLe16(&r[o], id);
    lec::PonLe16(&r[o + 2], len);
    if (len) std::memcpy(&r[o + 4], d, len);
  }
  return r;
}

void TSis_Zip::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  TCBArch& c = Datos(A);
  // A negative Numero means that no archive entry stands behind the node, so there is nothing to
  // extract.
  if (c.Numero < 0) throw ESistema(T("No implementado"));
  zip_file_t* f = zip_fopen_index(Zipi->Za, zip_uint64_t(c.Numero), 0);
  if (!f) Falla(zip_strerror(Zipi->Za));
  // Closes the entry on every way out, including the exceptions thrown below or by St.Write. It is
  // set up after the null check, so it holds an open entry.
  struct TCierra {
    zip_file_t* F;
    ~TCierra() { zip_fclose(F); }
  } cierra{f};
  if (Op.ExtraerCab) {
    // The header goes out ahead of the contents. An entry without QL fields still gets one, in its
    // default state.
    const TEntrada h = CabeceraQDOS(ExtraLocal(c.Numero));
    St.Write(h.B);
  }
  // Decompresses in pieces of up to 64 KiB, so memory use does not grow with the entry. Data
  // already written to St stays there if a later piece fails.
  std::vector<uint8_t> buf(1u << 16);
  for (;;) {
    const zip_int64_t r = zip_fread(f, buf.data(), buf.size());
    if (r < 0) Falla(zip_file_strerror(f));
    if (r == 0) break;
    St.Write(std::span<const uint8_t>(buf).first(size_t(r)));
  }
}

#else  // built without libzip: archives are not recognised

// Empty but complete, because the unique_ptr that holds it needs a full type in order to destroy
// it.
struct TSis_Zip::TZipi {};
std::string TSis_Zip::Motivo(TDisco&, const TVolumen&) { return "ZIP: not read by this build"; }
TSis_Zip::TSis_Zip(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) { NoImplementado(); }
std::vector<uint8_t> TSis_Zip::ExtraLocal(int) { return {}; }
void TSis_Zip::LeeArchivo(TStream&, TArchivo&, const TOpciones&) { NoImplementado(); }

#endif

TSis_Zip::~TSis_Zip() {
  Raiz.reset();  // the tree goes before the reader
  Zipi.reset();
}

// Returns the node's own data after checking both its type and that it belongs to this very
// object, so a node from another open archive is refused as well.
TSis_Zip::TCBArch& TSis_Zip::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("ZIP: la entrada no es de este sistema");
  return *c;
}

void TSis_Zip::LeerProps(TLineas& S) { S.push_back(T("Sistema=Fichero ZIP")); }
void TSis_Zip::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }
std::string TSis_Zip::NombreAWin(const TArchivo& A) { return ComponenteSeguro(A.Nombre); }
