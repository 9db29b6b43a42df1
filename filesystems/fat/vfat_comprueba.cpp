// The check at opening: cheap (the tree and the table are in memory already; only the
// other FAT copies are read), and only for damage that a write would spread.
#include "core/texto.h"
#include "filesystems/fat/fat_comprueba.h"
#include "filesystems/fat/sistema_vfat.h"

// Collects the first cluster and length of each entry in the tree, has their chains checked
// against the FAT in memory and, only when no grave damage turns up, compares the other FAT copies
// with the first. The first problem found becomes the reason in SoloLectura_, so the volume still
// opens. Fat_ and the tree from LeeArbol must be ready before the call.
void TSis_VFAT::CompruebaAlAbrir() {
  std::vector<fat::TCadenaEntrada> e;
  std::vector<const TArchivo*> a;
  std::vector<const TArchivo*> pila{Raiz.get()};
  while (!pila.empty()) {
    const TArchivo* x = pila.back();
    pila.pop_back();
    if (const auto* c = dynamic_cast<const TCallBack*>(x->CallBack())) {
      // e and a grow together, so an entry index in a TFallo also finds its node in a.
      e.push_back({c->Cluster, c->Largo});
      a.push_back(x);
    }
    for (auto& h : x->Hijos) pila.push_back(h.get());
  }
  const fat::TCadenas r = fat::CompruebaCadenas(*Fat_, G_, e);
  std::string aviso;
  for (const fat::TFallo& f : r.Fallos) {
    if (!fat::Grave(f)) continue;
    aviso = f.Tipo == fat::TFalloCadena::Bucle
                ? Formato(T("La cadena de clusters de \"%s\" vuelve sobre sí misma"),
                          a[f.Entrada]->Ruta())
                : Formato(T("\"%s\" y \"%s\" comparten el cluster %d"), a[f.Otra]->Ruta(),
                          a[f.Entrada]->Ruta(), int64_t(f.Cluster));
    break;
  }
  if (aviso.empty() && G_.NumFATs > 1) {
    const uint64_t porEntrada = G_.Tipo == TFat::Fat12 ? 3 : G_.Tipo == TFat::Fat16 ? 4 : 8;
    // porEntrada counts half bytes: 2000 FAT12 clusters need (2002 * 3 + 1) / 2 = 3003 bytes.
    // Bytes after the last entry may differ between copies without harm.
    const size_t n = std::min<size_t>(
        Fat_->Bytes().size(), size_t(((uint64_t(G_.CountofClusters) + 2) * porEntrada + 1) / 2));
    const std::vector<uint8_t> primera(Fat_->Bytes().begin(), Fat_->Bytes().begin() + long(n));
    const int64_t sectores =
        int64_t((Fat_->Bytes().size() + (size_t(1) << G_.BSec) - 1) >> G_.BSec);
    for (uint32_t k = 1; k < G_.NumFATs && aviso.empty() && sectores > 0; ++k) {
      std::vector<uint8_t> b(size_t(sectores) << G_.BSec);
      try {
        LeeSectores(int64_t(G_.RsvdSecCnt) + int64_t(k) * G_.FATSz, int32_t(sectores), b);
      } catch (const EModelo&) {
        break;  // beyond the medium: writes are refused there anyway
      }
      b.resize(n);
      if (b != primera) aviso = T("Las copias de la FAT no son iguales");
    }
  }
  if (aviso.empty()) return;
  aviso = ConAvisoSoloLectura(aviso);
  // A reason set earlier while opening is kept; this one is still logged.
  if (SoloLectura_.empty()) SoloLectura_ = aviso;
  Registra(aviso);
}
