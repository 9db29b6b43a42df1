// Arbitrary bytes as an NTFS volume: through the registry, and built directly as the MBR
// scheme does for type 0x07 (so damaged boot sectors that detection refuses are tried
// too); the whole tree, every property list and every file of a bounded length read.
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/ntfs/sistema_ntfs.h"

namespace {
// Counts what it is given: sparse files may claim terabytes of zeros, so only files of
// a bounded length are read here.
class TSumidero : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void WriteAt(uint64_t, std::span<const uint8_t> B) override { n_ += B.size(); }
  uint64_t Size() override { return n_; }
  void SetSize(uint64_t N) override { n_ = N; }

 private:
  uint64_t n_ = 0;
};

constexpr int64_t kMaxLeido = 64 << 20;

void Recorre(TArchivo& A, int Nivel) {
  TLineas l;
  try {
    A.LeerProps(l);
    (void)A.NombreWin();
    if (!A.EsDir() && A.Long <= kMaxLeido) {
      TSumidero s;
      A.Lee(s);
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
    if (d->Hard->LSector == 9) {
      auto s = TSis_NTFS::Clase.Create(*d, nullptr);
      Recorre(s->Root(), 0);
    }
  } catch (const EModelo&) {
  }
  return 0;
}
