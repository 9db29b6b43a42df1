// NTFS volumes made by mkntfs and filled through ntfs-3g, read back and compared with
// what was put in and with what ntfsls and ntfscat read.
#include <chrono>
#include <cstring>
#include <set>

#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "schemes/mbr.h"
#include "schemes/pc98.h"
#include "tests/filesystems/ntfs/ntfs_apoyo.h"

using namespace ntfsprueba;
namespace fs = std::filesystem;

namespace {

const std::string kGuion = SECTORAMA_SOURCE_DIR "/tests/filesystems/ntfs/llena_volumen.sh";

// The volumes are made once per run: filling them through FUSE takes seconds.
struct TVolumen {
  std::string Img, Fuente, Error;
};
const TVolumen& Hecho(const std::string& Modo, const std::string& Extra = "") {
  static apoyo::TCarpeta c;
  static std::map<std::string, TVolumen> hechos;
  auto [it, nuevo] = hechos.try_emplace(Modo + Extra);
  TVolumen& v = it->second;
  if (!nuevo) return v;
  if (!HayMkntfs() || !apoyo::Existe("ntfs-3g") || !apoyo::Existe("setfattr")) {
    v.Error = "ntfs-3g or attr not installed";
    return v;
  }
  v.Img = c / (Modo + ".img");
  v.Fuente = c / (Modo + "-src");
  const std::string mnt = c / (Modo + "-mnt");
  const std::string args = Modo == "grande"
                               ? Q(v.Img) + " " + Q(mnt) + " " + Extra
                               : Q(v.Img) + " " + Q(v.Fuente) + " " + Q(mnt) + " " + Extra;
  auto r = apoyo::Shell("bash " + Q(kGuion) + " " + Modo + " " + args + " 2>&1");
  if (r.Codigo == 3)
    v.Error = "ntfs-3g cannot mount here (FUSE refused): " + r.Salida;
  else if (r.Codigo != 0)
    v.Error = "making the volume failed: " + r.Salida;
  return v;
}
#define VOLUMEN(v, ...)                                     \
  const TVolumen& v = Hecho(__VA_ARGS__);                   \
  if (!v.Error.empty()) {                                   \
    if (v.Error.rfind("making", 0) == 0) FAIL() << v.Error; \
    GTEST_SKIP() << v.Error;                                \
  }

TEST(NtfsOraculo, ArbolTamanosYBytesComoLosPusoNtfs3g) {
  VOLUMEN(v, "arbol");
  // The peer tools first: an image we hold open is locked against them.
  const auto suyas = RutasNtfsls(v.Img);
  std::map<std::string, std::string> md5;
  for (const char* r : {"frag/big.bin", "packed/mixed.bin", "packed/text.txt", "sparse.bin"})
    md5[r] =
        apoyo::Shell("ntfscat " + Q(v.Img) + " " + Q(std::string("/") + r) + " | md5sum").Salida;
  TRegistroCapturado log;
  auto d = AbreImagen(v.Img);
  TSis_NTFS& s = Ntfs(*d);
  EXPECT_TRUE(log.Lineas.empty()) << log.Lineas.front();
  const auto nuestras = Rutas(s.Root());
  EXPECT_EQ(nuestras, RutasAnfitrion(v.Fuente));
  EXPECT_EQ(nuestras, suyas);
  // Each entry once: a name with a DOS name beside it is not listed twice.
  std::function<size_t(const TArchivo&)> cuenta = [&](const TArchivo& A) {
    size_t n = 0;
    for (auto& h : A.Hijos)
      if (A.Padre || h->Nombre[0] != '$') n += 1 + cuenta(*h);
    return n;
  };
  EXPECT_EQ(cuenta(s.Root()), nuestras.size());
  // Every byte of every file.
  for (auto& [ruta, tam] : nuestras) {
    if (ruta.back() == '/') continue;
    SCOPED_TRACE(ruta);
    TArchivo* a = Busca(s.Root(), ruta.substr(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Contenido(*a), apoyo::LeeFichero(v.Fuente + ruta));
  }
  // The independent reader agrees on the files that take the unusual paths.
  for (auto& [r, suma] : md5)
    EXPECT_EQ(suma, apoyo::Shell("md5sum < " + Q(v.Fuente + "/" + r)).Salida) << r;
}

TEST(NtfsOraculo, ElVolumenTieneLoQueSePrueba) {
  // The cases are really there: an attribute list that is not resident with data in
  // extension records, compressed and sparse data attributes, a DOS name.
  VOLUMEN(v, "arbol");
  auto info = [&](const std::string& R) {
    return apoyo::Shell("ntfsinfo -F " + Q(R) + " " + Q(v.Img) + " 2>/dev/null").Salida;
  };
  const std::string big = info("/frag/big.bin");
  const size_t lista = big.find("$ATTRIBUTE_LIST");
  ASSERT_NE(lista, std::string::npos);
  EXPECT_NE(big.find("Resident: \t\t No", lista), std::string::npos);
  size_t extensiones = 0;
  for (size_t p = 0; (p = big.find("Dumping attribute $DATA", p)) != std::string::npos; ++p)
    ++extensiones;
  EXPECT_GT(extensiones, 2u);
  EXPECT_NE(info("/packed/mixed.bin").find("COMPRESSED"), std::string::npos);
  EXPECT_NE(info("/sparse.bin").find("SPARSE"), std::string::npos);
  EXPECT_NE(info("/Documents/Long file name.txt").find("Namespace:\t\t DOS"), std::string::npos);
}

// The fragmented file's attribute list (not resident) with an entry of length 0: that
// file is refused and logged, the rest of the volume lists.
TEST(NtfsOraculo, ListaDeAtributosDanada) {
  VOLUMEN(v, "arbol");
  auto img = apoyo::LeeFichero(v.Img);
  uint64_t n;
  {
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(img, "v.img"));
    n = uint64_t(Busca(Ntfs(*d).Root(), "frag/big.bin")->Datos<TSis_NTFS::TCallBack>().NMFT);
  }
  // Its first entry: $STANDARD_INFORMATION (type 0x10, 32 bytes) in the base record,
  // then $FILE_NAME.
  size_t lista = 0;
  for (size_t p = 0; p + 32 <= img.size() && !lista; p += 8)
    if (lec::Le32(&img[p]) == 0x10 && lec::Le16(&img[p + 4]) == 0x20 &&
        (lec::Le64(&img[p + 16]) & 0xFFFFFFFFFFFFull) == n && lec::Le32(&img[p + 32]) == 0x30)
      lista = p;
  ASSERT_NE(lista, 0u);
  lec::PonLe16(&img[lista + 4], 0);
  TRegistroCapturado log;
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(img, "v.img"));
  TSis_NTFS& s = Ntfs(*d);
  EXPECT_EQ(Busca(s.Root(), "frag/big.bin"), nullptr);
  EXPECT_NE(Busca(s.Root(), "frag/piece 0000"), nullptr);
  ASSERT_EQ(log.Lineas.size(), 1u);
  EXPECT_NE(log.Lineas[0].find("big.bin"), std::string::npos) << log.Lineas[0];
}

TEST(NtfsOraculo, EnlaceDuroConElNombreDeCadaDirectorio) {
  VOLUMEN(v, "arbol");
  auto d = AbreImagen(v.Img);
  TSis_NTFS& s = Ntfs(*d);
  TArchivo* a = Busca(s.Root(), "hard/original.txt");
  TArchivo* b = Busca(s.Root(), "Documents/linked.txt");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Datos<TSis_NTFS::TCallBack>().NMFT, b->Datos<TSis_NTFS::TCallBack>().NMFT);
  EXPECT_EQ(Contenido(*a), Contenido(*b));
}

TEST(NtfsOraculo, DirectorioDeCienMilEntradas) {
  VOLUMEN(v, "grande", "100000");
  auto n = apoyo::Shell("ntfsls -p /big " + Q(v.Img) + " | grep -c '^f'");
  EXPECT_EQ(n.Salida, "100000\n");
  const auto t0 = std::chrono::steady_clock::now();
  auto d = AbreImagen(v.Img);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  TArchivo* big = Busca(Ntfs(*d).Root(), "big");
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(big->Hijos.size(), 100000u);
  std::set<std::string> nombres;
  for (auto& h : big->Hijos) nombres.insert(h->Nombre);
  EXPECT_EQ(nombres.size(), 100000u);
  EXPECT_TRUE(nombres.count("f000000") && nombres.count("f099999"));
  // Linear building: well under a second in an optimised build. Unoptimised sanitizer
  // builds are checked for the tree only; their time says nothing about the order.
#ifdef NDEBUG
  EXPECT_LT(s, 5.0);
#else
  (void)s;
#endif
}

// The volume behind an MBR entry of type 0x07 and a PC-98 entry of system 0x87 (active
// NTFS), created directly by the scheme; a boot sector the registry would not take (a
// FAT field set) still opens that way.
TEST(NtfsOraculo, ParticionesMBRyPC98) {
  NTFS_NECESITA_MKNTFS();
  apoyo::TCarpeta c;
  ASSERT_TRUE(Formatea(c / "v.img", 4));
  apoyo::EscribeFichero(c / "hola.txt", {'h', 'o', 'l', 'a'});
  ASSERT_TRUE(Copia(c / "v.img", c / "hola.txt", "/hola.txt"));
  auto vol = apoyo::LeeFichero(c / "v.img");
  constexpr size_t kInicio = 64;  // sectors before the volume
  for (bool pc98 : {false, true})
    for (bool detectable : {true, false}) {
      SCOPED_TRACE(std::string(pc98 ? "PC-98" : "MBR") + (detectable ? "" : ", not detectable"));
      std::vector<uint8_t> disco(kInicio * 512 + vol.size(), 0);
      std::copy(vol.begin(), vol.end(), disco.begin() + kInicio * 512);
      disco[510] = 0x55;
      disco[511] = 0xAA;
      if (pc98) {
        // IPL sector, then the table at sector 1: system byte, start at cylinder 0,
        // head 0, sector 64.
        disco[0] = 0xEB;
        std::memcpy(&disco[4], "IPL1", 4);
        disco[512 + 1] = 0x87;
        disco[512 + 8] = kInicio;
      } else {
        disco[446 + 4] = 0x07;
        disco[446 + 8] = kInicio;
        lec::PonLe32(&disco[446 + 12], uint32_t(vol.size() / 512));  // sectors
      }
      if (!detectable) disco[kInicio * 512 + 16] = 1;  // "number of FATs"
      apoyo::EscribeFichero(c / "disco.img", disco);
      auto d = AbreImagen(c / "disco.img");
      if (pc98)
        ASSERT_NE(dynamic_cast<TPart_Pc98*>(d.get()), nullptr);
      else
        ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
      if (auto* no = dynamic_cast<TSis_No*>(d->Particiones.at(0).get())) FAIL() << no->Error();
      TSis_NTFS& s = Ntfs(*d);
      TArchivo* h = Busca(s.Root(), "hola.txt");
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Contenido(*h), (std::vector<uint8_t>{'h', 'o', 'l', 'a'}));
      TLineas l;
      s.LeerProps(l);
      EXPECT_EQ(l, TLineas{"Sistema=NTFS"});
    }
}

TEST(NtfsOraculo, LineaDeOrdenes) {
  VOLUMEN(v, "arbol");
  apoyo::TCarpeta c;
  auto info = apoyo::Ejecuta({"info", v.Img});
  EXPECT_EQ(info.Codigo, 0);
  EXPECT_NE(info.Salida.find("\nSistema=NTFS\n"), std::string::npos);
  auto ls = apoyo::Ejecuta({"ls", "-R", "--json", v.Img});
  EXPECT_EQ(ls.Codigo, 0);
  EXPECT_NE(ls.Salida.find("Letters/2024/letter one.txt"), std::string::npos);
  EXPECT_NE(ls.Salida.find("\"size\":1048579"), std::string::npos) << ls.Salida.substr(0, 400);
  auto cat = apoyo::Ejecuta({"cat", v.Img, "1:packed/mixed.bin"});
  EXPECT_EQ(cat.Codigo, 0);
  const auto m = apoyo::LeeFichero(v.Fuente + "/packed/mixed.bin");
  EXPECT_EQ(cat.Salida, std::string(m.begin(), m.end()));
  fs::create_directory(c / "out");
  ASSERT_EQ(apoyo::Ejecuta({"extract", v.Img, "1:Documents", c / "out"}).Codigo, 0);
  EXPECT_EQ(RutasAnfitrion(c / "out/Documents"), RutasAnfitrion(v.Fuente + "/Documents"));
  const std::string carta = "/Documents/Letters/2024/letter one.txt";
  EXPECT_EQ(apoyo::LeeFichero(c / ("out" + carta)), apoyo::LeeFichero(v.Fuente + carta));
}

// Files copied onto the volume now and given older times afterwards, as a user's copy
// with `cp -p` or an unpacked archive gets them: the listing shows the modification time
// ntfsinfo reads from $STANDARD_INFORMATION, not the copy's time in $FILE_NAME.
TEST(NtfsOraculo, FechasDeLaInformacionEstandarComoNtfsinfo) {
  NTFS_NECESITA_MKNTFS();
  if (!apoyo::Existe("ntfsinfo")) GTEST_SKIP() << "ntfsinfo not installed";
  apoyo::TCarpeta c;
  const std::string img = c / "v.img";
  ASSERT_TRUE(Formatea(img, 8));
  {
    TMontaje m(img, c / "mnt");
    if (!m.Error.empty()) GTEST_SKIP() << m.Error;
    const std::string mnt = c / "mnt";
    auto r = apoyo::Shell("cd " + Q(mnt) +
                          " && echo hola > a.txt && mkdir dir && echo x > dir/b.txt"
                          " && TZ=UTC touch -d '2001-02-03 04:05:06' a.txt"
                          " && TZ=UTC touch -d '2002-03-04 05:06:07' dir/b.txt dir 2>&1");
    ASSERT_EQ(r.Codigo, 0) << r.Salida;
    ASSERT_TRUE(m.Desmonta());
  }
  // The first "File Altered Time" ntfsinfo prints is the one in $STANDARD_INFORMATION,
  // the second the one in $FILE_NAME.
  auto alterada = [&](const std::string& Ruta, int Cual) {
    auto r = apoyo::Shell("TZ=UTC ntfsinfo -F " + Q(Ruta) + " " + Q(img) +
                          " 2>/dev/null | grep 'File Altered Time' | sed -n " +
                          std::to_string(Cual) + "p | sed 's/.*Time:[[:space:]]*//'");
    return r.Salida;
  };
  EXPECT_EQ(alterada("/a.txt", 1), "Sat Feb  3 04:05:06 2001 UTC\n");
  EXPECT_NE(alterada("/a.txt", 2), alterada("/a.txt", 1));  // the copy's time
  auto x =
      apoyo::Shell("TZ=UTC " + Q(SECTORAMA_CLI) + " ls " + Q(img) + " 1:a.txt '1:di?' 1:dir/b.txt");
  EXPECT_EQ(x.Salida,
            "f 5 2001-02-03 04:05:06 1:a.txt\n"
            "d - 2002-03-04 05:06:07 1:dir\n"
            "f 2 2002-03-04 05:06:07 1:dir/b.txt\n")
      << x.Errores;
}

}  // namespace
