/*
 * Finds damage in a FAT volume by giving each cluster one owner and reporting the chains that
 * break that rule. CompruebaCadenas works on a table and a list of entries already in memory.
 * TComprobador gets both from the medium: it loads the first readable FAT copy and compares the
 * others with it, walks the directory tree collecting entries and paths, runs the chain check on
 * them and last compares the free count with FSInfo. Each step uses what the one before left in
 * the members, so their order is fixed. Findings are appended to the caller's list, and a failed
 * read shortens the check instead of ending it.
 */
#include "filesystems/fat/fat_comprueba.h"

#include <algorithm>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"
#include "filesystems/fat/fat_nombres.h"
#include "filesystems/fat/sistema_vfat.h"

namespace fat {

namespace {
// All the bits an entry can hold; the end-of-chain and bad-cluster marks are counted down from it.
uint32_t Mascara(TFat T) {
  return T == TFat::Fat12 ? 0xFFF : T == TFat::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}
}  // namespace

bool Grave(const TFallo& F) {
  return F.Tipo == TFalloCadena::Bucle || F.Tipo == TFalloCadena::Compartido;
}

// Entries claim clusters in list order, so of two that share a cluster the later one gets the
// fault. A walk stops at its first fault, and the length is compared only for a file whose chain
// ended properly.
TCadenas CompruebaCadenas(const TTablaFAT& Tabla, const TGeometria& G,
                          const std::vector<TCadenaEntrada>& Entradas) {
  TCadenas r;
  const uint32_t ult = Tabla.Ultimo(), mascara = Mascara(G.Tipo);
  // For FAT16 an entry from 0xFFF8 up ends a chain and 0xFFF7 marks a bad cluster.
  const uint32_t fin = mascara - 7, malo = mascara - 8;
  constexpr uint32_t kPerdido = UINT32_MAX;
  // The entry (index + 1) whose chain holds each cluster; 0 for none.
  std::vector<uint32_t> dueno(size_t(ult) + 1, 0);
  for (size_t i = 0; i < Entradas.size(); ++i) {
    const TCadenaEntrada& e = Entradas[i];
    // Rounded up: 5000 bytes in clusters of 4096 need 2. A directory (-1) gets 0 here, which is
    // not used.
    const uint64_t necesita =
        e.Largo > 0 ? (uint64_t(e.Largo) + G.BytesPorCluster - 1) / G.BytesPorCluster : 0;
    uint64_t n = 0;
    // An entry without a first cluster counts as a chain of 0 clusters that ended well: right for
    // an empty file, too short for one with a length.
    bool limpia = e.Cluster == 0;
    // Tested before the walk because the cluster number indexes dueno directly.
    if (e.Cluster != 0 && !Tabla.Valido(e.Cluster)) {
      r.Fallos.push_back({TFalloCadena::Sale, i, i, e.Cluster});
    } else if (e.Cluster != 0) {
      // Every cluster is owned once, so a walk is never longer than the table.
      for (uint32_t c = e.Cluster;;) {
        // The mark is this entry's own, so the chain came back: 5, 6, 7 and 5 again is a loop at
        // 5.
        if (dueno[c] == i + 1) {
          r.Fallos.push_back({TFalloCadena::Bucle, i, i, c});
          break;
        }
        // The owner mark is index + 1, so subtracting 1 gives the other entry. The cluster stays
        // with its first owner and the shared tail is not walked again.
        if (dueno[c] != 0) {
          r.Fallos.push_back({TFalloCadena::Compartido, i, dueno[c] - 1, c});
          break;
        }
        dueno[c] = uint32_t(i + 1);
        ++n;
        const uint32_t v = Tabla.Entrada(c);
        // Tested before the range below, since the end marks also lie above the last cluster.
        if (v >= fin) {
          limpia = true;
          break;
        }
        // 0 is a free cluster and 1 is reserved. The fault names c, the last cluster properly on
        // the chain, not the value that led out of it.
        if (v < 2 || v > ult) {
          r.Fallos.push_back({TFalloCadena::Sale, i, i, c});
          break;
        }
        c = v;
      }
    }
    // A chain that broke off already has its fault, and its count would say nothing about the
    // size.
    if (limpia && e.Largo >= 0 && n != necesita)
      r.Fallos.push_back(
          {n < necesita ? TFalloCadena::Corta : TFalloCadena::Larga, i, i, e.Cluster, n, necesita});
  }
  // Clusters in use that no chain reached, grouped into chains from their heads.
  std::vector<bool> apuntado(size_t(ult) + 1, false);
  // Runs after every chain has been walked: what is in use, not bad and still without an owner is
  // lost.
  for (uint32_t c = 2; c <= ult && ult >= 2; ++c) {
    const uint32_t v = Tabla.Entrada(c);
    if (v == 0)
      ++r.Libres;
    else if (v != malo && dueno[c] == 0)
      dueno[c] = kPerdido;
  }
  // Marks the lost clusters that another lost cluster points to; those left unmarked are the heads
  // of their chains.
  for (uint32_t c = 2; c <= ult && ult >= 2; ++c) {
    const uint32_t v = Tabla.Entrada(c);
    if (dueno[c] == kPerdido && v >= 2 && v <= ult && dueno[v] == kPerdido) apuntado[v] = true;
  }
  // Counts a lost chain from c and clears each mark on the way, so a cluster is counted once and a
  // closed loop ends when it returns to its start.
  auto sigue = [&](uint32_t c) {
    uint32_t n = 0;
    while (c >= 2 && c <= ult && dueno[c] == kPerdido) {
      dueno[c] = 0;
      ++n;
      c = Tabla.Entrada(c);
    }
    return n;
  };
  // The first pass starts only at heads; the second takes what remains, the closed loops, where
  // every cluster is pointed to. A lost 10, 11, 12 gives {10, 3} in the first, and 20 and 21
  // pointing at each other give {20, 2} in the second.
  for (int pasada = 0; pasada < 2; ++pasada)
    for (uint32_t c = 2; c <= ult && ult >= 2; ++c)
      if (dueno[c] == kPerdido && (pasada == 1 || !apuntado[c]))
        r.Perdidas.push_back({c, sigue(c)});
  return r;
}

// Compares sector by sector and keeps only the start of each run: if sectors 3, 4, 5 and 9 differ,
// the result is 3 and 9.
std::vector<uint32_t> SectoresDistintos(const std::vector<uint8_t>& Primera,
                                        const std::vector<uint8_t>& Copia, int32_t BSec,
                                        size_t Max) {
  std::vector<uint32_t> r;
  // The longer of the two sets the range, so a tail that only one of them has counts as different.
  const size_t ls = size_t(1) << BSec, n = std::max(Primera.size(), Copia.size());
  bool antes = false;
  for (size_t s = 0; s < n && r.size() < Max; s += ls) {
    // Clamping the limits lets a partial last sector be compared by the bytes it has. The lengths
    // are compared first, which keeps std::equal from reading past the end of Copia.
    const size_t a = std::min(Primera.size(), s), b = std::min(Primera.size(), s + ls);
    const size_t c = std::min(Copia.size(), s), d = std::min(Copia.size(), s + ls);
    const bool distinto =
        (b - a) != (d - c) ||
        !std::equal(Primera.begin() + long(a), Primera.begin() + long(b), Copia.begin() + long(c));
    if (distinto && !antes) r.push_back(uint32_t(s >> BSec));
    antes = distinto;
  }
  return r;
}

namespace {

// Directories below this level are still listed as entries, but their content is not read.
constexpr int kMaxProfundidad = 1000;
constexpr size_t kMaxSectores = 16;  // sectors listed per finding

// The full check's reads and findings.
class TComprobador {
 public:
  TComprobador(TSis_VFAT& S, THallazgos& H) : S_(S), G_(S.Geometria()), H_(H) {}

  void Ejecuta() {
    LeeCopias();
    // Without one readable FAT copy there are no chains to follow, and the copies that failed are
    // already noted.
    if (!Tabla_) return;
    Recorre();
    Cadenas();
    FSInfo();
  }

 private:
  // A directory waiting on the stack of Recorre.
  struct TDir {
    std::string Ruta;
    uint32_t Cluster;  // 0 for the fixed root
    uint32_t Padre;    // the parent's cluster as ".." names it (0 for the root)
    int Nivel;
  };

  void Anota(const char* Clase, const std::string& Entrada, std::string Texto,
             std::vector<int64_t> Sectores = {}) {
    H_.push_back({Clase, Entrada, std::move(Texto), std::move(Sectores)});
  }

  // Reads C sectors from sector N into B, which must have room for them. An EModelo from the
  // volume becomes false, so the caller can skip the damaged part and go on.
  bool Lee(int64_t N, int64_t C, uint8_t* B) {
    try {
      S_.Volumen().Lee(N, int32_t(C), std::span(B, size_t(C) << G_.BSec));
      return true;
    } catch (const EModelo&) {
      return false;
    }
  }

  void LeeCopias() {
    // Counted in half bytes, because a FAT12 entry takes one and a half bytes.
    const uint64_t porEntrada = G_.Tipo == TFat::Fat12 ? 3 : G_.Tipo == TFat::Fat16 ? 4 : 8;
    // The 2 adds the reserved entries 0 and 1, and the 1 rounds up a half byte: 2847 clusters in
    // FAT12 need (2849 * 3 + 1) / 2 = 4274 bytes, 9 sectors of 512.
    const uint64_t necesarios = ((uint64_t(G_.CountofClusters) + 2) * porEntrada + 1) / 2;
    // Limited to FATSz so that the read never runs into the next copy when the FAT is too small
    // for the cluster count.
    const uint64_t sectores =
        std::min<uint64_t>(G_.FATSz, (necesarios + (1u << G_.BSec) - 1) >> G_.BSec);
    std::vector<uint8_t> primera;
    for (uint32_t k = 0; k < G_.NumFATs; ++k) {
      std::vector<uint8_t> b(size_t(sectores << G_.BSec));
      const int64_t ini = int64_t(G_.RsvdSecCnt) + int64_t(k) * G_.FATSz;
      if (!b.empty() && !Lee(ini, int64_t(sectores), b.data())) {
        Anota("fat-copy", "", Formato(T("La copia %d de la FAT no se puede leer"), int64_t(k + 1)),
              {ini});
        continue;
      }
      // Only the bytes of the clusters count: the tail of the last sector may differ.
      b.resize(std::min<size_t>(b.size(), size_t(necesarios)));
      // The first copy that can be read serves the rest of the check. Its bytes are kept in
      // primera because b is moved into the table.
      if (!Tabla_) {
        primera = b;
        Tabla_ = std::make_unique<TTablaFAT>(std::move(b), G_);
        Copia_ = k + 1;
        continue;
      }
      const auto d = SectoresDistintos(primera, b, G_.BSec, kMaxSectores);
      if (d.empty()) continue;
      std::vector<int64_t> s;
      for (uint32_t x : d) s.push_back(ini + x);
      Anota("fat-copies", "",
            Formato(T("La copia %d de la FAT no es igual que la copia %d"), int64_t(k + 1),
                    int64_t(Copia_)),
            s);
    }
  }

  int64_t SectorCluster(uint32_t C) const { return G_.ClusterASector(C); }

  // The content of directory D and the first sector of each of its slots' sectors.
  std::vector<uint8_t> Contenido(const TDir& D, std::vector<int64_t>& Sectores) {
    std::vector<uint8_t> r;
    // Cluster 0 is the fixed root of FAT12/16, a plain run of sectors outside the cluster area.
    if (D.Cluster == 0) {
      r.resize(size_t(G_.RootDirSectors) << G_.BSec);
      // A failed read leaves both the content and the sector list empty.
      if (!r.empty() && !Lee(G_.SectorRaiz(), G_.RootDirSectors, r.data())) r.clear();
      for (uint32_t i = 0; i < r.size() >> G_.BSec; ++i) Sectores.push_back(G_.SectorRaiz() + i);
      return r;
    }
    const TLClusters l = Tabla_->CadenaClusters(D.Cluster, Tabla_->Ultimo());
    const size_t bpc = G_.BytesPorCluster;
    for (size_t i = 0; i < l.size(); ++i) {
      // A cluster already read as a directory is where a loop or a shared chain begins:
      // the chain check names it.
      if (DirVisto_[l[i]]) break;
      DirVisto_[l[i]] = true;
      // Grown one cluster at a time; if the read fails the new part is cut off again, so r and
      // Sectores keep describing the same sectors.
      r.resize((i + 1) * bpc);
      if (!Lee(SectorCluster(l[i]), G_.SecPerClus, &r[i * bpc])) {
        r.resize(i * bpc);
        break;
      }
      for (uint32_t k = 0; k < G_.SecPerClus; ++k) Sectores.push_back(SectorCluster(l[i]) + k);
      bool fin = false;
      // A slot starting with 0 ends the directory, so the clusters after it are not read.
      for (size_t j = i * bpc; j < r.size() && !fin; j += 32) fin = r[j] == 0;
      if (fin) break;
    }
    return r;
  }

  // Works on the 11 raw bytes of the short name. A leading space is refused because the name would
  // have no first character.
  static bool NombreMalo(const TN10& N) {
    static const char kMalos[] = "*?<>|\"\\/:";
    if (N[0] == ' ') return true;
    for (size_t i = 0; i < N.size(); ++i) {
      const uint8_t c = N[i];
      // A first byte of 0x05 stands for a real 0xE5, which in that place would mark the entry as
      // deleted.
      if ((c < 0x20 && !(i == 0 && c == 0x05)) || c == 0x7F) return true;
      if (c != 0 &&
          std::find(kMalos, kMalos + sizeof kMalos - 1, char(c)) != kMalos + sizeof kMalos - 1)
        return true;
    }
    return false;
  }

  // The high half of the cluster number exists only on FAT32; on FAT12/16 bytes 20 and 21 are left
  // out of it.
  uint32_t ClusterDe(const uint8_t* E) const {
    uint32_t c = lec::Le16(E + 26);
    if (G_.Tipo == TFat::Fat32) c |= uint32_t(lec::Le16(E + 20)) << 16;
    return c;
  }

  // Checks slots 0 and 1 of a subdirectory: name, directory attribute and the cluster each points
  // to.
  void Puntos(const TDir& D, const std::vector<uint8_t>& C, const std::vector<int64_t>& Sec) {
    static const TN10 kPunto = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const TN10 kPunto2 = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    auto mira = [&](size_t I, const TN10& Nombre, uint32_t Esperado, const char* Cual) {
      // Both slots fit in the first sector; -1 says that nothing could be read.
      const int64_t sec = Sec.empty() ? -1 : Sec[0];
      const uint8_t* e = C.size() >= (I + 1) * 32 ? &C[I * 32] : nullptr;
      const bool nombre = e && std::equal(Nombre.begin(), Nombre.end(), e) && (e[11] & 0x10);
      const uint32_t c = e ? ClusterDe(e) : 0;
      // A parent that is the root is written as 0, but on FAT32 the root's real cluster number is
      // accepted too.
      const bool cluster =
          c == Esperado || (Esperado == 0 && G_.Tipo == TFat::Fat32 && c == G_.RootClus);
      if (!nombre)
        Anota("dot", D.Ruta, Formato(T("Falta la entrada \"%s\""), std::string(Cual)), {sec});
      else if (!cluster)
        Anota("dot", D.Ruta,
              Formato(T("La entrada \"%s\" apunta al cluster %d y no al %d"), std::string(Cual),
                      int64_t(c), int64_t(Esperado)),
              {sec});
    };
    mira(0, kPunto, D.Cluster, ".");
    mira(1, kPunto2, D.Padre, "..");
  }

  // Walks the tree with its own stack instead of recursion, so the depth does not load the call
  // stack. Entradas_ and Rutas_ must grow together: the chain check returns an index that is used
  // for both.
  void Recorre() {
    DirVisto_.assign(size_t(Tabla_->Ultimo()) + 1, false);
    std::vector<TDir> pila;
    if (G_.Tipo == TFat::Fat32) {
      // The FAT32 root is a chain like the others and is checked as one; the fixed root has no
      // chain to list.
      Entradas_.push_back({G_.RootClus, -1});
      Rutas_.push_back("/");
      pila.push_back({"", G_.RootClus, 0, 0});
    } else {
      pila.push_back({"", 0, 0, 0});
    }
    const bool japones = S_.Japones();
    while (!pila.empty()) {
      const TDir d = pila.back();
      pila.pop_back();
      const bool raiz = d.Nivel == 0;
      // A first cluster outside the table: the chain check reports it; nothing to read.
      if (d.Cluster != 0 && !Tabla_->Valido(d.Cluster)) continue;
      // Two entries naming the same directory, or one pointing back to an ancestor, end here,
      // which keeps the walk finite.
      if (d.Cluster != 0 && DirVisto_[d.Cluster]) {
        Anota("dir-loop", d.Ruta.empty() ? "/" : d.Ruta,
              Formato(T("El directorio empieza en el cluster %d, que ya se ha leído como otro "
                        "directorio"),
                      int64_t(d.Cluster)),
              {SectorCluster(d.Cluster)});
        continue;
      }
      std::vector<int64_t> sec;
      const std::vector<uint8_t> c = Contenido(d, sec);
      // From slot to volume sector: slot 20 is at byte 640, the second sector of 512. -1 when that
      // sector was not read.
      auto sectorDe = [&](size_t I) {
        const size_t s = (I * 32) >> G_.BSec;
        return s < sec.size() ? sec[s] : -1;
      };
      if (!raiz) Puntos(d, c, sec);
      // What the ".." of the subdirectories should name: 0 for the root, on FAT32 as well.
      const uint32_t yo = raiz ? 0 : d.Cluster;
      // Filled from the end backwards, because the last part of a long name comes first on disk.
      // The part number has six bits, so at most 63 * 13 = 819 of the 832 places are used.
      char16_t largo[64 * 13];
      const size_t finL = sizeof largo / sizeof largo[0];
      size_t ini = finL;
      // esperado is the number of the last part seen; suma is the checksum the parts carry, or -1
      // when no long name is pending.
      int esperado = 0, suma = -1;
      bool roto = false;
      size_t primera = 0;
      // Notes the pending parts as having no short entry and forgets them.
      auto huerfano = [&](size_t I) {
        Anota("long-name", d.Ruta + "/",
              Formato(T("Partes de nombre largo sin entrada corta en la ranura %d"),
                      int64_t(primera)),
              {sectorDe(I)});
        suma = -1;
        ini = finL;
      };
      for (size_t i = 0; i < c.size() / 32; ++i) {
        const uint8_t* e = &c[i * 32];
        if (e[0] == 0) break;
        if (!raiz && i < 2) continue;  // "." and "..", checked above
        const uint8_t attr = e[11];
        if (e[0] == 0xE5) {
          if (suma >= 0) huerfano(i);
          continue;
        }
        // All four low attribute bits set mark a part of a long name, not a file.
        if ((attr & 0x3F) == 0x0F) {
          char16_t ch[13];
          Caracteres13(e, ch);
          size_t nt = 0;
          while (nt < 13 && ch[nt] != 0) ++nt;
          // 0x40 marks the first part on disk, whose low bits give the number of parts: 0x43,
          // 0x02, 0x01 is a name in three parts. Part number 0 is broken from the start.
          if (e[0] & 0x40) {
            if (suma >= 0) huerfano(i);
            primera = i;
            esperado = e[0] & 0x3F;
            suma = e[13];
            roto = esperado == 0;
            ini = finL - nt;
            std::copy(ch, ch + nt, largo + ini);
          } else if (suma < 0) {
            primera = i;
            huerfano(i);
          } else {
            // Numbers must go down by one with the same checksum. Once broken, the parts are still
            // consumed but no longer copied.
            if (esperado != (e[0] & 0x3F) + 1 || e[13] != suma || ini < nt) roto = true;
            --esperado;
            if (!roto) {
              ini -= nt;
              std::copy(ch, ch + nt, largo + ini);
            }
          }
          continue;
        }
        // A volume label has no chain or path; it only cuts off a pending long name.
        if (attr & 0x08) {
          if (suma >= 0) huerfano(i);
          continue;
        }
        TN10 corto;
        std::copy(e, e + 11, corto.begin());
        std::string nombre;
        // The long name is used only if its parts got down to number 1 and its checksum matches
        // this short entry; otherwise the short name is shown.
        if (suma >= 0 && !roto && esperado == 1 && suma == SumaCorto(corto)) {
          size_t f = finL;
          while (f > ini && largo[f - 1] == 0xFFFF) --f;
          nombre = De16A8(std::u16string(largo + ini, largo + f));
          if (japones) nombre = ComoShiftJIS(nombre);
        } else {
          nombre = MuestraCorto(corto, japones, e[12]);
        }
        const std::string ruta = d.Ruta + "/" + nombre;
        if (suma >= 0 && (roto || esperado != 1 || suma != SumaCorto(corto)))
          Anota("long-name", ruta,
                T("El nombre largo no corresponde a la entrada corta (suma o secuencia)"),
                {sectorDe(primera)});
        suma = -1;
        ini = finL;
        if (e[0] == '.') continue;  // dot entries out of place are not followed
        if (NombreMalo(corto)) Anota("name", ruta, T("Nombre corto no válido"), {sectorDe(i)});
        const bool esDir = attr & 0x10;
        const uint32_t cl = ClusterDe(e);
        Entradas_.push_back({cl, esDir ? -1 : int64_t(lec::Le32(e + 28))});
        Rutas_.push_back(ruta);
        if (!esDir) continue;
        // Not pushed on the stack, because Contenido would take cluster 0 for the fixed root.
        if (cl == 0)
          Anota("dot", ruta, T("El directorio no tiene clusters"), {sectorDe(i)});
        else if (d.Nivel < kMaxProfundidad)
          pila.push_back({ruta, cl, yo, d.Nivel + 1});
      }
      // Parts at the very end of the directory have no entry after them.
      if (suma >= 0) huerfano(c.size() / 32);
    }
  }

  void Cadenas() {
    R_ = CompruebaCadenas(*Tabla_, G_, Entradas_);
    for (const TFallo& f : R_.Fallos) {
      const std::string& ruta = Rutas_[f.Entrada];
      const std::vector<int64_t> sec{SectorCluster(f.Cluster)};
      switch (f.Tipo) {
        case TFalloCadena::Bucle:
          Anota("loop", ruta,
                Formato(T("La cadena de clusters vuelve sobre sí misma en el cluster %d"),
                        int64_t(f.Cluster)),
                sec);
          break;
        case TFalloCadena::Compartido:
          Anota("cross-link", ruta,
                Formato(T("El cluster %d está también en la cadena de \"%s\""), int64_t(f.Cluster),
                        Rutas_[f.Otra]),
                sec);
          break;
        case TFalloCadena::Sale:
          Anota("bad-chain", ruta,
                Formato(T("La cadena sale del volumen o pasa por un cluster libre o dañado "
                          "después del cluster %d"),
                        int64_t(f.Cluster)),
                sec);
          break;
        case TFalloCadena::Corta:
        case TFalloCadena::Larga:
          Anota(f.Tipo == TFalloCadena::Corta ? "short-chain" : "long-chain", ruta,
                Formato(T("La cadena tiene %n clusters y el tamaño pide %n"), f.Tiene, f.Necesita),
                sec);
          break;
      }
    }
    // Lost chains belong to no entry, so they are reported without a path.
    for (auto [c, n] : R_.Perdidas)
      Anota("lost", "",
            Formato(T("%n clusters perdidos desde el cluster %d"), int64_t(n), int64_t(c)),
            {SectorCluster(c)});
  }

  // Needs the free count that Cadenas left in R_. The sector must lie in the reserved area and
  // carry both signatures, else nothing is compared.
  void FSInfo() {
    if (G_.Tipo != TFat::Fat32 || G_.FSInfo == 0 || G_.FSInfo >= G_.RsvdSecCnt) return;
    std::vector<uint8_t> b(size_t(1) << G_.BSec);
    if (b.size() < 512 || !Lee(G_.FSInfo, 1, b.data())) return;
    if (lec::Le32(&b[0]) != 0x41615252 || lec::Le32(&b[484]) != 0x61417272) return;
    const uint32_t libres = lec::Le32(&b[488]);
    // 0xFFFFFFFF means that the count is not known, which is no fault.
    if (libres != 0xFFFFFFFF && libres != R_.Libres)
      Anota("fsinfo", "",
            Formato(T("FSInfo cuenta %n clusters libres y hay %n"), int64_t(libres),
                    int64_t(R_.Libres)),
            {int64_t(G_.FSInfo)});
  }

  TSis_VFAT& S_;
  const TGeometria& G_;
  THallazgos& H_;
  std::unique_ptr<TTablaFAT> Tabla_;
  uint32_t Copia_ = 1;
  // Indexed by cluster number and shared by all directories, so each cluster is read as a
  // directory once.
  std::vector<bool> DirVisto_;
  std::vector<TCadenaEntrada> Entradas_;
  std::vector<std::string> Rutas_;
  TCadenas R_;
};

}  // namespace

void CompruebaVolumen(TSis_VFAT& S, THallazgos& H) { TComprobador(S, H).Ejecuta(); }

}  // namespace fat

// The return value does not tell whether damage was found; the list does.
bool TSis_VFAT::Comprueba(THallazgos& H) {
  fat::CompruebaVolumen(*this, H);
  return true;
}
