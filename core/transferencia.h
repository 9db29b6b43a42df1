#pragma once
// Moving entries between the open disc and the host, shared by the window and the
// command line: extraction of entries and trees, insertion of host files, lookup.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/calendario.h"
#include "core/modelo.h"
#include "core/registros.h"

// A name from a disk image made safe as one host path component: no separator, no
// NUL, no control character (each becomes "_"), never "." or ".." or empty. Names from
// a medium are outside input.
std::string ComponenteSeguro(std::string Nombre);
// The host name an entry is extracted under.
std::string NombreAnfitrion(TArchivo& A);
// The host names of entries extracted side by side, in their order: each its own
// (NombreAnfitrion), and where two would take one, the later ones a numbered one before
// the extension ("a (2).txt"), told through Aviso. Nothing is lost to a collision.
std::vector<std::string> NombresDeExtraccion(
    const std::vector<TArchivo*>& Entradas,
    const std::function<void(const std::string&)>& Aviso = {});

// Hands the disc's pending writes to the OS; a failure raises the write error. Every
// user-level action (each insertion, deletion, rename, new directory, and each file of
// a multi-file action) ends with it, so its error is the action's.
void VuelcaEscrituras(TDisco& D);
// One writing action (a command of the command line, an action of the window, a
// call of the mount): Termina makes what it wrote durable, once for the whole action
// (Sincroniza of the image), then drops the image's rollback journal (core/diario.h);
// its failure is the action's. An action that ends by an exception (or whose Termina
// fails) is undone from the journal, and the image becomes read-only, as what the file
// systems hold in memory is then out of date; without a journal it still syncs what it
// wrote, as far as the medium lets it.
class TAccionEscritura {
 public:
  explicit TAccionEscritura(TDisco& D) : D_(D) {}
  TAccionEscritura(const TAccionEscritura&) = delete;
  TAccionEscritura& operator=(const TAccionEscritura&) = delete;
  ~TAccionEscritura();
  void Termina();

 private:
  TDisco& D_;
  bool Hecha_ = false;
};
// Refuses writing to an image whose host file another program changed since it was
// opened: writing then would destroy those changes. The window and the command line
// call it before every writing action.
void CompruebaSinCambios(TDisco& D);
// Whether that happened: the entries read at the opening may then name another file's
// bytes, so the window asks before reading through them.
bool CambiadaFuera(TDisco& D);

// The questions of an extraction, as the window or the command line answers them.
struct TPreguntasExtraccion {
  enum class TRespuesta { Si, No, Cancelar };
  // A host file of that path exists: Si replaces it, No leaves it (the entry is skipped),
  // Cancelar ends the extraction. Not set: an existing file is that entry's error.
  std::function<TRespuesta(const std::string& Ruta)> Sobreescribir;
  // The error of one entry; true goes on with the others, false ends the extraction.
  // Not set: the first error is thrown.
  std::function<bool(const std::string& Mensaje)> Error;
  // Told of every entry before it is extracted (progress of long extractions).
  std::function<void(TArchivo&)> Avance;
  // Told when two entries of one directory would take one host name, and under which
  // name the later one is saved (NombresDeExtraccion). Not set: nothing is said.
  std::function<void(const std::string& Aviso)> Aviso;
};
struct TResultadoExtraccion {
  int Fallos = 0;
  bool Cancelada = false;
};

// Extracts Nodo (a directory with everything below it) into the host folder Destino.
// Host names are NombreAnfitrion; nothing is written outside Destino, no link is
// followed, and every file is a new one (an existing name is unlinked first when
// replacing is allowed), so nothing is ever written through a link planted there. A
// directory that exists already is merged into. An entry that fails (a name too long
// for the host, a read error) is reported and the others go on.
// Nombre, where given, is the host name Nodo itself takes (NombresDeExtraccion).
TResultadoExtraccion ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op,
                                   const TPreguntasExtraccion& P, const std::string& Nombre = {});
// The same, where the target folder is private to the program (a fresh temporary one):
// an existing file there is replaced and the first error is thrown.
void ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op = {},
                   const std::function<void(TArchivo&)>& Avance = {});

// The insertion of host files into directory Dir, step by step as the window does it.
struct TPreguntasInsercion {
  // "File exists. Overwrite?" for an entry of the same name: true deletes it, false
  // skips the file without an error. Not set: skipped. A directory is never replaced
  // by a file (that file's error).
  std::function<bool(const TArchivo& Existente)> Sobreescribir;
  // The per-file error box with the host path and the reason; false ends the insertion.
  std::function<bool(const std::string& Mensaje, const std::string& Motivo)> Error;
  // Told of every host file before it is inserted.
  std::function<void(const std::string& Fichero)> Avance;
  // Every host file is opened before anything is written, and one that cannot be ends
  // the insertion with an exception, writing nothing. false: it is that file's error.
  bool ComprobarAntes = true;
};
// Returns the number of files inserted. Each file's writes are handed to the OS before
// the next starts; a failure there is that file's error. A write the medium fails
// (FallaElMedio) ends the insertion at once: EImagen naming the file.
int InsertaArchivos(TArchivo& Dir, const std::vector<std::string>& Ficheros,
                    const TPreguntasInsercion& P, const TOpciones& Op = {});

// Whether an error is the medium's (the image failed a read or a write: EImagen,
// EDisco) and not a file system's refusal of one entry (ESistema). A multi-entry
// action ends at the first one.
bool FallaElMedio(const EModelo& E);

// How many entries go with A when it is deleted (A and everything below it).
int64_t CuentaEntradas(const TArchivo& A);

// The entry at a '/'-separated path from Raiz, as its file system looks names up (see
// TSistema::BuscaRuta); null when absent.
TArchivo* BuscaRuta(TArchivo& Raiz, const std::string& Ruta);

// Whether a path component is a shell pattern (holds *, ? or [).
bool TienePatron(const std::string& Componente);
// Dir's children whose names match the shell pattern Patron (fnmatch; '*' and '?' do
// not match a leading '.'), in the directory's order, compared as S folds names. A
// child whose name is the pattern itself matches alone.
std::vector<TArchivo*> Coinciden(TArchivo& Dir, const std::string& Patron, const TSistema& S);
