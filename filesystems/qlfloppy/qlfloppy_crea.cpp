#include "filesystems/qlfloppy/qlfloppy_crea.h"

#include <cstring>
#include <random>

#include "core/lector.h"
#include "filesystems/qlfloppy/qlfloppy.h"

namespace qlfloppy {

namespace {

constexpr int kPistas = 80, kSecBlk = 3, kSector = 512;

}  // namespace

TImagenNueva CreaDisco(bool HD, const std::string& Etiqueta) {
  const std::string e = EtiquetaAscii(Etiqueta, 10);
  const int porPista = HD ? 18 : 9, porCil = 2 * porPista, total = kPistas * porCil;
  const int bloques = total / kSecBlk, bloquesMapa = HD ? 2 : 1;
  // Logical sectors of a cylinder: three on one side, three on the other (DD); a sector
  // apart on each side (HD). Each cylinder starts Desvio sectors later than the last.
  std::vector<uint8_t> logi;
  for (int i = 0; i < porCil; ++i) {
    if (HD) {
      const int j = i % porPista;
      logi.push_back(uint8_t((i >= porPista ? 0x80 : 0) | (j < 9 ? 2 * j : 2 * (j - 9) + 1)));
    } else {
      logi.push_back(uint8_t((i / 3 % 2 ? 0x80 : 0) | (i / 6 + 3 * (i % 3))));
    }
  }
  const int desvio = HD ? 2 : 5;
  const int usados = bloquesMapa + 1;                             // the map and the directory
  std::vector<uint8_t> l(size_t(usados) * kSecBlk * kSector, 0);  // in logical order
  std::memcpy(&l[0], HD ? "QL5B" : "QL5A", 4);
  std::memset(&l[4], ' ', 10);
  std::memcpy(&l[4], e.data(), e.size());
  std::random_device azar;
  lec::PonBe16(&l[14], uint16_t(azar()));
  lec::PonBe16(&l[20], uint16_t((bloques - usados) * kSecBlk));
  lec::PonBe16(&l[22], uint16_t(total));
  lec::PonBe16(&l[24], uint16_t(total));
  lec::PonBe16(&l[26], uint16_t(porPista));
  lec::PonBe16(&l[28], uint16_t(porCil));
  lec::PonBe16(&l[30], kPistas);
  lec::PonBe16(&l[32], kSecBlk);
  lec::PonBe16(&l[34], 0);   // the directory ends in its first block...
  lec::PonBe16(&l[36], 64);  // ...after its own 64-byte record
  lec::PonBe16(&l[38], uint16_t(desvio));
  std::memcpy(&l[40], logi.data(), logi.size());
  // Map: file number (12 bits) and block of the file (12 bits) for every block.
  auto mapa = [&](int B, int F, int I) {
    uint8_t* m = &l[size_t(96 + 3 * B)];
    m[0] = uint8_t(F >> 4);
    m[1] = uint8_t(((F & 15) << 4) | ((I >> 8) & 15));
    m[2] = uint8_t(I);
  };
  for (int b = 0; b < bloques; ++b) mapa(b, 0xFDF, 0xFFF);  // free
  for (int b = 0; b < bloquesMapa; ++b) mapa(b, 0xF80, b);
  mapa(bloquesMapa, 0, 0);
  lec::PonBe32(&l[size_t(bloquesMapa) * kSecBlk * kSector], 64);  // the directory's length

  TImagenNueva r;
  r.Tamano = uint64_t(total) * kSector;
  for (int a = 0; a < usados * kSecBlk; ++a) {
    const int cil = a / porCil;
    const uint8_t L = logi[size_t(a % porCil)];
    const int f =
        cil * porCil + ((L & 0x80) ? porPista : 0) + ((L & 127) + cil * desvio) % porPista;
    r.Pon(uint64_t(f) * kSector,
          std::vector<uint8_t>(l.begin() + a * kSector, l.begin() + (a + 1) * kSector));
  }
  return r;
}

}  // namespace qlfloppy

const std::vector<TFormatoNuevo>& TSis_QLDisco::Formatos() {
  static const std::vector<TFormatoNuevo> f = {
      FormatoFijo("ql-dd", "720K (QL double density; label up to 10 characters)", 720 * kKiB,
                  [](const std::string& E) { return qlfloppy::CreaDisco(false, E); }),
      FormatoFijo("ql-hd", "1440K (QL high density; label up to 10 characters)", 1440 * kKiB,
                  [](const std::string& E) { return qlfloppy::CreaDisco(true, E); }),
  };
  return f;
}
