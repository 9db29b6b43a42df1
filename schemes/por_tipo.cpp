/*
 * Returns file-system class descriptors by address; for type 0x07 it probes the volume for exFAT
 * first and otherwise answers NTFS.
 */
#include "schemes/por_tipo.h"

#include "core/esquema.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/hfs/hfs.h"
#include "filesystems/ntfs/sistema_ntfs.h"

const CSistema* ClaseNTFS() { return &TSis_NTFS::Clase; }
const CSistema* ClaseHFS() { return &TSis_HFS::Clase; }

const CSistema* ClaseTipo07(TDisco& D, const TVolumen& V) {
  return TSis_ExFAT::Detecta(D, V) ? &TSis_ExFAT::Clase : ClaseNTFS();
}
