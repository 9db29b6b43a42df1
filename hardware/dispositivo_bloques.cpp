/*
 * Serves sector transfers on an opened block device, or on a regular file where the caller permits
 * one. The constructor settles between read-write and read-only access, reads the geometry, and
 * then tries for a second descriptor that bypasses the page cache. Runs of sectors are read
 * through the cached descriptor, while writes and single-sector reads use the direct one and fall
 * back to the cached one when it is -1. Sector numbers become byte offsets by shifting with
 * Geo_.LSector, so the geometry has to be known before any transfer.
 */
#include "hardware/dispositivo_bloques.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::unique_ptr<TImagen> CreaHardWin(const std::string& Path) {
  return std::make_unique<TIm_HardWin>(Path);
}

namespace {

constexpr size_t kAlineado = 4096;
// 1 MiB is a multiple of kAlineado and of the largest sector size accepted (65536), so every full
// chunk of a split write ends on a sector boundary.
constexpr size_t kRebote = size_t(1) << 20;

// Follows symbolic links, because /sys lists devices under their kernel names; if the path cannot
// be resolved, its own last component is used.
std::string NombreSys(const std::string& Path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(Path, ec);
  return (ec ? std::filesystem::path(Path) : p).filename().string();
}

// Entries of a /sys folder; 0 where it does not exist.
int Entradas(const std::string& Carpeta) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(Carpeta, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The whole transfer, through short counts and interruptions; false on an error or
// at the device's end.
template <class P, class Op>
bool Completo(Op Transfiere, uint64_t Pos, P* B, size_t L) {
  // If 4096 bytes are asked for and 1024 arrive, the next turn asks for 3072 at Pos + 1024. An
  // interrupted call advances nothing and is repeated.
  while (L) {
    const ssize_t r = Transfiere(B, L, off_t(Pos));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    B += r;
    Pos += uint64_t(r);
    L -= size_t(r);
  }
  return true;
}

bool Todo(int Fd, uint64_t Pos, uint8_t* B, size_t L) {
  return Completo([Fd](uint8_t* b, size_t l, off_t p) { return ::pread(Fd, b, l, p); }, Pos, B, L);
}

bool TodoEscrito(int Fd, uint64_t Pos, const uint8_t* B, size_t L) {
  return Completo([Fd](const uint8_t* b, size_t l, off_t p) { return ::pwrite(Fd, b, l, p); }, Pos,
                  B, L);
}

bool Alineado(const void* P) { return reinterpret_cast<uintptr_t>(P) % kAlineado == 0; }

}  // namespace

TIm_HardWin::TIm_HardWin(const std::string& Path, TAperturaDispositivo Modo, bool Fichero)
    : Ruta_(Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) throw EImagen(T("No se puede acceder al hardware"));
  const bool bloque = S_ISBLK(st.st_mode);
  if (!bloque && !(Fichero && S_ISREG(st.st_mode))) throw ESistema(T("Error de geometría"));
  int acceso = O_RDONLY;
  if (Modo == TAperturaDispositivo::Normal) {
    // O_EXCL without O_CREAT has a defined meaning only for block devices, so a regular file is
    // opened without it.
    Fd_ = ::open(Path.c_str(), O_RDWR | O_CLOEXEC | (bloque ? O_EXCL : 0));
    int ro = 0;
    if (Fd_ >= 0 && bloque && ::ioctl(Fd_, BLKROGET, &ro) == 0 && ro) {
      // The kernel lets a read-only device open for writing and fails every write.
      ::close(Fd_);
      Fd_ = -1;
    } else if (Fd_ >= 0) {
      acceso = O_RDWR;
    } else if (errno == EBUSY) {
      Ocupado = true;
    }
  }
  // A query must not wait for a medium (an optical drive would close its tray).
  if (Fd_ < 0)
    Fd_ = ::open(Path.c_str(),
                 O_RDONLY | O_CLOEXEC | (Modo == TAperturaDispositivo::Consulta ? O_NONBLOCK : 0));
  if (Fd_ < 0) throw EImagen(T("No se puede acceder al hardware"));
  // Follows the open that succeeded, not Modo: a Normal request that fell back to O_RDONLY counts
  // as read-only.
  RW_ = acceso == O_RDWR;
  try {
    LeeGeometria(!bloque);
  } catch (...) {
    ::close(Fd_);
    // The destructor does not run for a constructor that throws, so the descriptor is closed here
    // first.
    throw;
  }
  // Opened without O_EXCL because Fd_ may already hold the exclusive claim, and a second one would
  // be refused. Failure is not an error: FdDirecto_ stays -1 and transfers use Fd_.
  if (Modo == TAperturaDispositivo::Normal)
    FdDirecto_ = ::open(Path.c_str(), acceso | O_DIRECT | O_CLOEXEC);
}

TIm_HardWin::~TIm_HardWin() {
  // The result cannot be reported from here; a caller that must learn of a failed flush calls
  // Vacia first.
  if (Sucio_) ::fdatasync(Fd_);
  if (FdDirecto_ >= 0) ::close(FdDirecto_);
  ::close(Fd_);
  std::free(Rebote_);
}

void TIm_HardWin::LeeGeometria(bool Fichero) {
  const std::string nombre = NombreSys(Ruta_);
  uint64_t tam = 0;
  int ls = 0;
  if (Fichero) {
    struct stat st {};
    if (::fstat(Fd_, &st) != 0) throw ESistema(T("Error de geometría"));
    tam = uint64_t(st.st_size);
    ls = 512;
  } else {
    if (::ioctl(Fd_, BLKGETSIZE64, &tam) != 0 || ::ioctl(Fd_, BLKSSZGET, &ls) != 0 || ls <= 0)
      throw ESistema(T("Error de geometría"));
    // A device-mapper or md device over more than one device.
    if (Entradas("/sys/class/block/" + nombre + "/slaves") > 1)
      throw ESistema(T("No se soporta RAID"));
    // A partition such as sda1 appears in /sys/class/block but not directly in /sys/block, which
    // tells it from a whole disk.
    Fisico = std::filesystem::exists("/sys/block/" + nombre);
  }
  // The sector size is kept as a power of two: 512 gives 9 and 4096 gives 12.
  Geo_.LSector = int32_t(std::lround(std::log2(double(ls))));
  if (Geo_.LSector < 7 || Geo_.LSector > 16) throw ESistema(T("Error de geometría"));
  // The shift drops an incomplete last sector: 1000 bytes at 512 per sector count as 1.
  Geo_.NSects = int64_t(tam >> Geo_.LSector);
  hd_geometry g{};
  // The tests for zero also protect the division below. With 255 heads and 63 sectors, 1000000
  // sectors give 62 cylinders.
  if (!Fichero && ::ioctl(Fd_, HDIO_GETGEO, &g) == 0 && g.heads && g.sectors) {
    Geo_.NCaras = g.heads;
    Geo_.NSectores = g.sectors;
    // The driver's cylinder field has 16 bits; the size gives the whole count.
    Geo_.NPistas =
        int32_t(std::min<int64_t>(Geo_.NSects / (Geo_.NCaras * Geo_.NSectores), INT32_MAX));
  }
}

// Allocated at first use and kept until destruction. Direct reads and writes share it, so its
// contents last only until the next such transfer.
uint8_t* TIm_HardWin::Rebote() {
  if (!Rebote_) {
    void* p = nullptr;
    if (::posix_memalign(&p, kAlineado, kRebote) != 0) throw std::bad_alloc();
    Rebote_ = static_cast<uint8_t*>(p);
  }
  return Rebote_;
}

bool TIm_HardWin::LeeCrudo(int64_t N, int32_t C, uint8_t* B) {
  return Todo(Fd_, uint64_t(N) << Geo_.LSector, B, size_t(C) << Geo_.LSector);
}

bool TIm_HardWin::LeeSector(int64_t N, uint8_t* B) {
  // Without the page cache a read fails for its own sector, not for the whole page.
  if (FdDirecto_ < 0) return LeeCrudo(N, 1, B);
  uint8_t* r = Rebote();
  // B stays untouched when the direct read fails, since the copy comes afterwards.
  if (!Todo(FdDirecto_, uint64_t(N) << Geo_.LSector, r, LongSector())) return false;
  std::memcpy(B, r, LongSector());
  return true;
}

bool TIm_HardWin::EscribeCrudo(int64_t N, int32_t C, const uint8_t* B) {
  const uint64_t pos = uint64_t(N) << Geo_.LSector;
  const size_t l = size_t(C) << Geo_.LSector;
  if (FdDirecto_ < 0) {
    // Set before the write, since one that fails halfway may already have left data in the page
    // cache.
    Sucio_ = true;
    return TodoEscrito(Fd_, pos, B, l);
  }
  // O_DIRECT needs aligned memory, so only a misaligned buffer pays for the copy. It goes out in
  // chunks: 2.5 MiB takes two of 1 MiB and one of 0.5 MiB, and a failure leaves the earlier chunks
  // written.
  if (Alineado(B)) return TodoEscrito(FdDirecto_, pos, B, l);
  uint8_t* r = Rebote();
  for (size_t h = 0; h < l;) {
    const size_t n = std::min(l - h, kRebote);
    std::memcpy(r, B + h, n);
    if (!TodoEscrito(FdDirecto_, pos + h, r, n)) return false;
    h += n;
  }
  return true;
}

void TIm_HardWin::Vacia() {
  // Runs even when Sucio_ is false, because direct writes do not set it and the device's own write
  // cache may still need flushing. On failure Sucio_ keeps its value.
  if (RW_ && ::fdatasync(Fd_) != 0)
    throw EDisco(T("Error de escritura") + ": " + std::strerror(errno));
  Sucio_ = false;
}

// A length of 0 means up to the end. Dirty pages are not dropped, so buffered writes need Vacia
// first.
void TIm_HardWin::OlvidaCache() { ::posix_fadvise(Fd_, 0, 0, POSIX_FADV_DONTNEED); }

void TIm_HardWin::CompruebaEscribible() const {
  // Tested first because a busy device was also opened read-only and would otherwise get the less
  // helpful message below.
  if (Ocupado)
    throw EImagen(Formato(T("El disco %s está en uso (¿tiene particiones montadas?): "
                            "no se puede escribir en él"),
                          Ruta_));
  if (!RW_) throw EImagen(T("Imágen de sólo lectura"));
}

void TIm_HardWin::LeerProps(TLineas& S) {
  S.push_back("Tipo=Linux block device");
  TImagen::LeerProps(S);
}
