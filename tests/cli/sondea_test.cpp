// sectorama probe: each layer's classes with the registry's verdicts, and stable
// reasons for the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

namespace {

using apoyo::Ejecuta;

TEST(Probe, VerdictsAndReasonsPerLayer) {
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / "zeros.img", std::vector<uint8_t>(1440 * 1024, 0));
  ASSERT_EQ(Ejecuta({"create", "fat-1440k", c / "fat.img"}).Codigo, 0);
  ASSERT_EQ(Ejecuta({"create", "mbr-fat", c / "mbr.img", "--size", "8M"}).Codigo, 0);
  // A FAT volume cut after its boot sector: the probe accepts it, the opening fails.
  auto corto = apoyo::LeeFichero(c / "fat.img");
  corto.resize(4096);
  apoyo::EscribeFichero(c / "corto.img", corto);
  // The mark of a file system this build does not read.
  std::vector<uint8_t> xfs(1 << 20, 0);
  std::memcpy(xfs.data(), "XFSB", 4);
  apoyo::EscribeFichero(c / "xfs.img", xfs);
  qlfix::TQubIDE v(300, 1, 3);
  apoyo::EscribeFichero(c / "ql.img", qlfix::DiscoQL({{0, v.V, 0}}, 1, true));
  struct TCaso {
    const char* Edicion;
    const char* Muestra;
    std::vector<std::string> Lineas;
  };
  const TCaso casos[] = {
      {"img",
       "zeros.img",
       {"image: TIm_VHD: refuses: no \"conectix\" footer copy at 0, no fixed footer at the end\n",
        "image: TIm_QCOW2: refuses: no \"QFI\\xFB\" at 0\n",
        "image: TIm_VMDK: refuses: no \"KDMV\" or \"# Disk DescriptorFile\" at 0\n",
        "image: TIm_VDI: refuses: no 0xBEDA107F at 64\n",
        "image: TIm_VHDX: refuses: no \"vhdxfile\" at 0\n", "image: TIm_Raw: chosen\n",
        "scheme: TPart_MBR: refuses: no 0xAA55 at 510\n", "scheme: TPart_No: chosen\n",
        "partition 1: TSis_VFAT: refuses: bytes per sector 0\n",
        "partition 1: TSis_ISO: refuses: descriptor 16 is not CD001\n",
        "partition 1: TSis_Ext: refuses: no 0xEF53 at byte 1080\n",
        "partition 1: TSis_QubIDE: refuses: no \"LQ1W\" at 0\n",
        "partition 1: TSis_HFSPlus: refuses: no \"H+\" or \"HX\" at byte 1024\n",
        "partition 1: TSis_No: chosen\n"}},
      {"img",
       "fat.img",
       {"scheme: TPart_MBR: refuses: entry 1 has type 0\n", "partition 1: TSis_VFAT: chosen\n",
        "partition 1: TSis_No: accepts\n"}},
      {"img", "mbr.img", {"scheme: TPart_MBR: chosen\n", "partition 1: TSis_VFAT: chosen\n"}},
      {"img",
       "corto.img",
       {"partition 1: TSis_VFAT: accepts, but failed to open: Sector ",
        "partition 1: TSis_No: chosen\n"}},
      {"img", "xfs.img", {"partition 1: TSis_No: chosen (XFS: not read by this build)\n"}},
      {"img-ql",
       "ql.img",
       {"scheme: TPart_QL: chosen\n",
        "partition 1: TSis_QubIDE: chosen by the scheme (its probe refuses: only through the QL "
        "scheme in this edition)\n"}},
      {"img-ql", "fat.img", {"scheme: TPart_QL: refuses: no \"LQ1W\" at 0\n"}},
  };
  for (const TCaso& k : casos) {
    SCOPED_TRACE(std::string(k.Edicion) + " " + k.Muestra);
    auto r = Ejecuta({"--edition", k.Edicion, "probe", c / k.Muestra});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    for (const std::string& l : k.Lineas)
      EXPECT_NE(r.Salida.find(l), std::string::npos) << l << r.Salida;
    // Every class that refuses says why.
    EXPECT_EQ(r.Salida.find("refuses: not recognised"), std::string::npos) << r.Salida;
  }
  auto j = Ejecuta({"probe", "--json", c / "fat.img"});
  EXPECT_NE(j.Salida.find("{\"layer\":\"partition 1\",\"class\":\"TSis_VFAT\",\"accepts\":true,"
                          "\"chosen\":true,\"reason\":null,\"failed\":null}"),
            std::string::npos)
      << j.Salida;
}

}  // namespace
