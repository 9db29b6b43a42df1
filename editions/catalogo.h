#pragma once
// The English text of every user-visible Spanish text. One table per area of the
// program, so that adding a format adds its own table and one line in catalogo.cpp.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct TTraduccion {
  const char* Es;
  const char* En;
};

std::span<const TTraduccion> CatalogoNucleo();        // core model, registries, command line
std::span<const TTraduccion> CatalogoComprueba();     // consistency check, blank images
std::span<const TTraduccion> CatalogoQL();            // QL scheme, QubIDE, QL floppy, ZIP
std::span<const TTraduccion> CatalogoUI();            // the GUI programs
std::span<const TTraduccion> CatalogoFAT();           // FAT file system
std::span<const TTraduccion> CatalogoContenedores();  // QCOW2, VMDK, VDI, VHDX
std::span<const TTraduccion> CatalogoHFSPlus();       // HFS Plus and HFSX
std::span<const TTraduccion> CatalogoExt();           // ext2, ext3, ext4
std::span<const TTraduccion> CatalogoExFAT();         // exFAT file system
std::span<const TTraduccion> CatalogoDiario();        // the rollback journal
std::span<const TTraduccion> CatalogoAmiga();         // Amiga OFS / FFS, RDB
// Devices, the disk chooser, disk copies.
std::span<const TTraduccion> CatalogoHardware();

// All tables together.
const std::unordered_map<std::string_view, std::string>& CatalogoIngles();
