#include "editions/ediciones.h"

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/sistema_no.h"
#include "editions/catalogo.h"
#include "filesystems/amiga/amiga.h"
#include "filesystems/c1541/c1541.h"
#include "filesystems/cpm/cpm.h"
#include "filesystems/dragon/dragon.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/ext/ext.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/hfs/hfs.h"
#include "filesystems/hfsplus/hfsplus.h"
#include "filesystems/iso9660/iso9660.h"
#include "filesystems/ntfs/sistema_ntfs.h"
#include "filesystems/qlfloppy/qlfloppy.h"
#include "filesystems/qubide/qubide.h"
#include "filesystems/trdos/trdos.h"
#include "filesystems/zip/zip.h"
#include "images/dsk.h"
#include "images/epl.h"
#include "images/qcow2.h"
#include "images/semiraw.h"
#include "images/vdi.h"
#include "images/vhd.h"
#include "images/vhdx.h"
#include "images/vmdk.h"
#include "images/yaze.h"
#include "schemes/apm.h"
#include "schemes/mbr.h"
#include "schemes/pc98.h"
#include "schemes/ql.h"
#include "schemes/rdb.h"

namespace {

TEdicion General() {
  TEdicion e;
  e.Id = TIdEdicion::Img;
  e.Nombre = "img";
  e.QubIDESinEsquema = true;
  e.QubIDELibreEstricto = true;
  e.QLDiscoGeometriaFija = true;
  e.ListaImagenes = {
      // Containers with a signature first; the raw image accepts anything, so it is last.
      // "DSK, EDSK" and "YAZE" go before VHD, "EPL" between VHD and the semi-raw kinds.
      {"DSK, EDSK", &TIm_DSK::Clase},
      {"YAZE", &TIm_YAZE::Clase},
      {"VHD", &TIm_VHD::Clase},
      // Virtual-machine disks: signatures of four bytes or more at the start.
      {"QCOW2", &TIm_QCOW2::Clase},
      {"VMDK", &TIm_VMDK::Clase},
      {"VDI", &TIm_VDI::Clase},
      {"VHDX", &TIm_VHDX::Clase},
      {"EPL", &TIm_EPL::Clase},
      // Semi-raw headers are told by a few bytes only, so every container with a
      // stronger signature is asked first.
      {"Semicruda", &TIm_RawCab::Clase},
      {"Cruda", &TIm_Raw::Clase},
  };
  e.ListaDiscos = {
      // "APM" goes first: hybrid discs carry an Apple map and an MBR, and the map is the
      // one meant.
      {"APM", &TPart_APM::Clase},
      // MBR before PC-98: a PC-98 IPL sector also ends in 0xAA55, while the MBR test
      // asks for sane boot flags and a used first entry as well.
      {"MBR / GPT", &TPart_MBR::Clase},  // the scheme as its own lines name it
      {"PC98", &TPart_Pc98::Clase},
      // "RDSK" with its checksum in one of the first 16 blocks.
      {"RDB", &TPart_RDB::Clase},
      // Accepts every image: last.
      {"Ninguna", &TPart_No::Clase},
  };
  e.ListaSistemas = {
      // FAT first: its boot-sector test is the strictest of the PC file systems.
      {"VFAT", &TSis_VFAT::Clase},
      {"NTFS", &TSis_NTFS::Clase},
      {"ISO 9660 / Joliet", &TSis_ISO::Clase},
      // HFS Plus before HFS: an HFS Plus volume wrapped in HFS starts as an HFS volume
      // (classic HFS refuses such wrappers too).
      {"HFS Plus / HFSX", &TSis_HFSPlus::Clase},
      {"HFS", &TSis_HFS::Clase},
      // Its signature is two bytes at 1080, taken with a sane geometry only; the file
      // systems told by their first sectors go before it.
      {"ext2 / ext3 / ext4", &TSis_Ext::Clase},
      // "DOS" at byte 0 and a root block in the middle: before the few-byte tests.
      {"Amiga", &TSis_Amiga::Clase},
      {"Dragon DOS", &TSis_Dragon::Clase},
      // CP/M's test is a few bytes of sector 0, so the stricter tests go first.
      {"CP/M / Amstrad", &TSis_CPM::Clase},
      {"TR-DOS", &TSis_TRD::Clase},
      {"C64", &TSis_C64::Clase},
      {"QubIDE", &TSis_QubIDE::Clase},
      {"Disco QL", &TSis_QLDisco::Clase},
      // After the file systems that were here before it; its test is the boot
      // sector's name and the fields every exFAT volume has.
      {"exFAT", &TSis_ExFAT::Clase},
      {"Desconocido", &TSis_No::Clase},
  };
  return e;
}

TEdicion QL(bool Ingles) {
  TEdicion e;
  e.Id = Ingles ? TIdEdicion::ImgQLEn : TIdEdicion::ImgQL;
  e.Nombre = Ingles ? "img-ql-en" : "img-ql";
  e.Ingles = Ingles;
  e.EsQL = true;
  e.CreaDirectorios = true;
  e.Geometria315 = Ingles;
  e.ExtraerCabInicial = true;
  e.QLSoloIntercambiado = !Ingles;
  e.QLProtegeEscritura = Ingles;
  e.QubIDELibreEstricto = !Ingles;
  e.QLDiscoGeometriaFija = !Ingles;
  e.Catalogo = Ingles ? &CatalogoIngles() : nullptr;
  auto n = [Ingles](const char* es, const char* en) { return std::string(Ingles ? en : es); };
  e.ListaImagenes = {
      {n("Cruda", "Raw"), &TIm_Raw::Clase},
  };
  e.ListaDiscos = {
      {"QL", &TPart_QL::Clase},
      {n("Ninguna", "None"), &TPart_No::Clase},
  };
  e.ListaSistemas = {
      // The null file system stands before QubIDE: QubIDE volumes are reached only
      // through the QL partition scheme, and are registered for their display name.
      {n("Disco QL", "QL disc"), &TSis_QLDisco::Clase},
      {n("Fichero ZIP", "ZIP file"), &TSis_Zip::Clase},
      {n("Desconocido", "Unknown"), &TSis_No::Clase},
      {"QubIDE", &TSis_QubIDE::Clase},
  };
  return e;
}

}  // namespace

const TEdicion& EdicionImg() {
  static const TEdicion e = General();
  return e;
}
const TEdicion& EdicionImgQL() {
  static const TEdicion e = QL(false);
  return e;
}
const TEdicion& EdicionImgQLEn() {
  static const TEdicion e = QL(true);
  return e;
}

const TEdicion* EdicionPorNombre(const std::string& Nombre) {
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()})
    if (e->Nombre == Nombre) return e;
  return nullptr;
}
