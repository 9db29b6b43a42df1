// Arbitrary bytes as an NTFS volume: through the registry, and built directly as the MBR
// scheme does for type 0x07 (so damaged boot sectors that detection refuses are tried
// too); the whole tree, every property list and every file read (up to a bound).
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/ntfs/sistema_ntfs.h"

namespace {
// Takes a file's bytes up to a bound and refuses more: a sparse file may claim
// terabytes of zeros, and reading them all would say nothing new.
class TTope : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void WriteAt(uint64_t, std::span<const uint8_t> B) override {
    if ((escritos_ += B.size()) > (64u << 20)) throw EModelo("tope");
  }
  uint64_t Size() override { return escritos_; }
  void SetSize(uint64_t) override {}

 private:
  uint64_t escritos_ = 0;
};

void Recorre(TArchivo& A, int Nivel) {
  TLineas l;
  try {
    A.LeerProps(l);
    (void)A.NombreWin();
    if (!A.EsDir()) {
      TTope t;
      A.Lee(t);
    }
  } catch (const EModelo&) {
  }
  if (Nivel < 1100)
    for (auto& h : A.Hijos) Recorre(*h, Nivel + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  UsaEdicion(EdicionImg());
  try {
    auto d = AbreFlujo(
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"));
    for (auto& p : d->Particiones) Recorre(p->Root(), 0);
    if (d->Hard->LSector() == 9) {
      auto s = TSis_NTFS::Clase.Create(*d, d->Entero());
      Recorre(s->Root(), 0);
    }
  } catch (const EModelo&) {
  }
  return 0;
}
