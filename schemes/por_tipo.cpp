#include "schemes/por_tipo.h"

#include "core/esquema.h"
#include "filesystems/hfsplus/hfsplus.h"
#include "filesystems/ntfs/sistema_ntfs.h"

const CSistema* ClaseNTFS() { return &TSis_NTFS::Clase; }
const CSistema* ClaseHFS(TDisco& D, const TVolumen& V) { return &TSis_HFSPlus::ClaseApple(D, V); }
