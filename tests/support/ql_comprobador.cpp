/*
 * Judges a volume from its raw bytes alone. CompruebaQubIDE turns the block map into an index of
 * owners, then walks the directories from file number 0, comparing each entry with the blocks the
 * map gives it; blocks whose owner no entry names count as lost. BarreFallos applies that check,
 * through SinDanos, after a whole run of an action, after each simulated crash and after each
 * retry.
 */
#include "tests/support/ql_comprobador.h"

#include <map>
#include <set>

#include "tests/support/ql_apoyo.h"

namespace qlfix {

namespace {
// Reads past the end give 0 instead of failing, so a cut image can still be walked.
unsigned Be16(const std::vector<uint8_t>& V, size_t O) {
  return O + 1 < V.size() ? unsigned(V[O] << 8 | V[O + 1]) : 0;
}
unsigned Be32(const std::vector<uint8_t>& V, size_t O) { return Be16(V, O) << 16 | Be16(V, O + 2); }
}  // namespace

TInformeQubIDE CompruebaQubIDE(const std::vector<uint8_t>& V) {
  TInformeQubIDE r;
  const unsigned total = Be16(V, 24), secBlk = Be16(V, 32);
  const size_t B = size_t(secBlk) * 512;
  // A zero block size would break the divisions below, and the map, four bytes per block from 256,
  // must fit in V.
  if (B == 0 || 256 + 4 * size_t(total) > V.size()) {
    r.Faltas.push_back("header unreadable");
    return r;
  }
  // File number -> index -> blocks naming that index.
  std::map<unsigned, std::map<unsigned, std::vector<unsigned>>> duenos;
  unsigned libres = 0;
  for (unsigned b = 0; b < total; ++b) {
    const size_t e = 256 + 4 * size_t(b);
    if (V[e] == 0xFF) {
      ++libres;
      continue;
    }
    duenos[Be16(V, e)][Be16(V, e + 2)].push_back(b);
  }
  if (libres != Be16(V, 20))
    r.Faltas.push_back("free count " + std::to_string(Be16(V, 20)) + ", map has " +
                       std::to_string(libres));
  // ~0u equals no 16-bit file number, so nothing is taken for the map when block 0 is free.
  const unsigned mapa = V[256] == 0xFF ? ~0u : Be16(V, 256);  // owner of the map's blocks

  // The blocks of file F by index 0..N-1; false when one is missing or doubled.
  auto bloques = [&](unsigned F, size_t N, std::vector<unsigned>& Out) {
    Out.clear();
    auto it = duenos.find(F);
    for (size_t i = 0; i < N; ++i) {
      if (it == duenos.end()) return false;
      auto j = it->second.find(unsigned(i));
      if (j == it->second.end() || j->second.size() != 1) return false;
      Out.push_back(j->second[0]);
    }
    return true;
  };

  std::set<unsigned> nombrados{0};
  std::vector<std::pair<unsigned, std::string>> pendientes{{0, "/"}};
  while (!pendientes.empty()) {
    auto [num, nombre] = pendientes.back();
    pendientes.pop_back();
    // n counts distinct indices, so a gap shows: indices 0 and 2 give n = 2, and the search for
    // index 1 fails.
    const size_t n = duenos.count(num) ? duenos[num].size() : 0;
    std::vector<unsigned> bl;
    if (!bloques(num, n, bl) || n == 0) {
      r.Faltas.push_back("directory " + nombre + " has no whole block list");
      continue;
    }
    std::vector<uint8_t> c;
    for (unsigned b : bl) {
      if ((size_t(b) + 1) * B > V.size()) {
        r.Faltas.push_back("directory " + nombre + " past the end of the image");
        break;
      }
      c.insert(c.end(), V.begin() + long(size_t(b) * B), V.begin() + long((size_t(b) + 1) * B));
    }
    for (size_t k = 1; (k + 1) * 64 <= c.size(); ++k) {
      const size_t o = k * 64;
      if (Be16(c, o + 14) == 0) continue;
      ++r.Entradas;
      const unsigned f = Be16(c, o + 58), largo = Be32(c, o);
      const bool dir = c[o + 5] == 255;
      const size_t nl = std::min<unsigned>(Be16(c, o + 14), 36);
      const std::string nom(c.begin() + long(o + 16), c.begin() + long(o + 16 + nl));
      // Each number is accepted once and 0 is there from the start, so directories that name each
      // other cannot loop the walk.
      if (!nombrados.insert(f).second) {
        r.Faltas.push_back("file number " + std::to_string(f) + " named twice (" + nom + ")");
        continue;
      }
      // With blocks of 1536 bytes, a length of 2064 needs 2. A directory is asked only for index 0
      // here; its whole list is checked when it is popped.
      const size_t necesarios = dir ? 1 : std::max<size_t>(1, (size_t(largo) + B - 1) / B);
      std::vector<unsigned> fb;
      if (f == mapa || !bloques(f, necesarios, fb)) {
        r.Faltas.push_back("entry " + nom + " on free blocks");
        continue;
      }
      if (dir) pendientes.push_back({f, nom});
    }
  }
  for (auto& [f, indices] : duenos)
    if (f != mapa && !nombrados.count(f))
      for (auto& [i, bl] : indices) r.Perdidos += int(bl.size());
  return r;
}

void BarreFallos(const std::vector<uint8_t>& Img, const TBarrido& A,
                 const std::function<std::vector<std::string>(TDisco&)>& Estado) {
  auto limpio = AbreQueFalla(Img);
  A.Haz(limpio.S());
  const int escrituras = limpio.F->Escrituras;
  ASSERT_GT(escrituras, 1) << A.Que;
  SinDanos(Bytes(*limpio.D), true, A.Que);
  const auto final = Estado(*limpio.D);
  for (int k = 0; k < escrituras; ++k) {
    const std::string donde = A.Que + ", crash at write " + std::to_string(k);
    auto x = AbreQueFalla(Img);
    // Writes 0 to k-1 land and write k throws.
    x.F->FallaEn = k;
    EXPECT_THROW(A.Haz(x.S()), EImagen) << donde;
    // Lost blocks are tolerated at this point, but not after the retry.
    SinDanos(Bytes(*x.D), false, donde);
    // The failed attempt left nothing in memory that the retry would write out.
    x.F->FallaEn = -1;
    (A.Repite ? A.Repite : A.Haz)(x.S());
    SinDanos(Bytes(*x.D), true, donde + ", then again");
    EXPECT_EQ(Estado(*x.D), final) << donde;
  }
}

}  // namespace qlfix
