// HFS volumes made by hformat and then damaged byte by byte: every refusal of the
// opening checks, loops and strays in the catalog B-tree, and the direct creation that
// the MBR scheme makes for partitions of type 0xAF.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "filesystems/hfs/hfs.h"
#include "tests/filesystems/hfs/hfs_apoyo.h"
#include "tests/support/imagen_prueba.h"

using hfsprueba::H;

namespace {

using TBytes = std::vector<uint8_t>;

// A small volume with a folder and two files.
TBytes Volumen() {
  apoyo::TCarpeta c;
  hfsprueba::Formatea(c, c / "v.hfs", 800);
  apoyo::EscribeFichero(c / "a", TBytes(3000, 'a'));
  auto r = H(c, "hmkdir :Dir && hcopy -r a :Dir:one && hcopy -r a :two && humount");
  EXPECT_EQ(r.Codigo, 0) << r.Salida;
  return apoyo::LeeFichero(c / "v.hfs");
}

// Byte offset of node N of the catalog (in its first extent).
size_t Nodo(const TBytes& V, uint32_t N) {
  const uint8_t* m = &V[1024];
  const uint32_t lblk = lec::Be32(m + 20) / 512;
  return (size_t(lec::Be16(m + 28)) + size_t(lec::Be16(m + 150)) * lblk + N) * 512;
}
uint32_t RaizCatalogo(const TBytes& V) { return lec::Be32(&V[Nodo(V, 0) + 16]); }
uint32_t PrimeraHoja(const TBytes& V) { return lec::Be32(&V[Nodo(V, 0) + 24]); }

std::string Abre(const TBytes& V, const char* Clase = "TSis_HFS") {
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(V, "v.hfs"));
  TSistema& s = *d->Particiones.at(0);
  if (auto* no = dynamic_cast<TSis_No*>(&s)) return no->Error().empty() ? "-" : no->Error();
  return dynamic_cast<TSis_HFS*>(&s) ? "HFS" : "?";
}

TEST(HfsDanado, Rechazos) {
  HFS_NECESITA_HFSUTILS();
  const TBytes v = Volumen();
  ASSERT_EQ(Abre(v), "HFS");
  const std::string hoja = std::to_string(PrimeraHoja(v));
  const size_t catalogo = Nodo(v, 0) / 512;
  struct Caso {
    const char* Que;
    std::function<void(TBytes&)> Cambia;
    std::string Mensaje;  // "-": not recognised at all
  };
  const Caso casos[] = {
      {"HFS Plus signature", [](TBytes& b) { lec::PonBe16(&b[1024], 0x482B); }, "-"},
      {"bitmap not at block 3", [](TBytes& b) { lec::PonBe16(&b[1024 + 14], 4); },
       "No es HFS (el mapa de bits empieza en el sector 4, no en el 3)"},
      {"block size 0", [](TBytes& b) { lec::PonBe32(&b[1024 + 20], 0); },
       "HFS Corrupto (bloques de asignación de 0 bytes)"},
      {"block size not whole sectors", [](TBytes& b) { lec::PonBe32(&b[1024 + 20], 1000); },
       "HFS Corrupto (bloques de asignación de 1000 bytes)"},
      {"catalog header node", [](TBytes& b) { b[Nodo(b, 0) + 8] = 0; },
       "HFS Corrupto (catálogo: el nodo 0 no es un nodo de cabecera)"},
      {"root outside the catalog", [](TBytes& b) { lec::PonBe32(&b[Nodo(b, 0) + 16], 99999); },
       "HFS Corrupto (catálogo: el nodo 99999 está fuera del fichero (12 nodos))"},
      {"leaf chain back to itself",
       [](TBytes& b) { lec::PonBe32(&b[Nodo(b, PrimeraHoja(b))], PrimeraHoja(b)); },
       "HFS Corrupto (catálogo: la cadena de hojas vuelve al nodo " + hoja + ")"},
      {"record offset past the node",
       [](TBytes& b) { lec::PonBe16(&b[Nodo(b, PrimeraHoja(b)) + 508], 600); },
       "HFS Corrupto (catálogo, nodo " + hoja + ": el registro 0 sale del nodo)"},
      {"image that ends before the catalog", [&](TBytes& b) { b.resize(catalogo * 512); },
       "HFS Corrupto (catálogo: el nodo 0 está fuera de la partición (sector " +
           std::to_string(catalogo) + "))"},
      {"catalog extent outside the volume", [](TBytes& b) { lec::PonBe16(&b[1024 + 150], 0xFF00); },
       "HFS Corrupto (catálogo: extensión fuera del volumen (bloque 65280))"},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.Que);
    TBytes b = v;
    c.Cambia(b);
    EXPECT_EQ(Abre(b), c.Mensaje);
  }
  // Created directly, as the MBR scheme does, on an HFS Plus volume.
  TBytes p = v;
  lec::PonBe16(&p[1024], 0x482B);
  TPart_No d(std::make_unique<TIm_Raw>(std::make_unique<TMemoryStream>(p, "v.hfs")));
  try {
    TSis_HFS s(d, d.Entero());
    ADD_FAILURE() << "opened";
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "No es HFS (HFS Plus)");
  }
  // Sectors of 2048 bytes, outside an Apple map.
  auto h = TIm_Prueba::DeSectores(std::make_unique<TMemoryStream>(v, "v.hfs"), 11);
  TPart_No d2(std::move(h));
  try {
    TSis_HFS s(d2, d2.Entero());
    ADD_FAILURE() << "opened";
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "Bloques<>512B (sectores de 2048 bytes)");
  }
}

TEST(HfsDanado, IndiceQueVuelveASiMismo) {
  HFS_NECESITA_HFSUTILS();
  TBytes v = Volumen();
  // The root becomes an index node whose first record points back at it.
  const uint32_t r = RaizCatalogo(v);
  const size_t n = Nodo(v, r);
  v[n + 8] = 0;
  const size_t rec = lec::Be16(&v[n + 510]);
  const size_t lc = v[n + rec];
  lec::PonBe32(&v[n + rec + ((1 + lc + 1) & ~size_t(1))], r);
  EXPECT_EQ(Abre(v), "HFS Corrupto (catálogo: el índice vuelve al nodo " + std::to_string(r) + ")");
}

// The data of the catalog record named Nombre (its byte offset), along the leaves.
size_t Registro(const TBytes& V, const std::string& Nombre) {
  for (uint32_t h = PrimeraHoja(V), k = 0; h != 0 && k < 100; h = lec::Be32(&V[Nodo(V, h)]), ++k) {
    const size_t n = Nodo(V, h);
    for (size_t i = 0; i < lec::Be16(&V[n + 10]); ++i) {
      const size_t r = n + lec::Be16(&V[n + 510 - 2 * i]);
      const size_t lc = V[r];
      if (lc >= 6 && std::string(reinterpret_cast<const char*>(&V[r + 7]), V[r + 6]) == Nombre)
        return r + ((1 + lc + 1) & ~size_t(1));
    }
  }
  return 0;
}

TEST(HfsDanado, CarpetaQueSeNombraAntecesora) {
  HFS_NECESITA_HFSUTILS();
  apoyo::TCarpeta c;
  hfsprueba::Formatea(c, c / "v.hfs", 800);
  auto r = H(c, "hmkdir :Top && hmkdir :Top:Sub && hmkdir :Top:Sub:Leaf && humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  TBytes v = apoyo::LeeFichero(c / "v.hfs");
  const size_t top = Registro(v, "Top"), sub = Registro(v, "Sub");
  ASSERT_TRUE(top && sub);
  ASSERT_EQ(v[sub], 1);  // a folder record
  // Sub now claims Top's id: its children would be Top's, and Top is above it.
  std::memcpy(&v[sub + 6], &v[top + 6], 4);
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(v, "v.hfs"));
  auto* s = dynamic_cast<TSis_HFS*>(d->Particiones.at(0).get());
  ASSERT_TRUE(s);
  TArchivo* t = BuscaRuta(s->Root(), "Top");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Hijos.size(), 1u);
  EXPECT_EQ(t->Hijos[0]->Nombre, "Sub");
  EXPECT_TRUE(t->Hijos[0]->Hijos.empty());
}

// An MBR with one partition of type 0xAF at sector 2048 holding the volume.
TBytes ConMBR(const TBytes& V) {
  TBytes d(2048 * 512 + V.size(), 0);
  std::copy(V.begin(), V.end(), d.begin() + 2048 * 512);
  d[446 + 4] = 0xAF;
  lec::PonLe32(&d[446 + 8], 2048);
  lec::PonLe32(&d[446 + 12], uint32_t(V.size() / 512));
  lec::PonLe16(&d[510], 0xAA55);
  return d;
}

TEST(HfsDanado, ParticionMBRDeTipoAF) {
  HFS_NECESITA_HFSUTILS();
  TBytes v = Volumen();
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(ConMBR(v), "d.img"));
  ASSERT_EQ(d->Particiones.size(), 1u);
  auto* s = dynamic_cast<TSis_HFS*>(d->Particiones[0].get());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Root().Hijos.size(), 2u);
  // Built directly: an HFS Plus volume there is refused with the reason, not skipped.
  lec::PonBe16(&v[1024], 0x482B);
  d = AbreFlujo(std::make_unique<TMemoryStream>(ConMBR(v), "d.img"));
  auto* no = dynamic_cast<TSis_No*>(d->Particiones.at(0).get());
  ASSERT_TRUE(no);
  EXPECT_EQ(no->Error(), "No es HFS (HFS Plus)");
}

}  // namespace
