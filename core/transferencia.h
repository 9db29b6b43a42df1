#pragma once
// Moving entries between the open disc and the host, shared by the window and the
// command line: extraction of entries and trees, insertion of host files, lookup.
#include <functional>
#include <string>
#include <vector>

#include "core/modelo.h"

// A name from a disk image made safe as one host path component: no separator, no
// NUL, never "." or ".." or empty. Names from a medium are outside input.
std::string ComponenteSeguro(std::string Nombre);

// Extracts Nodo (a directory with everything below it) into the host folder Destino.
// Host names come from NombreWin, made safe; nothing is written outside Destino and no
// link planted inside it is followed. A directory that exists already or cannot be
// made raises "No se puede crear el directorio \"%s\"". A failure stops the extraction
// where it happened; what was written stays. Avance, when given, is told of every entry
// before it is extracted (progress of long extractions).
void ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op = {},
                   const std::function<void(TArchivo&)>& Avance = {});

// The insertion of host files into directory Dir, step by step as the window does it.
struct TPreguntasInsercion {
  // "File exists. Overwrite?" for an entry of the same name: true deletes it.
  std::function<bool(const TArchivo& Existente)> Sobreescribir;
  // The per-file error box with the host path and the reason.
  std::function<void(const std::string& Mensaje, const std::string& Motivo)> Error;
};
// Returns the number of files inserted. Errors opening a host file or converting its
// name end the whole insertion with an exception; the files inserted before stay.
int InsertaArchivos(TArchivo& Dir, const std::vector<std::string>& Ficheros,
                    const TPreguntasInsercion& P, const TOpciones& Op = {});

// The entry at a '/'-separated path of names (Nombre) from Raiz; null when absent.
TArchivo* BuscaRuta(TArchivo& Raiz, const std::string& Ruta);

// "YYYY-MM-DD HH:MM:SS" of a day count (empty for 0), and back from a calendar date.
std::string MomentoATexto(double Momento, char SepFechaHora = ' ');
double FechaAMomento(int Ano, int Mes, int Dia, int Hora = 0, int Min = 0, int Seg = 0);
