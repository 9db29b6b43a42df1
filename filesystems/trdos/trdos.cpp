/*
 * Presents a TR-DOS disk as a flat, read-only directory. Motivo recognises the disk from its
 * system sector; the constructor takes the geometry from the same sector and turns catalogue
 * entries into nodes, each carrying a start sector and a byte length. LeeArchivo needs nothing
 * else to copy a file out. Names are held as "NAME    <T>", and the last two methods convert
 * between that and a host file name.
 */
#include "filesystems/trdos/trdos.h"

#include <cstring>

#include "core/codigos.h"
#include "core/lector.h"
#include "core/transferencia.h"

const CSistema TSis_TRD::Clase = ClaseSistema<TSis_TRD>("TSis_TRD");

namespace {

constexpr int kSistema = 8;     // logical sector of the system sector
constexpr int kCatalogo = 8;    // sectors of the catalogue
constexpr int kEntradas = 128;  // 16-byte entries in them

// S must hold at least 232 bytes; both callers' buffers, or the one here, are a full 256-byte
// sector.
bool SectorDeSistema(const std::vector<uint8_t>& S) {
  return S[0] == 0 && S[227] >= 0x16 && S[227] <= 0x19 && S[231] == 0x10;
}

// Appends one stored character as UTF-8; a code that Windows-1252 leaves unassigned becomes an
// underscore.
void PonByte(std::string& R, uint8_t B) {
  cod::PonUtf8(R, cod::Asignado1252(B) ? cod::De1252(B) : U'_');
}

}  // namespace

std::string TSis_TRD::Motivo(TDisco&, const TVolumen& V) {
  // 256-byte sectors, whatever the image's are: known by content, not by name.
  std::vector<uint8_t> s(256, 0);
  if (!V.EnSectoresDe(8).LeeSiExiste(kSistema, 1, s)) return "no 256-byte sector 8";
  if (SectorDeSistema(s)) return {};
  return "sector 8 is not a system sector (disk type, 0x10 at 231)";
}

TSis_TRD::TSis_TRD(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Vol = Vol.EnSectoresDe(8);
  std::vector<uint8_t> s(256, 0);
  LeeSectores(kSistema, 1, s);
  // Bit 0 selects 40 tracks and bit 3 a single side: 0x16 is 80 tracks with two sides, 0x17 is 40
  // with two, 0x18 is 80 with one and 0x19 is 40 with one.
  Pistas_ = (s[227] & 0x01) ? 40 : 80;
  Caras_ = (s[227] & 0x08) ? 1 : 2;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::make_unique<TCBArch>(0, kCatalogo * 256));
  Raiz->Datos<TCBArch>().Archivo = Raiz.get();
  Raiz->Long = -1;

  std::vector<uint8_t> cat(kCatalogo * 256, 0);
  LeeSectores(0, kCatalogo, cat);
  const lec::TLector<ESistema> catalogo(cat, "TR-DOS: catálogo");
  for (int i = 0; i < kEntradas; ++i) {
    const auto r = catalogo.Sub(size_t(i) * 16, 16);
    const auto e = r.Trozo(0, 16);
    // A first byte of 0 ends the catalogue, while 1 marks a deleted entry whose slot is skipped.
    if (e[0] == 0) break;
    if (e[0] == 1) continue;
    const int largo = r.Le16(11);
    // Byte 15 is the track and byte 14 the sector: track 2, sector 5 gives logical sector 37.
    auto cb = std::make_unique<TCBArch>(r.U8(15) * 16 + r.U8(14), largo);
    TCBArch& c = *cb;
    TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    c.Archivo = &a;
    a.Long = largo;
    std::string n;
    for (int k = 0; k < 8 && e[k]; ++k) PonByte(n, e[k]);
    n += '<';
    PonByte(n, e[8]);
    n += '>';
    a.Nombre = n;
  }
}

TSis_TRD::TCBArch& TSis_TRD::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("TR-DOS: la entrada no es de este sistema");
  return *c;
}

void TSis_TRD::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCBArch& c = Datos(A);
  // Rounds up to whole sectors: 257 bytes need 2. An empty file returns before any read.
  const int sectores = (c.Largo + 255) / 256;
  if (sectores == 0) return;
  // The catalogue names any track; what lies beyond the image is not read.
  const int64_t total = Vol.Sectores();
  if (total > 0 && int64_t(c.Sector) + sectores > total)
    throw ESistema(Formato(T("TR-DOS: el fichero \"%s\" sale del disco"), A.Nombre));
  std::vector<uint8_t> b(size_t(sectores) * 256, 0);
  LeeSectores(c.Sector, sectores, b);
  // Cuts off the padding of the last sector, so exactly Largo bytes go out.
  St.Write(std::span<const uint8_t>(b).first(size_t(c.Largo)));
}

void TSis_TRD::LeerProps(TLineas& S) {
  S.push_back("Sistema=TR-DOS");
  S.push_back(Formato(T("Pistas=%d"), Pistas_));
  S.push_back(Formato(T("Caras=%d"), Caras_));
}

// Adds no lines; the call checks that the entry belongs to this system and throws if not.
void TSis_TRD::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }

std::string TSis_TRD::NombreAWin(const TArchivo& A) {
  // "GAME    <B>" loses its '>', has '<' turned into '.', then drops the spaces: "GAME.B".
  std::string n = A.Nombre;
  if (!n.empty() && n.back() == '>') n.pop_back();
  // The '<' just before the type character (one character, maybe several bytes).
  size_t t = n.size();
  while (t > 0 && (uint8_t(n[t - 1]) & 0xC0) == 0x80) --t;
  if (t >= 2 && n[t - 2] == '<') n[t - 2] = '.';
  std::string r;
  for (char ch : n)
    if (ch != ' ') r += ch;
  return ComponenteSeguro(r);
}

// "dir/my game.bas" becomes "mygame  <B>": the type is the extension's first letter in upper case,
// and C when that is not one of #, B, C or D.
std::string TSis_TRD::NombreDeWin(const std::string& Nombre) {
  const size_t barra = Nombre.find_last_of('/');
  const std::string hoja = barra == std::string::npos ? Nombre : Nombre.substr(barra + 1);
  const size_t punto = hoja.find_last_of('.');
  char tipo = 'C';
  if (punto != std::string::npos && punto + 1 < hoja.size()) {
    char t = hoja[punto + 1];
    if (t >= 'a' && t <= 'z') t = char(t - 'a' + 'A');
    if (t == '#' || t == 'B' || t == 'C' || t == 'D') tipo = t;
  }
  std::string base;
  for (char ch : hoja.substr(0, punto))
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
      base += ch;
  // Pads a short name and cuts a long one, so the '<' always lands at position 8.
  base.resize(8, ' ');
  return base + "<" + tipo + ">";
}
