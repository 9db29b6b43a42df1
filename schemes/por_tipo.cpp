#include "schemes/por_tipo.h"

#include "core/esquema.h"

const CSistema* ClaseNTFS() { return SistemaRegistrado("TSis_NTFS"); }
const CSistema* ClaseHFS() { return SistemaRegistrado("TSis_HFS"); }
