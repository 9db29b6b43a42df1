#pragma once
// The command line's floppy-controller part: the --virtual-floppy and --floppy-format
// options and the `floppy` command (detect, format, read-id, panel).
#include <string>
#include <vector>

extern const char* const kUsoDisquete;

// Handles a global option; false when S is none of ours. Valor gives the option's value.
bool OpcionDisquete(const std::string& S, std::string (*Valor)(void*), void* Ctx);
// Checks for the controller once the options are read (start-up order).
void IniciaDisquete();
int Floppy(const std::vector<std::string>& Args);
