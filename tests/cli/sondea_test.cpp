// sectorama probe: each layer's classes with the registry's verdicts, and stable
// reasons for the refusals.
#include <gtest/gtest.h>

#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

namespace {

using apoyo::Ejecuta;

TEST(Probe, VerdictsAndReasonsPerLayer) {
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / "zeros.img", std::vector<uint8_t>(1440 * 1024, 0));
  ASSERT_EQ(Ejecuta({"create", "fat-1440k", c / "fat.img"}).Codigo, 0);
  ASSERT_EQ(Ejecuta({"create", "mbr-fat", c / "mbr.img", "--size", "8M"}).Codigo, 0);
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
       {"image: TIm_VHD: refuses: no \"conectix\" footer in the last 512 bytes\n",
        "image: TIm_Raw: chosen\n", "scheme: TPart_MBR: refuses: no 0xAA55 at 510\n",
        "scheme: TPart_No: chosen\n", "partition 1: TSis_VFAT: refuses: bytes per sector 0\n",
        "partition 1: TSis_ISO: refuses: descriptor 16 is not CD001\n",
        "partition 1: TSis_Ext: refuses: no 0xEF53 at byte 1080\n",
        "partition 1: TSis_QubIDE: refuses: no \"LQ1W\" at 0\n", "partition 1: TSis_No: chosen\n"}},
      {"img",
       "fat.img",
       {"scheme: TPart_MBR: refuses: entry 1 has type 0\n", "partition 1: TSis_VFAT: chosen\n",
        "partition 1: TSis_No: accepts\n"}},
      {"img", "mbr.img", {"scheme: TPart_MBR: chosen\n", "partition 1: TSis_VFAT: chosen\n"}},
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
  }
  auto j = Ejecuta({"probe", "--json", c / "fat.img"});
  EXPECT_NE(j.Salida.find("{\"layer\":\"partition 1\",\"class\":\"TSis_VFAT\",\"accepts\":true,"
                          "\"chosen\":true,\"reason\":null}"),
            std::string::npos)
      << j.Salida;
}

}  // namespace
