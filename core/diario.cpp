/*
 * Saves the old bytes of sectors in a host file before an image changes them, and writes them back
 * when an action fails or was interrupted. Adjunta settles leftover files at opening; after that
 * Anota appends checksummed batches and syncs each one before it returns to the writer. Termina
 * deletes the file after a good action, while Deshaz reads it back through LeeDiario and applies
 * it with Restaura, the path Adjunta also takes for a writable image. Guardados_ and Liberados_
 * describe the current action only, and Cierra empties them.
 */
#include "core/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/modelo.h"
#include "core/texto.h"

namespace {

// Shared by all images and set by Exige; Anota consults it only when it has no journal file to
// write to.
bool g_exige = false;

constexpr char kFirma[8] = {'S', 'C', 'T', 'J', 'R', 'N', 'L', '1'};
constexpr uint32_t kLote = 0x45544F4C;  // "LOTE"
// All three sizes are multiples of 8, so with sectors of at least 8 bytes each batch starts at a
// multiple of 8, which is why LeeDiario can search for batches in steps of 8.
constexpr size_t kCabecera = 40, kCabLote = 24, kCabTramo = 16;
constexpr int64_t kBloque = 8;  // sectors saved together

// Table-driven reflected CRC-32. The inversions on entry and exit let an earlier result be passed
// as C to continue over more bytes; an empty span returns C unchanged.
uint32_t Crc32(std::span<const uint8_t> B, uint32_t C = 0) {
  static const auto tabla = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  C = ~C;
  for (uint8_t b : B) C = tabla[(C ^ b) & 0xFF] ^ (C >> 8);
  return ~C;
}

void Pon64(uint8_t* P, uint64_t V) {
  lec::PonLe32(P, uint32_t(V));
  lec::PonLe32(P + 4, uint32_t(V >> 32));
}

[[noreturn]] void FalloES(const std::string& Que, const std::string& Ruta) {
  throw EImagen(Formato(T("Diario %s: %s: %s"), Ruta, Que, std::strerror(errno)));
}

// pwrite may take fewer bytes than asked, so pointer, count and position advance together until
// nothing is left. A result of 0 counts as a failure, since retrying it could loop forever.
void EscribeTodo(int Fd, const uint8_t* B, size_t N, uint64_t Pos, const std::string& Ruta) {
  while (N > 0) {
    const ssize_t k = ::pwrite(Fd, B, N, off_t(Pos));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) FalloES(T("no se puede escribir"), Ruta);
    B += k, N -= size_t(k), Pos += uint64_t(k);
  }
}

// Syncing the folder makes the creation or removal of a name in it durable, which syncing the file
// alone does not promise. A folder that cannot be opened is passed over silently.
void SincronizaCarpeta(const std::string& Ruta) {
  const std::string c = std::filesystem::path(Ruta).parent_path().string();
  const int fd = ::open(c.empty() ? "." : c.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool LeeFichero(const std::string& Ruta, std::vector<uint8_t>& B) {
  const int fd = ::open(Ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  B.clear();
  uint8_t t[65536];
  ssize_t k;
  while ((k = ::read(fd, t, sizeof t)) > 0 || (k < 0 && errno == EINTR))
    if (k > 0) B.insert(B.end(), t, t + k);
  ::close(fd);
  // The loop ends with 0 at the end of the file and with a negative value on an error other than
  // EINTR, so a partly read file gives false.
  return k == 0;
}

// A journal read back: the old bytes of its records, or why it cannot be applied.
struct TLeido {
  std::string Error;  // damaged or another image's: refused
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> Viejos;
};

// Whether a whole valid batch starts at byte P of J; its end in Fin.
bool LoteValido(const std::vector<uint8_t>& J, size_t P, size_t& Fin) {
  // P must not exceed J.size(), or this unsigned subtraction would wrap.
  if (J.size() - P < kCabLote) return false;
  const uint8_t* c = &J[P];
  if (lec::Le32(c) != kLote || Crc32({c, 20}) != lec::Le32(c + 20)) return false;
  const uint64_t n = lec::Le64(c + 8);
  // The length is compared with what remains, because adding a huge n to P could wrap and pass.
  if (n > J.size() - P - kCabLote) return false;
  if (Crc32({c + kCabLote, size_t(n)}) != lec::Le32(c + 16)) return false;
  Fin = P + kCabLote + size_t(n);
  return true;
}

// Fills Viejos in file order, oldest batch first. Callers must test Error before using Viejos,
// since some refusals leave the records gathered so far in it.
TLeido LeeDiario(const std::vector<uint8_t>& J, TImagen& Im,
                 const std::function<void(int64_t, std::span<uint8_t>)>& LeeActual) {
  TLeido r;
  // Cut while it was first written: the image was not touched after it.
  if (J.size() < kCabecera + kCabLote) return r;
  if (std::memcmp(J.data(), kFirma, 8) != 0 || Crc32({J.data(), 32}) != lec::Le32(&J[32]) ||
      lec::Le32(&J[36]) != 0) {
    r.Error = T("cabecera dañada");
    return r;
  }
  const uint32_t ls = lec::Le32(&J[8]);
  const uint64_t sectores = lec::Le64(&J[16]);
  if (ls != uint32_t(Im.LSector()) || sectores != uint64_t(Im.Capacidad())) {
    r.Error = T("es de otra imagen (otro tamaño)");
    return r;
  }
  const size_t bs = size_t(1) << ls;
  for (size_t p = kCabecera; p < J.size();) {
    size_t fin = 0;
    if (!LoteValido(J, p, fin)) {
      // Torn while it was appended, it is the last thing in the file; a valid batch after
      // it means the journal was damaged since.
      for (size_t q = p + 8; q + kCabLote <= J.size(); q += 8)
        if (LoteValido(J, q, fin)) {
          r.Error = T("registro dañado");
          return r;
        }
      break;
    }
    const uint32_t tramos = lec::Le32(&J[p + 4]);
    size_t q = p + kCabLote;
    for (uint32_t t = 0; t < tramos; ++t) {
      if (fin - q < kCabTramo) {
        r.Error = T("registro dañado");
        return r;
      }
      const uint64_t n = lec::Le64(&J[q]), c = lec::Le32(&J[q + 8]);
      q += kCabTramo;
      // The count is limited by the bytes left in the batch: with 512-byte sectors and 1040 bytes
      // left, c may be at most 2. n is checked before sectores - n is formed, so that subtraction
      // cannot wrap.
      if (c == 0 || c > (fin - q) / bs || n > sectores || c > sectores - n) {
        r.Error = T("registro dañado");
        return r;
      }
      for (uint64_t k = 0; k < c; ++k, q += bs)
        r.Viejos.emplace_back(int64_t(n + k), std::vector<uint8_t>(&J[q], &J[q] + bs));
    }
    if (q != fin) {
      r.Error = T("registro dañado");
      return r;
    }
    p = fin;
  }
  // The first sector as it will be once rolled back must be the one the header names.
  std::vector<uint8_t> primero(bs);
  bool visto = false;
  for (auto& [n, b] : r.Viejos)
    if (n == 0 && !visto) primero = b, visto = true;
  // With no record of sector 0 a rollback would not touch it, so the present one stands for the
  // final one.
  if (!visto && Im.Capacidad() > 0) LeeActual(0, primero);
  if (Crc32(primero) != lec::Le32(&J[24])) {
    r.Error = T("es de otra imagen (otro primer sector)");
    r.Viejos.clear();
  }
  return r;
}

}  // namespace

// Puts the old bytes back where they differ (the first record of a sector is its oldest
// bytes), then syncs the image.
bool TDiario::Restaura(TImagen& Im, std::vector<std::pair<int64_t, std::vector<uint8_t>>>& V) {
  std::vector<uint8_t> ahora(Im.LongSector());
  bool escrito = false;
  // Going backwards writes the oldest record of a repeated sector last, so its bytes are the ones
  // that stay.
  for (auto it = V.rbegin(); it != V.rend(); ++it) {
    Im.Lee(it->first, 1, ahora);
    if (ahora == it->second) continue;
    Im.Escribe(it->first, 1, it->second);
    escrito = true;
  }
  if (!escrito) return false;
  Im.Vuelca();
  Im.Sincroniza();
  return true;
}

void AvisoDiario(const std::string& Mensaje) { Registra(T("diario: ") + Mensaje); }

bool EsAvisoDiario(const std::string& Linea) { return Linea.starts_with(T("diario: ")); }

void TDiario::Exige(bool Si) { g_exige = Si; }

std::vector<std::string> TDiario::Lugares(const std::string& RutaImagen) {
  // Beside the file itself, whatever link or relative path names it.
  std::error_code ec;
  const auto real = std::filesystem::weakly_canonical(RutaImagen, ec);
  std::vector<std::string> l{(ec ? RutaImagen : real.string()) + "-journal"};
  struct stat st {};
  if (::stat(RutaImagen.c_str(), &st) != 0) return l;
  std::string base;
  // Only absolute paths are accepted, so the place does not depend on the working directory.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h == '/')
    base = std::string(h) + "/.local/state";
  if (base.empty()) return l;
  char clave[64];
  // Device 0x801 and inode 0x1a2b give "801-1a2b.journal", so the name follows the file and not
  // the path used to open it.
  std::snprintf(clave, sizeof clave, "%llx-%llx.journal", (unsigned long long)st.st_dev,
                (unsigned long long)st.st_ino);
  l.push_back(base + "/sectorama/" + clave);
  return l;
}

void TDiario::Adjunta(TImagen& Im, std::vector<std::string> Rutas) {
  auto d = std::make_shared<TDiario>(Im, Rutas);
  auto leeActual = [&](int64_t N, std::span<uint8_t> B) { Im.Lee(N, 1, B); };
  for (const std::string& r : Rutas) {
    std::vector<uint8_t> j;
    if (!LeeFichero(r, j)) continue;
    TLeido l = LeeDiario(j, Im, leeActual);
    if (!l.Error.empty()) {
      Im.QuitaEscritura();
      AvisoDiario(Formato(T("Diario %s: %s; se conserva y la imagen se abre sólo para lectura"), r,
                          l.Error));
      return;
    }
    if (!Im.RW()) {
      // Backwards again: each assignment replaces a newer copy, leaving the oldest bytes of the
      // sector in the map.
      for (auto it = l.Viejos.rbegin(); it != l.Viejos.rend(); ++it)
        d->Viejos_[it->first] = std::move(it->second);
      AvisoDiario(Formato(T("Una acción interrumpida espera a deshacerse (diario %s): se muestra "
                            "la imagen de antes; ábrala para escritura para deshacerla"),
                          r));
      Im.PonDiario(d);
      return;
    }
    try {
      Restaura(Im, l.Viejos);
    } catch (const std::exception& e) {
      Im.QuitaEscritura();
      AvisoDiario(Formato(T("Diario %s: no se puede deshacer la acción interrumpida (%s); se "
                            "conserva y la imagen se abre sólo para lectura"),
                          r, e.what()));
      return;
    }
    // Deleted only once Restaura has returned; a failure before this point leaves the file to be
    // applied at a later opening.
    if (::unlink(r.c_str()) != 0) FalloES(T("no se puede borrar"), r);
    SincronizaCarpeta(r);
    AvisoDiario(Formato(T("Deshecha una acción interrumpida (%d sectores, diario %s)"),
                        int64_t(l.Viejos.size()), r));
  }
  // No file is made here; the first Anota that has something to save creates it.
  if (Im.RW()) Im.PonDiario(d);
}

TDiario::~TDiario() {
  if (Fd_ >= 0) ::close(Fd_);
}

// Adds the run [N, Fin) and merges the runs it overlaps or touches, so the map stays sorted and
// disjoint. With 2-5 and 8-10 stored, adding 5-8 first absorbs 2-5, then 8-10, and leaves the
// single run 2-10.
void TDiario::Anyade(TTramos& T, int64_t N, int64_t Fin) {
  auto it = T.upper_bound(N);
  if (it != T.begin() && std::prev(it)->second >= N) {
    --it;
    N = it->first;
    Fin = std::max(Fin, it->second);
    it = T.erase(it);
  }
  while (it != T.end() && it->first <= Fin) {
    Fin = std::max(Fin, it->second);
    it = T.erase(it);
  }
  T.emplace(N, Fin);
}

bool TDiario::Tiene(const TTramos& T, int64_t N) {
  auto it = T.upper_bound(N);
  return it != T.begin() && std::prev(it)->second > N;
}

void TDiario::Crea() {
  for (const std::string& r : Rutas_) {
    std::error_code ec;
    const auto carpeta = std::filesystem::path(r).parent_path();
    if (&r != &Rutas_.front() && !carpeta.empty()) {
      std::filesystem::create_directories(carpeta, ec);
      ::chmod(carpeta.c_str(), 0700);
    }
    // O_EXCL makes an existing file a failure, so a journal kept from before is not overwritten
    // and the next path is tried. When none works Fd_ stays -1, which Anota tests.
    Fd_ = ::open(r.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) continue;
    Ruta_ = r;
    Fin_ = 0;
    return;
  }
}

void TDiario::Anota(int64_t N, int32_t C) {
  bool falta = false;
  for (int64_t s = N; s < N + C && !falta; ++s) falta = !Tiene(Guardados_, s);
  if (!falta) return;
  // The old bytes of whole blocks around the sectors: the neighbours of a changed sector
  // (the next FAT sector, the next directory sector) are often the next ones changed, and
  // each batch costs a sync. A sector saved and not changed is put back as it is.
  const int64_t fin = std::min(Im_.Capacidad(), (N + C + kBloque - 1) / kBloque * kBloque);
  // Sector 0 only when it is written: the header names the image by it.
  N = N > 0 ? std::max<int64_t>(1, N / kBloque * kBloque) : 0;
  // Writing sectors 10 to 12 of a 100-sector image widens the range to 8 up to 16, so C becomes 8.
  // Writing 3 and 4 gives 1 up to 8, leaving sector 0 out.
  C = int32_t(fin - N);
  // The runs of sectors not saved yet, each with its old bytes.
  std::vector<uint8_t> lote(kCabLote, 0);
  uint32_t tramos = 0;
  const size_t bs = Im_.LongSector();
  for (int64_t s = N; s < N + C;) {
    if (Tiene(Guardados_, s)) {
      ++s;
      continue;
    }
    // If 10 and 11 are already saved in the range 8 to 15, this yields two runs, 8-9 and 12-15.
    int64_t e = s + 1;
    while (e < N + C && !Tiene(Guardados_, e)) ++e;
    const size_t p = lote.size();
    lote.resize(p + kCabTramo + size_t(e - s) * bs, 0);
    Pon64(&lote[p], uint64_t(s));
    lec::PonLe32(&lote[p + 8], uint32_t(e - s));
    Im_.Lee(s, int32_t(e - s), std::span(lote).subspan(p + kCabTramo));
    ++tramos;
    s = e;
  }
  if (tramos == 0) return;
  if (Fd_ < 0 && !SinDiario_) Crea();
  if (Fd_ < 0) {
    if (g_exige)
      throw EImagen(Formato(T("No se puede crear el diario de la imagen (%s) y se exige uno"),
                            Rutas_.empty() ? std::string("-") : Rutas_.front()));
    if (!SinDiario_)
      AvisoDiario(Formato(T("No se puede crear el diario de la imagen (%s): se escribe sin él"),
                          Rutas_.empty() ? std::string("-") : Rutas_.front()));
    SinDiario_ = true;
    Anyade(Guardados_, N, N + C);
    return;
  }
  // The header goes with the first batch: a journal without a whole batch never
  // preceded a write of the image.
  const bool primero = Fin_ == 0;
  if (primero) {
    std::vector<uint8_t> s0(bs, 0);
    if (Im_.Capacidad() > 0) Im_.Lee(0, 1, s0);
    uint8_t c[kCabecera] = {};
    std::memcpy(c, kFirma, 8);
    lec::PonLe32(c + 8, uint32_t(Im_.LSector()));
    Pon64(c + 16, uint64_t(Im_.Capacidad()));
    lec::PonLe32(c + 24, Crc32(s0));
    lec::PonLe32(c + 32, Crc32({c, 32}));
    lote.insert(lote.begin(), c, c + kCabecera);
  }
  // Taken after the insertion above, which moves the batch 40 bytes along and may reallocate the
  // buffer.
  uint8_t* l = &lote[primero ? kCabecera : 0];
  const size_t tam = lote.size() - size_t(l - lote.data());
  lec::PonLe32(&l[0], kLote);
  lec::PonLe32(&l[4], tramos);
  Pon64(&l[8], tam - kCabLote);
  lec::PonLe32(&l[16], Crc32({l + kCabLote, tam - kCabLote}));
  // Must come last, as it covers the first 20 bytes, including the payload checksum just stored.
  // One run of eight 512-byte sectors makes a batch of 4136 bytes whose length field holds 4112.
  lec::PonLe32(&l[20], Crc32({l, 20}));
  EscribeTodo(Fd_, lote.data(), lote.size(), Fin_, Ruta_);
  // The old bytes have to be durable before returning, because the caller changes the image next.
  if (::fdatasync(Fd_) != 0) FalloES(T("no se puede sincronizar"), Ruta_);
  if (primero) SincronizaCarpeta(Ruta_);
  // Advanced only after the sync, so an append that failed does not move the position of the next
  // one.
  Fin_ += lote.size();
  Anyade(Guardados_, N, N + C);
}

// Entering sectors in Guardados_ without a record makes a later Anota skip them. One freed sector
// sends the whole range to Anota: after Libera(40, 8), Nuevos(44, 8) saves 40 to 55 if none was
// saved before.
void TDiario::Nuevos(int64_t N, int32_t C) {
  // A sector this action freed is referenced by the state before it.
  for (int64_t s = N; s < N + C; ++s)
    if (Tiene(Liberados_, s)) return Anota(N, C);
  Anyade(Guardados_, N, N + C);
}

void TDiario::Libera(int64_t N, int64_t C) { Anyade(Liberados_, N, N + C); }

// B starts at sector N and must hold C sectors. Reading four 512-byte sectors from 10 with a
// record for 12 overwrites B from byte 1024.
void TDiario::Superpone(int64_t N, int32_t C, std::span<uint8_t> B) const {
  if (Viejos_.empty()) return;
  const size_t bs = Im_.LongSector();
  for (auto it = Viejos_.lower_bound(N); it != Viejos_.end() && it->first < N + C; ++it)
    std::memcpy(&B[size_t(it->first - N) * bs], it->second.data(), bs);
}

void TDiario::Cierra(bool Borrar) {
  if (Fd_ >= 0) {
    ::close(Fd_);
    Fd_ = -1;
    if (Borrar) {
      if (::unlink(Ruta_.c_str()) != 0) FalloES(T("no se puede borrar"), Ruta_);
      SincronizaCarpeta(Ruta_);
    }
  }
  // Resetting everything lets the next action save its sectors afresh, try again to create a file,
  // and start it with a header, which Anota writes when Fin_ is 0.
  Guardados_.clear();
  Liberados_.clear();
  SinDiario_ = false;
  Fin_ = 0;
}

void TDiario::Termina() { Cierra(true); }

TDiario::TDeshecho TDiario::Deshaz() {
  if (Fd_ < 0 || Fin_ == 0) {  // nothing written under it
    Cierra(true);
    return TDeshecho::Nada;
  }
  std::vector<uint8_t> j;
  if (!LeeFichero(Ruta_, j)) return TDeshecho::Fallido;
  TLeido l = LeeDiario(j, Im_, [&](int64_t N, std::span<uint8_t> B) { Im_.Lee(N, 1, B); });
  if (!l.Error.empty()) return TDeshecho::Fallido;
  bool escrito = false;
  try {
    escrito = Restaura(Im_, l.Viejos);
  } catch (const std::exception&) {
    ::close(Fd_);
    Fd_ = -1;
    // Clears the action's state but leaves the file on disk.
    Cierra(false);
    return TDeshecho::Fallido;
  }
  Cierra(true);
  return escrito ? TDeshecho::Deshecho : TDeshecho::Nada;
}
