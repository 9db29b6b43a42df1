// Writes on QubIDE volumes that neither a crash nor a hostile image turns into damage:
// the order of writes at every crash point, the memory state after a failed write,
// allocation bounded by the medium, block lists outside it, same names, empty files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/qubide/qubide.h"
#include "tests/support/apoyo.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_comprobador.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {
// Files of Tam bytes into Dir until the volume refuses one; how many went in.
int Llena(TArchivo& Dir, size_t Tam) {
  for (int n = 0;; ++n) {
    TMemoryStream f(Datos(Tam, uint8_t(n)));
    try {
      Dir.EscribeEn(f, 'f' + std::to_string(n), {false, TTipoCab::QL});
    } catch (const ESistema&) {
      return n;
    }
  }
}
}  // namespace

TEST(QubIDESafety, EveryCrashPointLeavesAtWorstLostBlocks) {
  TEdicionTemporal g(EdicionImgQLEn());
  const TOpciones ql{false, TTipoCab::QL};
  auto borra = [](const char* Ruta) {
    return [Ruta](TSistema& s) {
      if (TArchivo* a = BuscaRuta(s.Root(), Ruta)) a->Borra();
    };
  };
  const TBarrido acciones[] = {
      {"insert",
       [&](TSistema& s) {
         TMemoryStream f(Datos(3000, 9));
         En(s, "WORK").EscribeEn(f, "new", ql);
       }},
      {"delete a tree", borra("WORK")},
      {"delete a file", borra("keep")},
      {"mkdir", [](TSistema& s) { En(s, "WORK").CreaDir("NEW"); }},
  };
  auto arbol = [](TDisco& D) { return Arbol(Abre(Bytes(D))->Particiones.at(0)->Root()); };
  for (auto& a : acciones) BarreFallos(VolumenConArbol(), a, arbol);

  // Several files at once in a directory of two blocks: ten deleted, three inserted
  // (each one only if the crash left it undone).
  TQubIDE v(300, 1, 3, 2);
  const int d = v.Directorio(0, "MANY", 2);
  for (int i = 0; i < 10; ++i) v.Fichero(d, "MANY_f" + std::to_string(i), Datos(300 + 100 * i, 2));
  const auto img = DiscoQL({{0, v.V, 0}}, 1);
  BarreFallos(img,
              {"rm 10 files",
               [](TSistema& s) {
                 for (int i = 0; i < 10; ++i)
                   if (TArchivo* a = BuscaRuta(s.Root(), "MANY/MANY_f" + std::to_string(i)))
                     a->Borra();
               }},
              arbol);
  BarreFallos(img,
              {"insert 3 files",
               [&](TSistema& s) {
                 for (int i = 0; i < 3; ++i) {
                   if (BuscaRuta(s.Root(), "MANY/MANY_n" + std::to_string(i))) continue;
                   TMemoryStream f(Datos(900, uint8_t(i)));
                   En(s, "MANY").EscribeEn(f, 'n' + std::to_string(i), ql);
                 }
               }},
              arbol);
}

TEST(QubIDESafety, AFailedInsertLeavesNoAllocationBehind) {
  // A full disk during one file of several: the next file must not carry the failed
  // file's blocks to the medium, and the free count stays right.
  TEdicionTemporal g(EdicionImgQLEn());
  auto x = AbreQueFalla(VolumenConArbol());
  auto& q = dynamic_cast<TSis_QubIDE&>(x.S());
  const int libres = q.NBLibres;
  x.F->FallaEn = 1;  // the blocks land, the map does not
  TMemoryStream f(Datos(5000, 1));
  EXPECT_THROW(x.S().Root().EscribeEn(f, "big", {false, TTipoCab::QL}), EImagen);
  EXPECT_EQ(q.NBLibres, libres);
  EXPECT_EQ(q.CuentaLibres(), libres);
  EXPECT_EQ(x.S().Root().Hijos.size(), 2u);
  x.F->FallaEn = -1;
  TMemoryStream p(Datos(10, 2));
  x.S().Root().EscribeEn(p, "small", {false, TTipoCab::QL});
  SinDanos(Bytes(*x.D), true, "after the next file");
  EXPECT_EQ(q.NBLibres, libres - 1);
}

TEST(QubIDESafety, AllocationStaysInsideTheMedium) {
  TEdicionTemporal g(EdicionImgQLEn());
  struct TCaso {
    const char* Que;
    std::vector<uint8_t> Img;
  };
  // A map that describes 1000 blocks on a 300-block medium, and a volume whose image
  // was cut short after its 40th block.
  TQubIDE grande(1000, 1, 9);
  grande.Fichero(0, "a", Datos(100, 1));
  auto grandeImg = DiscoQL({{0, grande.V, 0}}, 1);
  grandeImg.resize(300 * 512);
  TQubIDE v(300, 1, 3);
  v.Fichero(0, "a", Datos(100, 1));
  auto corta = DiscoQL({{0, v.V, 0}}, 1);
  corta.resize(40 * 512);
  for (auto& c : {TCaso{"map larger than the medium", grandeImg}, TCaso{"cut image", corta}}) {
    SCOPED_TRACE(c.Que);
    auto D = Abre(c.Img);
    TSistema& s = *D->Particiones.at(0);
    if (auto* no = dynamic_cast<TSis_No*>(&s)) FAIL() << no->Error();
    const size_t tam = Bytes(*D).size();
    TMemoryStream big(Datos(size_t(tam), 1));
    try {
      s.Root().EscribeEn(big, "big", {false, TTipoCab::QL});
      ADD_FAILURE();
    } catch (const ESistema& e) {
      EXPECT_STREQ(e.what(), "Too much fragmentation");
    }
    // Files go in while there is room inside; the image never grows.
    const int n = Llena(s.Root(), 2000);
    EXPECT_GT(n, 0);
    EXPECT_EQ(Bytes(*D).size(), tam);
    auto D2 = Abre(Bytes(*D));
    EXPECT_EQ(Lee(En(*D2->Particiones.at(0), "f0"), {false, TTipoCab::Ninguna}), Datos(2000, 0));
  }
}

TEST(QubIDESafety, AVolumeStaysInsideItsPartition) {
  // The first volume's map describes 400 blocks, but the second partition begins at
  // sector 100: filling the first never touches a byte of the second.
  TEdicionTemporal g(EdicionImgQLEn());
  TQubIDE a(400, 1, 4, 4), b(64, 1, 1);
  b.Fichero(0, "other", Datos(3000, 7));
  auto img = DiscoQL(
      {{0, std::vector<uint8_t>(a.V.begin(), a.V.begin() + 100 * 512), 0}, {100, b.V, 1}}, 1);
  const std::vector<uint8_t> segunda(img.begin() + 100 * 512, img.end());
  auto D = Abre(img);
  ASSERT_EQ(D->Particiones.size(), 2u);
  TSistema& s = *D->Particiones[0];
  const int n = Llena(s.Root(), 3000);
  EXPECT_EQ(n, 15);  // 92 blocks of the partition, 6 a file
  EXPECT_EQ(std::vector<uint8_t>(Bytes(*D).begin() + 100 * 512, Bytes(*D).end()), segunda);
  auto D2 = Abre(Bytes(*D));
  EXPECT_EQ(Lee(En(*D2->Particiones.at(1), "other"), {}), Datos(3000, 7));
}

TEST(QubIDESafety, BlockListsOutsideTheMediumAreRefusedQuickly) {
  // 327,680 bytes whose map gives the root 65,535 blocks of 64 KiB (4 GiB), and 32
  // table entries on that one volume.
  TEdicionTemporal g(EdicionImgQLEn());
  std::vector<uint8_t> v(327680, 0);
  auto be16 = [&](size_t o, unsigned x) {
    v[o] = uint8_t(x >> 8);
    v[o + 1] = uint8_t(x);
  };
  std::memcpy(v.data(), "QLW1", 4);
  be16(24, 65535);
  be16(32, 128);
  be16(48, 5);
  be16(28, 1);
  for (int e = 0; e < 32; ++e) be16(e < 8 ? 48 + 4 * size_t(e) : 96 + 4 * size_t(e - 8), 5);
  for (unsigned b = 0; b < 65535; ++b) be16(258 + 4 * size_t(b), b);  // owner 0, index b
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> log;
  static std::vector<std::string>* destino;
  destino = &log;
  PonRegistro([](const std::string& L) { destino->push_back(L); });
  auto D = Abre(v);
  PonRegistro(nullptr);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
#ifdef NDEBUG
  EXPECT_LT(s, 1.0);  // about 0.05 s; 8 s when the root's blocks were all read
#else
  EXPECT_LT(s, 30.0);  // unoptimised and sanitised builds
#endif
  ASSERT_EQ(D->Particiones.size(), 32u);
  ASSERT_NE(dynamic_cast<TSis_QubIDE*>(D->Particiones[0].get()), nullptr);
  for (auto& p : D->Particiones) EXPECT_TRUE(p->Root().Hijos.empty());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "File \"\" has blocks outside the disc");
  // Nothing can be written into a directory the medium does not hold.
  TMemoryStream f(Datos(10, 1));
  EXPECT_THROW(D->Particiones[0]->Root().EscribeEn(f, "x", {}), ESistema);
  EXPECT_EQ(Bytes(*D), v);
}

TEST(QubIDESafety, SameNameMakesOneEntryAndOverwriteReplaces) {
  TEdicionTemporal g(EdicionImgQLEn());
  apoyo::TCarpeta t;
  apoyo::EscribeFichero(t / "letter.txt", Datos(100, 1));
  auto D = Abre(VolumenConArbol());
  TArchivo& w = En(*D->Particiones.at(0), "WORK");
  const size_t antes = w.Hijos.size();
  std::vector<std::string> errores;
  TPreguntasInsercion no;
  no.Sobreescribir = [](const TArchivo&) { return false; };
  no.Error = [&](const std::string&, const std::string& M) {
    errores.push_back(M);
    return true;
  };
  const TOpciones ql{false, TTipoCab::QL};
  EXPECT_EQ(InsertaArchivos(w, {t / "letter.txt"}, no, ql), 1);
  EXPECT_EQ(InsertaArchivos(w, {t / "letter.txt"}, no, ql), 0);  // skipped when told not to
  EXPECT_TRUE(errores.empty());
  EXPECT_EQ(w.Hijos.size(), antes + 1);
  // Asked directly, with another letter case, the file system refuses as well.
  TMemoryStream f(Datos(5, 1));
  const auto img = Bytes(*D);
  EXPECT_THROW(w.EscribeEn(f, "LETTER_TXT", ql), ESistema);
  EXPECT_EQ(Bytes(*D), img);
  // Overwriting replaces the entry.
  apoyo::EscribeFichero(t / "letter.txt", Datos(300, 2));
  TPreguntasInsercion si;
  si.Sobreescribir = [](const TArchivo&) { return true; };
  EXPECT_EQ(InsertaArchivos(w, {t / "letter.txt"}, si, ql), 1);
  EXPECT_EQ(w.Hijos.size(), antes + 1);
  auto D2 = Abre(Bytes(*D));
  EXPECT_EQ(Lee(En(*D2->Particiones.at(0), "WORK/WORK_letter_txt"), {}), Datos(300, 2));
  SinDanos(Bytes(*D), true, "after overwriting");
}

TEST(QubIDESafety, EmptyHostFileGetsAHeaderOnlyEntry) {
  for (TTipoCab tipo : {TTipoCab::Ninguna, TTipoCab::QL, TTipoCab::AmsDOS}) {
    TEdicionTemporal g(EdicionImgQLEn());
    auto D = Abre(VolumenConArbol());
    auto& q = dynamic_cast<TSis_QubIDE&>(*D->Particiones.at(0));
    const int libres = q.NBLibres;
    TMemoryStream vacio;
    TArchivo& a = q.Root().EscribeEn(vacio, "empty", {false, tipo});
    EXPECT_EQ(a.Long, 64);
    EXPECT_EQ(q.NBLibres, libres - 1);
    auto D2 = Abre(Bytes(*D));
    TArchivo& b = En(*D2->Particiones.at(0), "empty");
    EXPECT_EQ(b.Long, 64);
    EXPECT_TRUE(Lee(b, {false, TTipoCab::Ninguna}).empty());
    const auto h = Lee(b, {true, TTipoCab::Ninguna});
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(TEntrada(h).Largo(), 64u);
    EXPECT_EQ(TEntrada(h).Chrs(), "empty");
    SinDanos(Bytes(*D), true, "empty file");
  }
}
