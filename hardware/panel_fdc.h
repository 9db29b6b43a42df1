#pragma once
// The controller panel's work, without its window: the settings of its controls, the
// device it holds open (failures pass silently, every outcome goes to the log), its
// 32 KiB working buffer, and one operation per button, each writing the log lines.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hardware/hardll.h"

// The controls' values; they are kept from one opening of the panel to the next.
struct TAjustesPanel {
  int Cod = 1;                         // 0 "FM", 1 "MFM"
  int Vel = 0;                         // "500K", "300K", "250K", "1M"
  int PCil = 0, PCab = 0;              // where the drive moves: 0-82, 0-1
  int SCil = 0, SCab = 0, SSec = 1;    // the ID looked for: 0-82, 0-1, 0-255
  int Tam = 2;                         // size code 0-7 ("128" ... "16384")
  int Gap2 = 10, Gap3 = 62;            // 0-255
  int Sec0 = 1, Sec1 = 18, Rel = 246;  // format: first and last sector, filler (0-255)
  int Salto = 1;                       // 1-5; takes part in no command
};
TAjustesPanel& AjustesPanel();  // the values the panel shows

extern const char* const kCodificaciones[2];
extern const char* const kVelocidades[4];
extern const char* const kTamanos[8];

class TPanelFDC {
 public:
  static constexpr size_t kBuf = 32768;
  using TLog = std::function<void(const std::string&)>;

  // Opens drive Unidad and logs what the driver and the controller say of themselves.
  TPanelFDC(int Unidad, TAjustesPanel& A, TLog Log);

  void LeeSec();
  void EscribeSec();
  void LeeIDs();
  void FormateaPista();
  void VuelcaBuf();
  // The answer of "Limpia Buf." (decimal, or hexadecimal after "$"); false when it is
  // no number, and then the buffer is filled with 246.
  bool LimpiaBuf(const std::string& Respuesta);
  std::vector<uint8_t>& Buf() { return Buf_; }
  TIm_HardLL& Dispositivo() { return *Dev_; }

 private:
  void Aplica();
  void LineaParametros(int Gap);
  void LineaResultado();
  TAjustesPanel& A_;
  TLog Log_;
  std::unique_ptr<TIm_HardLL> Dev_;
  std::vector<uint8_t> Buf_;
  TFMT Fmt_;
};

// The log line of one ID met by a scan.
std::string LineaID(const fdc::FD_TIMED_ID_HEADER& I);

// An integer as the panel reads it: decimal or "$" and hexadecimal, with a sign.
std::optional<int64_t> LeeEnteroPanel(const std::string& S);
