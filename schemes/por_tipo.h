#pragma once
// File-system classes that partition types name and that are not in the tree yet.
// Until a class lands, its line below looks it up by name in the edition's registry
// (null: the scheme then asks the registry what the partition holds); when it lands,
// the format's own change turns its line into `return &TSis_X::Clase;`. Every other
// class a scheme builds is named by its descriptor where it is used.
#include "core/modelo.h"

const CSistema* ClaseNTFS();
const CSistema* ClaseHFS();
// Type 0x07 names the installable file systems of one family: NTFS, or exFAT when the
// boot sector says so. The volume's own boot sector decides.
const CSistema* ClaseTipo07(TDisco& D, const TVolumen& V);
