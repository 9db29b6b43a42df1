#pragma once
// The command line's device commands (devices, read-disc, write-disc) and its answer
// to a failed sector.
#include <stdexcept>
#include <string>
#include <vector>

// A usage error of these commands (exit 2).
struct EUsoDispositivo : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// How a failed sector is answered where nobody is asked: Retries tries again, then
// Ignore or Cancel. On a terminal the user is asked instead.
struct TSectoresMalos {
  bool Ignorar = false;
  int Reintentos = 0;
};
// Reads the global options --bad-sectors cancel|ignore and --retries N; false when S
// is not one of them. Toma gives the option's value.
bool OpcionSectores(const std::string& S, std::string (*Toma)(void*), void* Ctx);
// Installs the answerer for the whole run.
void InstalaPregunta();
// Prints the sectors ignored during the run (to standard error).
void ListaIgnorados();

int Devices(const std::vector<std::string>& Args);
int ReadDisc(const std::vector<std::string>& Args, bool Sobreescribe);
int WriteDisc(const std::vector<std::string>& Args);
