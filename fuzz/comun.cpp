#include "fuzz/comun.h"

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "hardware/instalacion.h"

namespace fuzz {

namespace {
// Reading a file is capped so that a claimed length cannot exhaust memory here; the
// formats themselves must not allocate by claimed lengths either.
class TSumidero : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void WriteAt(uint64_t, std::span<const uint8_t> B) override { n_ += B.size(); }
  uint64_t Size() override { return n_; }
  void SetSize(uint64_t N) override { n_ = N; }

 private:
  uint64_t n_ = 0;
};

// Takes a file's bytes up to a bound and refuses more.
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

void RecorreAcotado(TArchivo& A, int Nivel) {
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
    for (auto& h : A.Hijos) RecorreAcotado(*h, Nivel + 1);
}

void RecorreArchivo(TArchivo& A, int Nivel, const TOpciones& Op) {
  TLineas l;
  try {
    A.LeerProps(l);
  } catch (const EModelo&) {
  }
  try {
    (void)A.NombreWin();
  } catch (const EModelo&) {
  }
  if (A.Tipo() == TTipoArchivo::Fichero) {
    TSumidero s;
    try {
      A.Lee(s, Op);
    } catch (const EModelo&) {
    }
  }
  // Nodes are visited down to level 300 and no deeper, which bounds the recursion on a very deeply
  // nested tree.
  if (Nivel < 300)
    for (auto& h : A.Hijos) RecorreArchivo(*h, Nivel + 1, Op);
}
}  // namespace

void RecorreAcotado(TArchivo& Raiz) { RecorreAcotado(Raiz, 0); }

void Recorre(TDisco& D, const TOpciones& Op) {
  TLineas l;
  D.LeerProps(l);
  for (auto& p : D.Particiones) RecorreArchivo(p->Root(), 0, Op);
}

void AbreYRecorre(const uint8_t* Data, size_t Size, const std::string& Nombre,
                  const std::string& Edicion, const TOpciones& Op) {
  const TEdicion* e = EdicionPorNombre(Edicion);
  UsaEdicion(*e);
  std::unique_ptr<TDisco> d;
  try {
    d = AbreFlujo(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), Nombre));
  } catch (const EModelo&) {
    return;
  }
  Recorre(*d, Op);
}

}  // namespace fuzz

// Every target starts as a program does: the general edition and the device layer
// handed to the core (a target that needs another edition switches to it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsaEdicion(EdicionImg());
  InstalaDispositivos();
  return 0;
}
