#include "filesystems/dragon/dragon.h"

#include <algorithm>
#include <cstring>

#include "core/codigos.h"
#include "core/transferencia.h"

const CSistema TSis_Dragon::Clase = ClaseSistema<TSis_Dragon>("TSis_Dragon");

namespace {

constexpr uint8_t kBorrada = 0x80, kSigue = 0x20, kFin = 0x08, kProtegida = 0x02,
                  kContinuacion = 0x01;

// The disk's geometry from its own record, at byte 252 of the first sector of the
// directory track (track 20): tracks, sectors per cylinder and their complements. The
// record's place depends on the sides it tells, so both places are asked.
bool LeeGeometria(const TVolumen& V, int& Pistas, int& Caras) {
  std::vector<uint8_t> s(256, 0);
  for (int c : {1, 2}) {
    if (!V.LeeSiExiste(int64_t(c) * 360, 1, s)) continue;
    if ((s[252] == 40 || s[252] == 80) && s[253] == 18 * c && uint8_t(~s[252]) == s[254] &&
        uint8_t(~s[253]) == s[255]) {
      Pistas = s[252];
      Caras = c;
      return true;
    }
  }
  return false;
}

// Byte of the bitmap that holds sector S: the second sector maps sectors from 1440 on.
size_t ByteBitmap(int S) { return S < 1440 ? size_t(S / 8) : size_t(S / 8) + 76; }

void PonCampo(std::string& R, const uint8_t* P, int N) {
  for (int i = 0; i < N && P[i]; ++i)
    cod::PonUtf8(R, cod::Asignado1252(P[i]) ? cod::De1252(P[i]) : U'_');
}

}  // namespace

std::string TSis_Dragon::Motivo(TDisco&, const TVolumen& V) {
  int pistas = 0, caras = 0;
  if (LeeGeometria(V.EnSectoresDe(8), pistas, caras)) return {};
  return "no geometry record at byte 252 of sector 360 or 720";
}

TSis_Dragon::TSis_Dragon(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Vol = Vol.EnSectoresDe(8);
  int pistas = 0, caras = 0;
  if (!LeeGeometria(Vol, pistas, caras))
    throw ESistema(T("Dragon DOS: la geometría del disco no es válida"));
  PistaDir_ = caras * 360;
  Sectores_ = int(std::min<int64_t>(int64_t(pistas) * caras * 18, Vol.Sectores()));
  std::vector<uint8_t> s(256, 0);
  LeeSectores(3, 1, s);
  Boot = s[0] == 'O' && s[1] == 'S';
  LeeSectores(PistaDir_, 2, BMP);
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, nullptr);
  Raiz->Long = -1;
  LeeSectores(PistaDir_ + 2, 16, Dirs);

  for (int e = 0; e < kEntradas; ++e) {
    const uint8_t* p = Entrada(e);
    if (p[0] & kFin) break;
    if (p[0] & (kBorrada | kContinuacion)) continue;
    auto cb = std::make_unique<TCBArch>(e);
    TCBArch& c = *cb;
    TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    c.Archivo = &a;
    std::string n;
    PonCampo(n, p + 1, 8);
    n += '.';
    PonCampo(n, p + 9, 3);
    a.Nombre = n;
    if (p[0] & kProtegida) a.Atributos |= atRO;

    // The chain of continuation entries, each met once and each marked as one.
    std::vector<bool> visto(kEntradas, false);
    c.Entradas.push_back(e);
    visto[size_t(e)] = true;
    for (int k = e; Entrada(k)[0] & kSigue;) {
      const int sig = Entrada(k)[24];
      if (sig >= kEntradas) {
        c.Danado =
            Formato(T("Dragon DOS: la entrada %d de \"%s\" está fuera del directorio"), sig, n);
      } else if (visto[size_t(sig)]) {
        c.Danado = Formato(T("Dragon DOS: las entradas de \"%s\" forman un bucle"), n);
      } else if ((Entrada(sig)[0] & (kContinuacion | kBorrada)) != kContinuacion) {
        c.Danado = Formato(T("Dragon DOS: la entrada %d de \"%s\" no es de continuación"), sig, n);
      }
      if (!c.Danado.empty()) break;
      visto[size_t(sig)] = true;
      c.Entradas.push_back(sig);
      k = sig;
    }
    int64_t sectores = 0;
    for (int k : c.Entradas)
      for (const TBloque& b : BloquesEntrada(k)) sectores += b.Cuenta;
    // A file holds no sector twice, so never more than the disk has: that bounds what
    // reading a cross-linked directory can cost.
    if (sectores > Sectores_ && c.Danado.empty())
      c.Danado = Formato(T("Dragon DOS: \"%s\" dice tener más sectores que el disco"), n);
    // A file without sectors is empty, whatever its last entry says.
    a.Long = std::max<int64_t>(sectores * 256 - 256 + BytesUltimo(c), 0);
  }
}

TSis_Dragon::TCBArch& TSis_Dragon::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("Dragon DOS: la entrada no es de este sistema");
  return *c;
}

std::vector<TSis_Dragon::TBloque> TSis_Dragon::BloquesEntrada(int E) {
  // Four blocks from byte 12 in a file's first entry, seven from byte 1 in a continuation.
  const uint8_t* q = Entrada(E);
  const bool cont = q[0] & kContinuacion;
  std::vector<TBloque> r;
  for (int b = 0; b < (cont ? 7 : 4); ++b) {
    const uint8_t* x = q + (cont ? 1 : 12) + 3 * b;
    if (x[2]) r.push_back({(x[0] << 8) | x[1], x[2]});
  }
  return r;
}

std::vector<TSis_Dragon::TBloque> TSis_Dragon::Bloques(const TCBArch& C, const std::string& Nombre,
                                                       bool Lectura) {
  if (Lectura && !C.Danado.empty()) throw ESistema(C.Danado);
  std::vector<TBloque> r;
  for (int e : C.Entradas)
    for (const TBloque& k : BloquesEntrada(e)) {
      if (Lectura && k.Primero + k.Cuenta > Sectores_)
        throw ESistema(Formato(T("Dragon DOS: un bloque de \"%s\" sale del disco"), Nombre));
      r.push_back(k);
    }
  return r;
}

void TSis_Dragon::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  TCBArch& c = Datos(A);
  const std::vector<TBloque> bloques = Bloques(c, A.Nombre, true);
  // Exactly Long bytes: whole sectors, and of the last one the bytes it uses.
  uint64_t quedan = uint64_t(A.Long);
  std::vector<uint8_t> b;
  for (const TBloque& k : bloques) {
    if (quedan == 0) break;
    b.assign(size_t(k.Cuenta) * 256, 0);
    LeeSectores(k.Primero, k.Cuenta, b);
    const size_t n = size_t(std::min<uint64_t>(quedan, b.size()));
    St.Write(std::span<const uint8_t>(b).first(n));
    quedan -= n;
  }
}

void TSis_Dragon::BorraArchivo(TArchivo& A) {
  TCBArch& c = Datos(A);
  // Only the entries of the chain that are this file's: a damaged chain is cut where
  // the damage is, and what lies beyond it is left alone.
  const std::vector<TBloque> bloques = Bloques(c, A.Nombre, false);
  // Sectors another entry names stay in use: a cross-linked block is not freed under
  // the file that shares it.
  std::vector<bool> ajeno(size_t(Sectores_), false);
  for (int e = 0; e < kEntradas; ++e) {
    const uint8_t* q = Entrada(e);
    if ((q[0] & (kBorrada | kFin)) ||
        std::find(c.Entradas.begin(), c.Entradas.end(), e) != c.Entradas.end())
      continue;
    for (const TBloque& b : BloquesEntrada(e))
      for (int k = b.Primero; k < std::min(b.Primero + b.Cuenta, Sectores_); ++k)
        ajeno[size_t(k)] = true;
  }
  std::array<uint8_t, 4096> dirs = Dirs;
  std::array<uint8_t, 512> bmp = BMP;
  std::vector<int> sectoresDir;  // directory sectors to write, the first entry's first
  for (int e : c.Entradas) {
    dirs[size_t(e / 10) * 256 + size_t(e % 10) * 25] |= kBorrada;
    if (std::find(sectoresDir.begin(), sectoresDir.end(), e / 10) == sectoresDir.end())
      sectoresDir.push_back(e / 10);
  }
  for (const TBloque& k : bloques)
    for (int s = k.Primero; s < k.Primero + k.Cuenta; ++s) {
      // Never beyond the disk or the bitmap, never the directory track.
      if (s >= Sectores_ || ajeno[size_t(s)] || (s >= PistaDir_ && s < PistaDir_ + 18)) continue;
      const size_t byte = ByteBitmap(s);
      if (byte < bmp.size()) bmp[byte] |= uint8_t(1 << (s % 8));
    }
  // The entries go first and the bitmap after: a write that fails in between leaves at
  // worst sectors no entry uses, never an entry on free sectors. Each sector is taken
  // into memory once it is on the medium, so memory and medium never disagree.
  for (int k : sectoresDir) {
    const auto trozo = std::span<const uint8_t>(dirs).subspan(size_t(k) * 256, 256);
    EscribeSectores(PistaDir_ + 2 + k, 1, trozo);
    std::copy(trozo.begin(), trozo.end(), Dirs.begin() + k * 256);
  }
  for (int k = 0; k < 2; ++k) {
    const auto trozo = std::span<const uint8_t>(bmp).subspan(size_t(k) * 256, 256);
    if (std::equal(trozo.begin(), trozo.end(), BMP.begin() + k * 256)) continue;
    EscribeSectores(PistaDir_ + k, 1, trozo);
    std::copy(trozo.begin(), trozo.end(), BMP.begin() + k * 256);
  }
}

void TSis_Dragon::LeerProps(TLineas& S) {
  S.push_back("Sistema=Dragon DOS");
  S.push_back(Boot ? "Boot=Si" : "Boot=No");
}

void TSis_Dragon::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }

std::string TSis_Dragon::NombreAWin(const TArchivo& A) { return ComponenteSeguro(A.Nombre); }
