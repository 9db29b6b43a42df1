#include "core/flujo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/excepciones.h"
#include "core/modelo.h"
#include "core/texto.h"

std::vector<uint8_t> TStream::ReadAll() {
  uint64_t n = Size();
  std::vector<uint8_t> D(static_cast<size_t>(n));
  D.resize(ReadAt(0, D));
  return D;
}

size_t TMemoryStream::ReadAt(uint64_t Pos, std::span<uint8_t> B) {
  if (Pos >= Data.size()) return 0;
  size_t n = std::min<uint64_t>(B.size(), Data.size() - Pos);
  std::memcpy(B.data(), Data.data() + Pos, n);
  return n;
}

void TMemoryStream::WriteAt(uint64_t Pos, std::span<const uint8_t> B) {
  if (B.empty()) return;
  uint64_t end = Pos + B.size();
  if (end < Pos || end > (uint64_t(1) << 40)) throw EImagen("Posición fuera del fichero");
  if (end > Data.size()) Data.resize(size_t(end));
  std::memcpy(Data.data() + Pos, B.data(), B.size());
}

void TMemoryStream::SetSize(uint64_t N) {
  if (N > (uint64_t(1) << 40)) throw EImagen("Posición fuera del fichero");
  Data.resize(size_t(N));
}

namespace {

bool Bloquea(int Fd, short Tipo) {
  struct flock fl {};
  fl.l_type = Tipo;
  fl.l_whence = SEEK_SET;
  return fcntl(Fd, F_OFD_SETLK, &fl) == 0;
}

std::string Error(const char* Que) { return T(Que) + ": " + std::strerror(errno); }

constexpr size_t kPendMax = 1 << 20;

}  // namespace

std::unique_ptr<TFileStream> TFileStream::Abre(const std::string& Path, TModoFichero Modo) {
  int flags = O_RDONLY;
  short lock = F_UNLCK;  // none (F_RDLCK is 0)
  bool trunca = false;
  switch (Modo) {
    case TModoFichero::LecturaCompartida:
      break;
    case TModoFichero::LecturaEscrituraExcl: {
      // A file without any write permission bit is read-only for everybody, the
      // administrator included, like a read-only attribute.
      struct stat st {};
      if (stat(Path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return nullptr;
      }
      flags = O_RDWR;
      lock = F_WRLCK;
      break;
    }
    case TModoFichero::LecturaExcl:
      lock = F_RDLCK;
      break;
    case TModoFichero::CreaExcl:
      // No following of a link planted where the file is to be made.
      flags = O_RDWR | O_CREAT | O_NOFOLLOW;
      lock = F_WRLCK;
      trunca = true;
      break;
  }
  int fd = open(Path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if ((lock != F_UNLCK && !Bloquea(fd, lock)) || (trunca && ftruncate(fd, 0) != 0)) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  return std::make_unique<TFileStream>(fd, Path, flags != O_RDONLY);
}

TFileStream::TFileStream(int Fd, std::string Path, bool Writable)
    : Fd_(Fd), Path_(std::move(Path)), Writable_(Writable) {
  NoteState();
}

TFileStream::TFileStream(int Fd, std::string Path, TNuevo)
    : Fd_(Fd), Path_(std::move(Path)), Writable_(true), Seen_(true), Vigila_(false) {}

TFileStream::~TFileStream() {
  // The actions flush and report their own writes; what is left here has no one to
  // report to but the log.
  try {
    Flush();
  } catch (const std::exception& e) {
    Registra(Path_ + ": " + e.what());
  }
  close(Fd_);
}

void TFileStream::NoteState() {
  struct stat st {};
  Seen_ = fstat(Fd_, &st) == 0;
  if (!Seen_) return;
  SeenSize_ = uint64_t(st.st_size);
  SeenSec_ = st.st_mtim.tv_sec;
  SeenNsec_ = st.st_mtim.tv_nsec;
}

bool TFileStream::ChangedOutside() {
  if (!Vigila_) return false;
  struct stat st {};
  if (fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Within a run of our own writes the time is ours; the size is known all the same.
  if (uint64_t(st.st_size) != SeenSize_ ||
      (!Ours_ && (st.st_mtim.tv_sec != SeenSec_ || st.st_mtim.tv_nsec != SeenNsec_)))
    return true;
  // A program that saves by writing a new file and renaming it over ours leaves our
  // descriptor on the old one: the path names another file now.
  struct stat ruta {};
  return stat(Path_.c_str(), &ruta) == 0 && (ruta.st_ino != st.st_ino || ruta.st_dev != st.st_dev);
}

void TFileStream::CheckUnchanged() {
  if (ChangedOutside())
    throw EImagen(T("La imagen ha cambiado desde que se abrió: vuelva a abrirla"));
}

void TFileStream::Flush() {
  WritePending();
  // The end of a run of writes: the file as we leave it, for the next run's check.
  if (Ours_ && Vigila_) {
    NoteState();
    Ours_ = false;
  }
}

void TFileStream::Sincroniza() {
  Flush();
  if (Writable_ && ::fdatasync(Fd_) != 0) throw EImagen(Error("Error de escritura"));
}

void TFileStream::WritePending() {
  if (Pend_.empty()) return;
  std::vector<uint8_t> p;
  p.swap(Pend_);
  WriteNow(PendPos_, p);
}

size_t TFileStream::ReadAt(uint64_t Pos, std::span<uint8_t> B) {
  WritePending();
  size_t done = 0;
  while (done < B.size()) {
    ssize_t r = pread(Fd_, B.data() + done, B.size() - done, off_t(Pos + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EImagen(Error("Error de lectura"));
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void TFileStream::WriteAt(uint64_t Pos, std::span<const uint8_t> B) {
  if (!Pend_.empty() && Pos == PendPos_ + Pend_.size() && Pend_.size() + B.size() <= kPendMax) {
    Pend_.insert(Pend_.end(), B.begin(), B.end());
    return;
  }
  WritePending();
  // Checked at the first write of a run; the run's own writes follow it unchecked.
  if (!Ours_) CheckUnchanged();
  if (B.size() >= kPendMax) {
    WriteNow(Pos, B);
    return;
  }
  PendPos_ = Pos;
  Pend_.assign(B.begin(), B.end());
}

void TFileStream::WriteNow(uint64_t Pos, std::span<const uint8_t> B) {
  size_t done = 0;
  while (done < B.size()) {
    ssize_t r = pwrite(Fd_, B.data() + done, B.size() - done, off_t(Pos + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EImagen(Error("Error de escritura"));
    }
    done += size_t(r);
  }
  Ours_ = true;
  if (Seen_) SeenSize_ = std::max<uint64_t>(SeenSize_, Pos + B.size());
}

uint64_t TFileStream::Size() {
  // The size this stream last saw: every write and resize of ours notes it again, and
  // a change from outside makes the next write fail and a read past the new end come
  // back short, so an image's bounds stay exact without an fstat per transfer.
  uint64_t n = SeenSize_;
  if (!Seen_) {
    struct stat st {};
    if (fstat(Fd_, &st) != 0) throw EImagen(Error("Error de lectura"));
    n = uint64_t(st.st_size);
  }
  if (!Pend_.empty()) n = std::max<uint64_t>(n, PendPos_ + Pend_.size());
  return n;
}

void TFileStream::SetSize(uint64_t N) {
  WritePending();
  if (!Ours_) CheckUnchanged();
  if (ftruncate(Fd_, off_t(N)) != 0) throw EImagen(Error("Error de escritura"));
  NoteState();
  Ours_ = false;
}

size_t LeeCompleto(TStream& St, uint64_t Pos, std::span<uint8_t> B) {
  size_t leido = 0;
  while (leido < B.size()) {
    const size_t m = St.ReadAt(Pos + leido, B.subspan(leido));
    if (m == 0) break;
    leido += m;
  }
  return leido;
}
