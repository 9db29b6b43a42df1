/*
 * Copies a whole device to a file or an image to a device, in runs of up to 1 MiB, reporting
 * progress and gathering the sectors ignored on the way. Reading also keeps the position reached,
 * from which a ddrescue map can be written even after an error. Writing can be followed by a
 * second pass that reads the device back and compares it with the image. Both directions report
 * ignored sectors by taking what each transfer added to the device's own list.
 */
#include "hardware/copia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hardware/dispositivo_bloques.h"

namespace {

constexpr size_t kRun = size_t(1) << 20;
constexpr int64_t kVentana = int64_t(32) << 20;  // bytes between waits for the disk

struct TLibera {
  void operator()(uint8_t* P) const { std::free(P); }
};
using TBuffer = std::unique_ptr<uint8_t, TLibera>;

// Page-aligned memory, as direct device transfers commonly require; it comes from posix_memalign
// and so must be released with free, which TLibera does.
TBuffer Buffer() {
  void* p = nullptr;
  if (::posix_memalign(&p, 4096, kRun) != 0) throw std::bad_alloc();
  return TBuffer(static_cast<uint8_t*>(p));
}

std::string Errno(const std::string& Que) { return Que + ": " + std::strerror(errno); }

// Tells the progress at a human rate.
class TRitmo {
 public:
  // Reports 0 at once. A_ is a reference, so the TAvanceCopia must outlive this object.
  TRitmo(const TAvanceCopia& A, int64_t Total) : A_(A), Total_(Total) { Di(0, true); }
  void Di(int64_t Hecho, bool Siempre = false) {
    if (!A_.Avance) return;
    const auto t = std::chrono::steady_clock::now();
    // Calls that come too soon are dropped, not queued; Siempre gets the first and last figures
    // through.
    if (!Siempre && t - Ultimo_ < std::chrono::milliseconds(50)) return;
    Ultimo_ = t;
    A_.Avance(Hecho, Total_);
  }

 private:
  const TAvanceCopia& A_;
  int64_t Total_;
  std::chrono::steady_clock::time_point Ultimo_{};
};

// Owns a descriptor and closes it on every way out, exceptions included; the negative result of a
// failed open is left alone.
class TFd {
 public:
  explicit TFd(int F) : F_(F) {}
  ~TFd() {
    if (F_ >= 0) ::close(F_);
  }
  int operator*() const { return F_; }

 private:
  int F_;
};

// pwrite may store less than asked, so the loop goes on from where it stopped. An interrupted call
// is repeated; a result of 0 counts as an error, as otherwise the loop might never end.
void Escribe(int Fd, uint64_t Pos, const uint8_t* B, size_t L, const std::string& Fichero) {
  while (L) {
    const ssize_t r = ::pwrite(Fd, B, L, off_t(Pos));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw EImagen(Errno(T("Error de escritura") + " (" + Fichero + ")"));
    B += r;
    Pos += uint64_t(r);
    L -= size_t(r);
  }
}

// TextoMapa joins neighbours by comparing each entry with the one before, so the list must be
// sorted and free of duplicates. Ignored writes do not belong in a map of what was read.
std::vector<int64_t> Lecturas(const std::vector<TSectorIgnorado>& I) {
  std::vector<int64_t> r;
  for (auto& s : I)
    if (!s.Escritura) r.push_back(s.LBA);
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

// The ignored sectors that one transfer added to the device's list.
class TIgnorados {
 public:
  // Remembers how long the list already was, so that sectors ignored before this copy are not
  // reported as its own. An image that is no TIm_Bloques has no list, and Recoge then does
  // nothing.
  explicit TIgnorados(TImagen& I) : B_(dynamic_cast<TIm_Bloques*>(&I)) {
    if (B_) Antes_ = B_->Ignorados.size();
  }
  void Recoge(std::vector<TSectorIgnorado>& Dest) {
    if (!B_) return;
    Dest.insert(Dest.end(), B_->Ignorados.begin() + long(Antes_), B_->Ignorados.end());
    Antes_ = B_->Ignorados.size();
  }

 private:
  TIm_Bloques* B_;
  size_t Antes_ = 0;
};

void Hex(std::string& R, int64_t V, int Ancho) {
  char b[40];
  std::snprintf(b, sizeof b, "0x%0*llX", Ancho, (unsigned long long)V);
  R += b;
}

// The sectors an image holds: a raw file holds every whole sector of the file, more
// than its cylinder geometry counts, and the tail of a disk's image must not be lost.
int64_t SectoresDe(TImagen& I) { return std::max(I.NSects(), I.Capacidad()); }

}  // namespace

// With Total 5120, Hecho 4096, L 512 and Malos {2, 3} the blocks are 0x0 size 0x400 "+", 0x400
// size 0x400 "-", 0x800 size 0x800 "+" and 0x1000 size 0x400 "?".
std::string TextoMapa(int64_t Total, int64_t Hecho, uint32_t L, const std::vector<int64_t>& Malos) {
  const bool fin = Hecho >= Total;
  std::string r = "# Mapfile. Created by sectorama read-disc\n";
  r += "# current_pos  current_status  current_pass\n";
  Hex(r, fin ? 0 : Hecho, 8);
  r += fin ? "     +               1\n" : "     ?               1\n";
  r += "#      pos        size  status\n";
  auto bloque = [&](int64_t Pos, int64_t Tam, char Estado) {
    // Drops empty blocks, such as the one before a bad sector 0 or the untried rest of a complete
    // copy.
    if (Tam <= 0) return;
    Hex(r, Pos, 8);
    r += "  ";
    Hex(r, Tam, 8);
    r += "  ";
    r += Estado;
    r += '\n';
  };
  int64_t pos = 0;
  for (size_t i = 0; i < Malos.size();) {
    const int64_t ini = Malos[i] * int64_t(L);
    size_t j = i + 1;
    while (j < Malos.size() && Malos[j] == Malos[j - 1] + 1) ++j;
    const int64_t fin_malo = (Malos[j - 1] + 1) * int64_t(L);
    bloque(pos, ini - pos, '+');
    bloque(ini, fin_malo - ini, '-');
    pos = fin_malo;
    i = j;
  }
  bloque(pos, Hecho - pos, '+');
  bloque(Hecho, Total - Hecho, '?');
  return r;
}

TInformeCopia LeeDisco(TImagen& Disp, const std::string& Fichero, const std::string& Mapa,
                       const TAvanceCopia& Av, bool SoloConFallos) {
  TInformeCopia inf;
  const uint32_t ls = Disp.LongSector();
  inf.Bytes = Disp.NSects() * int64_t(ls);
  // There is no O_TRUNC: old contents are overwritten in place and a longer file is cut only at
  // the end. O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  TFd fd(::open(Fichero.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (*fd < 0) throw EImagen(Errno(T("No se puede crear el fichero") + " " + Fichero));
  struct stat st {};
  // Only a regular file gets the paced write-back and the final cut; the target may also be a
  // device node.
  const bool regular = ::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode);
  TBuffer buf = Buffer();
  const int32_t porRun = int32_t(std::max<size_t>(1, kRun / ls));
  TIgnorados ign(Disp);
  int64_t k = 0;
  // Uses k as it stands when called, so after an error the map counts as tried only the runs fully
  // written to the file.
  auto escribeMapa = [&] {
    if (Mapa.empty()) return;
    const std::string t = TextoMapa(inf.Bytes, k * int64_t(ls), ls, Lecturas(inf.Ignorados));
    TFd m(::open(Mapa.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (*m < 0) throw EImagen(Errno(T("No se puede crear el fichero") + " " + Mapa));
    Escribe(*m, 0, reinterpret_cast<const uint8_t*>(t.data()), t.size(), Mapa);
  };
  try {
    TRitmo ritmo(Av, inf.Bytes);
    int64_t asentado = 0;  // bytes known to be on the target's disk
    while (k < Disp.NSects()) {
      const int32_t n = int32_t(std::min<int64_t>(porRun, Disp.NSects() - k));
      const size_t l = size_t(n) * ls;
      try {
        Disp.LeeSectores(k, n, std::span<uint8_t>(buf.get(), l));
      } catch (...) {
        // The run that failed may already hold sectors the user ignored; they are collected before
        // the error goes on, so that the map has them.
        ign.Recoge(inf.Ignorados);
        throw;
      }
      ign.Recoge(inf.Ignorados);
      const uint64_t pos = uint64_t(k) * ls;
      Escribe(*fd, pos, buf.get(), l, Fichero);
      k += n;
      // Writes out each window in the background and waits for the one before, so
      // that what the progress counts is on the disk without stalling the copy.
      const int64_t hecho = k * int64_t(ls);
      // At 64 MiB copied, write-back of 32 to 64 MiB is started and 0 to 32 MiB is waited for;
      // progress then says 32 MiB. At most about two windows are thus left unwritten.
      if (hecho - asentado >= 2 * kVentana || k == Disp.NSects()) {
        if (regular) {
          ::sync_file_range(*fd, off_t(asentado + kVentana), off_t(hecho - asentado - kVentana),
                            SYNC_FILE_RANGE_WRITE);
          ::sync_file_range(
              *fd, off_t(asentado), kVentana,
              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        asentado += kVentana;
      }
      ritmo.Di(std::min(asentado, hecho));
    }
    if (regular && ::ftruncate(*fd, off_t(inf.Bytes)) != 0)
      throw EImagen(Errno(T("Error de escritura") + " (" + Fichero + ")"));
    // EINVAL means the target does not support syncing, as with some special files, and is no
    // failure of the copy.
    if (::fdatasync(*fd) != 0 && errno != EINVAL)
      throw EImagen(Errno(T("Error de escritura") + " (" + Fichero + ")"));
    ritmo.Di(inf.Bytes, true);
  } catch (...) {
    try {
      escribeMapa();
    } catch (...) {
      // The copy's own error is the one to report.
    }
    throw;
  }
  if (!SoloConFallos || !Lecturas(inf.Ignorados).empty()) escribeMapa();
  return inf;
}

TInformeCopia EscribeDisco(TImagen& Origen, TImagen& Disp, bool Verifica, const TAvanceCopia& Av) {
  TInformeCopia inf;
  // Taken from the larger count, so both the size check and the copy include the tail beyond the
  // image's geometry.
  const int64_t sectores = SectoresDe(Origen);
  if (Disp.NSects() < sectores || Disp.LSector() != Origen.LSector())
    throw EImagen(T("Medio físico no compatible"));
  if (auto* h = dynamic_cast<TIm_HardWin*>(&Disp)) h->CompruebaEscribible();
  const uint32_t ls = Origen.LongSector();
  inf.Bytes = sectores * int64_t(ls);
  TBuffer buf = Buffer(), otro = Verifica ? Buffer() : TBuffer();
  const int32_t porRun = int32_t(std::max<size_t>(1, kRun / ls));
  TIgnorados ign(Disp);
  // Verification counts as a second pass of the same length: writing fills the first half of the
  // progress, comparing the other.
  const int64_t total = Verifica ? 2 * inf.Bytes : inf.Bytes;
  TRitmo ritmo(Av, total);
  try {
    for (int64_t k = 0; k < sectores;) {
      const int32_t n = int32_t(std::min<int64_t>(porRun, sectores - k));
      const size_t l = size_t(n) * ls;
      Origen.LeeSectores(k, n, std::span<uint8_t>(buf.get(), l));
      Disp.EscribeSectores(k, n, std::span<const uint8_t>(buf.get(), l));
      ign.Recoge(inf.Ignorados);
      k += n;
      ritmo.Di(k * int64_t(ls));
    }
    // Pending writes must reach the device before the read-back starts or the end is reported; an
    // error here fails the copy.
    if (auto* b = dynamic_cast<TIm_Bloques*>(&Disp)) b->Vacia();
  } catch (...) {
    ign.Recoge(inf.Ignorados);
    throw;
  }
  if (Verifica) {
    if (auto* h = dynamic_cast<TIm_HardWin*>(&Disp)) h->OlvidaCache();
    for (int64_t k = 0; k < sectores;) {
      const int32_t n = int32_t(std::min<int64_t>(porRun, sectores - k));
      const size_t l = size_t(n) * ls;
      Origen.LeeSectores(k, n, std::span<uint8_t>(buf.get(), l));
      Disp.LeeSectores(k, n, std::span<uint8_t>(otro.get(), l));
      ign.Recoge(inf.Ignorados);
      // A sector whose write was ignored is compared like the others, so it stops the verification
      // if its old contents differ from the image.
      if (std::memcmp(buf.get(), otro.get(), l) != 0) {
        // The search needs no bound, because the comparison above has shown a difference within
        // the run.
        int32_t i = 0;
        while (std::memcmp(buf.get() + size_t(i) * ls, otro.get() + size_t(i) * ls, ls) == 0) ++i;
        throw EDisco(
            Formato(T("Verificación: el sector LBA %d del disco difiere de la imagen"), k + i));
      }
      k += n;
      ritmo.Di(inf.Bytes + k * int64_t(ls));
    }
  }
  ritmo.Di(total, true);
  return inf;
}
