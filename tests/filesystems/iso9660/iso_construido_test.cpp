// ISO 9660 on volumes built byte by byte: names, dates, descriptor sets, every refusal,
// files in several extents and of more than 2 GiB, damaged and looping directories.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "filesystems/iso9660/iso9660.h"
#include "tests/filesystems/iso9660/iso_falso.h"
#include "tests/support/imagen_prueba.h"

using namespace isofix;

namespace {

std::unique_ptr<TDisco> Abre(const std::vector<uint8_t>& V) {
  return AbreFlujo(std::make_unique<TMemoryStream>(V, "cd.iso"));
}

// The reference belongs to D and dies with it. at() throws if opening gave no partition at all.
TSistema& Sis(TDisco& D) { return *D.Particiones.at(0); }

// A volume that was refused comes back as a TSis_No holding the reason. If it did open, the type's
// name is returned, so that a failed comparison tells what took it.
std::string Error(const std::vector<uint8_t>& V) {
  auto d = Abre(V);
  TSistema& s = Sis(*d);
  auto* no = dynamic_cast<TSis_No*>(&s);
  return no ? no->Error() : "opened as " + std::string(typeid(s).name());
}

// Direct children in the order the reader lists them, so comparisons check the order as well as
// the names.
std::vector<std::string> Nombres(const TArchivo& Dir) {
  std::vector<std::string> r;
  for (auto& h : Dir.Hijos) r.push_back(h->Nombre);
  return r;
}

// Whatever Lee throws passes through, which the tests of unreadable files rely on.
std::string Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return std::string(m.Data.begin(), m.Data.end());
}

// The root mixes the forms a name can take: the version after ";" is dropped, a name without one
// stays whole, the final dot of "FILE." is kept and byte 0xF1 comes out as U+00F1.
TEST(IsoConstruido, NombresFechasYContenido) {
  TIso v = Basico(40, {Registro(30, 5, 0, "README.TXT;1"), Registro(31, 3, 0, "NOVER"),
                       Registro(32, 2, 0, "FILE.;1"), Registro(0, 0, 0, "A\xF1O.TXT;1"),
                       Registro(33, 0, 0, std::string(1, '\1')),  // a second parent: skipped
                       Registro(34, kB, 2, "SUB")});
  v.Contenido(30, "hello");
  v.Contenido(31, "abc");
  v.Directorio(34, 18, {Registro(35, 4, 0, "IN.DAT;1", TFecha{99, 0, 1, 0, 0, 0})});
  v.Contenido(35, "deep");
  auto d = Abre(v.V);
  TSistema& s = Sis(*d);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s)) << Error(v.V);
  EXPECT_FALSE(static_cast<TSis_ISO&>(s).Joliet);
  EXPECT_EQ(Nombres(s.Root()),
            (std::vector<std::string>{"README.TXT", "NOVER", "FILE.", "A\u00F1O.TXT", "SUB"}));
  TArchivo& r = *s.Root().Hijos[0];
  EXPECT_EQ(Contenido(r), "hello");
  EXPECT_EQ(r.Long, 5);
  EXPECT_EQ(MomentoATexto(r.Momento), "2021-03-04 05:06:08");
  // The fourth entry has length 0 and block 0, so it must read as empty without taking anything
  // from the start of the image.
  EXPECT_EQ(Contenido(*s.Root().Hijos[3]), "");
  TArchivo* in = BuscaRuta(s.Root(), "SUB/IN.DAT");
  ASSERT_TRUE(in);
  EXPECT_EQ(Contenido(*in), "deep");
  // Month 0 is no date.
  EXPECT_EQ(in->Momento, 0);
  TLineas l;
  d->LeerProps(l);
  EXPECT_NE(std::find(l.begin(), l.end(), "Sistema=ISO 9660 / Joliet"), l.end());
  // Writing into an ISO volume is refused with an exception, not ignored.
  EXPECT_THROW(s.Root().EscribeEn(*std::make_unique<TMemoryStream>(), "X"), ESistema);
}

// The primary and the supplementary descriptor lead to different roots, in blocks 19 and 20, each
// with a file of its own name, so the listing shows which tree was taken.
TEST(IsoConstruido, JolietSoloConSuSecuenciaDeEscape) {
  for (const char* esc : {"%/@", "%/C", "%/E", "%/F", ""}) {
    SCOPED_TRACE(esc);
    TIso w(40);
    w.Descriptor(16, 1, 19);
    w.Descriptor(17, 2, 20, kB, esc);
    w.Descriptor(18, 255);
    w.Directorio(19, 19, {Registro(30, 1, 0, "PRIMARY.TXT;1")});
    w.Directorio(20, 20, {Registro(30, 1, 0, Ucs2("Joliet name.txt;1"))});
    auto d = Abre(w.V);
    auto* s = dynamic_cast<TSis_ISO*>(&Sis(*d));
    ASSERT_TRUE(s) << Error(w.V);
    // The three Joliet escapes end in "@", "C" and "E". With "%/F" or no escape the supplementary
    // descriptor must be passed over and the primary tree used.
    const bool joliet = std::string(esc).size() == 3 && esc[2] != 'F';
    EXPECT_EQ(s->Joliet, joliet);
    EXPECT_EQ(Nombres(s->Root()),
              std::vector<std::string>{joliet ? "Joliet name.txt" : "PRIMARY.TXT"});
  }
}

TEST(IsoConstruido, Rechazos) {
  struct Caso {
    const char* Que;
    std::function<void(TIso&)> Cambia;
    std::string Mensaje;
  };
  // The messages are compared whole, including the sector number, so a change of wording in the
  // reader has to be made here too.
  const Caso casos[] = {
      {"no terminator before the image ends",
       [](TIso& v) {
         // Every sector after the primary descriptor becomes a valid descriptor of type 0. The
         // search then runs through sector 39, the last of the 40, and reports 40.
         for (size_t n = 17; n < v.V.size() / kB; ++n) v.Descriptor(n, 0);
       },
       "Descriptor de volumen incorrecto (sector 40: fin de la imagen sin terminador)"},
      {"a sector that is no descriptor", [](TIso& v) { std::memset(v.S(17), 0, kB); },
       "Descriptor de volumen incorrecto (sector 17)"},
      {"512-byte logical blocks", [](TIso& v) { v.Descriptor(16, 1, 18, kB, "", 512); },
       "Bloques lógicos distintos de 2KB (descriptor primario, sector 16: 512 bytes)"},
      {"no primary descriptor",
       [](TIso& v) {
         v.Descriptor(16, 0);
         // Type 3 is neither primary, supplementary nor terminator, so the set is well formed and
         // ends properly but offers no root.
         v.S(16)[0] = 3;
       },
       "Imposible localizar raiz (ningún descriptor primario ni Joliet)"},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.Que);
    TIso v = Basico(40, {});
    c.Cambia(v);
    EXPECT_EQ(Error(v.V), c.Mensaje);
  }
  // On an image of 512-byte sectors the volume still counts its own 2048-byte blocks.
  TIso v = Basico(40, {});
  // The 9 is a power of two, 512-byte sectors. The volume must still report 11, its own 2048-byte
  // blocks, while the disc beneath keeps 9.
  auto h = TIm_Prueba::DeSectores(std::make_unique<TMemoryStream>(v.V, "cd.img"), 9);
  TPart_No d(std::move(h));
  TSis_ISO s(d, d.Entero());
  EXPECT_EQ(s.Volumen().LSector(), 11);
  EXPECT_EQ(d.Hard->LSector(), 9);
}

// Damage or a zero length byte ends the current block, not the directory: the walk goes on at the
// next 2048-byte boundary, so ONE and THREE are found.
TEST(IsoConstruido, RegistrosQueTerminanAntesYRegistrosDanados) {
  TIso v = Basico(40, {});
  // Two blocks of directory: the first ends early, its second record is damaged (shorter
  // than its name), the second block starts with padding and the third holds a file.
  std::vector<uint8_t> dir(3 * kB, 0);
  size_t p = 0;
  for (auto& r : {Registro(18, 3 * kB, 2, std::string(1, '\0')),
                  Registro(18, 3 * kB, 2, std::string(1, '\1')), Registro(30, 1, 0, "ONE;1")}) {
    std::memcpy(&dir[p], r.data(), r.size());
    p += r.size();
  }
  auto malo = Registro(30, 1, 0, "BROKEN.TXT;1");
  // The name alone needs 33 + 12 = 45 bytes, so a length of 36 cannot be true, and the reader must
  // not use it to step to a next record.
  malo[0] = 36;  // shorter than 33 + 12
  std::memcpy(&dir[p], malo.data(), malo.size());
  auto dos = Registro(30, 1, 0, "TWO;1");
  std::memcpy(&dir[kB + 200], dos.data(), dos.size());  // after a zero: never reached
  auto tres = Registro(30, 1, 0, "THREE;1");
  std::memcpy(&dir[2 * kB], tres.data(), tres.size());
  std::memcpy(v.S(18), dir.data(), dir.size());
  // The root's length is stated again as 3 * 2048 = 6144 bytes, so that the walk takes in the
  // third block.
  v.Descriptor(16, 1, 18, 3 * kB);
  auto d = Abre(v.V);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&Sis(*d))) << Error(v.V);
  EXPECT_EQ(Nombres(Sis(*d).Root()), (std::vector<std::string>{"ONE", "THREE"}));
}

// Folder A, in block 20, lists the root's block 18 and its own. Both entries must appear but stay
// without children, or the walk would recurse for ever.
TEST(IsoConstruido, DirectorioQueVuelveAUnAntecesor) {
  TIso v = Basico(40, {Registro(20, kB, 2, "A")});
  v.Directorio(
      20, 18,
      {Registro(18, kB, 2, "ROOTAGAIN"), Registro(20, kB, 2, "SELF"), Registro(30, 2, 0, "F;1")});
  auto d = Abre(v.V);
  TSistema& s = Sis(*d);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s)) << Error(v.V);
  TArchivo* a = BuscaRuta(s.Root(), "A");
  ASSERT_TRUE(a);
  EXPECT_EQ(Nombres(*a), (std::vector<std::string>{"ROOTAGAIN", "SELF", "F"}));
  EXPECT_TRUE(a->Hijos[0]->Hijos.empty());
  EXPECT_TRUE(a->Hijos[1]->Hijos.empty());
}

// Flag 0x80 says that another extent follows, and the record without it closes the file. The
// pieces join in directory order, blocks 32, 30 and 34, giving 2048 + 2048 + 5 = 4101 bytes; NEXT
// must stay a separate file.
TEST(IsoConstruido, VariasExtensionesSonUnFicheroEnOrden) {
  // The extents lie on the disc in the reverse of their order in the file.
  TIso v = Basico(40, {Registro(32, kB, 0x80, "BIG.BIN;1"), Registro(30, kB, 0x80, "BIG.BIN;1"),
                       Registro(34, 5, 0, "BIG.BIN;1"), Registro(35, 1, 0, "NEXT;1")});
  v.Contenido(32, std::string(kB, 'a'));
  v.Contenido(30, std::string(kB, 'b'));
  v.Contenido(34, "ccccc");
  v.Contenido(35, "n");
  auto d = Abre(v.V);
  TSistema& s = Sis(*d);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s)) << Error(v.V);
  ASSERT_EQ(Nombres(s.Root()), (std::vector<std::string>{"BIG.BIN", "NEXT"}));
  EXPECT_EQ(s.Root().Hijos[0]->Long, int64_t(2 * kB + 5));
  EXPECT_EQ(Contenido(*s.Root().Hijos[0]), std::string(kB, 'a') + std::string(kB, 'b') + "ccccc");
}

// An image that holds a few sectors and reads as zeros up to its size.
class TDisperso : public TStream {
 public:
  TDisperso(std::vector<uint8_t> D, uint64_t T) : D_(std::move(D)), T_(T) {}
  // Zeros go in first and the held bytes over them, so the order matters. With 81920 bytes held, a
  // read of 4096 at 79872 gives 2048 real bytes and 2048 zeros. The count falls short just at the
  // stated size T_.
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override {
    if (Pos >= T_) return 0;
    const size_t n = size_t(std::min<uint64_t>(B.size(), T_ - Pos));
    std::fill(B.begin(), B.begin() + long(n), 0);
    if (Pos < D_.size())
      std::memcpy(B.data(), D_.data() + Pos, std::min<size_t>(n, D_.size() - size_t(Pos)));
    return n;
  }
  void WriteAt(uint64_t, std::span<const uint8_t>) override {}
  uint64_t Size() override { return T_; }
  void SetSize(uint64_t) override {}
  std::string FileName() const override { return "big.iso"; }

 private:
  std::vector<uint8_t> D_;
  uint64_t T_;
};

// Counts what is written and keeps the last bytes.
class TCuenta : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void WriteAt(uint64_t, std::span<const uint8_t> B) override {
    N += B.size();
    if (!B.empty()) Ultimo = B.back();
  }
  uint64_t Size() override { return N; }
  void SetSize(uint64_t) override {}
  uint64_t N = 0;
  // Starts at a value other than zero, so that finding 0 at the end proves data was written.
  uint8_t Ultimo = 0xEE;
};

// The length does not fit in a signed 32-bit integer, so a narrow size or position anywhere on the
// way would show. Sparse source and counting target keep 3 GiB out of memory.
TEST(IsoConstruido, FicheroDeMasDeDosGiB) {
  const uint32_t largo = 0xC0000001u;  // 3 GiB and a byte
  TIso v = Basico(40, {Registro(40, largo, 0, "HUGE.BIN;1")});
  // The file starts at block 40, right after the built image. One block more than that start
  // leaves room for the whole last block, of which the file uses one byte.
  auto d = AbreFlujo(std::make_unique<TDisperso>(v.V, 41 * kB + uint64_t(largo)));
  TSistema& s = Sis(*d);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s));
  TArchivo& a = *s.Root().Hijos.at(0);
  EXPECT_EQ(a.Long, int64_t(largo));
  TCuenta c;
  a.Lee(c);
  EXPECT_EQ(c.N, largo);
  EXPECT_EQ(c.Ultimo, 0);
}

// OUT.BIN starts in the last block and needs three, IL.BIN has both an interleave unit and a gap,
// GAP.BIN has a gap but unit 0, which counts as not interleaved, and FAR is a folder past the end.
TEST(IsoConstruido, ExtensionesFueraDeLaImagenEInterleaving) {
  TIso v =
      Basico(40, {Registro(39, 3 * kB, 0, "OUT.BIN;1"), Registro(30, 3, 0, "IL.BIN;1", {}, 2, 1),
                  Registro(31, 3, 0, "GAP.BIN;1", {}, 0, 5), Registro(60, kB, 2, "FAR")});
  v.Contenido(31, "gap");
  auto d = Abre(v.V);
  TSistema& s = Sis(*d);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s)) << Error(v.V);
  ASSERT_EQ(Nombres(s.Root()), (std::vector<std::string>{"OUT.BIN", "IL.BIN", "GAP.BIN", "FAR"}));
  // Gives the text of the ESistema thrown by reading child i, or "-" when the read succeeds.
  auto mensaje = [&](int i) {
    try {
      Contenido(*s.Root().Hijos[size_t(i)]);
    } catch (const ESistema& e) {
      return std::string(e.what());
    }
    return std::string("-");
  };
  EXPECT_EQ(mensaje(0), "ISO 9660: \"OUT.BIN\" sale de la imagen (sector 39)");
  EXPECT_EQ(mensaje(1), "Interleaving");
  EXPECT_EQ(Contenido(*s.Root().Hijos[2]), "gap");
  EXPECT_TRUE(s.Root().Hijos[3]->Hijos.empty());  // a directory outside: listed empty
}

// A CD drive as the hardware layer presents it, over memory.
class TUnidadFalsa : public TIm_Hardware {
 public:
  explicit TUnidadFalsa(std::vector<uint8_t> D) : D_(std::move(D)) {
    Geo_.LSector = 11;
    Geo_.NSects = int64_t(D_.size() / kB);
    // Starts out writable, so that the false seen by the test can come just from opening the
    // volume.
    RW_ = true;
  }
  void LeerProps(TLineas& S) override { TImagen::LeerProps(S); }

 protected:
  // N and C count 2048-byte sectors. Past the end of the data the rest of B is left untouched, not
  // zeroed.
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override {
    const uint64_t p = uint64_t(N) * kB;
    if (p < D_.size())
      std::memcpy(B.data(), D_.data() + p, std::min<size_t>(size_t(C) * kB, D_.size() - p));
  }
  void Escribe(int64_t, int32_t, std::span<const uint8_t>) override {}

 private:
  std::vector<uint8_t> D_;
};

TEST(IsoConstruido, UnaUnidadQuedaDeSoloLectura) {
  TIso v = Basico(40, {Registro(30, 1, 0, "A;1")});
  auto d = AbreEsquema(std::make_unique<TUnidadFalsa>(v.V));
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&Sis(*d)));
  EXPECT_FALSE(d->Hard->RW());
  // An image file keeps its own flag.
  auto f = AbreFlujo(std::make_unique<TMemoryStream>(v.V, "cd.iso"), true);
  EXPECT_TRUE(f->Hard->RW());
}

}  // namespace
