#include "filesystems/c1541/c1541_crea.h"

#include <cstring>

#include "core/excepciones.h"
#include "core/texto.h"
#include "filesystems/c1541/c1541.h"

namespace c1541 {

namespace {

int SectoresPista(int T) { return T <= 17 ? 21 : T <= 24 ? 19 : T <= 30 ? 18 : 17; }

// The drive keeps letters in PETSCII's unshifted set: ASCII capitals are those.
void PonPetscii(uint8_t* P, const std::string& S) {
  for (size_t i = 0; i < S.size(); ++i)
    P[i] = uint8_t(S[i] >= 'a' && S[i] <= 'z' ? S[i] - 32 : S[i]);
}

// Free count and bitmap of track T, all free but the first Usados sectors.
void PonPista(uint8_t* P, int T, int Usados) {
  const int n = SectoresPista(T);
  const uint32_t mapa = ((1u << n) - 1) & ~((1u << Usados) - 1);
  P[0] = uint8_t(n - Usados);
  for (int i = 0; i < 3; ++i) P[1 + i] = uint8_t(mapa >> (8 * i));
}

}  // namespace

TImagenNueva CreaDisco(int Pistas, const std::string& Etiqueta) {
  const size_t coma = Etiqueta.find(',');
  const std::string nombre = EtiquetaAscii(Etiqueta.substr(0, coma), 16);
  const std::string id =
      coma == std::string::npos ? "00" : EtiquetaAscii(Etiqueta.substr(coma + 1), 16);
  if (id.size() > 2) throw EModelo(T("El identificador del disco tiene más de 2 caracteres"));
  std::vector<uint8_t> bam(256, 0);
  bam[0] = 18, bam[1] = 1, bam[2] = 0x41;  // the directory's first block, DOS format "A"
  for (int t = 1; t <= 35; ++t) PonPista(&bam[size_t(4 * t)], t, t == 18 ? 2 : 0);
  for (int t = 36; t <= Pistas; ++t) PonPista(&bam[size_t(0xC0 + 4 * (t - 36))], t, 0);
  std::memset(&bam[144], 0xA0, 27);  // name, ID and DOS type padded with shifted spaces
  PonPetscii(&bam[144], nombre);
  std::memset(&bam[162], ' ', 2);
  PonPetscii(&bam[162], id);
  bam[165] = '2', bam[166] = 'A';
  std::vector<uint8_t> dir(256, 0);
  dir[1] = 0xFF;  // the last block of its chain, all of it used
  const int bloques = TSis_C64::SectorDe(Pistas, 16, Pistas) + 1;
  TImagenNueva r;
  r.Tamano = uint64_t(bloques) * 256;
  r.Pon(uint64_t(TSis_C64::SectorDe(18, 0, Pistas)) * 256, bam);
  r.Pon(uint64_t(TSis_C64::SectorDe(18, 1, Pistas)) * 256, dir);
  return r;
}

}  // namespace c1541

const std::vector<TFormatoNuevo>& TSis_C64::Formatos() {
  static const std::vector<TFormatoNuevo> f = {
      FormatoFijo("d64", "174848 (35 tracks; label NAME,ID)", 174848,
                  [](const std::string& E) { return c1541::CreaDisco(35, E); }),
      FormatoFijo("d64-40", "196608 (40 tracks; label NAME,ID)", 196608,
                  [](const std::string& E) { return c1541::CreaDisco(40, E); }),
  };
  return f;
}
