#pragma once
// What the reading commands print: the entries of `ls` (aligned text or JSON) and the
// disc's description of `info --json`.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/modelo.h"
#include "core/opciones.h"

// A name as GNU `ls -b` shows its control characters: escaped (\n, \t, \ooo), and so
// are the backslash and bytes that are not UTF-8 (\ooo). Spaces stay: the path is the
// last field of its line, and every line is one entry.
std::string NombreEscapado(const std::string& S);

struct TListado {
  bool Json = false;
  bool Recursivo = false;
  // The sizes shown are what a read with these options gives (cat, extract).
  TOpciones Op;
  // Partition number (from 1) and entry, in the order listed.
  std::vector<std::pair<int, TArchivo*>> Entradas;

  void Anade(int P, TArchivo& A) { Entradas.emplace_back(P, &A); }
  // Dir's children (and their subtrees with Recursivo).
  void Hijos(int P, TArchivo& Dir, int Nivel = 0);
  // Text: kind, size right-aligned ("-" for a directory), date and time ("-" "-" when
  // the entry has none), N:PATH. JSON: one array of objects, one per line.
  void Escribe(std::ostream& O) const;

 private:
  int64_t Largo(TArchivo& A) const { return A.Sistema().LongContenido(A, Op); }
};

// The disc as one JSON object: the image, the scheme and every partition with its
// sectors, its file system and the figures that file system keeps.
void EscribeInfoJson(std::ostream& O, TDisco& D);

// S as a JSON string (invalid UTF-8 as U+FFFD).
std::string JsonTexto(const std::string& S);
