#pragma once
// `sectorama mount`: the file systems of an image as a folder, through FUSE.
#include <string>
#include <vector>

#include "core/opciones.h"

// Args: IMAGE[:N] MOUNTPOINT [--rw] [-f]. Returns the exit code (0, 1 on an error, 2 on
// a usage error, with the message on standard error). Op: the header options.
int Monta(const std::vector<std::string>& Args, const TOpciones& Op);
