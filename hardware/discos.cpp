/*
 * Lists the disks and partitions found in /sys/block and builds the chooser's rows from them.
 * Names are filtered and sorted first; each is then opened for its sizes, unless the caller wants
 * names only. A device that cannot be queried still gets its row.
 */
#include "hardware/discos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/texto.h"
#include "hardware/dispositivo_bloques.h"

namespace fs = std::filesystem;

namespace {

// Names in the order a person expects: "loop2" before "loop10".
bool AntesNatural(const std::string& A, const std::string& B) {
  // Digit runs compare as numbers, first by length and then by text, so they may be of any size:
  // in "loop2" and "loop10" one digit sorts before two.
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (isdigit((unsigned char)A[i]) && isdigit((unsigned char)B[j])) {
      size_t fi = i, fj = j;
      while (fi < A.size() && isdigit((unsigned char)A[fi])) ++fi;
      while (fj < B.size() && isdigit((unsigned char)B[fj])) ++fj;
      std::string na = A.substr(i, fi - i), nb = B.substr(j, fj - j);
      // Leading zeros would spoil the comparison by length. A run of zeros alone finds npos, and
      // min turns that into erasing it whole.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = fi;
      j = fj;
    } else {
      if (A[i] != B[j]) return A[i] < B[j];
      ++i;
      ++j;
    }
  }
  // One name is used up here, so a prefix sorts first ("sda" before "sda1"). Equal names give
  // false, as std::sort requires.
  return A.size() - i < B.size() - j;
}

std::vector<std::string> Carpetas(const fs::path& P, bool (*Vale)(const fs::path&)) {
  std::vector<std::string> r;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a missing folder gives an empty list, and a failure
  // half-way keeps the names found so far.
  for (auto it = fs::directory_iterator(P, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (Vale(it->path())) r.push_back(it->path().filename().string());
  std::sort(r.begin(), r.end(), AntesNatural);
  return r;
}

}  // namespace

std::vector<std::string> DiscosEnteros() {
  return Carpetas("/sys/block", [](const fs::path& P) {
    const std::string n = P.filename().string();
    if (n.starts_with("ram") || n.starts_with("zram")) return false;
    if (n.starts_with("loop") && !fs::exists(P / "loop" / "backing_file")) return false;
    return true;
  });
}

std::vector<std::string> ParticionesDe(const std::string& Disco) {
  // In sysfs a partition is a subfolder of its disk that holds an entry called "partition", which
  // tells it from "queue" and the like.
  return Carpetas("/sys/block/" + Disco,
                  [](const fs::path& P) { return fs::exists(P / "partition"); });
}

std::string TextoLBA(int64_t NSects, int32_t LongSector) {
  return Formato("%.0n (%d)", double(NSects), LongSector);
}

std::string TextoCHS(int32_t Pistas, int32_t Caras, int32_t Sectores) {
  return Formato("%.0n, %d, %d", double(Pistas), Caras, Sectores);
}

std::string TextoTotal(double Bytes) {
  static const char* const kUnidades[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  size_t paso = 0;
  // 1536 becomes 1.5 KB, while 1024 stays in B; beyond PB the number just grows.
  while (Bytes > 1024 && paso + 1 < std::size(kUnidades)) {
    Bytes /= 1024;
    ++paso;
  }
  return Formato("%.2n %s", Bytes, kUnidades[paso]);
}

TFilaDisco ConsultaDisco(const std::string& Nombre) {
  TFilaDisco f;
  f.Nombre = Nombre;
  try {
    TIm_HardWin h("/dev/" + Nombre, TAperturaDispositivo::Consulta);
    f.LBA = TextoLBA(h.NSects(), int32_t(h.LongSector()));
    f.CHS = TextoCHS(h.NPistas(), h.NCaras(), h.NSectores());
    f.Total = TextoTotal(double(h.NSects()) * double(h.LongSector()));
    // Set only after the three texts have been obtained without an exception.
    f.Consultado = true;
    f.Fisico = h.Fisico;
    f.NSects = h.NSects();
    f.LongSector = int32_t(h.LongSector());
  } catch (const std::exception&) {
    // The chooser reports nothing: the row keeps its dashes and can still be chosen.
  }
  return f;
}

std::vector<TGrupoDiscos> GruposDiscos(bool Columnas) {
  auto fila = [&](const std::string& n) {
    // Without Columnas no device is opened and the rows carry just their names.
    if (Columnas) return ConsultaDisco(n);
    TFilaDisco f;
    f.Nombre = n;
    return f;
  };
  TGrupoDiscos g;
  g.Cabecera = "Linux";
  const std::vector<std::string> discos = DiscosEnteros();
  for (const std::string& d : discos)
    for (const std::string& p : ParticionesDe(d)) g.Filas.push_back(fila(p));
  for (const std::string& d : discos) {
    g.Filas.push_back(fila(d));
    // Marked here as well, since a row that was not queried, or whose query failed, still has
    // false.
    g.Filas.back().Fisico = true;
  }
  std::vector<TGrupoDiscos> r{std::move(g)};
  if (FilasExtra)
    for (auto& e : FilasExtra()) r.push_back(std::move(e));
  return r;
}

bool HayPrivilegiosDisco() {
  const std::vector<std::string> d = DiscosEnteros();
  if (d.empty()) return false;
  // Opening is the whole test; nothing is read or written. O_NONBLOCK keeps a drive without a
  // medium from holding up or failing the open.
  const int fd = ::open(("/dev/" + d.front()).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
