#include "images/qcow2.h"

#include <algorithm>
#include <cstring>

#include "core/lector.h"
#include "core/texto.h"

const CIm_Virtual TIm_QCOW2::Clase = ClaseImagen<TIm_QCOW2>("TIm_QCOW2");

namespace {

using TLector = lec::TLector<EImagen>;

constexpr uint8_t kMagia[4] = {'Q', 'F', 'I', 0xFB};
constexpr size_t kCabecera = 112;  // version 3 with the compression type, padded
constexpr uint64_t kDesplazamiento = 0x00FFFFFFFFFFFE00;  // bits 9-55 of L1 and L2 entries
constexpr uint64_t kComprimido = uint64_t(1) << 62;
constexpr uint64_t kCeros = 1;                  // version 3: the cluster reads as zeros
constexpr uint64_t kMaxL1 = uint64_t(4) << 20;  // entries: 32 MiB of table
constexpr size_t kMaxCacheL2 = size_t(32) << 20;

// Incompatible feature bits of version 3.
constexpr uint64_t kSucia = 1, kCorrupta = 2, kDatosFuera = 4, kTipoCompresion = 8, kExtendida = 16;

}  // namespace

std::string TIm_QCOW2::Motivo(TStream& St) {
  uint8_t b[8];
  if (St.ReadAt(0, b) != sizeof b || std::memcmp(b, kMagia, 4) != 0) return "no \"QFI\\xFB\" at 0";
  const uint32_t v = lec::Be32(b + 4);
  if (v >= 1 && v <= 3) return {};
  return "version " + std::to_string(v) + ", not 1 to 3";
}

TIm_QCOW2::TIm_QCOW2(std::unique_ptr<TStream> St) : TIm_Disperso(std::move(St), "QCOW2") {
  TamFichero_ = Stream->Size();
  uint8_t b[kCabecera] = {};
  if (Stream->ReadAt(0, b) < 72) Danada(T("falta la cabecera"));
  TLector h(b, T("Imagen QCOW2 dañada: cabecera"));
  Version = h.Be32(4);
  if (Version != 2 && Version != 3)
    throw EImagen(Formato(T("Imagen QCOW2 de la versión %d: no se sabe leer"), Version));
  const uint64_t base = h.Be64(8);
  const uint32_t largoBase = h.Be32(16);
  LCluster = h.Be32(20);
  const uint64_t tamano = h.Be64(24);
  const uint32_t cifrado = h.Be32(32);
  const uint32_t l1Entradas = h.Be32(36);
  const uint64_t l1Pos = h.Be64(40);

  if (base != 0) {
    // The sectors this image does not hold are in another file: without it the disk
    // would read wrong, so it is not opened.
    std::string n(std::min<uint32_t>(largoBase, 1023), '\0');
    n.resize(Stream->ReadAt(base, std::span(reinterpret_cast<uint8_t*>(n.data()), n.size())));
    throw EImagen(Formato(T("La imagen QCOW2 depende del fichero base \"%s\": no se abre sola"),
                          TextoLegible(n)));
  }
  if (cifrado != 0) throw EImagen(T("Imagen QCOW2 cifrada: no se puede leer"));
  if (LCluster < 9 || LCluster > 21)
    Danada(Formato(T("tamaño de cluster de 2^%d bytes"), LCluster));

  if (Version == 3) {
    const uint64_t incompatibles = h.Be64(72);
    const uint32_t largo = h.Be32(100);
    if (incompatibles & kDatosFuera)
      throw EImagen(T("La imagen QCOW2 guarda sus datos en otro fichero: no se abre sola"));
    if (incompatibles & ~(kSucia | kCorrupta | kTipoCompresion | kExtendida))
      throw EImagen(
          Formato(T("Imagen QCOW2 con características desconocidas (0x%x)"), incompatibles));
    if (incompatibles & kCorrupta)
      Registra(T("Imagen QCOW2 marcada como dañada: se lee tal como está"));
    if (incompatibles & kTipoCompresion) {
      const uint8_t tipo = largo > 104 ? h.U8(104) : 0;
      if (tipo == 1)
        Compresion = compresion::TMetodo::Zstd;
      else if (tipo != 0)
        Danada(Formato(T("tipo de compresión %d"), tipo));
    }
    L2Extendida = (incompatibles & kExtendida) != 0;
    // Subclusters of at least 512 bytes.
    if (L2Extendida && LCluster < 14)
      Danada(Formato(T("tamaño de cluster de 2^%d bytes"), LCluster));
  }

  LBloque = int32_t(LCluster) - 9;
  PonTamano(tamano);

  // The table as far as the file holds it: entries not read leave their clusters as
  // zeros, and a small file never makes a large table.
  const uint64_t cluster = uint64_t(1) << LCluster;
  if (l1Pos & (cluster - 1)) Danada(T("tabla L1 desalineada"));
  const auto t = LeeTabla(*Stream, l1Pos, l1Entradas, 8, kMaxL1, T("la tabla L1"));
  L1.resize(t.size() / 8);
  for (size_t i = 0; i < L1.size(); ++i) L1[i] = lec::Be64(&t[8 * i]) & kDesplazamiento;
}

void TIm_QCOW2::LeerProps(TLineas& S) {
  TIm_Disperso::LeerProps(S);
  S.push_back(Formato(T("Versión=%d"), Version));
  S.push_back(Formato(T("Tamaño cluster=%d"), int64_t(1) << LCluster));
}

const std::vector<uint8_t>& TIm_QCOW2::TablaL2(uint64_t Pos) {
  auto it = L2_.find(Pos);
  if (it != L2_.end()) return it->second;
  const size_t largo = size_t(1) << LCluster;
  if (L2_.size() * largo >= kMaxCacheL2) L2_.clear();
  std::vector<uint8_t> t(largo);
  LeeExacto(*Stream, Pos, t);
  return L2_.emplace(Pos, std::move(t)).first->second;
}

void TIm_QCOW2::LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) {
  const size_t bytes = size_t(C) << 9;
  const uint32_t lEntrada = L2Extendida ? 4 : 3;  // log2 of an L2 entry's bytes
  const uint64_t porTabla = uint64_t(1) << (LCluster - lEntrada);
  const uint64_t i1 = Bloque / porTabla;
  if (i1 >= L1.size() || L1[size_t(i1)] == 0) return void(std::memset(B, 0, bytes));
  const uint64_t cluster = uint64_t(1) << LCluster;
  if (L1[size_t(i1)] & (cluster - 1)) Danada(T("tabla L2 desalineada"));
  const auto& t = TablaL2(L1[size_t(i1)]);
  const size_t pos = size_t(Bloque % porTabla) << lEntrada;
  const uint64_t e = lec::Be64(&t[pos]);
  if (e & kComprimido) return LeeComprimido(e, Dentro, C, B);

  const uint64_t datos = e & kDesplazamiento;
  if (datos & (cluster - 1)) Danada(T("cluster desalineado"));
  if (!L2Extendida) {
    if ((Version >= 3 && (e & kCeros)) || datos == 0) return void(std::memset(B, 0, bytes));
    return LeeExacto(*Stream, datos + (uint64_t(Dentro) << 9), std::span(B, bytes));
  }
  // Subclusters: bit i of the bitmap says subcluster i is in the file, bit 32 + i that
  // it reads as zeros; with neither it is unallocated (zeros too, with no backing file).
  const uint64_t mapa = lec::Be64(&t[pos + 8]);
  const uint32_t lSub = LCluster - 5 - 9;  // log2 of the sectors per subcluster
  for (uint32_t s = Dentro; s < Dentro + C;) {
    const uint32_t i = s >> lSub;
    const uint32_t fin = std::min(Dentro + C, (i + 1) << lSub);
    uint8_t* p = B + (size_t(s - Dentro) << 9);
    const size_t n = size_t(fin - s) << 9;
    const bool esta = (mapa >> i) & 1, ceros = (mapa >> (32 + i)) & 1;
    if (esta && ceros) Danada(T("subcluster en el fichero y a la vez de ceros"));
    if (esta && datos == 0) Danada(T("subcluster sin cluster"));
    if (esta)
      LeeExacto(*Stream, datos + (uint64_t(s) << 9), std::span(p, n));
    else
      std::memset(p, 0, n);
    s = fin;
  }
}

void TIm_QCOW2::LeeComprimido(uint64_t Entrada, uint32_t Dentro, uint32_t C, uint8_t* B) {
  const uint32_t desplaza = 62 - (LCluster - 8);
  const uint64_t pos = Entrada & ((uint64_t(1) << desplaza) - 1);
  const uint64_t sectores = ((Entrada >> desplaza) & ((uint64_t(1) << (LCluster - 8)) - 1)) + 1;
  const size_t cluster = size_t(1) << LCluster;
  if (Cluster_.empty() || Descomprimido_ != Entrada) {
    // The length is counted in sectors from the sector the data start in; the last
    // cluster of the file may claim more of them than the file holds.
    if (pos >= TamFichero_) Danada(T("cluster comprimido fuera del fichero"));
    const uint64_t largo = std::min(sectores * 512 - (pos & 511), TamFichero_ - pos);
    std::vector<uint8_t> in(static_cast<size_t>(largo));
    LeeExacto(*Stream, pos, in);
    Cluster_.resize(cluster);
    Descomprimido_ = 0;
    if (compresion::Descomprime(Compresion, in, Cluster_) != cluster)
      Danada(T("cluster comprimido corto"));
    Descomprimido_ = Entrada;
  }
  std::memcpy(B, Cluster_.data() + (size_t(Dentro) << 9), size_t(C) << 9);
}
