#pragma once
// The command line's definitions on CLI11: the options every command takes (anywhere
// on the line), and each command with its own options and arguments. The help, the
// man page and the shell completion are made from these definitions.
#include <CLI/CLI.hpp>
#include <functional>

// The command chosen, run after parsing; returns the exit code.
using TAccion = std::function<int()>;

// Defines everything on App; Accion receives the command parsed.
void DefineOrdenes(CLI::App& App, TAccion& Accion);
// A bash completion script for App's commands and options.
std::string CompletadoBash(const CLI::App& App);
