/*
 * Loads a whole EPL floppy into memory when the object is built and serves reads from there. The
 * constructor finds the packed body between the header records and an optional tail, expands it,
 * then walks the track blocks twice: first to check them and learn the geometry, then to copy each
 * track into Memoria. Lee is a bounded copy out of that array and does not touch the file, and
 * Escribe refuses everything.
 */
#include "images/epl.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/lector.h"

const CIm_Virtual TIm_EPL::Clase = ClaseImagen<TIm_EPL>("TIm_EPL");

namespace {

constexpr size_t kRegistro = 80;
constexpr size_t kCola = 512;
constexpr uint8_t kEscape = 0xF1;

bool EsRegistro(const uint8_t* B) {
  return (B[0] == '*' && B[1] == '*') || (B[0] == '\\' && B[1] == '\\');
}

bool ExtensionEPL(const std::string& Nombre) {
  // A dot before the last slash belongs to a directory, so "a.epl/disco" has no extension.
  const size_t barra = Nombre.find_last_of('/');
  const size_t punto = Nombre.find_last_of('.');
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return false;
  std::string e = Nombre.substr(punto + 1);
  for (auto& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
  return e == "EPL";
}

// A track block as the chain holds it; every field checked against the unpacked body.
struct TBloque {
  // Offset of the block in the unpacked body; its data begin LCabecera bytes later. N here is the
  // number of sectors, not a size code.
  size_t Inicio = 0;
  uint16_t LDatos = 0, LCabecera = 0;
  uint8_t Cil = 0, Cara = 0, N = 0;
};

}  // namespace

std::string TIm_EPL::Motivo(TStream& St) {
  // The name alone is enough, whatever the content, so the constructor has to check the structure
  // itself.
  if (ExtensionEPL(St.FileName())) return {};
  uint8_t b[2];
  if (St.ReadAt(0, b) == 2 && EsRegistro(b)) return {};
  return "no .epl name and no \"**\" or \"\\\\\" track record at 0";
}

std::vector<uint8_t> TIm_EPL::Desempaqueta(std::span<const uint8_t> Cuerpo) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < Cuerpo.size();) {
    if (Cuerpo[i] != kEscape) {
      r.push_back(Cuerpo[i++]);
    } else {
      if (Cuerpo.size() - i < 3)
        throw EImagen(T("Imagen EPL: escape incompleto al final de los datos"));
      // The count is the third byte and the value the second: F1 E5 09 appends nine E5 bytes. A
      // literal F1 has to be written as an escape too, F1 F1 01.
      r.insert(r.end(), Cuerpo[i + 2], Cuerpo[i + 1]);
      i += 3;
    }
    // Checked after every step, so the result passes the limit by at most 255 bytes before the
    // throw.
    if (r.size() > kTrabajo)
      throw EImagen(T("Imagen EPL: los datos desempaquetados no caben en 4 MiB"));
  }
  return r;
}

TIm_EPL::TIm_EPL(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  // Read-only: the window shows it so and offers no writing action.
  RW_ = false;
  const uint64_t tam = Stream->Size();
  // The header records; the body begins at the first record that is not one.
  uint64_t inicio = 0;
  for (uint8_t r[kRegistro]; inicio + kRegistro <= tam; inicio += kRegistro)
    if (Stream->ReadAt(inicio, r) != kRegistro || !EsRegistro(r)) break;
  uint64_t largo = tam - inicio;
  uint8_t fin[12];
  // Twelve spaces at the very end of the file mark a 512-byte tail, which is not part of the
  // packed body.
  if (tam >= 12 && Stream->ReadAt(tam - 12, fin) == 12 &&
      std::all_of(fin, fin + 12, [](uint8_t b) { return b == ' '; })) {
    if (largo < kCola) throw EImagen(T("Imagen EPL: el fichero es más corto que su cola"));
    largo -= kCola;
  }
  if (largo == 0) throw EImagen(T("Imagen EPL sin datos"));
  // Three bytes of an escape give at most 255; a body this large cannot fit 4 MiB.
  if (largo > 3 * kTrabajo)
    throw EImagen(T("Imagen EPL: los datos desempaquetados no caben en 4 MiB"));
  std::vector<uint8_t> cuerpo(size_t(largo), 0);
  if (Stream->ReadAt(inicio, cuerpo) != cuerpo.size()) throw EImagen(T("Imagen EPL incompleta"));
  const std::vector<uint8_t> u = Desempaqueta(cuerpo);
  cuerpo = {};
  const lec::TLector<EImagen> l(u, T("Imagen EPL: bloque de pista incompleto"));

  // First pass: the geometry, every sector's status and ID.
  std::vector<TBloque> bloques;
  // One flag per track place, indexed cylinder x 2 + head: cylinder 99, head 1 gives 199, the last
  // one.
  std::vector<bool> hay(200, false);
  int codigo = -1;
  Geo_.NPistas = Geo_.NCaras = Geo_.NSectores = 0;
  for (size_t p = 0; p < u.size();) {
    const uint8_t tipo = l.U8(p + 8);
    if (tipo == '0') break;
    if (tipo != '1') throw EImagen(T("Bloque no definido"));
    TBloque b{p, l.Le16(p + 4), l.Le16(p + 6), l.U8(p + 9), l.U8(p + 10), l.U8(p + 11)};
    if (b.Cil > 99 || b.Cara > 1) throw EImagen(T("Error de geometría"));
    // Lengths above zero also guarantee that p advances, so the walk ends.
    if (b.LDatos == 0 || b.LCabecera == 0)
      throw EImagen(
          Formato(T("Imagen EPL: bloque de longitud cero (pista %d, cara %d)"), b.Cil, b.Cara));
    // The status bytes start at 16 and are padded to a multiple of 16; the 4-byte IDs follow. Nine
    // sectors put the IDs at 32 and end them at 68, which must fit in LCabecera.
    const size_t ids = 16 + (size_t(b.N) + 15) / 16 * 16;
    if (ids + 4 * size_t(b.N) > b.LCabecera || !l.Cabe(p + b.LCabecera, b.LDatos))
      throw EImagen(
          Formato(T("Imagen EPL: la pista %d, cara %d sale de los datos"), b.Cil, b.Cara));
    Geo_.NPistas = std::max<int32_t>(Geo_.NPistas, b.Cil + 1);
    Geo_.NCaras = std::max<int32_t>(Geo_.NCaras, b.Cara + 1);
    Geo_.NSectores = std::max<int32_t>(Geo_.NSectores, b.N);
    hay[size_t(b.Cil) * 2 + b.Cara] = true;
    for (size_t i = 0; i < b.N; ++i) {
      if (l.U8(p + 16 + i) != 0) throw EImagen(T("Datos pochos"));
      const size_t id = p + ids + 4 * i;
      // IDs must run 1 to N in order, so the track's data can be copied in one piece without
      // sorting sectors.
      if (l.U8(id) != b.Cil || l.U8(id + 1) != b.Cara || l.U8(id + 2) != i + 1)
        throw EImagen(T("Error de geometría"));
      const int c = l.U8(id + 3);
      if (codigo < 0) {
        if (c > 7) throw EImagen(Formato(T("Imagen EPL: código de tamaño de sector %d"), c));
        codigo = c;
      } else if (c != codigo) {
        throw EImagen(T("Error de geometría"));
      }
    }
    // Nine sectors of code 2 allow 9 << 9 = 4608 bytes. A track with no sectors allows none and is
    // refused here; the max keeps the shift valid while codigo is still -1.
    if (b.LDatos > (size_t(b.N) << (std::max(codigo, 0) + 7)))
      throw EImagen(Formato(T("Imagen EPL: la pista %d, cara %d tiene más datos que sectores"),
                            b.Cil, b.Cara));
    bloques.push_back(b);
    p += size_t(b.LCabecera) + b.LDatos;
  }
  if (bloques.empty() || codigo < 0) throw EImagen(T("Imagen EPL sin pistas"));
  Geo_.LSector = codigo + 7;
  // Every cylinder and head below the maxima found must have had its block; a gap is an error, not
  // an empty track.
  for (int c = 0; c < Geo_.NPistas; ++c)
    for (int h = 0; h < Geo_.NCaras; ++h)
      if (!hay[size_t(c) * 2 + size_t(h)]) throw EImagen(T("Error de geometría"));
  Geo_.NSects = int64_t(Geo_.NPistas) * Geo_.NCaras * Geo_.NSectores;
  // Tested before the allocation, since a few small blocks can announce a large geometry.
  if ((uint64_t(Geo_.NSects) << Geo_.LSector) > kMaxDisco)
    throw EImagen(T("Imagen EPL: el disco no cabe en memoria"));

  // Second pass: the data of each track at its place; short tracks stay zero.
  Memoria.assign(size_t(Geo_.NSects) << Geo_.LSector, 0);
  for (const TBloque& b : bloques) {
    // Every track gets room for the largest sector count. With 2 heads and 9 sectors of 512 bytes,
    // cylinder 1 head 0 starts at sector 18, byte 9216. The first pass limited LDatos to the
    // track's own sectors, so the copy stays within its place.
    const size_t destino = ((size_t(b.Cil) * Geo_.NCaras + b.Cara) * Geo_.NSectores)
                           << Geo_.LSector;
    const auto datos = l.Trozo(b.Inicio + b.LCabecera, b.LDatos);
    std::copy(datos.begin(), datos.end(), Memoria.begin() + destino);
  }
}

void TIm_EPL::LeerProps(TLineas& S) {
  S.push_back("Tipo=Imagen EPL");
  TImagen::LeerProps(S);
}

void TIm_EPL::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  // As a raw image: what lies beyond the disk leaves the buffer unchanged.
  const uint64_t desde = uint64_t(N) << Geo_.LSector;
  // Past this test the subtraction below cannot wrap around.
  if (desde >= Memoria.size()) return;
  const size_t n = std::min<uint64_t>(Bytes(C), Memoria.size() - desde);
  std::copy_n(Memoria.begin() + desde, n, B.begin());
}

void TIm_EPL::Escribe(int64_t, int32_t, std::span<const uint8_t>) {
  throw EImagen(T("Imágen de sólo lectura"));
}
