/*
 * Turns entries and disc descriptions into the output of ls and info --json. Hijos walks a
 * directory tree and collects partition numbers with entry pointers in Entradas; Escribe prints
 * that list later, so the entries must still be alive then. Names pass through NombreEscapado in
 * text and through Cadena in JSON, which keeps an odd byte from breaking a line or a string.
 * EscribeInfoJson builds one object from the disc, its partitions and their file systems.
 */
#include "cli/listado.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "core/codigos.h"
#include "core/edicion.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "filesystems/fat/sistema_vfat.h"

using nlohmann::ordered_json;

namespace {

// Indent -1 puts the value on one line. Without the replace handler, dump throws on invalid UTF-8.
std::string Linea(const ordered_json& J) {
  // Names from a medium need not be UTF-8: bad bytes become U+FFFD, the output stays JSON.
  return J.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A JSON string: printable ASCII without quote or backslash as it is (nearly every
// name), anything else through the library's escaping.
std::string Cadena(const std::string& S) {
  // Holds for signed and unsigned char alike: a byte from 0x80 up is either negative, so below
  // 0x20, or above 0x7E.
  for (char c : S)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return Linea(ordered_json(S));
  std::string r;
  r.reserve(S.size() + 2);
  r += '"';
  r += S;
  r += '"';
  return r;
}

// The text listing prints just the first letter of these words, so their initials must stay
// distinct.
const char* TipoDe(const TArchivo& A) {
  switch (A.Tipo()) {
    case TTipoArchivo::Dir:
      return "dir";
    case TTipoArchivo::Fichero:
      return "file";
    case TTipoArchivo::Otro:
      break;
  }
  return A.Sistema().Enlace(A).empty() ? "other" : "link";
}

std::string Atributos(const TArchivo& A) {
  std::string at;
  // Each flag shares its index with its letter in "ARHS": read-only plus hidden gives "RH".
  const TAtributo orden[] = {atArc, atRO, atOcu, atSys};
  for (int i = 0; i < 4; ++i)
    if (A.Atributos & orden[i]) at += "ARHS"[i];
  return at;
}

// The class's name as its descriptor gives it ("TSis_VFAT"), and the edition's display
// name of it.
template <class C>
std::pair<std::string, std::string> NombreClase(const std::vector<TRegistro<C>>& L,
                                                const std::type_info& T) {
  // The match is on the exact type; a class missing from the list, even one derived from a listed
  // class, yields two empty strings.
  for (auto& r : L)
    if (r.Clase->Tipo && *r.Clase->Tipo == T) return {r.Clase->Clase, r.Nombre};
  return {"", ""};
}

}  // namespace

std::string NombreEscapado(const std::string& S) {
  std::string r;
  for (size_t i = 0; i < S.size();) {
    const auto c = static_cast<unsigned char>(S[i]);
    const char* esc = nullptr;
    switch (c) {
      case '\\':
        esc = "\\\\";
        break;
      case '\a':
        esc = "\\a";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\r':
        esc = "\\r";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\v':
        esc = "\\v";
        break;
      default:
        break;
    }
    if (esc) {
      r += esc;
      ++i;
      continue;
    }
    // j is the end of the sequence SigUtf8 reads. Code points below 0xA0 are refused because C1
    // controls are valid UTF-8 too: U+0085, bytes C2 85, comes out as \302\205.
    size_t j = i;
    char32_t cp = 0;
    if (c >= 0x20 && c < 0x7F) {
      r += char(c);
      ++i;
    } else if (c >= 0x80 && cod::SigUtf8(S, j, cp) && cp >= 0xA0) {
      r.append(S, i, j - i);
      i = j;
    } else {
      // A control character (C0, DEL, C1) or a byte that is not UTF-8.
      const size_t fin = c >= 0x80 && j > i ? j : i + 1;
      for (; i < fin; ++i) {
        char b[8];
        // The cast keeps the value within 0 to 255, so three octal digits are enough; a negative
        // char would become a huge number and be cut off by the buffer.
        std::snprintf(b, sizeof b, "\\%03o", unsigned(static_cast<unsigned char>(S[i])));
        r += b;
      }
    }
  }
  return r;
}

// Lists a parent before its subtree. Nivel bounds the recursion: entries at level 256 are still
// listed, but not what lies below them.
void TListado::Hijos(int P, TArchivo& Dir, int Nivel) {
  for (auto& h : Dir.Hijos) {
    Anade(P, *h);
    if (Recursivo && Nivel < 256) Hijos(P, *h, Nivel + 1);
  }
}

void TListado::Escribe(std::ostream& O) const {
  if (Json) {
    // Written field by field (a JSON object per entry costs a third more time on large
    // listings); the strings go through the JSON library's escaping.
    std::string l;
    O << '[';
    bool primero = true;
    for (auto& [p, a] : Entradas) {
      const std::string fecha = MomentoATexto(a->Momento, 'T');
      // The separator goes before the entry, so no comma trails the last one, and an empty list
      // prints as [].
      l = primero ? "\n" : ",\n";
      l += "{\"partition\":" + std::to_string(p);
      l += ",\"path\":" + Cadena(a->Ruta());
      l += ",\"name\":" + Cadena(a->Nombre);
      l += ",\"type\":\"";
      l += TipoDe(*a);
      l += "\",\"size\":" + (a->EsDir() ? std::string("null") : std::to_string(Largo(*a)));
      l += ",\"mtime\":" + (fecha.empty() ? std::string("null") : "\"" + fecha + "\"");
      l += ",\"attributes\":\"" + Atributos(*a) + "\"";
      if (a->Tipo() == TTipoArchivo::Otro) {
        const std::string destino = a->Sistema().Enlace(*a);
        if (!destino.empty()) l += ",\"target\":" + Cadena(destino);
      }
      l += '}';
      O << l;
      primero = false;
    }
    O << (primero ? "]\n" : "\n]\n");
    return;
  }
  // First pass for the column width, at least 1 for the "-" of directories. Sizes 5 and 1200 give
  // width 4, so 5 gets three spaces. The padding below is an unsigned subtraction and relies on
  // Largo giving the same size both times.
  size_t ancho = 1;
  for (auto& [p, a] : Entradas)
    if (!a->EsDir()) ancho = std::max(ancho, std::to_string(Largo(*a)).size());
  std::string l;
  for (auto& [p, a] : Entradas) {
    l.assign(1, TipoDe(*a)[0]);
    l += ' ';
    const std::string tam = a->EsDir() ? "-" : std::to_string(Largo(*a));
    l.append(ancho - tam.size(), ' ');
    l += tam;
    const std::string fecha = MomentoATexto(a->Momento);
    // The placeholder is 21 characters wide, the room a 19-character date and time takes with its
    // two spaces.
    l += fecha.empty() ? " -          -        " : " " + fecha + " ";
    l += std::to_string(p);
    l += ':';
    l += NombreEscapado(a->Ruta());
    if (a->Tipo() == TTipoArchivo::Otro) {
      const std::string destino = a->Sistema().Enlace(*a);
      if (!destino.empty()) l += " -> " + NombreEscapado(destino);
    }
    l += '\n';
    O << l;
  }
}

void EscribeInfoJson(std::ostream& O, TDisco& D) {
  const TEdicion& e = Edicion();
  TImagen& h = *D.Hard;
  ordered_json j;
  auto [clase, nombre] = NombreClase(e.ListaImagenes, typeid(h));
  j["image"] = {{"class", clase},
                {"name", nombre},
                {"sectors", h.NSects()},
                {"sector_size", h.LongSector()},
                {"read_only", !h.RW()}};
  auto [cd, nd] = NombreClase(e.ListaDiscos, typeid(D));
  j["scheme"] = {{"class", cd}, {"name", nd}};
  ordered_json parts = ordered_json::array();
  for (size_t i = 0; i < D.Particiones.size(); ++i) {
    TSistema& s = *D.Particiones[i];
    ordered_json p;
    p["number"] = D.NumeroDe(i);  // as the table numbers it
    p["position"] = i + 1;
    // In the scheme's sectors, as its table counts them.
    const TVolumen& v = s.Particion();
    // The shift turns the start into sectors: 1048576 with LSector 9 gives 2048.
    p["first_sector"] = int64_t(v.Inicio() >> v.LSector());
    p["sectors"] = v.Sectores();
    p["sector_size"] = v.LongSector();
    if (!v.Tipo.empty()) p["type"] = v.Tipo;
    auto [cs, ns] = NombreClase(e.ListaSistemas, typeid(s));
    p["filesystem"] = {{"class", cs}, {"name", ns}};
    // TSis_No stands for a partition without a recognised file system, and may carry the reason.
    if (auto* no = dynamic_cast<TSis_No*>(&s)) {
      p["recognised"] = false;
      if (!no->Error().empty()) p["error"] = no->Error();
    } else {
      p["recognised"] = true;
    }
    uint64_t total = 0, libre = 0;
    // When Espacio returns false, both keys are left out rather than set to null.
    if (s.Espacio(total, libre)) {
      p["size"] = total;
      p["free"] = libre;
    }
    if (auto* f = dynamic_cast<TSis_VFAT*>(&s)) {
      ordered_json fat;
      fat["type"] = f->Tipo() == fat::TFat::Fat12 ? 12 : f->Tipo() == fat::TFat::Fat16 ? 16 : 32;
      fat["label"] = f->Etiqueta();
      uint32_t serie = 0;
      if (f->Serie(serie)) {
        char b[10];
        // Upper half first: 0x1234ABCD becomes "1234-ABCD", nine characters plus the terminator.
        std::snprintf(b, sizeof b, "%04X-%04X", serie >> 16, serie & 0xFFFF);
        fat["serial"] = b;
      } else {
        fat["serial"] = nullptr;
      }
      fat["cluster_size"] = f->Geometria().BytesPorCluster;
      p["fat"] = fat;
    }
    parts.push_back(std::move(p));
  }
  j["partitions"] = std::move(parts);
  // The same lines that info prints without --json, here as an array of strings.
  TLineas l;
  D.LeerProps(l);
  j["properties"] = l;
  O << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

std::string JsonTexto(const std::string& S) { return Cadena(S); }
