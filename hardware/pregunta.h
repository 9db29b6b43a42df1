#pragma once
// The question asked when a sector of a device fails: cancel, retry or ignore. The
// device layer has no window of its own; whoever drives it (the window, the command
// line, a test) installs the answerer. With none installed the answer is Cancel.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TRespuestaSector { Cancelar, Reintentar, Ignorar };
using TPreguntaSector = std::function<TRespuestaSector(const std::string& Texto)>;

// Installs F (empty: Cancel for every sector) and returns the one it replaces.
TPreguntaSector PonPreguntaSector(TPreguntaSector F);
TRespuestaSector PreguntaSector(const std::string& Texto);

// Every sector ignored in this process, in order (the command line lists them at its
// end): LBA and whether it was a write.
struct TSectorIgnorado {
  int64_t LBA;
  bool Escritura;
};
std::vector<TSectorIgnorado> TomaIgnorados();  // and forgets them
void AnotaIgnorado(const TSectorIgnorado& S);

// Installs an answerer for the life of the object (tests, one command).
class TConPregunta {
 public:
  explicit TConPregunta(TPreguntaSector F) : Previa_(PonPreguntaSector(std::move(F))) {}
  ~TConPregunta() { PonPreguntaSector(std::move(Previa_)); }
  TConPregunta(const TConPregunta&) = delete;
  TConPregunta& operator=(const TConPregunta&) = delete;

 private:
  TPreguntaSector Previa_;
};
