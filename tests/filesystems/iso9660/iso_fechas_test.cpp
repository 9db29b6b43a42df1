// Dates of ISO 9660 records: the recorded offset from GMT is applied and the instant is
// shown in the host's local time; a date that names no instant is no date.
#include "filesystems/iso9660/iso_fechas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/transferencia.h"

namespace {

// Sets TZ for the life of the object.
class TZona {
 public:
  explicit TZona(const char* Z) {
    if (const char* v = std::getenv("TZ")) Antes_ = v, Habia_ = true;
    setenv("TZ", Z, 1);
    tzset();
  }
  ~TZona() {
    if (Habia_)
      setenv("TZ", Antes_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string Antes_;
  bool Habia_ = false;
};

std::string Texto7(std::vector<uint8_t> F) { return MomentoATexto(iso::Momento7(F)); }
std::string Texto17(const std::string& Digitos, int8_t Off) {
  std::vector<uint8_t> f(Digitos.begin(), Digitos.end());
  f.push_back(uint8_t(Off));
  return MomentoATexto(iso::Momento17(f));
}

TEST(IsoFechas, DesfaseGmtYFechasQueNoSonNinguna) {
  TZona utc("UTC");
  struct {
    std::vector<uint8_t> F;
    const char* Esperado;
  } casos[] = {
      {{121, 3, 4, 5, 6, 8, 4}, "2021-03-04 04:06:08"},             // +01:00, Madrid
      {{121, 3, 4, 5, 6, 8, uint8_t(-20)}, "2021-03-04 10:06:08"},  // -05:00
      {{121, 1, 1, 0, 30, 0, 8}, "2020-12-31 22:30:00"},            // across a year
      {{121, 3, 4, 5, 6, 8, 100}, "2021-03-04 05:06:08"},           // no such offset
      {{121, 13, 4, 5, 6, 8, 0}, ""},
      {{0, 0, 0, 0, 0, 0, 0}, ""},  // no date
      {{121, 2, 29, 5, 6, 8, 0}, ""},
      {{120, 2, 29, 5, 6, 8, 0}, "2020-02-29 05:06:08"},
  };
  for (auto& c : casos) EXPECT_EQ(Texto7(c.F), c.Esperado) << int(c.F[1]) << " " << int(c.F[6]);
  EXPECT_EQ(Texto17("2021030405060800", 4), "2021-03-04 04:06:08");
  EXPECT_EQ(Texto17("0000000000000000", 0), "");
  EXPECT_EQ(Texto17("20210304050608\0\0", 0), "");
}

TEST(IsoFechas, EnLaHoraLocalDelAnfitrion) {
  TZona madrid("Europe/Madrid");
  EXPECT_EQ(Texto7({121, 7, 4, 5, 6, 8, 0}), "2021-07-04 07:06:08");  // summer: +2
  EXPECT_EQ(Texto7({121, 7, 4, 7, 6, 8, 8}), "2021-07-04 07:06:08");
}

}  // namespace
