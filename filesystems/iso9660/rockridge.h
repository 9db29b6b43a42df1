#pragma once
// Rock Ridge: the POSIX names, modes, links and dates that Unix tools record in the
// system use area of ISO 9660 directory records (SUSP entries), and the directories
// relocated out of a tree deeper than eight levels.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rr {

// What the system use area of one record says.
struct TSusp {
  bool ConNombre = false;  // NM
  std::string Nombre;
  bool ConModo = false;  // PX
  uint32_t Modo = 0, Uid = 0, Gid = 0;
  bool Enlace = false;  // SL: a symbolic link to Destino, as recorded
  std::string Destino;
  double Momento = 0;    // TF: modification (else creation) time; 0 none
  bool ConHijo = false;  // CL: the placeholder of a directory relocated to block Hijo
  uint32_t Hijo = 0;
  bool Reubicado = false;  // RE: a relocated directory, shown where its CL is instead
  bool SP = false;         // SP: the area starts SUSP, and each record skips Salto bytes
  uint8_t Salto = 0;
  bool Extension = false;  // ER or RR: Rock Ridge is recorded on the volume
};

// Reads the 2048 bytes of logical block N; false when it is not on the image.
using TLeeBloque = std::function<bool(uint32_t N, std::vector<uint8_t>& B)>;

// The system use area of directory record R (already checked to hold its name),
// Salto bytes in.
std::span<const uint8_t> Area(std::span<const uint8_t> R, uint8_t Salto);
// Parses Area and the continuation areas it names (read through Lee, a bounded number
// of them). A malformed entry ends the parse; what came before it stays.
void Analiza(std::span<const uint8_t> Area, const TLeeBloque& Lee, TSusp& S);

// "drwxr-xr-x" of a POSIX mode.
std::string TextoModo(uint32_t Modo);

}  // namespace rr
