/*
 * Builds HFS Plus and HFSX volumes in memory, and can also cut a volume out of a partitioned image
 * or put one inside an HFS wrapper. Carpeta, Fichero and Crudo only queue entries; Imagen does the
 * layout. It first builds both B-trees with blank extents to learn their sizes, then places the
 * file data, fills in the extents and builds the trees again at the same size. The bitmap and the
 * two volume headers come last, since they depend on the final block counts. BloqueExtensiones and
 * BloqueCatalogo are set during Imagen.
 */
#include "tests/support/hfsplus_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hfspfix {

namespace {

// Big-endian, like every number on the volume. The buffer must already reach P + 2, and bits of V
// above the low 16 are dropped.
void Be16(TBytes& B, size_t P, uint32_t V) {
  B[P] = uint8_t(V >> 8);
  B[P + 1] = uint8_t(V);
}
void Be32(TBytes& B, size_t P, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[P + i] = uint8_t(V >> (24 - 8 * i));
}
void Be64(TBytes& B, size_t P, uint64_t V) {
  Be32(B, P, uint32_t(V >> 32));
  Be32(B, P + 4, uint32_t(V));
}

struct TExt {
  uint32_t Inicio, Bloques;
};

// A fork's 80 bytes: size, clump, blocks, eight extents.
void Fork(TBytes& B, size_t P, uint64_t Largo, const std::vector<TExt>& E) {
  Be64(B, P, Largo);
  uint32_t total = 0;
  for (size_t i = 0; i < E.size(); ++i) {
    // The total covers all the extents, even those past the eighth that do not fit here and go to
    // the extents tree.
    total += E[i].Bloques;
    if (i < 8) {
      Be32(B, P + 16 + 8 * i, E[i].Inicio);
      Be32(B, P + 20 + 8 * i, E[i].Bloques);
    }
  }
  Be32(B, P + 12, total);
}

// Leaf records use Datos and index records use Hijo, the number of the node below; the key has the
// same form in both.
struct TRegistro {
  TBytes Clave;  // with its length field
  TBytes Datos;
  uint32_t Hijo = 0;  // index records
};

// The length field leaves out its own two bytes: a two-letter name makes a 12-byte key that says
// 10. Thread records pass an empty name and get the 8-byte minimum.
TBytes ClaveCatalogo(uint32_t Padre, const std::u16string& N) {
  TBytes k(8 + 2 * N.size());
  Be16(k, 0, uint32_t(k.size() - 2));
  Be32(k, 2, Padre);
  Be16(k, 6, uint32_t(N.size()));
  for (size_t i = 0; i < N.size(); ++i) Be16(k, 8 + 2 * i, N[i]);
  return k;
}

// Catalog order: parent id, then the name (units folded to lower case for HFS Plus,
// as they are for ASCII).
bool Antes(const TRegistro& A, const TRegistro& B, bool Binario) {
  auto padre = [](const TRegistro& R) {
    return (uint32_t(R.Clave[2]) << 24) | (R.Clave[3] << 16) | (R.Clave[4] << 8) | R.Clave[5];
  };
  if (padre(A) != padre(B)) return padre(A) < padre(B);
  auto unidades = [&](const TRegistro& R) {
    std::u16string s;
    for (size_t i = 8; i + 1 < R.Clave.size(); i += 2) {
      char16_t c = char16_t((R.Clave[i] << 8) | R.Clave[i + 1]);
      // The folding changes the order: as raw units "B" (42 hex) comes before "a" (61 hex), folded
      // it comes after.
      if (!Binario && c >= 'A' && c <= 'Z') c = char16_t(c + 32);
      s += c;
    }
    return s;
  };
  return unidades(A) < unidades(B);
}

// A B-tree file: header node, then leaves, then index levels up to one root.
TBytes Arbol(std::vector<TRegistro> Hojas, uint16_t TamNodo, uint16_t MaxClave, uint8_t Comparacion,
             uint32_t Atributos) {
  // Holding the place of node 0 now makes the first leaf node 1. Its contents wait until the root,
  // depth and node count are known.
  std::vector<TBytes> nodos(1);  // node 0: the header
  // Packs records De up to but not including A into one node: they grow forward from byte 14 while
  // their offsets grow backward from the end. Tipo is -1 for a leaf and 0 for an index node.
  auto nodo = [&](int8_t Tipo, uint8_t Altura, const std::vector<TRegistro>& R, size_t De,
                  size_t A) {
    TBytes n(TamNodo, 0);
    n[8] = uint8_t(Tipo);
    n[9] = Altura;
    Be16(n, 10, uint32_t(A - De));
    size_t p = 14;
    for (size_t i = De; i < A; ++i) {
      // In a 4096-byte node the offset of the first record sits at 4094, the second at 4092.
      Be16(n, TamNodo - 2 - 2 * (i - De), uint32_t(p));
      std::memcpy(&n[p], R[i].Clave.data(), R[i].Clave.size());
      p += R[i].Clave.size();
      if (Tipo == 0) {
        Be32(n, p, R[i].Hijo);
        p += 4;
      } else {
        std::memcpy(&n[p], R[i].Datos.data(), R[i].Datos.size());
        p += R[i].Datos.size();
      }
    }
    // One offset more than there are records: it marks where the free space starts.
    Be16(n, TamNodo - 2 - 2 * (A - De), uint32_t(p));
    return n;
  };
  // The 2 is the record's slot in the offset table, which takes room from the same node.
  auto tam = [](const TRegistro& R, bool Indice) {
    return R.Clave.size() + (Indice ? 4 : R.Datos.size()) + 2;
  };
  // Records per node, greedily.
  auto parte = [&](const std::vector<TRegistro>& R, bool Indice) {
    std::vector<std::pair<size_t, size_t>> r;
    size_t de = 0;
    while (de < R.size()) {
      size_t a = de, usado = 14 + 2;
      while (a < R.size() && usado + tam(R[a], Indice) <= TamNodo) usado += tam(R[a++], Indice);
      // Without this a record that never fits would leave de where it is and the loop would not
      // end.
      if (a == de) throw std::runtime_error("record larger than a node");
      r.push_back({de, a});
      de = a;
    }
    return r;
  };
  uint32_t raiz = 0, primera = 0, ultima = 0, profundidad = 0;
  // With no records the tree is its header node alone, with root, depth and leaf links at zero.
  // The extents tree is like that when no file has over eight extents.
  if (!Hojas.empty()) {
    auto trozos = parte(Hojas, false);
    std::vector<TRegistro> nivel;
    const uint32_t base = uint32_t(nodos.size());
    for (size_t i = 0; i < trozos.size(); ++i) {
      TBytes n = nodo(-1, 1, Hojas, trozos[i].first, trozos[i].second);
      // Leaves are chained both ways by node number; the first has no previous link and the last
      // no next one, so those stay zero.
      if (i + 1 < trozos.size()) Be32(n, 0, base + uint32_t(i) + 1);
      if (i > 0) Be32(n, 4, base + uint32_t(i) - 1);
      // The level above gets the leaf's first key and its number, which is the size of nodos
      // before the node is appended.
      nivel.push_back({Hojas[trozos[i].first].Clave, {}, uint32_t(nodos.size())});
      nodos.push_back(n);
    }
    primera = base;
    ultima = uint32_t(nodos.size() - 1);
    profundidad = 1;
    // Each pass indexes the level below until one node is left. A single leaf skips the loop and
    // is itself the root, at depth 1.
    while (nivel.size() > 1) {
      auto t = parte(nivel, true);
      std::vector<TRegistro> arriba;
      ++profundidad;
      for (auto& [de, a] : t) {
        arriba.push_back({nivel[de].Clave, {}, uint32_t(nodos.size())});
        nodos.push_back(nodo(0, uint8_t(profundidad), nivel, de, a));
      }
      nivel = arriba;
    }
    raiz = nivel[0].Hijo;
  }
  // Taken only after the last push_back, which could have moved the nodes and left the reference
  // dangling.
  TBytes& h = nodos[0];
  h.assign(TamNodo, 0);
  h[8] = 1;
  Be16(h, 10, 3);
  Be16(h, 14, profundidad);
  Be32(h, 16, raiz);
  Be32(h, 20, uint32_t(Hojas.size()));
  Be32(h, 24, primera);
  Be32(h, 28, ultima);
  Be16(h, 32, TamNodo);
  Be16(h, 34, MaxClave);
  Be32(h, 36, uint32_t(nodos.size()));
  // No free nodes: the file holds exactly the nodes in use.
  Be32(h, 40, 0);
  Be32(h, 46, TamNodo);
  h[51] = Comparacion;
  Be32(h, 52, Atributos);
  // Offsets: header record, user data record, map record, free space.
  Be16(h, TamNodo - 2, 14);
  Be16(h, TamNodo - 4, 120);
  Be16(h, TamNodo - 6, 248);
  Be16(h, TamNodo - 8, TamNodo - 8);
  // One bit per node, highest bit first. The map record runs from 248 to TamNodo - 8, so 4096-byte
  // nodes give 3840 bytes, enough for 30720 nodes.
  for (size_t i = 0; i < nodos.size() && i / 8 < size_t(TamNodo - 256); ++i)
    h[248 + i / 8] |= uint8_t(0x80 >> (i % 8));
  TBytes r;
  for (auto& n : nodos) r.insert(r.end(), n.begin(), n.end());
  return r;
}

}  // namespace

TConstructor::TConstructor(TForma O) : O_(std::move(O)) {}

// Ids are handed out in call order and the returned one serves as Padre for entries inside this
// folder.
uint32_t TConstructor::Carpeta(uint32_t Padre, const std::u16string& Nombre) {
  E_.push_back({Padre, Siguiente_, Nombre, true, {}, {}, {}});
  return Siguiente_++;
}

uint32_t TConstructor::Fichero(uint32_t Padre, const std::u16string& Nombre, const TBytes& Datos,
                               const TFicheroOp& Op) {
  E_.push_back({Padre, Siguiente_, Nombre, false, Datos, Op, {}});
  return Siguiente_++;
}

// Datos become the catalog record's bytes exactly as given. The entry uses up no id, gets no
// thread record and has no data blocks placed.
void TConstructor::Crudo(uint32_t Padre, const std::u16string& Nombre, const TBytes& Datos) {
  TEntrada e{Padre, 0, Nombre, false, {}, {}, Datos};
  e.EsCrudo = true;
  E_.push_back(std::move(e));
}

TBytes TConstructor::Imagen() {
  const uint32_t bs = O_.TamBloque;
  // Rounds up: with 4096-byte blocks, 4097 bytes take 2 and 0 bytes take none.
  auto bloques = [bs](uint64_t N) { return uint32_t((N + bs - 1) / bs); };
  // Catalog records with room for their extents, filled in once the data are placed.
  const uint32_t reservados = bloques(4096);
  std::vector<uint32_t> trozos;  // blocks of each extent of every file, in order
  uint32_t datos = 0, overflow = 0;
  for (auto& e : E_) {
    if (e.Dir || e.EsCrudo) continue;
    const uint32_t n = bloques(e.Datos.size());
    // At least one piece and at most one per block: 5 pieces asked of a 3-block file become 3.
    const uint32_t t =
        std::min<uint32_t>(uint32_t(std::max(1, e.Op.Trozos)), std::max<uint32_t>(n, 1));
    // The t counts the gap block placed before each data extent.
    datos += n + t + bloques(e.Op.Recursos);
    // Extents past the eighth go eight to a record: 17 extents need 2 records.
    if (n > 0 && t > 8) overflow += (t - 8 + 7) / 8;
  }
  // Sizes of the two trees: records do not change size when the extents are filled in.
  auto registrosCatalogo = [&]() {
    std::vector<TRegistro> r;
    // Each folder yields two records: its own under parent and name, and a thread under its id
    // with an empty name, which leads back to the parent and name.
    auto carpeta = [&](uint32_t Padre, const std::u16string& N, uint32_t Id, uint32_t Valencia) {
      TBytes d(88, 0);
      Be16(d, 0, 1);
      Be32(d, 4, Valencia);
      Be32(d, 8, Id);
      for (size_t p : {12, 16, 20, 24}) Be32(d, p, kFecha);
      Be16(d, 42, 040755);
      r.push_back({ClaveCatalogo(Padre, N), d});
      TBytes t(10 + 2 * N.size(), 0);
      Be16(t, 0, 3);
      Be32(t, 4, Padre);
      Be16(t, 8, uint32_t(N.size()));
      for (size_t i = 0; i < N.size(); ++i) Be16(t, 10 + 2 * i, N[i]);
      r.push_back({ClaveCatalogo(Id, u""), t});
    };
    // Counts direct children only, raw entries included.
    auto valencia = [&](uint32_t Id) {
      uint32_t v = 0;
      for (auto& e : E_) v += e.Padre == Id;
      return v;
    };
    // The root folder has id 2 under the fixed parent 1 and carries the volume's name.
    carpeta(1, O_.Nombre, 2, valencia(2));
    for (auto& e : E_) {
      if (e.EsCrudo) {
        r.push_back({ClaveCatalogo(e.Padre, e.Nombre), e.CrudoDatos});
      } else if (e.Dir) {
        carpeta(e.Padre, e.Nombre, e.Id, valencia(e.Id));
      } else {
        // The two forks, at 88 and 168, take 80 bytes each and end the record at 248. They stay
        // zero until the data are placed.
        TBytes d(248, 0);
        Be16(d, 0, 2);
        Be16(d, 2, e.Op.Flags);
        Be32(d, 8, e.Id);
        Be32(d, 12, e.Op.Fecha);
        Be32(d, 16, e.Op.Fecha);
        Be32(d, 20, e.Op.Fecha);
        Be32(d, 24, e.Op.Fecha);
        d[41] = e.Op.OwnerFlags;
        Be16(d, 42, e.Op.Modo);
        Be32(d, 44, e.Op.Especial);
        Be32(d, 48, e.Op.Tipo);
        Be32(d, 52, e.Op.Creador);
        r.push_back({ClaveCatalogo(e.Padre, e.Nombre), d});
        TBytes t(10 + 2 * e.Nombre.size(), 0);
        Be16(t, 0, 4);
        Be32(t, 4, e.Padre);
        Be16(t, 8, uint32_t(e.Nombre.size()));
        for (size_t i = 0; i < e.Nombre.size(); ++i) Be16(t, 10 + 2 * i, e.Nombre[i]);
        r.push_back({ClaveCatalogo(e.Id, u""), t});
      }
    }
    return r;
  };
  // The sort has to follow the same rule that the tree's header announces, or lookups by key would
  // miss records.
  const bool binario = O_.HFSX && O_.Comparacion == 0xBC;
  auto ordena = [binario](std::vector<TRegistro>& R) {
    // Stable, so entries with equal keys keep the order in which they were added.
    std::stable_sort(R.begin(), R.end(), [binario](const TRegistro& A, const TRegistro& B) {
      return Antes(A, B, binario);
    });
  };
  std::vector<TRegistro> cat = registrosCatalogo();
  ordena(cat);
  const uint32_t bCatalogo = bloques(Arbol(cat, O_.TamNodo, 516, O_.Comparacion, 6).size());
  // Blank records of the final size, 12 bytes of key and 64 of data, are enough to measure the
  // tree.
  std::vector<TRegistro> ext(overflow, {TBytes(12, 0), TBytes(64, 0)});
  const uint32_t bExt = bloques(Arbol(ext, O_.TamNodo, 10, 0, 2).size());
  // The 16 spare blocks leave some free space and room for the tail marked at the end of the
  // bitmap.
  const uint32_t total = reservados + 1 + bExt + bCatalogo + datos + 16;
  const uint32_t bMapa = bloques((total + 7) / 8);
  const uint32_t totalB = total + bMapa;

  TBytes v(size_t(totalB) * bs, 0);
  uint32_t libre = reservados;
  // Blocks are handed out upwards and never returned, so the order of these calls is the layout:
  // bitmap, extents tree, catalog, then file data.
  auto reserva = [&](uint32_t N) {
    const uint32_t r = libre;
    libre += N;
    return r;
  };
  const uint32_t aMapa = reserva(bMapa);
  BloqueExtensiones = reserva(bExt);
  BloqueCatalogo = reserva(bCatalogo);
  // File data, each extent after a one-block gap so that no two are contiguous.
  std::vector<std::pair<uint32_t, std::vector<TRegistro>>> desborde;
  std::vector<TRegistro> extRegs;
  // Parallel to the entries: first holds the data fork's extents, second the resource fork's.
  std::vector<std::pair<std::vector<TExt>, std::vector<TExt>>> forks(E_.size());
  for (size_t i = 0; i < E_.size(); ++i) {
    auto& e = E_[i];
    if (e.Dir || e.EsCrudo) continue;
    const uint32_t n = bloques(e.Datos.size());
    // Must stay the same sum as in the counting pass above, which fixed the volume's size and the
    // number of overflow records.
    const uint32_t t =
        std::min<uint32_t>(uint32_t(std::max(1, e.Op.Trozos)), std::max<uint32_t>(n, 1));
    std::vector<TExt> ex;
    uint32_t hecho = 0;
    for (uint32_t k = 0; k < t && n > 0; ++k) {
      // The first pieces take the remainder: 10 blocks in 3 pieces are 4, 3 and 3.
      const uint32_t c = n / t + (k < n % t);
      ++libre;  // the gap
      ex.push_back({reserva(c), c});
      // The last piece copies only the bytes that are left; the rest of its block stays zero.
      std::memcpy(&v[size_t(ex.back().Inicio) * bs], e.Datos.data() + size_t(hecho) * bs,
                  std::min<size_t>(size_t(c) * bs, e.Datos.size() - size_t(hecho) * bs));
      hecho += c;
    }
    forks[i].first = ex;
    // The resource fork is one extent whose blocks are never written, so it reads as zeros.
    if (e.Op.Recursos)
      forks[i].second = {{reserva(bloques(e.Op.Recursos)), bloques(e.Op.Recursos)}};
    uint32_t inicio = 0;
    for (size_t k = 0; k < ex.size(); ++k) {
      // inicio is the file block at which extent k begins, and it keys the record: 20 one-block
      // extents give records starting at 8 and 16.
      if (k >= 8 && k % 8 == 0) {
        TRegistro r{TBytes(12, 0), TBytes(64, 0)};
        Be16(r.Clave, 0, 10);
        Be32(r.Clave, 4, e.Id);
        Be32(r.Clave, 8, inicio);
        for (size_t j = k; j < ex.size() && j < k + 8; ++j) {
          Be32(r.Datos, 8 * (j - k), ex[j].Inicio);
          Be32(r.Datos, 8 * (j - k) + 4, ex[j].Bloques);
        }
        // Ids and start blocks only grow here, so these records are already in key order and need
        // no sort.
        extRegs.push_back(r);
      }
      inicio += ex[k].Bloques;
    }
  }
  // The forks into the file records, matched by file id.
  for (auto& r : cat) {
    // Sorting broke the match between records and entries, hence the search by id among the
    // 248-byte file records.
    if (r.Datos.size() != 248 || r.Datos[1] != 2) continue;
    const uint32_t id =
        (uint32_t(r.Datos[8]) << 24) | (r.Datos[9] << 16) | (r.Datos[10] << 8) | r.Datos[11];
    for (size_t i = 0; i < E_.size(); ++i)
      if (!E_[i].Dir && !E_[i].EsCrudo && E_[i].Id == id) {
        Fork(r.Datos, 88, E_[i].Datos.size(), forks[i].first);
        Fork(r.Datos, 168, E_[i].Op.Recursos, forks[i].second);
      }
  }
  // Only extents changed since the first build, not keys or record sizes, so each tree fits the
  // blocks reserved for it.
  const TBytes tc = Arbol(cat, O_.TamNodo, 516, O_.Comparacion, 6);
  const TBytes te = Arbol(extRegs, O_.TamNodo, 10, 0, 2);
  std::memcpy(&v[size_t(BloqueCatalogo) * bs], tc.data(), tc.size());
  std::memcpy(&v[size_t(BloqueExtensiones) * bs], te.data(), te.size());
  // Allocation bitmap: everything placed so far, and the last blocks (alternate header).
  auto marca = [&](uint32_t B) { v[size_t(aMapa) * bs + B / 8] |= uint8_t(0x80 >> (B % 8)); };
  // The gaps between extents lie below libre and so count as used too.
  for (uint32_t b = 0; b < libre; ++b) marca(b);
  // The alternate header starts 1024 bytes before the end: 3 blocks of 512 bytes, or 2 of 4096.
  const uint32_t cola = bloques(1024) + 1;
  for (uint32_t b = totalB - cola; b < totalB; ++b) marca(b);
  uint32_t usados = libre + cola;

  TBytes h(512, 0);
  Be16(h, 0, O_.HFSX ? 0x4858 : 0x482B);
  Be16(h, 2, O_.HFSX ? 5 : 4);
  Be32(h, 4, O_.Atributos);
  Be32(h, 8, 0x31302E30);  // "10.0"
  for (size_t p : {16, 20, 28}) Be32(h, p, kFecha);
  uint32_t fich = 0, carp = 0;
  // Raw entries add zero, so they appear in neither count.
  for (auto& e : E_) (e.Dir ? carp : fich) += !e.EsCrudo;
  Be32(h, 32, fich);
  Be32(h, 36, carp);
  Be32(h, 40, bs);
  Be32(h, 44, totalB);
  Be32(h, 48, totalB - usados);
  Be32(h, 52, libre);
  Be32(h, 64, Siguiente_);
  Be64(h, 72, 1);
  Fork(h, 112, uint64_t(bMapa) * bs, {{aMapa, bMapa}});
  Fork(h, 192, te.size(), {{BloqueExtensiones, bExt}});
  Fork(h, 272, tc.size(), {{BloqueCatalogo, bCatalogo}});
  // The same header goes 1024 bytes from the start and 1024 from the end, once every count in it
  // is final.
  std::memcpy(&v[1024], h.data(), 512);
  std::memcpy(&v[v.size() - 1024], h.data(), 512);
  return v;
}

// Returns the first Apple_HFS partition of an Apple partition map, or nothing when the driver
// block or such a partition is absent or its range runs past the image.
TBytes VolumenDeAPM(const TBytes& D) {
  auto be32 = [&](size_t P) {
    return (uint32_t(D[P]) << 24) | (uint32_t(D[P + 1]) << 16) | (uint32_t(D[P + 2]) << 8) |
           D[P + 3];
  };
  if (D.size() < 1024 || D[0] != 'E' || D[1] != 'R') return {};
  const size_t bloque = (size_t(D[2]) << 8) | D[3];
  // The map starts at block 1 with one entry per block, and the first block without the PM mark
  // ends it.
  for (size_t e = bloque; e + bloque <= D.size() && D[e] == 'P' && D[e + 1] == 'M'; e += bloque) {
    // The comparison takes in the closing null, so a longer type such as Apple_HFSX does not
    // match.
    if (std::strncmp(reinterpret_cast<const char*>(&D[e + 48]), "Apple_HFS", 32) != 0) continue;
    const size_t ini = size_t(be32(e + 8)) * bloque, largo = size_t(be32(e + 12)) * bloque;
    if (ini + largo > D.size()) return {};
    return TBytes(D.begin() + long(ini), D.begin() + long(ini + largo));
  }
  return {};
}

// The volume goes at wrapper block 1, byte 8192: 8 sectors of 512 and one block of 4096. The block
// counts are 16-bit fields, so n + 2 must not pass 65535, a little under 256 MiB.
TBytes Envuelto(const TBytes& V) {
  constexpr uint32_t kBloque = 4096, kPrimero = 8;  // wrapper blocks from sector 8
  const uint32_t n = uint32_t((V.size() + kBloque - 1) / kBloque);
  TBytes w(size_t(kPrimero) * 512 + size_t(n + 2) * kBloque, 0);
  TBytes m(512, 0);
  Be16(m, 0, 0x4244);
  Be16(m, 14, 3);
  Be16(m, 18, uint32_t(n + 2));
  Be32(m, 20, kBloque);
  Be16(m, 28, kPrimero);
  // A length byte of 7 and then the letters; the 8 bytes copied leave out the closing null.
  const char nombre[] = "\x07Wrapper";
  std::memcpy(&m[36], nombre, 8);
  // Signature, first block and length of the embedded volume, by which a reader finds it inside
  // the wrapper.
  Be16(m, 124, 0x482B);
  Be16(m, 126, 1);
  Be16(m, 128, n);
  std::memcpy(&w[1024], m.data(), 512);
  std::memcpy(&w[size_t(kPrimero) * 512 + kBloque], V.data(), V.size());
  return w;
}

}  // namespace hfspfix
