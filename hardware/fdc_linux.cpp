// The Linux floppy driver as the controller layer: "FdRaw0" and "FdRaw1" are /dev/fd0
// and /dev/fd1, present when the drive answers FDGETDRVTYP; every controller command is
// one FDRAWCMD with the rate code last set. The timed ID scan is repeated READ IDs timed
// with the monotonic clock: the driver answers one ID per call, so IDs missed between
// two calls are met on a later revolution and every ID is placed by its time modulo
// the revolution.
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fdreg.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/lector.h"
#include "hardware/fdc.h"

namespace fdc {

namespace {

constexpr uint32_t kVersionPropia = 0x0100010B;
constexpr int64_t kVuelta = 200000;         // microseconds at 300 rpm, until measured
constexpr int64_t kTiempoEscaneo = 600000;  // three revolutions

int64_t Ahora() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool DrivePresente(int Fd) {
  floppy_drive_name n{};
  return ioctl(Fd, FDGETDRVTYP, n) == 0;
}

class TCanalLinux : public TCanal {
 public:
  TCanalLinux(int Fd, uint8_t Unidad, bool SoloVersion) : Fd_(Fd), U_(Unidad), Solo_(SoloVersion) {}
  ~TCanalLinux() override { close(Fd_); }

  bool Llama(uint32_t Codigo, std::span<const uint8_t> E, std::span<uint8_t> S) override {
    if (Codigo == kVersionDriver) {
      if (S.size() < 4) return false;
      lec::PonLe32(S.data(), kVersionPropia);
      return true;
    }
    if (Solo_) return false;
    switch (Codigo) {
      case kVersionControlador:
      case kPartId: {
        if (S.size() < 1 ||
            !Raw({Codigo == kPartId ? uint8_t(FD_PARTID) : uint8_t(FD_VERSION)}, 0, nullptr, 0))
          return false;
        S[0] = Respuesta_[0];
        return true;
      }
      case kInfoControlador: {
        if (S.size() < kInfo || !Raw({FD_VERSION}, 0, nullptr, 0)) return false;
        std::fill(S.begin(), S.begin() + kInfo, 0);
        S[0] = Respuesta_[0] == 0x90 ? 3 : 2;  // enhanced or normal
        S[1] = 0x07;                           // 250K, 300K, 500K
        lec::PonLe32(S.data() + 11, U_);       // peripheral number
        return true;
      }
      case kVelocidad:
        if (E.size() < 1 || E[0] > 3) return false;
        Rate_ = E[0];
        return true;
      case kReset:
        return ioctl(Fd_, FDRESET, FD_RESET_ALWAYS) == 0;
      case kResultado:
        if (S.size() < sizeof Ultimo_) return false;
        std::memcpy(S.data(), &Ultimo_, sizeof Ultimo_);
        return true;
      case kSeek:
        if (E.size() < 2) return false;
        return Posiciona({FD_SEEK, uint8_t((E[1] & 1) << 2 | U_), E[0]}, E[0]);
      case kRecalibra:
        return Posiciona({FD_RECALIBRATE, U_}, 0);
      case kLeeDatos:
      case kEscribeDatos: {
        if (E.size() < kBloqueTransferencia) return false;
        const long largo = 128L << std::min<uint8_t>(E[5], 7);
        if (long(S.size()) < largo) return false;
        const bool w = Codigo == kEscribeDatos;
        const uint8_t op = uint8_t((w ? FD_WRITE : FD_READ) & 0x1F) | (E[0] & 0xE0);
        return Transfiere(
            {op, uint8_t((E[1] & 1) << 2 | U_), E[2], E[3], E[4], E[5], E[6], E[7], E[8]},
            (w ? FD_RAW_WRITE : FD_RAW_READ) | FD_RAW_INTR, S.data(), largo);
      }
      case kFormateaPista: {
        if (E.size() < kCabeceraFormato || size_t(E[3]) * 4 > E.size() - kCabeceraFormato)
          return false;
        std::vector<uint8_t> ids(E.begin() + kCabeceraFormato,
                                 E.begin() + ptrdiff_t(kCabeceraFormato + size_t(E[3]) * 4));
        const uint8_t op = uint8_t(FD_FORMAT & 0x1F) | (E[0] & kMFM);
        return Transfiere({op, uint8_t((E[1] & 1) << 2 | U_), E[2], E[3], E[4], E[5]},
                          FD_RAW_WRITE | FD_RAW_INTR, ids.data(), long(ids.size()));
      }
      case kEscaneoTemporizado:
        return Escanea(E, S);
      default:
        return false;
    }
  }

 private:
  // One raw command; the reply bytes land in Respuesta_.
  bool Raw(std::initializer_list<uint8_t> Cmd, unsigned Flags, void* Datos, long Largo) {
    floppy_raw_cmd r{};
    r.flags = Flags;
    r.data = Datos;
    r.length = Largo;
    r.rate = Rate_;
    r.cmd_count = uint8_t(Cmd.size());
    std::copy(Cmd.begin(), Cmd.end(), r.cmd);
    std::memset(Respuesta_, 0, sizeof Respuesta_);
    if (ioctl(Fd_, FDRAWCMD, &r) != 0) return false;
    std::memcpy(Respuesta_, r.reply, std::min<size_t>(r.reply_count, sizeof Respuesta_));
    // FD_RAW_FAILURE: the controller answered with an error; its status bytes tell.
    return !(r.flags & FD_RAW_HARDFAILURE);
  }
  // Read, write, format or READ ID: seven result bytes, success when ST0 says normal.
  bool Transfiere(std::initializer_list<uint8_t> Cmd, unsigned Flags, void* Datos, long Largo) {
    const bool ok = Raw(Cmd, Flags, Datos, Largo);
    std::memcpy(&Ultimo_, Respuesta_, sizeof Ultimo_);
    return ok && (Respuesta_[0] & 0xC0) == 0;
  }
  // Seek or recalibrate: the driver senses the interrupt, replying ST0 and the cylinder.
  bool Posiciona(std::initializer_list<uint8_t> Cmd, uint8_t Cilindro) {
    const bool ok = Raw(Cmd, FD_RAW_INTR, nullptr, 0);
    Ultimo_ = {Respuesta_[0], 0, 0, Respuesta_[1], 0, 0, 0};
    return ok && (Respuesta_[0] & 0xF0) == 0x20 && Respuesta_[1] == Cilindro;
  }

  bool Escanea(std::span<const uint8_t> E, std::span<uint8_t> S) {
    if (E.size() < 2 || S.size() < kBloqueFormato) return false;
    std::fill(S.begin(), S.end(), 0);
    struct TVisto {
      int64_t T;
      uint8_t Id[4];
    };
    std::vector<TVisto> vistos;
    const uint8_t op = uint8_t(FD_READID & 0x1F) | (E[0] & kMFM);
    int64_t t0 = 0, vuelta = 0;
    const int64_t inicio = Ahora();
    while (Ahora() - inicio < kTiempoEscaneo && vistos.size() < kMaxIdsEscaneo) {
      if (!Raw({op, uint8_t((E[1] & 1) << 2 | U_)}, FD_RAW_INTR, nullptr, 0)) return false;
      std::memcpy(&Ultimo_, Respuesta_, sizeof Ultimo_);
      if (Respuesta_[0] & 0xC0) break;  // no ID in a revolution: nothing on this track
      const int64_t t = Ahora();
      TVisto v{t, {Respuesta_[3], Respuesta_[4], Respuesta_[5], Respuesta_[6]}};
      if (vistos.empty()) t0 = t;
      auto igual = [&](const TVisto& x) { return std::memcmp(x.Id, v.Id, 4) == 0; };
      auto it = std::find_if(vistos.begin(), vistos.end(), igual);
      if (it == vistos.end())
        vistos.push_back(v);
      else if (it == vistos.begin() && !vuelta)
        vuelta = t - t0;  // the first ID again: one revolution measured
    }
    if (!vuelta) vuelta = kVuelta;
    for (auto& v : vistos) v.T = (v.T - t0) % vuelta;
    std::stable_sort(vistos.begin(), vistos.end(), [](auto& a, auto& b) { return a.T < b.T; });
    S[0] = uint8_t(vistos.size());
    for (size_t i = 0; i < vistos.size(); ++i) {
      uint8_t* e = S.data() + kCabeceraEscaneo + 8 * i;
      lec::PonLe32(e, uint32_t(vistos[i].T));
      std::memcpy(e + 4, vistos[i].Id, 4);
    }
    return true;
  }

  int Fd_;
  uint8_t U_;
  bool Solo_;
  uint8_t Rate_ = 2;
  uint8_t Respuesta_[16] = {};
  FD_CMD_RESULT Ultimo_{};
};

class TControladorLinux : public TControlador {
 public:
  std::unique_ptr<TCanal> Abre(const std::string& Nombre) override {
    int u = -1;
    if (Nombre == "FdRaw0") u = 0;
    if (Nombre == "FdRaw1") u = 1;
    const bool version = Nombre == "fdrawcmd";
    if (u < 0 && !version) return nullptr;
    const std::string ruta = "/dev/fd" + std::to_string(u < 0 ? 0 : u);
    // O_NONBLOCK: the drive opens without a disk in it; FDRAWCMD wants write access.
    const int fd = open(ruta.c_str(), (version ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!DrivePresente(fd)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<TCanalLinux>(fd, uint8_t(u < 0 ? 0 : u), version);
  }
};

}  // namespace

TControlador& ControladorLinux() {
  static TControladorLinux c;
  return c;
}

}  // namespace fdc
