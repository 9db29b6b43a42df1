#include "filesystems/c1541/c1541.h"

#include <algorithm>

#include "core/codigos.h"
#include "core/lector.h"
#include "filesystems/c1541/petscii.h"

const CSistema TSis_C64::Clase = ClaseSistema<TSis_C64>("TSis_C64");

namespace {

// Tracks 1 to 17 have 21 sectors each, and 17 * 21 = 357.
constexpr int kBAM = 357;         // track 18, sector 0
constexpr int kDirectorio = 358;  // track 18, sector 1
// 357 + 7 * 19 + 6 * 18 + 10 * 17 = 768; with 35 tracks the sum is 683.
constexpr int kSectores40 = 768;  // a 40-track disk
constexpr int kBloquesDir = 18;   // track 18 but its BAM

int SectoresPista(int T) { return T <= 17 ? 21 : T <= 24 ? 19 : T <= 30 ? 18 : 17; }

const char* TipoC64(uint8_t Tipo) {
  // Only the low four bits give the type, so 0x82 and 0x02 are both PRG.
  switch (Tipo & 15) {
    case 1:
      return "SEQ";
    case 2:
      return "PRG";
    case 3:
      return "USR";
    case 4:
      return "REL";
    default:
      return nullptr;
  }
}

}  // namespace

int TSis_C64::SectorDe(int T, int S, int Pistas) {
  if (T < 1 || T > Pistas || S < 0 || S >= SectoresPista(T)) return -1;
  int r = 0;
  for (int t = 1; t < T; ++t) r += SectoresPista(t);
  return r + S;
}

std::string TSis_C64::Motivo(TDisco&, const TVolumen& V) {
  // 256-byte blocks, whatever the image's sectors are: known by content, not by name.
  std::vector<uint8_t> s(256, 0);
  if (!V.EnSectoresDe(8).LeeSiExiste(kBAM, 1, s)) return "no BAM block (track 18)";
  if (s[0] == 18 && s[1] == 1 && s[2] == 0x41 && s[3] == 0) return {};
  return "the BAM block has no link to 18/1 and format \"A\"";
}

TSis_C64::TSis_C64(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Vol = Vol.EnSectoresDe(8);
  Pistas_ = Vol.Sectores() >= kSectores40 ? 40 : 35;
  std::vector<uint8_t> bam(256, 0);
  LeeSectores(kBAM, 1, bam);
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::make_unique<TCBArch>(kDirectorio, -1));
  Raiz->Datos<TCBArch>().Archivo = Raiz.get();
  Raiz->Long = -1;

  const std::vector<uint8_t> dir = LeeCadena(kDirectorio, true, "$");
  const lec::TLector<ESistema> directorio(dir, "C64: directorio");
  for (size_t o = 0; o + 32 <= dir.size(); o += 32) {
    const auto r = directorio.Sub(o, 32);
    const char* tipo = TipoC64(r.U8(2));
    if (!tipo) continue;  // scratched or unused; the closed flag is not looked at
    const int bloques = r.Le16(30);
    const int primero = SectorDe(r.U8(3), r.U8(4), Pistas_);
    // The exact length, as a read gives it; where the chain is broken, what the
    // directory says (the read then names the damage).
    int64_t largo = LargoCadena(primero);
    if (largo < 0) largo = int64_t(bloques) * 254;
    auto cb = std::make_unique<TCBArch>(primero, largo);
    TCBArch& c = *cb;
    c.Bloques = bloques;
    const auto crudo = r.Trozo(5, 16);
    std::copy(crudo.begin(), crudo.end(), c.Crudo.begin());
    TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    c.Archivo = &a;
    a.Long = largo;
    // The name ends at the first shifted space (0xA0), where the drive stops matching
    // and a listing closes its quotes. The text set, where cc1541 and a host keyboard
    // put capitals and small letters where they belong.
    const size_t fin = size_t(std::find(crudo.begin(), crudo.end(), 0xA0) - crudo.begin());
    a.Nombre = petscii::Texto(crudo.first(fin), petscii::TJuego::Minusculas) + " " + tipo;
  }
}

int64_t TSis_C64::LargoCadena(int Sector) {
  const int64_t total = std::min<int64_t>(SectorDe(Pistas_, 16, Pistas_) + 1, Vol.Sectores());
  std::vector<uint8_t> b(256);
  int64_t r = 0;
  for (int64_t n = 0, s = Sector; n < total; ++n) {
    if (s < 0 || s >= total) return -1;
    LeeSectores(s, 1, b);
    if (b[0] == 0) return b[1] < 2 ? -1 : r + b[1] - 1;
    r += 254;
    s = SectorDe(b[0], b[1], Pistas_);
  }
  return -1;  // longer than the disk: a loop
}

std::vector<uint8_t> TSis_C64::LeeCadena(int Sector, bool Dir, const std::string& Nombre) {
  // Every block is visited once at most: a chain longer than the disk loops.
  const int64_t total = std::min<int64_t>(SectorDe(Pistas_, 16, Pistas_) + 1, Vol.Sectores());
  std::vector<bool> visto(size_t(std::max<int64_t>(total, 0)), false);
  std::vector<uint8_t> r, b(256);
  int s = Sector;
  for (;;) {
    if (s < 0 || s >= total)
      throw ESistema(Formato(T("C64: la cadena de bloques de \"%s\" sale del disco"), Nombre));
    if (visto[size_t(s)])
      throw ESistema(Formato(T("C64: la cadena de bloques de \"%s\" forma un bucle"), Nombre));
    visto[size_t(s)] = true;
    // The directory lives on track 18: a longer chain is damage, and bounds the listing.
    if (Dir && r.size() >= size_t(kBloquesDir) * 256)
      throw ESistema(T("C64: el directorio tiene más bloques que la pista 18"));
    LeeSectores(s, 1, b);
    if (b[0] == 0) {
      if (Dir) {
        r.insert(r.end(), b.begin(), b.end());
      } else {
        if (b[1] < 2)
          throw ESistema(Formato(T("C64: el último bloque de \"%s\" no es válido"), Nombre));
        r.insert(r.end(), b.begin() + 2, b.begin() + b[1] + 1);
      }
      return r;
    }
    r.insert(r.end(), b.begin() + (Dir ? 0 : 2), b.end());
    s = SectorDe(b[0], b[1], Pistas_);
  }
}

TSis_C64::TCBArch& TSis_C64::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("C64: la entrada no es de este sistema");
  return *c;
}

void TSis_C64::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCBArch& c = Datos(A);
  // The root's -1 passes this test, so its raw directory blocks are written.
  if (c.Largo == 0) return;
  const bool dir = A.EsDir();
  const std::vector<uint8_t> d = LeeCadena(c.Sector, dir, dir ? std::string("$") : A.Nombre);
  St.Write(d);
}

void TSis_C64::LeerProps(TLineas& S) { S.push_back("Sistema=C64"); }

void TSis_C64::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  const TCBArch& c = Datos(A);
  if (A.EsDir()) return;
  const size_t fin = size_t(std::find(c.Crudo.begin(), c.Crudo.end(), 0xA0) - c.Crudo.begin());
  S.push_back(Formato(T("Nombre en mayúsculas=%s"),
                      petscii::Texto({c.Crudo.data(), fin}, petscii::TJuego::Mayusculas)));
  std::string hex;
  for (uint8_t b : c.Crudo) {
    if (!hex.empty()) hex += ' ';
    hex += Formato("%.2x", int(b));
  }
  S.push_back(Formato(T("Nombre PETSCII=%s"), hex));
  S.push_back(Formato(T("Bloques=%d"), c.Bloques));
}

std::string TSis_C64::NombreAWin(const TArchivo& A) {
  // "NAME PRG" is NAME.PRG; every character the name decodes to stays.
  std::string n = A.Nombre;
  if (n.size() >= 4) n[n.size() - 4] = '.';
  return n;
}
