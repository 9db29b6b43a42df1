#include "filesystems/qlfloppy/qlfloppy.h"

#include <algorithm>
#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/opciones.h"

const CSistema TSis_QLDisco::Clase = ClaseSistema<TSis_QLDisco>("TSis_QLDisco");

namespace {
constexpr uint32_t kSector = 512;
constexpr uint64_t kTrozo = 1u << 20;
constexpr int kMaxSecCil = 57;  // Logi (offset 40) must lie inside the 97-byte record
}  // namespace

bool TSis_QLDisco::Detecta(TDisco& Dsk, const TCallBack* CBack) {
  if (Dsk.Hard->LSector != 9) return false;
  std::vector<uint8_t> s(kSector, 0);
  try {
    Dsk.LeeSectores(0, 1, s, CBack);
  } catch (const EModelo&) {
    return false;
  }
  return std::memcmp(s.data(), "QL5A", 4) == 0 || std::memcmp(s.data(), "QL5B", 4) == 0;
}

int64_t TSis_QLDisco::Fisico(int64_t A) const {
  if (Fija_) {
    const int64_t cyl = A / 18;
    const uint8_t L = ID0[40 + size_t(A % 18)];
    const int64_t lado = (L & 0x80) ? 1 : 0;
    return (2 * cyl + lado) * 9 + ((L & 127) + cyl * SecOffs) % 9;
  }
  const int64_t cyl = A / NSecCil;
  const uint8_t L = ID0[40 + size_t(A % NSecCil)];
  const int64_t lado = (L & 0x80) ? 1 : 0;
  return cyl * NSecCil + lado * NSecPis + ((L & 127) + cyl * SecOffs) % NSecPis;
}

void TSis_QLDisco::LeeLogicos(int64_t A, int32_t C, std::span<uint8_t> B) {
  for (int32_t i = 0; i < C;) {
    const int64_t f = Fisico(A + i);
    int32_t j = i + 1;
    while (j < C && Fisico(A + j) == f + (j - i)) ++j;
    LeeSectores(f, j - i, B.subspan(size_t(i) * kSector, size_t(j - i) * kSector));
    i = j;
  }
}

TSis_QLDisco::TSis_QLDisco(TDisco& Dsk, std::unique_ptr<TCallBack> CBack)
    : TSistema(Dsk, std::move(CBack)) {
  Fija_ = Edicion().QLDiscoGeometriaFija;
  std::vector<uint8_t> s(kSector, 0);
  LeeSectores(0, 1, s);
  std::memcpy(ID0.data(), s.data(), ID0.size());
  NB_Mapa = s[3] == 'A' ? 1 : 2;
  NSecBlk = lec::Be16(&s[32]);
  NSecPis = lec::Be16(&s[26]);
  NSecCil = lec::Be16(&s[28]);
  NPistas = lec::Be16(&s[30]);
  SecOffs = lec::Be16(&s[38]);
  if (NSecBlk == 0 || (!Fija_ && (NSecPis == 0 || NSecCil == 0)))
    throw ESistema(T("División por cero"));
  if (!Fija_ && NSecCil > kMaxSecCil)
    throw ESistema(Formato(T("Disco QL: demasiados sectores por cilindro (%d)"), NSecCil));
  NB_Libres = lec::Be16(&s[20]) / NSecBlk;
  NB_Total = lec::Be16(&s[24]) / NSecBlk;
  const uint64_t necesario = 96 + 3 * uint64_t(NB_Total);
  if (uint64_t(NB_Mapa) * NSecBlk * kSector < necesario)
    throw ESistema(T("Disco QL: el mapa de bloques no cabe en su área"));
  const uint32_t sec = uint32_t((necesario + kSector - 1) / kSector);
  Mapa.assign(size_t(sec) * kSector, 0);
  LeeLogicos(0, int32_t(sec), Mapa);

  // Block lists of all file numbers in one pass over the map.
  struct TLista {
    uint32_t Cuenta = 0, Max = 0;
    std::vector<int32_t> B;
  };
  std::vector<TLista> listas(4096);
  auto entrada = [&](int b, uint32_t& f, uint32_t& i) {
    const uint8_t* m = &Mapa[96 + 3 * size_t(b)];
    f = (uint32_t(m[0]) << 4) | (m[1] >> 4);
    i = (uint32_t(m[1] & 15) << 8) | m[2];
  };
  for (int b = 0; b < NB_Total; ++b) {
    uint32_t f, i;
    entrada(b, f, i);
    ++listas[f].Cuenta;
    listas[f].Max = std::max(listas[f].Max, i);
  }
  for (auto& l : listas) l.B.assign(std::min(l.Max + 1, l.Cuenta), -1);
  for (int b = 0; b < NB_Total; ++b) {
    uint32_t f, i;
    entrada(b, f, i);
    if (i < listas[f].B.size()) listas[f].B[i] = b;
  }
  auto hazCB = [&](int Num) {
    auto cb = std::make_unique<TCBArch>();
    cb->Numero = Num;
    if (Num < 4096) {
      const TLista& l = listas[size_t(Num)];
      cb->Bloques = l.B;
      cb->Hueco = l.Max + 1 > l.Cuenta || std::find(l.B.begin(), l.B.end(), -1) != l.B.end();
    }
    return cb;
  };

  auto raiz = hazCB(0);
  TCBArch& rc = *raiz;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(raiz));
  rc.Archivo = Raiz.get();
  Raiz->Long = -1;

  const uint64_t B = uint64_t(NSecBlk) * kSector;
  const uint64_t usec = lec::Be16(&s[34]), ubyt = lec::Be16(&s[36]);
  uint64_t registros = (usec * (Fija_ ? uint64_t(NSecBlk) : 1) * kSector + ubyt) / TEntrada::Tam;
  // Never more than the directory's blocks hold, nor than the medium holds.
  registros = std::min(registros, uint64_t(rc.Bloques.size()) * B / TEntrada::Tam);
  const uint64_t medio = Disco.Hard->NSects > 0 ? uint64_t(Disco.Hard->NSects) * kSector : 0;
  registros = std::min(registros, medio / TEntrada::Tam);
  std::vector<std::pair<int, TEntrada>> usados;
  if (registros > 1) {
    LeeContenido(rc, registros * TEntrada::Tam, [&](uint64_t Off, std::span<uint8_t> D) {
      for (size_t o = 0; o + TEntrada::Tam <= D.size(); o += TEntrada::Tam) {
        const uint64_t k = (Off + o) / TEntrada::Tam;
        TEntrada e(D.subspan(o, TEntrada::Tam));
        const uint16_t l = e.LChrs();
        if (k == 0 || l == 0 || (Fija_ && l == 0xF6F6)) continue;
        usados.emplace_back(int(k), e);
      }
    });
  }
  for (auto& [k, e] : usados) {
    auto cb = hazCB(k);
    TCBArch& c = *cb;
    TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    c.Archivo = &a;
    c.Entrada = e;
    a.Long = e.Largo();
    a.Nombre = qdos::Cp1252AUtf8(e.Chrs());
  }
}

TSis_QLDisco::TCBArch& TSis_QLDisco::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("Disco QL: la entrada no es de este sistema");
  return *c;
}

void TSis_QLDisco::LeeContenido(const TCBArch& C, uint64_t Bytes,
                                const std::function<void(uint64_t, std::span<uint8_t>)>& F) {
  const uint64_t B = uint64_t(NSecBlk) * kSector;
  const uint64_t nb = (Bytes + B - 1) / B;
  const std::string nombre = C.Archivo ? C.Archivo->Nombre : std::string();
  if (C.Hueco)
    throw ESistema(Formato(T("El fichero \"%s\" tiene huecos en su lista de bloques"), nombre));
  if (nb > C.Bloques.size())
    throw ESistema(Formato(T("El fichero \"%s\" es más largo que sus bloques"), nombre));
  std::vector<uint8_t> buf;
  for (uint64_t i = 0; i < nb; ++i) {
    // A block may be large: it goes in pieces of at most kTrozo bytes.
    for (uint64_t o = 0; o < B && i * B + o < Bytes; o += kTrozo) {
      const uint64_t m = std::min(kTrozo, B - o);
      buf.assign(m, 0);
      LeeLogicos(int64_t(C.Bloques[i]) * NSecBlk + int64_t(o / kSector), int32_t(m / kSector), buf);
      const uint64_t n = std::min<uint64_t>(m, Bytes - (i * B + o));
      F(i * B + o, std::span<uint8_t>(buf).first(n));
    }
  }
}

void TSis_QLDisco::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  TCBArch& c = Datos(A);
  const bool dir = A.EsDir();
  const uint64_t bytes = dir ? uint64_t(c.Bloques.size()) * NSecBlk * kSector : uint64_t(A.Long);
  const uint64_t salta = !dir && !Op.ExtraerCab ? TEntrada::Tam : 0;
  LeeContenido(c, bytes, [&](uint64_t Off, std::span<uint8_t> D) {
    if (Off == 0) std::memcpy(D.data(), c.Entrada.B.data(), std::min(D.size(), TEntrada::Tam));
    const uint64_t desde = Off >= salta ? 0 : std::min<uint64_t>(salta - Off, D.size());
    St.Write(D.subspan(size_t(desde)));
  });
}

void TSis_QLDisco::LeerProps(TLineas& S) { S.push_back(T("Sistema=Disco QL")); }
void TSis_QLDisco::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }
std::string TSis_QLDisco::NombreAWin(const TArchivo& A) { return qdos::NombreAWin(A.Nombre); }
