#include "schemes/por_tipo.h"

#include "core/esquema.h"
#include "filesystems/hfs/hfs.h"

const CSistema* ClaseNTFS() { return SistemaRegistrado("TSis_NTFS"); }
const CSistema* ClaseHFS() { return &TSis_HFS::Clase; }
const CSistema* ClaseCPM() { return SistemaRegistrado("TSis_CPM"); }
