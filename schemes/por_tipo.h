#pragma once
// File-system classes that partition types name and that are not in the tree yet.
// Until a class lands, its line below looks it up by name in the edition's registry
// (null: the scheme then asks the registry what the partition holds); when it lands,
// the format's own change turns its line into `return &TSis_X::Clase;`. Every other
// class a scheme builds is named by its descriptor where it is used.
#include "core/modelo.h"

const CSistema* ClaseNTFS();
// Type 0xAF is Apple's for HFS and HFS Plus alike: the volume V tells which.
const CSistema* ClaseHFS(TDisco& D, const TVolumen& V);
