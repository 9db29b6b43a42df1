/*
 * Mounts CP/M volumes as a flat list of files. The constructor derives the block and directory
 * sizes from the geometry, then reads the directory and hands it to ConstruyeArbol, which joins
 * the entries of each file into one block list stored in its TCBArch. LeeArchivo later works from
 * that stored list, length and header, without going back to the entries. The cabcpm functions
 * recognise and build the 128-byte headers that +3DOS and AmsDOS put before a file's data, and the
 * last two methods translate names to and from the host.
 */
#include "filesystems/cpm/cpm.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>

#include "core/lector.h"
#include "filesystems/cpm/cpm_entrada.h"

const CSistema TSis_CPM::Clase = ClaseSistema<TSis_CPM>("TSis_CPM");

using namespace entcpm;

namespace {

double Ahora() {
  using namespace std::chrono;
  // Whole seconds since 1970-01-01 UTC, a day that is number 25569 in the count returned.
  const double s = double(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
  return s / 86400.0 + 25569.0;  // days from 1899-12-30
}

}  // namespace

namespace cabcpm {

// The signature alone is not enough: bytes 0 to 126 must also add up, modulo 256, to byte 127.
bool EsPlus3DOS(std::span<const uint8_t> B) {
  if (B.size() < 128 || std::memcmp(B.data(), "PLUS3DOS\x1A", 9) != 0) return false;
  unsigned s = 0;
  for (int i = 0; i < 127; ++i) s += B[size_t(i)];
  return uint8_t(s) == B[127];
}

bool EsAmsDOS(std::span<const uint8_t> B) {
  if (B.size() < 128) return false;
  unsigned s = 0;
  for (int i = 0; i <= 66; ++i) s += B[size_t(i)];
  // 67 bytes add up to 17085 at most, so the 16-bit sum cannot wrap. A block of zeros would match
  // its own zero checksum, hence the test for s > 0.
  return s > 0 && s == lec::Le16(B.data() + 67);
}

// LongTotal counts the header too, as ConstruyeArbol expects when it takes 128 off. The checksum
// goes in last because it covers the length.
std::vector<uint8_t> Plus3DOS(uint32_t LongTotal) {
  std::vector<uint8_t> c(128, 0);
  std::memcpy(c.data(), "PLUS3DOS\x1A\x01\x00", 11);
  lec::PonLe32(&c[11], LongTotal);
  unsigned s = 0;
  for (int i = 0; i < 127; ++i) s += c[size_t(i)];
  c[127] = uint8_t(s);
  return c;
}

// Long is the data alone, without the header, unlike the +3DOS length. It is kept in 24 bits,
// inside the range the checksum covers.
std::vector<uint8_t> AmsDOS(uint32_t Long) {
  std::vector<uint8_t> c(128, 0);
  c[18] = 2;
  c[64] = uint8_t(Long);
  c[65] = uint8_t(Long >> 8);
  c[66] = uint8_t(Long >> 16);
  unsigned s = 0;
  for (int i = 0; i <= 66; ++i) s += c[size_t(i)];
  lec::PonLe16(&c[67], uint16_t(s));
  return c;
}

}  // namespace cabcpm

TSis_CPM::TSis_CPM(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Geo = Geometria(Disco, Vol);
  // A Bsh of 3 gives 1024-byte blocks, which are 2 sectors when sectors have 512 bytes.
  LBloq3 = 128 << Geo.Bsh;
  SecBloque = int(LBloq3 >> Vol.LSector());
  OffDir = Geo.OffBytes >> Vol.LSector();
  LenDir = Geo.BloquesDir;
  BloqT = Geo.Bloques;
  TablaW = BloqT - 1 > 255;  // CP/M: one-byte block numbers while DSM is below 256
  // Counts the 16 KB extents one entry can map: 16 pointers to 2048-byte blocks cover 32 KB, so
  // Exm is 1. Less than one extent still gives 0. The geometry may lower this value but not raise
  // it, and a negative Geo.Exm leaves it as computed.
  const int porEntrada = Punteros() * LBloq3 / 16384;
  Exm = std::max(0, porEntrada - 1);
  if (Geo.Exm >= 0 && Geo.Exm < Exm) Exm = Geo.Exm;
  DireT = LenDir * LBloq3 / kEntrada;
  // The directory lies inside the partition (or the whole image).
  const int64_t total = Vol.Entero() ? Disco.Hard->Capacidad() : Vol.Sectores();
  if (total > 0 && OffDir + int64_t(LenDir) * SecBloque > total)
    throw ESistema(T("CP/M: el directorio queda fuera de la imagen"));
  // Set before the tree is built, since ConstruyeArbol stamps each file with it.
  Abierto_ = Ahora();
  ConstruyeArbol(LeeDirectorio());
}

void TSis_CPM::LeeBloque(int32_t B, std::span<uint8_t> Buf) {
  LeeSectores(OffDir + int64_t(B) * SecBloque, SecBloque, Buf);
}

std::vector<uint8_t> TSis_CPM::LeeDirectorio() {
  if (!DirAlDia_) {
    Dir_.assign(size_t(LenDir) * size_t(LBloq3), 0);
    LeeSectores(OffDir, LenDir * SecBloque, Dir_);
    // Marked only after the read, so that if it throws the next call tries again.
    DirAlDia_ = true;
  }
  return Dir_;
}

// Rebuilds the map of used blocks and the counts of free entries (DireL) and free blocks (BloqL)
// from directory D.
void TSis_CPM::RecalculaMapa(const std::vector<uint8_t>& D) {
  BMP.assign(size_t(BloqT), false);
  for (int b = 0; b < LenDir; ++b) BMP[size_t(b)] = true;
  DireL = DireT;
  for (int i = 0; i < DireT; ++i) {
    const uint8_t* e = &D[size_t(i) * kEntrada];
    if (e[0] < kEnUso) --DireL;
    if (e[0] > kMaxUsuario) continue;  // labels, time stamps, passwords hold no blocks
    for (int j = 0; j < Punteros(); ++j) {
      const uint32_t b = TablaW ? lec::Le16(e + 16 + 2 * j) : e[16 + j];
      // Zero pointers and numbers outside the volume, as in a damaged directory, are passed over;
      // the directory's own blocks are already marked.
      if (b >= uint32_t(LenDir) && b < uint64_t(BloqT)) BMP[b] = true;
    }
  }
  // Counted from the finished map, so a block claimed by two entries is taken off once.
  BloqL = std::count(BMP.begin(), BMP.end(), false);
}

void TSis_CPM::ConstruyeArbol(const std::vector<uint8_t>& D) {
  auto raiz = std::make_unique<TCBArch>();
  for (int b = 0; b < LenDir; ++b) raiz->Bloques.push_back(b);
  raiz->Largo = int64_t(D.size());
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(raiz));
  Raiz->Long = int64_t(D.size());
  RecalculaMapa(D);

  // Every entry of a file, by user and name, in the order the files first appear.
  std::map<std::string, std::vector<int>> grupos;
  // The map iterates in key order, so the order of appearance is kept apart.
  std::vector<std::string> orden;
  for (int i = 0; i < DireT; ++i) {
    const uint8_t* e = &D[size_t(i) * kEntrada];
    if (e[0] > kMaxUsuario) continue;
    std::string clave(12, ' ');
    clave[0] = char(e[0]);
    // The high bits are attributes, not part of the name; without the mask, entries of one file
    // that differ in them would split into two files.
    for (int j = 0; j < 11; ++j) clave[size_t(j) + 1] = char(e[1 + j] & 0x7F);
    auto [it, nuevo] = grupos.try_emplace(clave);
    if (nuevo) orden.push_back(clave);
    it->second.push_back(i);
  }

  std::vector<uint8_t> primero(static_cast<size_t>(LBloq3));
  for (const auto& clave : orden) {
    std::vector<int> ents = grupos[clave];
    // Stable, so that among entries with the same extent number the first in the directory
    // supplies the blocks and the length.
    std::stable_sort(ents.begin(), ents.end(), [&](int a, int b) {
      return Extension(&D[size_t(a) * kEntrada]) < Extension(&D[size_t(b) * kEntrada]);
    });
    auto cb = std::make_unique<TCBArch>();
    cb->Usr = uint8_t(clave[0]);
    cb->Nombre11 = clave.substr(1);
    int ultimaX = -1;
    for (int i : ents) {
      const uint8_t* e = &D[size_t(i) * kEntrada];
      const int x = Extension(e);
      cb->Entradas.push_back(i);
      if (x == ultimaX) continue;  // a second entry of one extent adds no data
      ultimaX = x;
      // Extents that share an entry share a base: with Exm 1, extents 2 and 3 both start one full
      // entry's worth of blocks into the file.
      const size_t base = size_t(x / (Exm + 1)) * size_t(BloquesPorEntrada());
      for (int j = 0; j < Punteros(); ++j) {
        const int32_t b = TablaW ? lec::Le16(e + 16 + 2 * j) : e[16 + j];
        // The slot stays 0, which LeeArchivo takes as a hole.
        if (b == 0) continue;
        if (cb->Bloques.size() <= base + size_t(j)) cb->Bloques.resize(base + size_t(j) + 1, 0);
        cb->Bloques[base + size_t(j)] = b;
      }
    }
    cb->DirE = cb->Entradas.front();
    // The length: 128-byte records up to the last extent's record count, less what the
    // last record's byte count (CP/M 3) leaves out.
    const uint8_t* ult = nullptr;
    for (int i : cb->Entradas)
      if (!ult && Extension(&D[size_t(i) * kEntrada]) == ultimaX) ult = &D[size_t(i) * kEntrada];
    // With last extent 1 and record count 5 there are 133 records, 17024 bytes; a byte count of 28
    // then takes off 100, leaving 16924.
    const int64_t registros = int64_t(ultimaX) * 128 + std::min<int>(ult[15], 0x80);
    int64_t largo = registros * 128;
    if (registros > 0 && ult[13] > 0 && ult[13] < 128) largo -= 128 - ult[13];
    // A sparse file claims no more than the volume holds: damaged extent numbers
    // cannot make a floppy's file gigabytes long.
    largo = std::min<int64_t>(largo, BloqT * LBloq3);
    // Rounds up to whole blocks, dropping pointers past the end and filling missing ones with
    // holes: 16924 bytes need 17 blocks of 1024.
    cb->Bloques.resize(size_t((largo + LBloq3 - 1) / LBloq3), 0);
    cb->Largo = largo;

    // A header counts when its checksum holds and its length fits the file.
    if (!cb->Bloques.empty() && cb->Bloques[0] >= LenDir && cb->Bloques[0] < BloqT) {
      // A first block the medium cannot give (past a short image) is no header; reading
      // the file then says why.
      try {
        LeeBloque(cb->Bloques[0], primero);
      } catch (const EModelo&) {
        // The buffer is shared by all the files, so leftovers of an earlier header must go; zeros
        // fail both header tests.
        std::fill(primero.begin(), primero.end(), uint8_t(0));
      }
      if (cabcpm::EsPlus3DOS(primero)) {
        const uint32_t l = lec::Le32(&primero[11]);
        // The lower bound keeps the subtraction from going negative. A header that fails the
        // length test stays in the file as plain data.
        if (l >= 128 && l <= uint64_t(largo)) {
          cb->Largo = int64_t(l) - 128;
          cb->Cab.assign(primero.begin(), primero.begin() + 128);
        }
      } else if (cabcpm::EsAmsDOS(primero)) {
        const uint32_t l = primero[64] | (primero[65] << 8) | (primero[66] << 16);
        if (uint64_t(l) + 128 <= uint64_t(largo)) {
          cb->Largo = l;
          cb->Cab.assign(primero.begin(), primero.begin() + 128);
        }
      }
    }
    // Attributes come from the file's lowest extent only, in the high bits of the three extension
    // characters.
    const uint8_t* e0 = &D[size_t(cb->DirE) * kEntrada];
    TAtributos at = 0;
    if (e0[9] & 0x80) at |= atRO;
    if (e0[10] & 0x80) at |= atSys;
    if (e0[11] & 0x80) at |= atArc;
    // Taken before cb is moved into the new file, which owns it from then on.
    TCBArch* p = cb.get();
    auto& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    p->Archivo = &a;
    a.Nombre = Mostrado(p->Usr, p->Nombre11);
    a.Long = p->Largo;
    a.Atributos = at;
    a.Momento = Abierto_;
  }
}

void TSis_CPM::LeerProps(TLineas& S) { S.push_back("Sistema=CP/M"); }

void TSis_CPM::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  auto& cb = A.Datos<TCBArch>();
  if (!A.Padre) {
    auto d = LeeDirectorio();
    St.Write(d);
    return;
  }
  if (Op.ExtraerCab && !cb.Cab.empty()) St.Write(cb.Cab);
  // Largo leaves the header out but Bloques still includes its block, so the data starts 128 bytes
  // in.
  const uint64_t ini = cb.Cab.empty() ? 0 : 128;
  const uint64_t fin = ini + uint64_t(cb.Largo);
  const uint64_t bs = uint64_t(LBloq3);
  std::vector<uint8_t> buf;
  // Runs of consecutive blocks are read with one request each.
  for (size_t i = 0; i < cb.Bloques.size() && i * bs < fin;) {
    const int32_t b = cb.Bloques[i];
    size_t j = i + 1;
    if (b != 0)
      while (j < cb.Bloques.size() && j - i < 64 && cb.Bloques[j] == b + int32_t(j - i)) ++j;
    // A hole is handled as a run of one block; runs of real blocks stop at 64, which bounds the
    // buffer.
    buf.assign((j - i) * bs, 0);  // a hole reads as zeros
    if (b != 0) {
      // Both ends of the run are checked, so a damaged pointer reaches neither the directory nor
      // anything past the last block.
      if (b < LenDir || int64_t(b) + int64_t(j - i) > BloqT)
        throw ESistema(
            Formato("CP/M: el fichero %s usa el bloque %d, fuera del volumen", NombreAWin(A), b));
      LeeSectores(OffDir + int64_t(b) * SecBloque, int32_t(j - i) * SecBloque, buf);
    }
    // Clips the run to the data. With a header, 1000 bytes of data and two separate 1024-byte
    // blocks, the first gives 896 bytes and the second 104.
    const uint64_t desde = std::max<uint64_t>(ini, i * bs), hasta = std::min<uint64_t>(fin, j * bs);
    if (hasta > desde)
      St.Write(
          std::span<const uint8_t>(buf).subspan(size_t(desde - i * bs), size_t(hasta - desde)));
    i = j;
  }
}

void TSis_CPM::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  if (!A.Padre) return;
  auto& cb = A.Datos<TCBArch>();
  S.push_back(Formato("Usuario=%d", cb.Usr));
  // Cab is filled only after one of the two tests passed, so what is not +3DOS is AmsDOS.
  const char* cab = cb.Cab.empty() ? "Ninguna" : cabcpm::EsPlus3DOS(cb.Cab) ? "+3DOS" : "AmsDOS";
  S.push_back(Formato("Cabecera=%s", std::string(cab)));
}

// Drops the padding and puts the dot after the eighth character: GAME.BAS of user 3 becomes
// "u3_GAME.BAS", while user 0 gets no prefix.
std::string TSis_CPM::NombreAWin(const TArchivo& A) {
  if (!A.Padre) return {};
  uint8_t usr = 0;
  std::string n11;
  Separa(A.Nombre, usr, n11);
  std::string r;
  for (size_t i = 0; i < n11.size(); ++i) {
    if (i == 8) r += '.';
    const char c = n11[i];
    if (c != ' ') r += (c == '/' || uint8_t(c) < 0x20 || c == 0x7F) ? '_' : c;
  }
  while (!r.empty() && r.back() == '.') r.pop_back();
  return usr > 0 ? Formato("u%d_", usr) + r : r;
}

// Turns "u3_game.bas" into "3:GAME     BAS", with the base padded to 8 characters and the
// extension to 3.
std::string TSis_CPM::NombreDeWin(const std::string& Nombre) {
  std::string n = Nombre;
  int usr = 0;
  // "u<user>_" in front is how files of other user areas come out; it takes them back.
  if (n.size() > 2 && n[0] == 'u' && std::isdigit(uint8_t(n[1]))) {
    // Two digits at most, so stoi cannot overflow. "u0_" or a user above kMaxUsuario is not a
    // prefix and stays in the name.
    size_t i = 1;
    while (i < n.size() && i < 3 && std::isdigit(uint8_t(n[i]))) ++i;
    const int u = std::stoi(n.substr(1, i - 1));
    if (i < n.size() && n[i] == '_' && u >= 1 && u <= kMaxUsuario) {
      usr = u;
      n = n.substr(i + 1);
    }
  }
  const size_t p = n.find_last_of('.');
  // Keeps ASCII letters and digits only, then cuts or pads to L, so different host names can end
  // up equal.
  auto limpia = [](const std::string& s, size_t L) {
    std::string r;
    for (char c : s)
      if (std::isalnum(uint8_t(c)) && uint8_t(c) < 0x80) r += char(std::toupper(uint8_t(c)));
    r.resize(L, ' ');
    return r;
  };
  const std::string base = p == std::string::npos ? n : n.substr(0, p);
  const std::string ext = p == std::string::npos ? "" : n.substr(p + 1);
  const std::string r = limpia(base, 8) + " " + limpia(ext, 3);
  return usr > 0 ? std::to_string(usr) + ":" + r : r;
}
