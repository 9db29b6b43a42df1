// Crash sweeps: an action runs on a volume whose medium stops taking writes at write
// number k, for every k the action makes. Whatever reached the medium must leave at
// worst lost clusters: fsck.fat -n reports nothing else, and an independent walk of
// the volume finds no cluster claimed twice and no entry on a free cluster. A rename
// or a move may in between leave one chain named by two entries, never by none.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <unordered_map>

#include "core/registros.h"
#include "core/transferencia.h"
#include "tests/filesystems/fat/fat_apoyo.h"
#include "tests/support/flujo_corte.h"

using namespace fatprueba;

namespace {

using apoyo::TFlujoCorte;

uint32_t L16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t L32(const uint8_t* p) { return L16(p) | L16(p + 2) << 16; }

// A view of another stream for reading only: a volume opened on it changes nothing.
class TVista : public TStream {
 public:
  explicit TVista(TStream& S) : S_(S) {}
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override { return S_.ReadAt(Pos, B); }
  void WriteAt(uint64_t, std::span<const uint8_t>) override { throw EImagen("read only"); }
  uint64_t Size() override { return S_.Size(); }
  void SetSize(uint64_t) override { throw EImagen("read only"); }
  std::string FileName() const override { return "c.img"; }

 private:
  TStream& S_;
};

// The walk that does not share a line with the file system's own reader: every live
// entry's chain, against the first FAT. Empty when sound, else the first fault.
// Doble lets one whole chain be named by two entries (a rename caught half way).
std::string Comprueba(TStream& St, bool Doble = false) {
  auto lee = [&](uint64_t Pos, size_t N) {
    std::vector<uint8_t> b(N);
    if (St.ReadAt(Pos, b) != N) throw std::runtime_error("short read");
    return b;
  };
  const auto bs = lee(0, 512);
  const uint32_t bps = L16(&bs[11]), spc = bs[13], rsvd = L16(&bs[14]), nf = bs[16],
                 raiz = L16(&bs[17]);
  const uint32_t tot = L16(&bs[19]) ? L16(&bs[19]) : L32(&bs[32]);
  const uint32_t fsz = L16(&bs[22]) ? L16(&bs[22]) : L32(&bs[36]);
  const uint32_t rsec = (raiz * 32 + bps - 1) / bps;
  const uint32_t datos = rsvd + nf * fsz + rsec;
  const uint32_t nclus = (tot - datos) / spc;
  const int ancho = nclus < 4085 ? 12 : nclus < 65525 ? 16 : 32;
  const auto fat = lee(uint64_t(rsvd) * bps, size_t(fsz) * bps);
  auto entrada = [&](uint32_t c) -> uint32_t {
    if (ancho == 16) return L16(&fat[c * 2]);
    if (ancho == 32) return L32(&fat[c * 4]) & 0x0FFFFFFF;
    const uint32_t w = L16(&fat[c / 2 * 3 + (c & 1)]);
    return (c & 1) ? w >> 4 : w & 0xFFF;
  };
  const uint32_t fin = ancho == 12 ? 0xFF8 : ancho == 16 ? 0xFFF8 : 0x0FFFFFF8;
  const uint32_t bpc = bps * spc;
  std::vector<std::string> nombres{""};  // the entries that claimed clusters
  std::vector<uint32_t> duenyo(nclus + 2, 0);
  std::vector<bool> primero(nclus + 2, false);  // the first cluster of a chain walked
  int dobles = 0;
  // The chain of an entry, each cluster claimed for Quien.
  auto cadena = [&](uint32_t c, const std::string& Quien, std::vector<uint32_t>& L) {
    while (c != 0) {
      if (c < 2 || c > nclus + 1) return Quien + " runs out of the volume at " + std::to_string(c);
      if (entrada(c) == 0) return Quien + " is on free cluster " + std::to_string(c);
      if (duenyo[c])
        return "cluster " + std::to_string(c) + " claimed by " + nombres[duenyo[c]] + " and " +
               Quien;
      if (nombres.back() != Quien) nombres.push_back(Quien);
      duenyo[c] = uint32_t(nombres.size() - 1);
      L.push_back(c);
      const uint32_t n = entrada(c);
      if (n >= fin) break;
      c = n;
    }
    return std::string();
  };
  struct TDir {
    std::string Ruta;
    uint32_t Cluster;  // 0: the fixed root
  };
  std::vector<TDir> pila{{"", ancho == 32 ? L32(&bs[44]) : 0}};
  if (ancho == 32) {
    std::vector<uint32_t> l;
    std::string e = cadena(pila[0].Cluster, "/", l);
    if (!e.empty()) return e;
  }
  while (!pila.empty()) {
    const TDir d = pila.back();
    pila.pop_back();
    std::vector<uint8_t> c;
    if (d.Cluster == 0) {
      c = lee(uint64_t(rsvd + nf * fsz) * bps, size_t(raiz) * 32);
    } else {
      for (uint32_t k = d.Cluster; k >= 2 && k <= nclus + 1 && c.size() < (4u << 20);
           k = entrada(k)) {
        auto b = lee((uint64_t(k - 2) * spc + datos) * bps, bpc);
        c.insert(c.end(), b.begin(), b.end());
      }
    }
    for (size_t i = 0; i + 32 <= c.size(); i += 32) {
      const uint8_t* e = &c[i];
      if (e[0] == 0) break;
      if (e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x3F) == 0x0F || (e[11] & 0x08)) continue;
      const std::string q = d.Ruta + "/" + std::string(e, e + 11);
      uint32_t cl = L16(e + 26) | (ancho == 32 ? L16(e + 20) << 16 : 0);
      if (Doble && cl >= 2 && cl <= nclus + 1 && primero[cl]) {
        if (++dobles > 1) return q + " is a second chain named twice";
        continue;  // its chain (and a directory's tree) is walked once
      }
      if (cl >= 2 && cl <= nclus + 1) primero[cl] = true;
      std::vector<uint32_t> l;
      std::string err = cadena(cl, q, l);
      if (!err.empty()) return err;
      const uint32_t tam = L32(e + 28);
      if (e[11] & 0x10) {
        if (cl != 0) pila.push_back({q, cl});
      } else if (l.size() < (uint64_t(tam) + bpc - 1) / bpc) {
        return q + " has a chain shorter than its size";
      }
    }
  }
  return {};
}

// fsck.fat's report when it tells of more than lost space (Graves), else empty.
std::string FsckGrave(const std::string& Img, bool Doble = false) {
  // Spawned straight, without a shell or a fork of this process: a sweep runs it a
  // thousand times.
  int p[2];
  if (::pipe(p) != 0) return "pipe";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_adddup2(&fa, p[1], 2);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::string ruta = Img;
  char n[] = "fsck.fat", o[] = "-n";
  char* argv[] = {n, o, ruta.data(), nullptr};
  pid_t pid;
  const int e = posix_spawnp(&pid, "fsck.fat", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  std::string r;
  char b[4096];
  ssize_t k;
  while ((k = ::read(p[0], b, sizeof b)) > 0) r.append(b, size_t(k));
  ::close(p[0]);
  if (e != 0) return "cannot run fsck.fat";
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return {};
  return fatprueba::Graves(r, Img, Doble).empty() ? std::string() : r;
}

using TAccion = std::function<void(TArchivo& Raiz)>;

struct TVolumenCorte {
  int Fat;
  int Kib;
};

class FatCortes : public ::testing::TestWithParam<TVolumenCorte> {
 protected:
  void SetUp() override {
    FAT_NECESITA_HERRAMIENTAS();
    img = dir / "c.img";
    Formatea(img, GetParam().Fat, GetParam().Kib, "-s 1 -r 64");
  }
  void Base() {
    base = Lee(img);
    ASSERT_EQ(Fsck(img), "");
    ASSERT_EQ(Comprueba(*std::make_unique<TMemoryStream>(base)), "");
  }
  // The action runs once to the end with every write recorded: the medium after a
  // crash at write k is the base with the first k writes, and each one is checked.
  // The action is also cut for real at a spread of those points (all of them for a
  // short action), so that its failure paths run too.
  void Barre(const TAccion& Accion, const char* Que, bool Doble = false) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> escrituras;
    {
      auto f = std::make_unique<TFlujoCorte>(base, SIZE_MAX);
      f->Registro = &escrituras;
      auto d = AbreFlujo(std::move(f), true);
      Accion(d->Particiones.at(0)->Root());
    }
    ASSERT_FALSE(escrituras.empty()) << Que << " wrote nothing";
    const size_t n = escrituras.size(), paso = std::max<size_t>(1, n / 25);
    TFlujoCorte medio(base, SIZE_MAX);
    int fd = ::open(img.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    for (size_t k = 0; k <= n; ++k) {
      if (k > 0) {
        const auto& [p, b] = escrituras[k - 1];
        medio.WriteAt(p, b);
        ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(p)), ssize_t(b.size()));
      }
      ASSERT_EQ(Comprueba(medio, Doble), "") << Que << ", crash at write " << k << " of " << n;
      ASSERT_EQ(FsckGrave(img, Doble), "") << Que << ", crash at write " << k << " of " << n;
      if (k % paso || k == n) continue;
      auto f = std::make_unique<TFlujoCorte>(base, k);
      TFlujoCorte& cortado = *f;
      auto d = AbreFlujo(std::move(f), true);
      EXPECT_THROW(Accion(d->Particiones.at(0)->Root()), EModelo) << Que << ", write " << k;
      ASSERT_EQ(Comprueba(cortado, Doble), "") << Que << ", cut at write " << k;
    }
    for (auto& [s, b] : medio.Escritos)
      ASSERT_EQ(::pwrite(fd, &base[s * 512], 512, off_t(s * 512)), 512);
    ::close(fd);
  }
  apoyo::TCarpeta dir;
  std::string img;
  std::vector<uint8_t> base;
};

std::string Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return std::string(m.Data.begin(), m.Data.end());
}

std::string Nombre(int I) { return "A file with a long name number " + std::to_string(I) + ".dat"; }

// Directories of 10 and 150 files copied by mtools, removed one by one.
TEST_P(FatCortes, BorrarDiezYCientoCincuenta) {
  const std::string h = dir / "h";
  std::filesystem::create_directories(h + "/TEN");
  std::filesystem::create_directories(h + "/MANY");
  for (int i = 0; i < 150; ++i)
    apoyo::EscribeFichero(h + (i < 10 ? "/TEN/" : "/MANY/") + Nombre(i),
                          std::vector<uint8_t>(size_t(i * 37 % 1500), uint8_t(i)));
  for (int i = 10; i < 150; i += 10)
    apoyo::EscribeFichero(h + "/MANY/SHORT" + std::to_string(i) + ".TXT", {1, 2, 3});
  ASSERT_EQ(M("mcopy -s -i " + Q(img) + " " + Q(h) + "/* ::/").Codigo, 0);
  Base();
  for (const char* d : {"TEN", "MANY"})
    Barre(
        [&](TArchivo& Raiz) {
          TArchivo* t = BuscaRuta(Raiz, d);
          while (!t->Hijos.empty()) t->Hijos.back()->Borra();
        },
        d);
  // Deleting moves nothing: every slot that is not deleted stays where it was.
  auto dsk = AbreFlujo(std::make_unique<TMemoryStream>(base), true);
  TArchivo* t = BuscaRuta(dsk->Particiones[0]->Root(), "MANY");
  std::vector<std::pair<int32_t, int32_t>> huecos;
  for (size_t i = 0; i < t->Hijos.size(); i += 3) {
    auto& c = t->Hijos[i]->Datos<TSis_VFAT::TCallBack>();
    huecos.emplace_back(c.EntraI, c.EntraF);
  }
  const auto antes = Contenido(*t);
  for (size_t i = t->Hijos.size(); i-- > 0;)
    if (i % 3 == 0) t->Hijos[i]->Borra();
  const auto despues = Contenido(*t);
  ASSERT_EQ(antes.size(), despues.size());
  for (size_t s = 0; s < antes.size() / 32; ++s) {
    const bool borrado = std::any_of(huecos.begin(), huecos.end(), [&](auto& p) {
      return int32_t(s) >= p.first && int32_t(s) <= p.second;
    });
    if (borrado)
      EXPECT_EQ(uint8_t(despues[s * 32]), 0xE5) << s;
    else
      EXPECT_EQ(antes.substr(s * 32, 32), despues.substr(s * 32, 32)) << "slot " << s << " moved";
  }
}

// A directory whose clusters are scattered: every other cluster belongs to a file of
// the root, so long names straddle clusters that are not contiguous.
TEST_P(FatCortes, BorrarEnDirectorioFragmentado) {
  ASSERT_EQ(M("mmd -i " + Q(img) + " '::/Fragmented directory'").Codigo, 0);
  {
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img)), true);
    TArchivo& raiz = d->Particiones[0]->Root();
    TArchivo& frag = *BuscaRuta(raiz, "Fragmented directory");
    for (int i = 0; i < 40; ++i) {
      TMemoryStream uno(std::vector<uint8_t>(300, uint8_t(i)));
      frag.EscribeEn(uno, Nombre(i));
      TMemoryStream otro(std::vector<uint8_t>(400, uint8_t(i)));
      if (i % 4 == 0) raiz.EscribeEn(otro, "filler " + std::to_string(i));
    }
    apoyo::EscribeFichero(
        img, dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo()).Data);
  }
  Base();
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* t = BuscaRuta(Raiz, "Fragmented directory");
        for (size_t i = 0; i < t->Hijos.size();) {
          if (i % 2)
            t->Hijos[i]->Borra();
          else
            ++i;
        }
        while (!t->Hijos.empty()) t->Hijos.front()->Borra();
      },
      "fragmented");
}

// Renames: shorter, longer in place (deleted slots before it), longer than the room
// around it (elsewhere, before and after the old place), growing the directory, and
// a directory moved into another one.
TEST_P(FatCortes, RenombrarYMover) {
  {
    // Written here, so that the slots lie in order: ".", "..", SUB, then four slots
    // per file; file 2 deleted.
    auto dsk = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img)), true);
    TArchivo& raiz = dsk->Particiones[0]->Root();
    TArchivo& d = raiz.Sistema().CreaDirectorio(raiz, "D");
    raiz.Sistema().CreaDirectorio(d, "SUB");
    for (int i = 0; i < 20; ++i) {
      TMemoryStream st(std::vector<uint8_t>(700, uint8_t(i)));
      d.EscribeEn(st, Nombre(i));
    }
    BuscaRuta(d, Nombre(2))->Borra();
    apoyo::EscribeFichero(
        img, dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*dsk->Hard).Flujo()).Data);
  }
  Base();
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* d = BuscaRuta(Raiz, "D");
        auto ren = [&](int I, const std::string& Nuevo) {
          TArchivo* a = BuscaRuta(*d, Nombre(I));
          ASSERT_TRUE(a) << I;
          a->Nombre = Nuevo;
          a->Actualiza();
        };
        ren(0, "SHORT.TXT");
        BuscaRuta(*d, Nombre(1))->Borra();
        ren(3, "Longer name that takes the deleted slots before.dat");
        // Into the hole files 1 and 2 left, before its old place.
        TArchivo* antes = BuscaRuta(*d, Nombre(18));
        const int32_t era = antes->Datos<TSis_VFAT::TCallBack>().EntraI;
        ren(18, "Renamed to a place before its old one, into the hole.dat");
        EXPECT_LT(antes->Datos<TSis_VFAT::TCallBack>().EntraF, era);
        ren(5, "A much much longer name that cannot stay where the old one was, at all.dat");
        ren(19, "The last one grows into the free slots after it, and more, and more.dat");
        for (int i = 6; i < 12; ++i)
          ren(i, std::string(120, char('a' + i)) + " makes the directory grow");
        ren(15, "x");
        BuscaRuta(*d, "SUB")->Mueve(Raiz);
        BuscaRuta(*d, Nombre(16))->Mueve(*BuscaRuta(Raiz, "SUB"));
      },
      "rename", true);
}

// An entry and everything below it: path from the entry -> bytes ("/" ends a directory).
using TArbol = std::map<std::string, std::string>;
void Arbol(TArchivo& A, const std::string& Pre, TArbol& T) {
  if (!A.EsDir()) {
    T[Pre] = Contenido(A);
    return;
  }
  T[Pre + "/"] = "";
  for (auto& h : A.Hijos) Arbol(*h, Pre + "/" + h->Nombre, T);
}

struct TCasoRenombre {
  const char* Que;
  std::vector<std::string> Rutas;  // where the entry may be: before, in between, after
  std::function<void(TArchivo& Raiz)> Accion;
};

// Renames and moves, one at a time from the same volume, cut at every write (the
// process killed there) and failed at every write alone (an I/O error, the action
// undone): the entry is always reachable at one of its paths with every byte below
// it, and at most one more entry names its chain while the action is half done.
TEST_P(FatCortes, RenombrarYMoverNoPierdenNada) {
  {
    // ".", "..", SUB, then the files, file 2 deleted; a tree of 12 entries in the root.
    auto dsk = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img)), true);
    TArchivo& raiz = dsk->Particiones[0]->Root();
    TSistema& fs = raiz.Sistema();
    TArchivo& d = fs.CreaDirectorio(raiz, "D");
    fs.CreaDirectorio(d, "SUB");
    for (int i = 0; i < 12; ++i) {
      TMemoryStream st(std::vector<uint8_t>(size_t(300 + i * 97), uint8_t(i)));
      d.EscribeEn(st, Nombre(i));
    }
    BuscaRuta(d, Nombre(2))->Borra();
    TArchivo& t = fs.CreaDirectorio(raiz, "A tree to move");
    for (int j = 0; j < 3; ++j) {
      TArchivo& sub = fs.CreaDirectorio(t, "branch " + std::to_string(j));
      for (int i = 0; i < 2 + j; ++i) {
        TMemoryStream st(std::vector<uint8_t>(size_t(200 + 600 * i), uint8_t(j * 10 + i)));
        sub.EscribeEn(st, "leaf " + std::to_string(i) + ".bin");
      }
    }
    TMemoryStream st(std::vector<uint8_t>(1500, 0x5A));
    t.EscribeEn(st, "top file.txt");
    apoyo::EscribeFichero(
        img, dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*dsk->Hard).Flujo()).Data);
  }
  Base();
  auto ren = [](const std::string& Ruta, const std::string& Nuevo) {
    return [=](TArchivo& Raiz) {
      TArchivo* a = BuscaRuta(Raiz, Ruta);
      a->Nombre = Nuevo;
      a->Actualiza();
    };
  };
  const std::string largo(90, 'L'), enorme(240, 'E');
  const TCasoRenombre casos[] = {
      {"longer, elsewhere", {"D/" + Nombre(5), "D/" + largo}, ren("D/" + Nombre(5), largo)},
      {"longer, over the deleted slots before it",
       {"D/" + Nombre(3), "D/Longer, over the slots before.dat"},
       ren("D/" + Nombre(3), "Longer, over the slots before.dat")},
      {"longer, growing the directory",
       {"D/" + Nombre(10), "D/" + enorme},
       ren("D/" + Nombre(10), enorme)},
      {"shorter", {"D/" + Nombre(0), "D/SHORT.TXT"}, ren("D/" + Nombre(0), "SHORT.TXT")},
      {"a file into another directory",
       {"D/" + Nombre(7), "D/SUB/" + Nombre(7)},
       [](TArchivo& Raiz) { BuscaRuta(Raiz, "D/" + Nombre(7))->Mueve(*BuscaRuta(Raiz, "D/SUB")); }},
      {"a tree into another directory",
       {"A tree to move", "D/SUB/A tree to move"},
       [](TArchivo& Raiz) { BuscaRuta(Raiz, "A tree to move")->Mueve(*BuscaRuta(Raiz, "D/SUB")); }},
      {"moved and renamed, as the mount does",
       {"D/" + Nombre(8), Nombre(8), "Moved to the root under a longer name.dat"},
       [](TArchivo& Raiz) {
         TArchivo* a = BuscaRuta(Raiz, "D/" + Nombre(8));
         a->Mueve(Raiz);
         a->Nombre = "Moved to the root under a longer name.dat";
         a->Actualiza();
       }},
  };
  int fd = ::open(img.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The medium's sectors into the image file for fsck.fat, and back.
  auto pon = [&](TFlujoCorte& M, bool Base) {
    for (auto& [s, b] : M.Escritos)
      ASSERT_EQ(::pwrite(fd, Base ? &base[s * 512] : b.data(), 512, off_t(s * 512)), 512);
  };
  for (const auto& c : casos) {
    TArbol esperado;
    {
      auto d = AbreFlujo(std::make_unique<TMemoryStream>(base));
      Arbol(*BuscaRuta(d->Particiones.at(0)->Root(), c.Rutas[0]), "", esperado);
    }
    // At one of its paths, whole.
    auto alcanza = [&](TStream& St, size_t Rutas) {
      auto d = AbreFlujo(std::make_unique<TVista>(St));
      for (size_t i = 0; i < Rutas; ++i) {
        TArchivo* a = BuscaRuta(d->Particiones.at(0)->Root(), c.Rutas[i]);
        TArbol t;
        if (a) Arbol(*a, "", t);
        if (t == esperado) return true;
      }
      return false;
    };
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> escrituras;
    {
      auto f = std::make_unique<TFlujoCorte>(base, SIZE_MAX);
      f->Registro = &escrituras;
      auto d = AbreFlujo(std::move(f), true);
      c.Accion(d->Particiones.at(0)->Root());
    }
    const size_t n = escrituras.size();
    ASSERT_GT(n, 0u) << c.Que;
    TFlujoCorte medio(base, SIZE_MAX);
    for (size_t k = 0; k <= n; ++k) {
      if (k > 0) medio.WriteAt(escrituras[k - 1].first, escrituras[k - 1].second);
      pon(medio, false);
      const std::string fsck = FsckGrave(img, true);
      pon(medio, true);
      ASSERT_EQ(fsck, "") << c.Que << ", crash at write " << k << " of " << n;
      ASSERT_EQ(Comprueba(medio, true), "") << c.Que << ", crash at write " << k << " of " << n;
      ASSERT_TRUE(alcanza(medio, c.Rutas.size())) << c.Que << ", crash at write " << k;
    }
    ASSERT_TRUE(alcanza(medio, c.Rutas.size()) && !alcanza(medio, c.Rutas.size() - 1)) << c.Que;
    for (size_t k = 0; k < n; ++k) {
      auto f = std::make_unique<TFlujoCorte>(base, k, true);
      TFlujoCorte& fallido = *f;
      auto d = AbreFlujo(std::move(f), true);
      EXPECT_THROW(c.Accion(d->Particiones.at(0)->Root()), EModelo) << c.Que << ", " << k;
      pon(fallido, false);
      const std::string fsck = FsckGrave(img);
      pon(fallido, true);
      ASSERT_EQ(fsck, "") << c.Que << ", write " << k << " failed";
      ASSERT_EQ(Comprueba(fallido), "") << c.Que << ", write " << k << " failed";
      ASSERT_TRUE(alcanza(fallido, c.Rutas.size())) << c.Que << ", write " << k << " failed";
    }
  }
  ::close(fd);
}

// Several files inserted in one go into a directory that grows, and into the root;
// then a new directory with a file, and a name in small letters (one slot, its case in
// the flags).
TEST_P(FatCortes, InsertarVarios) {
  ASSERT_EQ(M("mmd -i " + Q(img) + " ::/IN").Codigo, 0);
  Base();
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* d = BuscaRuta(Raiz, "IN");
        for (int i = 0; i < 24; ++i) {
          TMemoryStream st(std::vector<uint8_t>(size_t(i * 211), uint8_t(i)));
          (i % 5 ? *d : Raiz).EscribeEn(st, Nombre(i));
        }
        TArchivo& n = Raiz.Sistema().CreaDirectorio(*d, "A directory made in between");
        TMemoryStream st(std::vector<uint8_t>(1000, 1));
        n.EscribeEn(st, "in it.txt");
        TMemoryStream corto(std::vector<uint8_t>(700, 2));
        n.EscribeEn(corto, "small.txt");
      },
      "insert");
}

// One write of an insert fails (for each of its writes in turn) and the medium then
// recovers: the failed file leaves nothing, in memory or on the medium, and the next
// insert neither reuses its slots nor writes its allocation.
TEST_P(FatCortes, EscrituraFallidaSeDeshace) {
  const std::string h = dir / "h";
  std::filesystem::create_directories(h + "/IN");
  for (int i = 0; i < 14; ++i)  // with "." and "..", the first cluster is full
    apoyo::EscribeFichero(h + "/IN/F" + std::to_string(i) + ".TXT", {uint8_t(i)});
  ASSERT_EQ(M("mcopy -s -i " + Q(img) + " " + Q(h) + "/* ::/").Codigo, 0);
  Base();
  int fd = ::open(img.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> falla(5000, 0xAB), otro(3000, 0xCD);
  for (size_t k = 0;; ++k) {
    auto f = std::make_unique<TFlujoCorte>(base, k, true);
    TFlujoCorte& flujo = *f;
    auto d = AbreFlujo(std::move(f), true);
    TArchivo* in = BuscaRuta(d->Particiones.at(0)->Root(), "IN");
    ASSERT_TRUE(in);
    TMemoryStream a(falla), b(otro);
    try {
      in->EscribeEn(a, "The insert that fails, with a long name.dat");
    } catch (const EModelo&) {
      EXPECT_EQ(in->Hijos.size(), 14u) << "write " << k;
      in->EscribeEn(b, "The next one, with a long name too.dat");
      TMemoryStream m;
      ASSERT_EQ(in->Hijos.size(), 15u);
      in->Hijos.back()->Lee(m);
      EXPECT_TRUE(m.Data == otro) << "write " << k;
      for (auto& [s, by] : flujo.Escritos)
        ASSERT_EQ(::pwrite(fd, by.data(), 512, off_t(s * 512)), 512);
      const std::string r = Fsck(img);
      const auto rutas = RutasMtools(img);
      for (auto& [s, by] : flujo.Escritos)
        ASSERT_EQ(::pwrite(fd, &base[s * 512], 512, off_t(s * 512)), 512);
      EXPECT_EQ(r, "") << "after a failure at write " << k;
      EXPECT_FALSE(rutas.count("/IN/The insert that fails, with a long name.dat")) << k;
      EXPECT_TRUE(rutas.count("/IN/The next one, with a long name too.dat")) << k;
      continue;
    }
    EXPECT_GT(k, 3u);
    break;
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Tipos, FatCortes,
                         ::testing::Values(TVolumenCorte{12, 1440}, TVolumenCorte{16, 4096},
                                           TVolumenCorte{32, 33792}),
                         [](const auto& i) { return "FAT" + std::to_string(i.param.Fat); });

}  // namespace
