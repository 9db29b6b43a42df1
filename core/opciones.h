#pragma once
// The header options of reads and writes: set by the "Headers" menu (or the command
// line) and handed to every file-system read and write as a value.

// The header an inserted host file gets. The numbers are those of the menu's items.
enum class TTipoCab : int {
  Ninguna = 0,  // none (QL: the file's own first 64 bytes are its header)
  AmsDOS = 1,
  Plus3DOS = 2,
  QL = 3,  // a new QL header in front of the content
};

struct TOpciones {
  // Reading a file writes its native header (QL, AmsDOS, +3DOS) in front of the content.
  bool ExtraerCab = false;
  TTipoCab TipoCab = TTipoCab::Ninguna;
};
