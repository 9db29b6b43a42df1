// The reasons of the probes that have one; the others say "not recognised".
#include "core/sondeo.h"

#include <cstring>
#include <functional>
#include <map>
#include <typeinfo>

#include "core/edicion.h"
#include "core/flujo.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/texto.h"
#include "core/transferencia.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/fat/fat_arranque.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/iso9660/iso9660.h"
#include "filesystems/qubide/qubide.h"
#include "images/vhd.h"
#include "schemes/mbr.h"
#include "schemes/ql.h"

namespace {

// The fallback reason, used for classes without a function of their own here and when a function's
// checks all pass although the class's own probe refused.
const char* kNo = "not recognised";

// Zero-padded upper-case hexadecimal: Hex(0, 2) gives "0x00". The buffer holds the prefix, the
// eight digits of a 32-bit value and the terminator.
std::string Hex(unsigned V, int Digitos) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", Digitos, V);
  return b;
}

// Like its siblings below, it repeats checks in a fixed order and returns the first that fails, so
// a later reason implies that the earlier checks passed.
std::string MotivoVHD(TStream& St) {
  const uint64_t n = St.Size();
  // Must come before the read: n is unsigned, and n - 512 would wrap for a shorter file.
  if (n < 512) return "shorter than the 512-byte footer";
  uint8_t b[512];
  if (St.ReadAt(n - 512, b) != 512) return "footer unreadable";
  if (std::memcmp(b, "conectix", 8) != 0) return "no \"conectix\" footer in the last 512 bytes";
  if (lec::Be32(b + 60) != 3)
    return "disk type " + std::to_string(lec::Be32(b + 60)) + ", not dynamic (3)";
  return kNo;
}

std::string MotivoMBR(TImagen& H) {
  // LSector is the base-2 logarithm of the sector size, so 9 means 512 bytes. Testing it first
  // ensures that one sector fits in b.
  if (H.LSector() != 9) return "sectors of " + std::to_string(H.LongSector()) + " bytes";
  uint8_t b[512] = {};
  if (!H.LeeSiExiste(0, 1, b)) return "no sector 0";
  if (lec::Le16(b + 510) != 0xAA55) return "no 0xAA55 at 510";
  for (int i = 0; i < 4; ++i) {
    // The four entries start at 446 and take 16 bytes each, so entry 3 (i = 2) has its boot flag
    // at 478. Flags 0 and 0x80 pass; the message counts entries from 1.
    const uint8_t a = b[446 + 16 * i];
    if (a != 0 && a != 0x80) return "entry " + std::to_string(i + 1) + " boot flag " + Hex(a, 2);
  }
  if (b[446 + 4] == 0) return "entry 1 has type 0";
  return kNo;
}

std::string MotivoQL(TImagen& H) {
  uint8_t b[512] = {};
  // The size test short-circuits the read, so a larger sector is never read into the 512-byte
  // buffer.
  if (H.LSector() != 9 || !H.LeeSiExiste(0, 1, b)) return "no 512-byte sector 0";
  const bool intercambiado = std::memcmp(b, "LQ1W", 4) == 0;
  // The edition decides which signatures count. With QLSoloIntercambiado set, "LQ1W" alone passes
  // and byte 38 must also be 0; otherwise either byte order will do and byte 38 is not looked at.
  if (Edicion().QLSoloIntercambiado) {
    if (!intercambiado) return "no \"LQ1W\" at 0";
    if (b[38] != 0) return "byte 38 is " + Hex(b[38], 2) + ", not 0";
  } else if (!intercambiado && std::memcmp(b, "QLW1", 4) != 0) {
    return "no \"QLW1\" or \"LQ1W\" at 0";
  }
  return kNo;
}

std::string MotivoFAT(const TVolumen& C) {
  // Shifts 8 to 12 are sectors of 256 to 4096 bytes, so the single sector read below fits in the
  // 4096-byte buffer, and the fields decoded from it lie in zeros if the sector is short.
  if (C.LSector() < 8 || C.LSector() > 12)
    return "sectors of " + std::to_string(C.LongSector()) + " bytes";
  std::vector<uint8_t> b(4096);
  try {
    C.Lee(0, 1, b);
  } catch (const EModelo&) {
    return "sector 0 unreadable";
  }
  const fat::TBPB p = fat::LeeBPB(b);
  // The comparison uses the high byte of the field: 512 gives 2 and 4096 gives 16, which pass,
  // while 128 gives 0 and is refused.
  const unsigned alto = p.BytsPerSec >> 8;
  if (alto != 1 && alto != 2 && alto != 4 && alto != 8 && alto != 16)
    return "bytes per sector " + std::to_string(p.BytsPerSec);
  // Accepts 0xF0 and 0xF8 to 0xFF; 0xF1 to 0xF7 and anything below 0xF0 are refused.
  if (p.Media != 0xF0 && p.Media < 0xF8) return "media byte " + Hex(p.Media, 2);
  if (p.SecPerClus == 0) return "sectors per cluster 0";
  if (p.RsvdSecCnt == 0) return "reserved sectors 0";
  if (p.NumFATs == 0) return "no FAT copies";
  return kNo;
}

std::string MotivoExFAT(const TVolumen& C) {
  if (C.LSector() > 12) return "sectors of " + std::to_string(C.LongSector()) + " bytes";
  std::vector<uint8_t> b(512);
  // The boot sector is examined as 512 bytes whatever the volume's sector size, so larger sectors
  // are viewed through a 512-byte volume to match the buffer.
  if (!(C.LSector() == 9 ? C : C.EnSectoresDe(9)).LeeSiExiste(0, 1, b)) return "no sector 0";
  if (std::memcmp(b.data() + 3, "EXFAT   ", 8) != 0) return "no \"EXFAT   \" at 3";
  if (lec::Le16(&b[510]) != 0xAA55) return "no 0xAA55 at 510";
  // Bytes 11 to 63, where a FAT boot sector keeps its parameters, must be zero in exFAT; this
  // tells the two apart. The first non-zero one is named.
  for (int i = 11; i < 64; ++i)
    if (b[size_t(i)] != 0) return "byte " + std::to_string(i) + " is not 0";
  if (b[108] < 9 || b[108] > 12) return "bytes per sector shift " + std::to_string(b[108]);
  // Both shifts together may not exceed 25, a cluster of 32 MiB: with 512-byte sectors (9) the
  // limit is 16. The range check above keeps the subtraction from going negative.
  if (b[109] > 25 - b[108]) return "sectors per cluster shift " + std::to_string(b[109]);
  if (b[110] != 1 && b[110] != 2) return std::to_string(b[110]) + " FATs";
  return kNo;
}

std::string MotivoQubIDE(const TVolumen& C) {
  // Asked before the disk is read: in an edition without this option the contents make no
  // difference to the answer.
  if (!Edicion().QubIDESinEsquema) return "only through the QL scheme in this edition";
  if (C.LSector() != 9) return "sectors of " + std::to_string(C.LongSector()) + " bytes";
  uint8_t b[512] = {};
  try {
    C.Lee(0, 1, b);
  } catch (const EModelo&) {
    return "sector 0 unreadable";
  }
  if (std::memcmp(b, "LQ1W", 4) != 0) return "no \"LQ1W\" at 0";
  return kNo;
}

std::string MotivoISO(const TVolumen& C) {
  std::vector<uint8_t> s(2048, 0);
  try {
    // In sectors of 2048 bytes (shift 11), number 16 begins at byte 32768. The identifier compared
    // below starts at byte 1, after the descriptor's type byte.
    C.EnSectoresDe(11).Lee(16, 1, s);
  } catch (const EModelo&) {
    return "no descriptor 16";
  }
  if (std::memcmp(s.data() + 1, "CD001", 5) != 0) return "descriptor 16 is not CD001";
  return kNo;
}

// Runs a probe; a probe that throws refuses, with what it said.
template <class F>
bool Prueba(F&& Detecta, std::string& Motivo) {
  // Motivo is written only on an exception. A plain refusal leaves it empty, which is how Sondea
  // knows to ask one of the functions above for the reason.
  try {
    return Detecta();
  } catch (const std::exception& e) {
    Motivo = std::string("the probe failed: ") + e.what();
    return false;
  }
}

// The class the pipeline opened, of an object O: the first acceptance in the registry as
// a rule, or a class the scheme named directly (added as a line of its own).
template <class O>
void Elige(std::vector<TVeredicto>& V, size_t Desde, const O& Objeto,
           const std::vector<const std::type_info*>& Tipos, const std::string& Capa) {
  // Tipos[k] must describe V[Desde + k], so callers push types and verdicts in the same registry
  // order. Null types are skipped. The match is on the object's exact type and does not consult
  // Acepta, so a class that refused can still be marked as chosen.
  for (size_t i = Desde; i < V.size(); ++i)
    if (Tipos[i - Desde] && *Tipos[i - Desde] == typeid(Objeto)) {
      V[i].Elegida = true;
      return;
    }
  V.push_back({Capa, "(named by the scheme)", true, true, {}});
}

}  // namespace

// Works down the layers: the image classes on the raw file, the schemes on the opened image, then
// the file systems on each partition. Each layer adds one line per registered class and Elige then
// marks the one in use. An unopenable file throws, but a failure of the real opening is returned
// as a line.
std::vector<TVeredicto> Sondea(const std::string& Ruta) {
  std::vector<TVeredicto> r;
  auto st = TFileStream::Abre(Ruta, TModoFichero::LecturaCompartida);
  if (!st) throw EImagen(T("No se puede abrir el fichero") + ": " + Ruta);
  for (auto& reg : Edicion().ListaImagenes) {
    TVeredicto v{"image", reg.Clase->Clase, false, false, {}};
    v.Acepta = Prueba([&] { return reg.Clase->Detecta(*st); }, v.Motivo);
    if (!v.Acepta && v.Motivo.empty())
      v.Motivo = reg.Clase == &TIm_VHD::Clase ? MotivoVHD(*st) : kNo;
    r.push_back(v);
  }
  // Gives up this function's stream before the path is opened again by the real pipeline.
  st.reset();
  std::unique_ptr<TDisco> d;
  try {
    d = AbreImagenExplicada(Ruta);
  } catch (const EModelo& e) {
    // Without a disk there is nothing to probe further. The image verdicts are returned with the
    // error after them, and none is marked as chosen.
    r.push_back({"scheme", "-", false, false, e.what()});
    return r;
  }
  {
    std::vector<const std::type_info*> t;
    for (auto& reg : Edicion().ListaImagenes) t.push_back(reg.Clase->Tipo);
    Elige(r, 0, *d->Hard, t, "image");
  }
  // Marks where the scheme lines begin, since r already holds the image lines and tipos counts
  // from zero.
  size_t desde = r.size();
  std::vector<const std::type_info*> tipos;
  for (auto& reg : Edicion().ListaDiscos) {
    tipos.push_back(reg.Clase->Tipo);
    TVeredicto v{"scheme", reg.Clase->Clase, false, false, {}};
    v.Acepta = Prueba([&] { return reg.Clase->Detecta(*d->Hard); }, v.Motivo);
    if (!v.Acepta && v.Motivo.empty())
      v.Motivo = reg.Clase == &TPart_MBR::Clase  ? MotivoMBR(*d->Hard)
                 : reg.Clase == &TPart_QL::Clase ? MotivoQL(*d->Hard)
                                                 : kNo;
    r.push_back(v);
  }
  Elige(r, desde, *d, tipos, "scheme");
  for (size_t p = 0; p < d->Particiones.size(); ++p) {
    const TVolumen& cb = d->Particiones[p]->Particion();
    // Both are reset for each partition; otherwise Elige would pair this partition's verdicts with
    // types gathered for an earlier layer.
    desde = r.size();
    tipos.clear();
    for (auto& reg : Edicion().ListaSistemas) {
      tipos.push_back(reg.Clase->Tipo);
      TVeredicto v{"partition " + std::to_string(p + 1), reg.Clase->Clase, false, false, {}};
      v.Acepta = Prueba([&] { return reg.Clase->Detecta(*d, cb); }, v.Motivo);
      if (!v.Acepta && v.Motivo.empty())
        v.Motivo = reg.Clase == &TSis_VFAT::Clase     ? MotivoFAT(cb)
                   : reg.Clase == &TSis_QubIDE::Clase ? MotivoQubIDE(cb)
                   : reg.Clase == &TSis_ISO::Clase    ? MotivoISO(cb)
                   : reg.Clase == &TSis_ExFAT::Clase  ? MotivoExFAT(cb)
                                                      : kNo;
      r.push_back(v);
    }
    Elige(r, desde, *d->Particiones[p], tipos, "partition " + std::to_string(p + 1));
  }
  return r;
}
