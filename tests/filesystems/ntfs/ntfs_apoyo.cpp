/*
 * Collects log lines into one static list through a callback set on construction, and turns the
 * listing of ntfsls into a map from path to size. Both serve tests that compare what was read with
 * what was expected.
 */
#include "tests/filesystems/ntfs/ntfs_apoyo.h"

#include <regex>
#include <sstream>

namespace ntfsprueba {

std::vector<std::string> TRegistroCapturado::Lineas;

TRegistroCapturado::TRegistroCapturado() {
  Lineas.clear();
  PonRegistro([](const std::string& L) { Lineas.push_back(L); });
}
TRegistroCapturado::~TRegistroCapturado() { PonRegistro(nullptr); }

std::map<std::string, int64_t> RutasNtfsls(const std::string& Img) {
  auto r = apoyo::Shell("LC_ALL=C.UTF-8 ntfsls -R -l -F " + Q(Img) + " 2>/dev/null");
  std::map<std::string, int64_t> m;
  std::istringstream in(r.Salida);
  std::string l, dir = "/";
  static const std::regex entrada(R"(^\s*(\d+) \w{3} [ \d]\d \d{2}:\d{2} \d{4} (.*)$)");
  std::smatch s;
  while (std::getline(in, l)) {
    // A header such as "/Docs:" sets the directory, so a later entry "a.txt" is stored as
    // "/Docs/a.txt".
    if (!l.empty() && l.back() == ':' && l[0] == '/') {
      dir = l.substr(0, l.size() - 1);
      if (dir.back() != '/') dir += '/';
    } else if (std::regex_match(l, s, entrada)) {
      std::string n = s[2];
      if (n == "./" || n == "../") continue;
      const bool esDir = !n.empty() && n.back() == '/';
      m[dir + n] = esDir ? 0 : std::stoll(s[1]);
    }
  }
  return m;
}

}  // namespace ntfsprueba
