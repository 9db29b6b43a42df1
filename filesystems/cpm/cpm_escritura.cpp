// Inserting, deleting and renaming. Data go first, then only the directory sectors
// whose entries changed; the tree, the block map and the counts follow only when every
// write succeeded. New entries take free slots and nothing else moves, so the other
// files' entry indices, and CP/M 3 date stamps beside them, stay valid.
#include <algorithm>
#include <cstring>

#include "core/lector.h"
#include "filesystems/cpm/cpm.h"
#include "filesystems/cpm/cpm_entrada.h"

using namespace entcpm;

void TSis_CPM::Escribe(int64_t Sector, std::span<const uint8_t> B, TDeshacer& Deshacer) {
  const size_t ts = Vol.LongSector();
  std::vector<uint8_t> viejo(B.size());
  LeeSectores(Sector, int32_t(B.size() / ts), viejo);
  Deshacer.push_back({Sector, std::move(viejo)});
  EscribeSectores(Sector, int32_t(B.size() / ts), B);
}

void TSis_CPM::Deshaz(TDeshacer& Deshacer) {
  DirAlDia_ = false;
  // Best effort: a medium that refused one write may refuse these too.
  const size_t ts = Vol.LongSector();
  for (auto it = Deshacer.rbegin(); it != Deshacer.rend(); ++it) try {
      EscribeSectores(it->first, int32_t(it->second.size() / ts), it->second);
    } catch (const EModelo&) {
    }
}

void TSis_CPM::EscribeDirectorio(const std::vector<uint8_t>& D) {
  TDeshacer deshacer;
  try {
    EscribeDirectorio(D, deshacer);
  } catch (...) {
    Deshaz(deshacer);
    throw;
  }
}

void TSis_CPM::EscribeDirectorio(const std::vector<uint8_t>& D, TDeshacer& Deshacer) {
  // Against what the medium holds now: each sector that differs, in runs.
  const auto antes = LeeDirectorio();
  const size_t ts = Vol.LongSector();
  const size_t n = D.size() / ts;
  for (size_t i = 0; i < n;) {
    if (std::memcmp(&D[i * ts], &antes[i * ts], ts) == 0) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && std::memcmp(&D[j * ts], &antes[j * ts], ts) != 0) ++j;
    Escribe(OffDir + int64_t(i), std::span<const uint8_t>(D).subspan(i * ts, (j - i) * ts),
            Deshacer);
    i = j;
  }
  Dir_ = D;
}

TArchivo& TSis_CPM::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                   const TOpciones& Op) {
  uint8_t usr = 0;
  std::string n11;
  Separa(Nom, usr, n11);
  if (n11.substr(0, 8).find_first_not_of(' ') == std::string::npos)
    throw ESistema(T("Nombre vacío"));
  for (auto& h : Raiz->Hijos)
    if (const auto& o = h->Datos<TCBArch>(); o.Usr == usr && o.Nombre11 == n11)
      throw ESistema(T("Ya existe un archivo con ese nombre"));

  // QL headers are the QL file systems' own: here they mean none.
  const bool conCab = Op.TipoCab == TTipoCab::AmsDOS || Op.TipoCab == TTipoCab::Plus3DOS;
  const uint64_t tam = St.Size();
  const uint64_t total = tam + (conCab ? 128 : 0);
  const uint64_t bs = uint64_t(LBloq3);
  const uint64_t n = (total + bs - 1) / bs;
  // One entry must hold a whole 16 KiB extent (CP/M refuses 1 KiB blocks with 16-bit
  // block numbers; what would be written there no CP/M reads back).
  if (Punteros() * LBloq3 < 16384)
    throw ESistema(T("CP/M: bloques de 1 KiB con números de 16 bits; no se escribe"));
  const uint64_t P = uint64_t(BloquesPorEntrada());
  const uint64_t e = std::max<uint64_t>(1, (n + P - 1) / P);
  if (n > uint64_t(BloqL)) throw ESistema(T("No hay espacio libre"));
  if (e > uint64_t(DireL)) throw ESistema(T("No hay entradas libres"));

  std::vector<int32_t> bloques;
  for (int64_t b = LenDir; b < BloqT && bloques.size() < n; ++b)
    if (!BMP[size_t(b)]) bloques.push_back(int32_t(b));
  auto D = LeeDirectorio();
  std::vector<int> huecos;
  for (int i = 0; i < DireT && huecos.size() < e; ++i)
    if (D[size_t(i) * kEntrada] >= kEnUso) huecos.push_back(i);
  if (bloques.size() < n) throw ESistema(T("No hay espacio libre"));
  if (huecos.size() < e) throw ESistema(T("No hay entradas libres"));

  std::vector<uint8_t> cab;
  if (Op.TipoCab == TTipoCab::AmsDOS) cab = cabcpm::AmsDOS(uint32_t(tam));
  if (Op.TipoCab == TTipoCab::Plus3DOS) cab = cabcpm::Plus3DOS(uint32_t(total));

  // The data, runs of consecutive blocks in one request each; the last record is
  // padded with ^Z as CP/M pads text. What a failed write leaves is put back as it was.
  TDeshacer deshacer;
  try {
    St.Position = 0;
    std::vector<uint8_t> buf;
    for (size_t i = 0; i < bloques.size();) {
      size_t j = i + 1;
      while (j < bloques.size() && j - i < 64 && bloques[j] == bloques[i] + int32_t(j - i)) ++j;
      buf.assign((j - i) * bs, 0x1A);
      size_t pos = 0;
      if (i == 0 && !cab.empty()) {
        std::memcpy(buf.data(), cab.data(), 128);
        pos = 128;
      }
      while (pos < buf.size() && St.Position < tam) {
        const size_t r = St.Read(std::span<uint8_t>(buf).subspan(
            pos, size_t(std::min<uint64_t>(buf.size() - pos, tam - St.Position))));
        if (r == 0) break;
        pos += r;
      }
      Escribe(OffDir + int64_t(bloques[i]) * SecBloque, buf, deshacer);
      i = j;
    }

    // The entries: every one but the last full; extent numbers and record counts as CP/M
    // writes them when one entry covers Exm + 1 extents.
    const uint64_t registros = (total + 127) / 128;
    const uint64_t porEntrada = uint64_t(Exm + 1) * 128;  // records one entry covers
    for (size_t k = 0; k < e; ++k) {
      uint8_t* en = &D[size_t(huecos[k]) * kEntrada];
      std::memset(en, 0, kEntrada);
      en[0] = usr;
      std::memcpy(en + 1, n11.data(), 11);
      uint64_t x = k * uint64_t(Exm + 1), rc = 0;
      if (k + 1 < e) {
        x += uint64_t(Exm);
        rc = 0x80;
      } else if (const uint64_t resto = registros - k * porEntrada; resto > 0) {
        x += (resto - 1) / 128;
        rc = resto - (resto - 1) / 128 * 128;
        en[13] = uint8_t(total % 128);  // bytes of the last record (CP/M 3); 0 = all 128
      }
      en[12] = uint8_t(x & 0x1F);
      en[14] = uint8_t(x >> 5);
      en[15] = uint8_t(rc);
      for (size_t j = 0; j < P && k * P + j < n; ++j) {
        const int32_t b = bloques[k * P + j];
        if (TablaW)
          lec::PonLe16(en + 16 + 2 * j, uint16_t(b));
        else
          en[16 + j] = uint8_t(b);
      }
    }
    EscribeDirectorio(D, deshacer);
  } catch (...) {
    Deshaz(deshacer);
    throw;
  }

  RecalculaMapa(D);
  auto cb = std::make_unique<TCBArch>();
  cb->Bloques = bloques;
  cb->Largo = int64_t(tam);
  cb->Cab = cab;
  cb->Entradas = huecos;
  cb->DirE = huecos.front();
  cb->Nombre11 = n11;
  cb->Usr = usr;
  TCBArch* p = cb.get();
  auto& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
  p->Archivo = &a;
  a.Nombre = Mostrado(usr, n11);
  a.Long = int64_t(tam);
  a.Momento = Abierto_;
  (void)Dir;  // every file lives in the root
  return a;
}

void TSis_CPM::BorraArchivo(TArchivo& A) {
  if (!A.Padre) NoImplementado();
  auto& cb = A.Datos<TCBArch>();
  auto D = LeeDirectorio();
  for (int i : cb.Entradas) D[size_t(i) * kEntrada] = kLibre;
  EscribeDirectorio(D);
  RecalculaMapa(D);  // blocks another entry still names stay in use
}

void TSis_CPM::ActualizaArchivo(TArchivo& A) {
  if (!A.Padre) NoImplementado();
  auto& cb = A.Datos<TCBArch>();
  uint8_t usr = 0;
  std::string n11;
  Separa(A.Nombre, usr, n11);
  auto rechaza = [&](const char* Msg) {
    A.Nombre = Mostrado(cb.Usr, cb.Nombre11);  // the name in memory stays the one on the disc
    throw ESistema(T(Msg));
  };
  if (n11.substr(0, 8).find_first_not_of(' ') == std::string::npos) rechaza("Nombre vacío");
  for (auto& h : Raiz->Hijos) {
    const auto& o = h->Datos<TCBArch>();
    if (&o != &cb && o.Usr == usr && o.Nombre11 == n11)
      rechaza("Ya existe un archivo con ese nombre");
  }
  auto D = LeeDirectorio();
  for (int i : cb.Entradas) {
    uint8_t* en = &D[size_t(i) * kEntrada];
    en[0] = usr;
    std::memcpy(en + 1, n11.data(), 11);
    if (A.Atributos & atRO) en[9] |= 0x80;
    if (A.Atributos & atSys) en[10] |= 0x80;
    if (A.Atributos & atArc) en[11] |= 0x80;
  }
  try {
    EscribeDirectorio(D);
  } catch (...) {
    A.Nombre = Mostrado(cb.Usr, cb.Nombre11);
    throw;
  }
  cb.Usr = usr;
  cb.Nombre11 = n11;
  A.Nombre = Mostrado(usr, n11);
}
