#include "filesystems/ext/ext_super.h"

#include <bit>

#include "core/lector.h"
#include "core/texto.h"

namespace ext {

namespace {

struct TNombreBit {
  uint32_t Bit;
  const char* Nombre;
};
constexpr TNombreBit kCompat[] = {
    {0x1, "dir_prealloc"},  {0x2, "imagic_inodes"},    {0x4, "has_journal"},
    {0x8, "ext_attr"},      {0x10, "resize_inode"},    {0x20, "dir_index"},
    {0x40, "lazy_bg"},      {0x100, "exclude_bitmap"}, {0x200, "sparse_super2"},
    {0x400, "fast_commit"}, {0x800, "stable_inodes"},  {0x1000, "orphan_file"}};
constexpr TNombreBit kIncompat[] = {
    {0x1, "compression"},  {0x2, "filetype"},       {0x4, "needs_recovery"},
    {0x8, "journal_dev"},  {0x10, "meta_bg"},       {0x40, "extent"},
    {0x80, "64bit"},       {0x100, "mmp"},          {0x200, "flex_bg"},
    {0x400, "ea_inode"},   {0x1000, "dirdata"},     {0x2000, "metadata_csum_seed"},
    {0x4000, "large_dir"}, {0x8000, "inline_data"}, {0x10000, "encrypt"},
    {0x20000, "casefold"}};
constexpr TNombreBit kRoCompat[] = {
    {0x1, "sparse_super"},      {0x2, "large_file"},       {0x8, "huge_file"},
    {0x10, "uninit_bg"},        {0x20, "dir_nlink"},       {0x40, "extra_isize"},
    {0x80, "snapshot"},         {0x100, "quota"},          {0x200, "bigalloc"},
    {0x400, "metadata_csum"},   {0x800, "replica"},        {0x1000, "read-only"},
    {0x2000, "project"},        {0x4000, "shared_blocks"}, {0x8000, "verity"},
    {0x10000, "orphan_present"}};

template <size_t N>
void Nombres(std::string& R, uint32_t Bits, const TNombreBit (&Tabla)[N]) {
  for (const auto& t : Tabla) {
    if (!(Bits & t.Bit)) continue;
    if (!R.empty()) R += ' ';
    R += t.Nombre;
    Bits &= ~t.Bit;
  }
  if (Bits) R += Formato(R.empty() ? "0x%x" : " 0x%x", int64_t(Bits));
}

// Whether N is a power of B (1 included).
bool PotenciaDe(uint64_t N, uint64_t B) {
  while (N > 1 && N % B == 0) N /= B;
  return N == 1;
}

// The incompatible features this reader implements: every one that changes the
// layout it walks, and those that change nothing for a reader (needs_recovery is
// reported, not replayed; encrypted entries are refused one by one).
constexpr uint32_t kIncompatLeidas =
    incompat::kTipoEnDir | incompat::kRecuperar | incompat::kMetaBg | incompat::kExtents |
    incompat::k64Bit | incompat::kMmp | incompat::kFlexBg | incompat::kEaInodo |
    incompat::kSemillaCsum | incompat::kDirGrande | incompat::kEnLinea | incompat::kCifrado |
    incompat::kSinMayusculas;

}  // namespace

TSuper LeeSuper(std::span<const uint8_t> B) {
  lec::TLector<ESistema> s(B, T("ext: superbloque corto"));
  TSuper r;
  r.Inodos = s.Le32(0x00);
  r.Bloques = s.Le32(0x04);
  r.Libres = s.Le32(0x0C);
  r.PrimerBloque = s.Le32(0x14);
  r.BitBloque = 10 + s.Le32(0x18);
  r.BitCluster = 10 + s.Le32(0x1C);
  r.BloquesPorGrupo = s.Le32(0x20);
  r.InodosPorGrupo = s.Le32(0x28);
  r.HoraEscritura = s.Le32(0x30);
  r.Magia = s.Le16(0x38);
  r.Estado = s.Le16(0x3A);
  r.Revision = s.Le32(0x4C);
  if (r.Revision >= 1) {
    r.PrimerInodo = s.Le32(0x54);
    r.LongInodo = s.Le16(0x58);
    r.Compat = s.Le32(0x5C);
    r.Incompat = s.Le32(0x60);
    r.RoCompat = s.Le32(0x64);
  }
  for (int i = 0; i < 16; ++i) r.Uuid[i] = s.U8(0x68 + uint64_t(i));
  const auto nombre = s.Trozo(0x78, 16);
  size_t n = 0;
  while (n < nombre.size() && nombre[n]) ++n;
  r.Etiqueta.assign(reinterpret_cast<const char*>(nombre.data()), n);
  r.PrimerMetaBg = s.Le32(0x104);
  if (r.Tiene64()) {
    r.LongDescriptor = s.Le16(0xFE);
    r.Bloques |= uint64_t(s.Le32(0x150)) << 32;
    r.Libres |= uint64_t(s.Le32(0x158)) << 32;
  }
  if (!(r.RoCompat & rocompat::kBigalloc)) r.BitCluster = r.BitBloque;
  r.GruposCopia[0] = s.Le32(0x24C);
  r.GruposCopia[1] = s.Le32(0x250);
  return r;
}

uint64_t TSuper::Grupos() const {
  if (BloquesPorGrupo == 0 || Bloques <= PrimerBloque) return 0;
  return (Bloques - PrimerBloque + BloquesPorGrupo - 1) / BloquesPorGrupo;
}

bool TSuper::GrupoConSuper(uint64_t G) const {
  if (G == 0) return true;
  if (Compat & compat::kSparseSuper2) return G == GruposCopia[0] || G == GruposCopia[1];
  if (G <= 1 || !(RoCompat & rocompat::kSparseSuper)) return true;
  if (G % 2 == 0) return false;
  return PotenciaDe(G, 3) || PotenciaDe(G, 5) || PotenciaDe(G, 7);
}

const char* TSuper::Variante() const {
  // What ext3 already knew; anything beyond it makes the volume ext4.
  constexpr uint32_t incompat3 = incompat::kTipoEnDir | incompat::kRecuperar | incompat::kMetaBg;
  constexpr uint32_t rocompat3 = rocompat::kSparseSuper | rocompat::kFicheroGrande | 0x4;
  if ((Incompat & ~incompat3) || (RoCompat & ~rocompat3)) return "ext4";
  return Compat & compat::kJournal ? "ext3" : "ext2";
}

std::string TSuper::Caracteristicas() const {
  std::string r;
  Nombres(r, Compat, kCompat);
  Nombres(r, Incompat, kIncompat);
  Nombres(r, RoCompat, kRoCompat);
  return r;
}

std::string Defecto(const TSuper& S) {
  if (S.Magia != kMagia) return T("sin la firma 0xEF53 en el byte 1080");
  if (S.BitBloque > 16) return Formato(T("bloques de 2^%d bytes"), int64_t(S.BitBloque));
  if (S.BitCluster < S.BitBloque || S.BitCluster > S.BitBloque + 16)
    return Formato(T("clusters de 2^%d bytes"), int64_t(S.BitCluster));
  if (S.Revision > 1) return Formato(T("revisión %d"), int64_t(S.Revision));
  const uint64_t bits = uint64_t(8) << S.BitBloque;  // what one bitmap block can map
  if (S.BloquesPorGrupo == 0 || S.BloquesPorGrupo >> (S.BitCluster - S.BitBloque) > bits)
    return Formato(T("%d bloques por grupo"), int64_t(S.BloquesPorGrupo));
  if (S.InodosPorGrupo == 0 || S.InodosPorGrupo > bits)
    return Formato(T("%d inodos por grupo"), int64_t(S.InodosPorGrupo));
  if (S.LongInodo < 128 || S.LongInodo > S.LongBloque() || !std::has_single_bit(S.LongInodo))
    return Formato(T("inodos de %d bytes"), int64_t(S.LongInodo));
  if (S.PrimerBloque > 1 || S.Bloques <= S.PrimerBloque)
    return Formato(T("%d bloques desde el %d"), int64_t(S.Bloques & INT64_MAX),
                   int64_t(S.PrimerBloque));
  if (S.Tiene64() &&
      (S.LongDescriptor < 64 || S.LongDescriptor > 1024 || !std::has_single_bit(S.LongDescriptor)))
    return Formato(T("descriptores de grupo de %d bytes"), int64_t(S.LongDescriptor));
  uint64_t inodos = 0;
  if (!lec::ProductoSeguro(S.Grupos(), S.InodosPorGrupo, inodos) || inodos != S.Inodos)
    return Formato(T("%d inodos en %d grupos de %d"), int64_t(S.Inodos),
                   int64_t(S.Grupos() & INT64_MAX), int64_t(S.InodosPorGrupo));
  if (S.PrimerInodo < 11 || S.PrimerInodo > S.Inodos)
    return Formato(T("primer inodo %d"), int64_t(S.PrimerInodo));
  return {};
}

std::string NoSoportado(const TSuper& S) {
  if (S.Incompat & incompat::kDispJournal)
    return T("ext: es el dispositivo de journal de otro volumen; no tiene ficheros");
  const uint32_t resto = S.Incompat & ~kIncompatLeidas;
  if (!resto) return {};
  std::string n;
  Nombres(n, resto, kIncompat);
  return Formato(T("ext: características que este programa no sabe leer: %s"), n);
}

}  // namespace ext
