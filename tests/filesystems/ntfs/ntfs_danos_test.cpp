// NTFS on damaged and hostile volumes (a mkntfs volume with bytes changed), the boot
// sector checks, the host time-zone bias and LZNT1 on hand-made chunks.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/lector.h"
#include "core/registros.h"
#include "filesystems/ntfs/ntfs_lznt1.h"
#include "tests/filesystems/ntfs/ntfs_apoyo.h"
#include "tests/support/imagen_prueba.h"

using namespace ntfsprueba;

namespace {

// A small volume with three files in its root: a.txt (resident), b.bin (20,000 bytes,
// non-resident), c.txt.
struct TBase {
  // Stays empty when formatting or copying fails, which is how BASE tells that the volume could
  // not be made. Tests change a copy of it, because the one instance serves them all.
  std::vector<uint8_t> Img;
  int64_t A = 0, B = 0, C = 0;  // their MFT records
  ntfs::TGeometria G;
};
// The lambda runs on the first call only, so mkntfs and the copies are paid for once. It returns
// early on failure, before Img is filled in; the record numbers and geometry are read back by
// opening the finished image.
const TBase& Base() {
  static TBase b = [] {
    TBase r;
    apoyo::TCarpeta c;
    if (!Formatea(c / "v.img", 4)) return r;
    std::vector<uint8_t> grande(20000);
    for (size_t i = 0; i < grande.size(); ++i) grande[i] = uint8_t(i * 13 + 1);
    apoyo::EscribeFichero(c / "a.txt", {'a', 'a', 'a'});
    apoyo::EscribeFichero(c / "b.bin", grande);
    apoyo::EscribeFichero(c / "c.txt", {'c'});
    for (const char* n : {"a.txt", "b.bin", "c.txt"})
      if (!Copia(c / "v.img", c / n, std::string("/") + n)) return r;
    r.Img = apoyo::LeeFichero(c / "v.img");
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(r.Img, "v.img"));
    TSis_NTFS& s = Ntfs(*d);
    r.G = s.Geometria();
    r.A = Busca(s.Root(), "a.txt")->Datos<TSis_NTFS::TCallBack>().NMFT;
    r.B = Busca(s.Root(), "b.bin")->Datos<TSis_NTFS::TCallBack>().NMFT;
    r.C = Busca(s.Root(), "c.txt")->Datos<TSis_NTFS::TCallBack>().NMFT;
    return r;
  }();
  return b;
}
// Declares b in the caller's scope. The ASSERT returns from the enclosing function, so the macro
// belongs in a test body or another function returning void.
#define BASE(b)            \
  NTFS_NECESITA_MKNTFS();  \
  const TBase& b = Base(); \
  ASSERT_FALSE(b.Img.empty()) << "mkntfs/ntfscp failed"

std::unique_ptr<TDisco> Abre(const std::vector<uint8_t>& Img) {
  return AbreFlujo(std::make_unique<TMemoryStream>(Img, "v.img"));
}

// Byte offset of record N (the MFT of a fresh small volume is one run).
size_t Registro(const TBase& B, int64_t N) {
  // The MFT's first cluster is turned into bytes, then N whole records are added. With 4096-byte
  // clusters (BitClu 12), CluMFT 4 and 1024-byte records, record 5 is at 16384 + 5120 = 21504.
  return size_t((B.G.CluMFT << B.G.BitClu) + uint64_t(N) * B.G.LngMFT);
}
// Byte offset of the first attribute of type Tipo in the record at R.
size_t Atributo(const std::vector<uint8_t>& Img, size_t R, uint32_t Tipo) {
  // The offset of the first attribute is at byte 20 of the record and each attribute has its
  // length at +4. There are no bounds checks and a length of 0 would loop for ever, so call this
  // while the attribute chain is still intact.
  for (size_t p = R + lec::Le16(&Img[R + 20]); lec::Le32(&Img[p]) != 0xFFFFFFFF;
       p += lec::Le32(&Img[p + 4]))
    if (lec::Le32(&Img[p]) == Tipo) return p;
  throw std::runtime_error("no such attribute");
}
// The root index entry of record N: its reference at the start, its key's name (length
// at 80) 82 bytes on.
size_t EntradaIndice(const std::vector<uint8_t>& Img, int64_t N, const std::u16string& Nombre) {
  // Searches the whole image with p on the name; starting at 82 keeps p - 82 from going below
  // zero. The 82 bytes are the 16-byte entry header plus the 66 bytes of $FILE_NAME that precede
  // the name. Checking the reference as well rules out other places where the same name is stored.
  for (size_t p = 82; p + Nombre.size() * 2 < Img.size(); ++p) {
    if (Img[p - 2] != Nombre.size()) continue;
    bool igual = true;
    for (size_t i = 0; i < Nombre.size() && igual; ++i)
      igual = lec::Le16(&Img[p + 2 * i]) == Nombre[i];
    // The low 48 bits of a reference are the record number; the upper 16 are the sequence number,
    // masked off here.
    if (igual && (lec::Le64(&Img[p - 82]) & 0xFFFFFFFFFFFFull) == uint64_t(N)) return p - 82;
  }
  throw std::runtime_error("no index entry");
}

// Only the direct children of the root, in the order they were listed; names starting with $ are
// left out, so the system files do not have to appear in the expected lists.
std::vector<std::string> Nombres(TArchivo& Raiz) {
  std::vector<std::string> r;
  for (auto& h : Raiz.Hijos)
    if (h->Nombre[0] != '$') r.push_back(h->Nombre);
  return r;
}

bool Menciona(const std::string& Texto) {
  for (auto& l : TRegistroCapturado::Lineas)
    if (l.find(Texto) != std::string::npos) return true;
  return false;
}

// Each case damages its own copy of the image in one place. The damaged file has to vanish from
// the listing and be named in the log, while its two neighbours stay.
TEST(NtfsDanos, UnRegistroMaloSeOmiteYElRestoSeLista) {
  BASE(b);
  struct TCaso {
    const char* Que;
    std::function<void(std::vector<uint8_t>&)> Dana;
    // Serves twice: the name missing from the listing and the text looked for in the log.
    const char* Omitido;
  } casos[] = {
      {"update sequence",
       [&](auto& I) {
         const size_t r = Registro(b, b.B);
         // Byte 4 of the record points to the update sequence, whose first word must match the
         // last two bytes of each sector of the record. Flipping it makes those sector ends
         // disagree.
         I[r + lec::Le16(&I[r + 4])] ^= 0xFF;
       },
       "b.bin"},
      {"attribute of length 0",
       [&](auto& I) { lec::PonLe32(&I[Atributo(I, Registro(b, b.A), 0x80) + 4], 0); }, "a.txt"},
      {"attribute past its record",
       [&](auto& I) { lec::PonLe32(&I[Atributo(I, Registro(b, b.A), 0x80) + 4], 0x10000); },
       "a.txt"},
      {"run past the volume",
       [&](auto& I) {
         const size_t a = Atributo(I, Registro(b, b.B), 0x80);
         // Byte 32 of a non-resident attribute holds the offset of its run list. The first byte of
         // a run gives the size of the length field in its low half and that of the cluster offset
         // in its high half.
         const size_t run = a + lec::Le16(&I[a + 32]);
         const int nl = I[run] & 0x0F, no = I[run] >> 4;
         // An offset field of size 0 means a sparse run, which would leave nothing to overwrite. A
         // failure here leaves the lambda only, not the test.
         ASSERT_GT(no, 0);
         // Writes the largest positive signed value the field can hold: a two-byte offset becomes
         // FF 7F, cluster 32767. A top byte of 0xFF would make it negative instead.
         for (int k = 0; k < no; ++k) I[run + 1 + size_t(nl + k)] = k == no - 1 ? 0x7F : 0xFF;
       },
       "b.bin"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    auto img = b.Img;
    k.Dana(img);
    TRegistroCapturado log;
    auto d = Abre(img);
    std::vector<std::string> esperados;
    for (std::string n : {"a.txt", "b.bin", "c.txt"})
      if (n != k.Omitido) esperados.push_back(n);
    EXPECT_EQ(Nombres(Ntfs(*d).Root()), esperados);
    EXPECT_TRUE(Menciona(k.Omitido));
  }
}

TEST(NtfsDanos, RegistroCeroDanadoSeLeeDeSuCopia) {
  BASE(b);
  auto img = b.Img;
  const size_t r0 = Registro(b, 0);
  img[r0 + lec::Le16(&img[r0 + 4])] ^= 0xFF;
  {
    TRegistroCapturado log;
    auto d = Abre(img);
    EXPECT_EQ(Nombres(Ntfs(*d).Root()), (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
    EXPECT_TRUE(Menciona("se usa su copia"));
  }
  // Byte 56 of the boot sector holds the cluster of the MFT's copy. img still has the damaged
  // record 0 from above, so after the next line neither copy is usable.
  const size_t copia = size_t(lec::Le64(&img[56]) << b.G.BitClu);
  img[copia + lec::Le16(&img[copia + 4])] ^= 0xFF;
  try {
    auto d = Abre(img);
    // Created directly on the whole disc so that the failure arrives here as an exception whose
    // text can be checked.
    TSis_NTFS::Clase.Create(*d, d->Entero());
    ADD_FAILURE() << "opened without record 0";
  } catch (const ESistema& e) {
    EXPECT_NE(std::string(e.what()).find("registro 0 de la MFT"), std::string::npos) << e.what();
  }
}

TEST(NtfsDanos, IndicesQueVuelvenAtrasOSeCortan) {
  BASE(b);
  {
    // a.txt's entry names the root itself: shown once, not followed again.
    auto img = b.Img;
    const size_t e = EntradaIndice(img, b.A, u"a.txt");
    // Record 5 is the root directory in every NTFS volume, so the entry now makes the tree loop
    // back on itself.
    lec::PonLe32(&img[e], 5);
    lec::PonLe32(&img[e + 4], 0);  // no sequence number to check
    TRegistroCapturado log;
    auto d = Abre(img);
    TArchivo* a = Busca(Ntfs(*d).Root(), "a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->EsDir());
    EXPECT_TRUE(a->Hijos.empty());
    EXPECT_TRUE(Menciona("ya se ha leído"));
  }
  {
    // An entry of length 0 ends its block: what came before stays.
    auto img = b.Img;
    // Byte 8 of an index entry is its length, the step to the next one. Entries are sorted by
    // name, so a.txt survives and c.txt is lost together with b.bin.
    lec::PonLe16(&img[EntradaIndice(img, b.B, u"b.bin") + 8], 0);
    TRegistroCapturado log;
    auto d = Abre(img);
    EXPECT_EQ(Nombres(Ntfs(*d).Root()), (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(Menciona("longitud 0"));
  }
}

TEST(NtfsDanos, FicheroCifradoDiceQueNoSePuedeExtraer) {
  BASE(b);
  auto img = b.Img;
  // The attribute's flags are a little-endian word at byte 12, so bit 14 falls in byte 13. The
  // file is still listed with its size; only reading its contents throws.
  img[Atributo(img, Registro(b, b.B), 0x80) + 13] |= 0x40;  // flag 0x4000
  auto d = Abre(img);
  TArchivo* f = Busca(Ntfs(*d).Root(), "b.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Long, 20000);
  try {
    Contenido(*f);
    ADD_FAILURE() << "read an encrypted file";
  } catch (const ESistema& e) {
    EXPECT_NE(std::string(e.what()).find("cifrado"), std::string::npos) << e.what();
  }
}

TEST(NtfsDanos, SectorDeArranque) {
  BASE(b);
  // One boot sector byte changed per case. Detection and direct creation are judged apart: byte 16
  // set to 1 is not detected and yet opens. The record size at 64 is signed, a negative value
  // being a power of two in bytes: 0xE0 is -32, so 2^32, and 0xF3 is -13, so 8192. Byte 12 is the
  // high byte of the sector size, so 0x04 makes it 1024.
  struct TCaso {
    size_t Pos;
    uint8_t Valor;
    bool Detectado;
    const char* Error;  // of direct creation; empty: opens
  } casos[] = {
      {36, 0x12, true, ""},  // the word Windows and mkntfs fill
      {16, 1, false, ""},
      {21, 0x00, false, ""},
      {0, 0x00, false, ""},
      {510, 0x00, false, ""},
      {12, 0x04, false, "Sectores distintos de 512B (FS)"},
      {13, 3, true, "sectores por cluster"},
      {64, 0x40, true, "tamaño de registro MFT"},
      {68, 0x7F, true, "tamaño de bloque de índice"},
      {64, 0xE0, true, "tamaño de registro MFT"},  // 2^32 bytes
      {64, 0xF3, true, "tamaño de registro MFT"},  // 8 KiB
      {55, 0x7F, true, "fuera del volumen"},       // the MFT's cluster
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Pos);
    auto img = b.Img;
    img[k.Pos] = k.Valor;
    auto d = Abre(img);
    EXPECT_EQ(TSis_NTFS::Detecta(*d, d->Entero()), k.Detectado);
    try {
      TSis_NTFS::Clase.Create(*d, d->Entero());
      EXPECT_STREQ(k.Error, "");
    } catch (const ESistema& e) {
      EXPECT_NE(std::string(e.what()).find(k.Error), std::string::npos) << e.what();
      // Searching for an empty text succeeds in any message, so without this line a case that
      // should open would pass when it throws.
      EXPECT_NE(*k.Error, 0) << e.what();
    }
  }
  // The boot sector is intact here and the disc's own sector size is wrong, hence HARD in the
  // message where the table above expects FS.
  auto d = AbreEsquema(TIm_Prueba::DeSectores(std::make_unique<TMemoryStream>(b.Img, "n.img"), 11));
  EXPECT_FALSE(TSis_NTFS::Detecta(*d, d->Entero()));
  try {
    TSis_NTFS::Clase.Create(*d, d->Entero());
    ADD_FAILURE();
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "Sectores distintos de 512B (HARD)");
  }
}

// The record at R as the volume means it (the update sequence applied), changed by F,
// then stored again with its update sequence.
void CambiaRegistro(std::vector<uint8_t>& Img, size_t R, uint32_t Lng,
                    const std::function<void(uint8_t*)>& F) {
  uint8_t* r = &Img[R];
  const size_t usa = lec::Le16(r + 4), n = lec::Le16(r + 6);
  // The word at 6 counts the sequence number plus one saved word per sector, so i starts at 1. The
  // saved words go back to bytes 510, 1022 and so on; otherwise F would see the sequence number
  // there, and changes it made at those places would be lost.
  for (size_t i = 1; i < n; ++i) std::memcpy(r + i * 512 - 2, r + usa + 2 * i, 2);
  F(r);
  for (size_t i = 1; i < n && i * 512 <= Lng; ++i) {
    // The order matters: the real bytes are saved in the array before the sequence number covers
    // them.
    std::memcpy(r + usa + 2 * i, r + i * 512 - 2, 2);
    std::memcpy(r + i * 512 - 2, r + usa, 2);
  }
}

// Run lists that repeat clusters or claim huge sizes must not make opening slow. All three cases
// still list the three files, within a second, and leave a message in the log.
TEST(NtfsDanos, IndicesDeRunsHostilesCuestanPoco) {
  BASE(b);
  // Capped at 0xFFFF because the runs below store this length in two bytes.
  const uint64_t clusters = std::min<uint64_t>(b.G.Clusters, 0xFFFF);
  auto pon64 = [](uint8_t* P, uint64_t V) {
    lec::PonLe32(P, uint32_t(V));
    lec::PonLe32(P + 4, uint32_t(V >> 32));
  };
  // The root's $INDEX_ALLOCATION given the runs Runs (C clusters in all)
  // from byte 0 of its run list; Corta: the attribute ends there, taking the place of
  // the $BITMAP that follows it.
  auto cambia = [&](std::vector<uint8_t>& Img, const std::vector<uint8_t>& Runs, uint64_t C,
                    bool Corta) {
    CambiaRegistro(Img, Registro(b, 5), b.G.LngMFT, [&](uint8_t* r) {
      size_t a = lec::Le16(r + 20);
      while (lec::Le32(r + a) != 0xA0) a += lec::Le32(r + a + 4);
      uint8_t* at = r + a;
      const size_t p = lec::Le16(at + 32);
      // Without Corta nothing after the attribute moves, so the new runs have to fit in its
      // present length.
      ASSERT_TRUE(Corta || p + Runs.size() <= lec::Le32(at + 4));
      std::copy(Runs.begin(), Runs.end(), at + p);
      // Byte 24 is the last cluster index of the attribute, counted from 0; the three sizes after
      // it (allocated, real, initialised) are in bytes. They agree with the runs, so the header
      // itself gives no reason to reject them.
      pon64(at + 24, C - 1);
      for (size_t o : {40u, 48u, 56u}) pon64(at + o, C << b.G.BitClu);
      if (Corta) {
        // Room for the runs and their closing zero, rounded up to 8. With p = 72 and 400 bytes of
        // runs, 473 becomes 480.
        const size_t fin = (p + Runs.size() + 1 + 7) & ~size_t(7);
        ASSERT_LT(a + fin + 8, b.G.LngMFT);
        at[p + Runs.size()] = 0;
        lec::PonLe32(at + 4, uint32_t(fin));
        // The end mark goes straight after the shortened attribute, over what was the next one's
        // header, and the record's used size at byte 24 is brought into line.
        lec::PonLe32(r + a + fin, 0xFFFFFFFF);
        lec::PonLe32(r + 24, uint32_t(a + fin + 8));
      }
    });
  };
  auto lcnIndice = [&](const std::vector<uint8_t>& Img) {
    const size_t a = Atributo(Img, Registro(b, 5), 0xA0);
    const size_t run = a + lec::Le16(&Img[a + 32]);
    const int nl = Img[run] & 0x0F, no = Img[run] >> 4;
    uint64_t v = 0;
    // Offsets are relative to the previous run, so the first one is the cluster number itself. It
    // is read as unsigned; the callers assert that it is below 0x8000, so that it stays positive
    // when written back as a signed two-byte offset.
    for (int k = 0; k < no; ++k) v |= uint64_t(Img[run + 1 + size_t(nl + k)]) << (8 * k);
    return v;
  };
  struct TCaso {
    const char* Que;
    std::function<void(std::vector<uint8_t>&)> Dana;
    const char* Log;
  } casos[] = {
      {"100 runs over the whole volume, no $BITMAP: its one block read 100 times",
       [&](auto& I) {
         std::vector<uint8_t> runs;
         for (int k = 0; k < 100; ++k)
           runs.insert(runs.end(), {0x12, uint8_t(clusters), uint8_t(clusters >> 8), 0});
         // Each run has a two-byte length and an offset of 0 from the one before, so all 100 start
         // at cluster 0.
         cambia(I, runs, 100 * clusters, true);
       },
       "pasan del tamaño del volumen"},
      {"100 runs of the index block's cluster, no $BITMAP",
       [&](auto& I) {
         const uint64_t lcn = lcnIndice(I);
         ASSERT_LT(lcn, 0x8000u);
         std::vector<uint8_t> runs{0x21, 1, uint8_t(lcn), uint8_t(lcn >> 8)};
         // Header 0x11 with length 1 and offset 0 names the previous run's cluster again.
         for (int k = 1; k < 100; ++k) runs.insert(runs.end(), {0x11, 1, 0});
         cambia(I, runs, 100, true);
       },
       "ya se han leído en otro lugar"},
      {"a volume that claims 2^33 clusters, one run of 2^32, the $BITMAP kept",
       [&](auto& I) {
         const uint64_t lcn = lcnIndice(I);
         ASSERT_LT(lcn, 0x8000u);
         // Byte 40 is the volume's size in sectors, hence the shift by SecClu. Raising it makes
         // the claimed volume larger than the run of 2^32 clusters, whose length takes five bytes:
         // 0, 0, 0, 0, 1.
         pon64(&I[40], (uint64_t(1) << 33) << b.G.SecClu);
         cambia(I, {0x25, 0, 0, 0, 0, 1, uint8_t(lcn), uint8_t(lcn >> 8)}, uint64_t(1) << 32,
                false);
       },
       "pasan del tamaño del volumen"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    auto img = b.Img;
    k.Dana(img);
    TRegistroCapturado log;
    const auto t0 = std::chrono::steady_clock::now();
    auto d = Abre(img);
    // Stopped before the names are compared, so the limit applies to opening the image alone.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(Nombres(Ntfs(*d).Root()), (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
    EXPECT_LT(s, 1.0);
    EXPECT_TRUE(Menciona(k.Log));
  }
}

TEST(NtfsDanos, HoraConElDesfaseDelAnfitrion) {
  BASE(b);
  const char* antes = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned. After that, antes only tells
  // whether TZ was set at all.
  const std::string guardado = antes ? antes : "";
  auto momento = [&](const char* Tz) {
    setenv("TZ", Tz, 1);
    auto d = Abre(b.Img);
    return Busca(Ntfs(*d).Root(), "a.txt")->Momento;
  };
  const double utc = momento("UTC0");
  const double mas1 = momento("XXX-1");  // an hour east of UTC: bias -60 minutes
  // Restored before the checks, so that a failed one cannot leave another zone to later tests.
  if (antes)
    setenv("TZ", guardado.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // Momento counts days, so an hour is 1/24.
  EXPECT_NEAR(mas1 - utc, 1.0 / 24, 1e-9);
  EXPECT_GT(utc, 46000);  // a date of this century
}

// The first header, 0xB005, has its top bit set for a compressed chunk, and its low 12 bits plus 1
// give 6 bytes of data. Flag byte 0x08 marks three literals and then a reference. At position 3
// the word 0x2006 splits into 4 bits of distance, 2 + 1 = 3 back, and 12 of length, 6 + 3 = 9,
// making 12 bytes in all.
TEST(NtfsLZNT1, TrozosComprimidosYSinComprimir) {
  // "abc" then a reference 3 back for 9 bytes; a chunk stored plainly; the end marker.
  std::vector<uint8_t> in = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
  std::vector<uint8_t> plano(4096, 'z');
  // Header 0x3FFF: the top bit is clear, so the data is stored as is, and 0xFFF + 1 = 4096 bytes
  // follow.
  in.insert(in.end(), {0xFF, 0x3F});
  in.insert(in.end(), plano.begin(), plano.end());
  in.insert(in.end(), {0x00, 0x00});
  std::vector<uint8_t> out(3 * 4096, 0);
  // The first chunk yields only 12 bytes but still takes up a full 4096 of output, zero-filled,
  // because another chunk follows it.
  EXPECT_EQ(ntfs::DescomprimeLZNT1(in, out), 2u * 4096);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 13), "abcabcabcabc" + std::string(1, '\0'));
  EXPECT_EQ(out[4096], 'z');
  EXPECT_EQ(out[8191], 'z');
  // The third block of the buffer lies past the end marker and must be left alone.
  EXPECT_EQ(out[8192], 0);
  // A reference before the chunk's start.
  std::vector<uint8_t> malo = {0x03, 0xB0, 0x01, 0x00, 0x10};
  EXPECT_THROW(ntfs::DescomprimeLZNT1(malo, out), ESistema);
}

}  // namespace
