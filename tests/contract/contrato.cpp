#include "tests/contract/contrato.h"

#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"

namespace contrato {

namespace {

std::vector<uint8_t> Contenido(TArchivo& A, const TOpciones& Op = {}) {
  TMemoryStream m;
  A.Lee(m, Op);
  return m.Data;
}

// Gives the length of the content alone. With a 64-byte header counted in Long, 600 becomes 536;
// an entry whose Long is below the header size gives 0, not a negative length.
int64_t SinCabecera(const TMuestra& M, const TArchivo& A) {
  return M.LongConCabecera ? std::max<int64_t>(A.Long - M.Cabecera, 0) : A.Long;
}

void Nodo(const TMuestra& M, TArchivo& A, int& Ficheros, int Nivel) {
  SCOPED_TRACE(A.Ruta());
  ASSERT_LT(Nivel, 300) << "tree too deep";
  for (auto& h : A.Hijos) {
    EXPECT_EQ(h->Padre, &A);
    EXPECT_EQ(&h->Sistema(), &A.Sistema());
  }
  // The root has no name or content of its own to check, so only the links to its children are
  // tested.
  if (!A.Padre) return;
  TLineas l;
  EXPECT_NO_THROW(A.LeerProps(l));
  ASSERT_GE(l.size(), 3u);
  // The host name is one safe path component already, or is made one on extraction.
  const std::string w = A.NombreWin();
  EXPECT_FALSE(w.empty());
  EXPECT_EQ(ComponenteSeguro(w).find('/'), std::string::npos);
  if (A.Tipo() == TTipoArchivo::Fichero) {
    ++Ficheros;
    EXPECT_EQ(int64_t(Contenido(A).size()), SinCabecera(M, A));
    if (M.Cabecera) {
      // Asking for the header must add exactly Cabecera bytes whether or not Long counts them. A
      // 6-byte file in the ZIP sample, whose Long leaves the header out, reads as 6 bytes plain
      // and 70 with it.
      EXPECT_EQ(int64_t(Contenido(A, {.ExtraerCab = true}).size()), SinCabecera(M, A) + M.Cabecera);
    }
  }
}

void Recorre(const TMuestra& M, TArchivo& A, int& Ficheros, int Nivel) {
  Nodo(M, A, Ficheros, Nivel);
  for (auto& h : A.Hijos) Recorre(M, *h, Ficheros, Nivel + 1);
}

// Lists the entries below the root in tree order, each parent before its children. Comparing two
// listings therefore also catches a changed order, but not changed content.
std::vector<std::string> Listado(TArchivo& Raiz) {
  std::vector<std::string> r;
  std::function<void(TArchivo&)> f = [&](TArchivo& a) {
    for (auto& h : a.Hijos) {
      r.push_back(h->Ruta() + " " + std::to_string(h->Long));
      f(*h);
    }
  };
  f(Raiz);
  return r;
}

}  // namespace

void VerificaLectura(const TMuestra& M) {
  SCOPED_TRACE(M.Nombre);
  TEdicionTemporal g(*EdicionPorNombre(M.Edicion));
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / M.Fichero, M.Imagen());
  auto d = AbreImagen(c / M.Fichero);
  TLineas l;
  d->LeerProps(l);
  EXPECT_FALSE(l.empty());
  int ficheros = 0;
  // The count runs on over the partitions, so one without files is accepted as long as another has
  // some.
  for (auto& p : d->Particiones) Recorre(M, p->Root(), ficheros, 0);
  EXPECT_GT(ficheros, 0) << "a sample should hold files";
}

void VerificaEscritura(const TMuestra& M) {
  SCOPED_TRACE(M.Nombre);
  TEdicionTemporal g(*EdicionPorNombre(M.Edicion));
  TOpciones o;
  if (M.Cabecera == 64) o.TipoCab = TTipoCab::QL;  // a new QL header in front of the content
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / M.Fichero, M.Imagen());
  auto d = AbreImagen(c / M.Fichero);
  ASSERT_TRUE(d->Hard->RW());
  std::vector<uint8_t> datos(5000);
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = uint8_t(i * 31 + 7);
  for (auto& p : d->Particiones) {
    TArchivo& raiz = p->Root();
    const auto antes = Listado(raiz);
    TMemoryStream m(datos);
    TArchivo& nuevo = raiz.EscribeEn(m, p->NombreDeWin("contract.bin"), o);
    EXPECT_EQ(nuevo.Padre, &raiz);
    EXPECT_EQ(Contenido(nuevo), datos);
    nuevo.Borra();
    EXPECT_EQ(Listado(raiz), antes);
  }
  // What was written is on the medium: a fresh open sees the same tree, and a file
  // left there reads back.
  TMemoryStream m(datos);
  d->Particiones[0]->Root().EscribeEn(m, d->Particiones[0]->NombreDeWin("kept.bin"), o);
  std::vector<std::vector<std::string>> arboles;
  for (auto& p : d->Particiones) arboles.push_back(Listado(p->Root()));
  d.reset();
  auto otra = AbreImagen(c / M.Fichero);
  ASSERT_EQ(otra->Particiones.size(), arboles.size());
  for (size_t i = 0; i < arboles.size(); ++i)
    EXPECT_EQ(Listado(otra->Particiones[i]->Root()), arboles[i]);
  TArchivo* k = nullptr;
  for (auto& h : otra->Particiones[0]->Root().Hijos)
    if (h->NombreWin() == "kept.bin" || h->Nombre == otra->Particiones[0]->NombreDeWin("kept.bin"))
      k = h.get();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(Contenido(*k), datos);
}

namespace {

// Runs F, which must fail with a model error carrying a message, and checks that the
// image's bytes are still Antes.
template <class F>
void Rechaza(const char* Caso, F&& Accion, const std::vector<uint8_t>& Imagen,
             const std::vector<uint8_t>& Antes) {
  SCOPED_TRACE(Caso);
  try {
    Accion();
    ADD_FAILURE() << "not refused";
  } catch (const EModelo& e) {
    EXPECT_STRNE(e.what(), "") << "a refusal says why";
  }
  // EXPECT_TRUE on the comparison keeps a failure from printing both images byte by byte. It runs
  // even when the action was not refused.
  EXPECT_TRUE(Imagen == Antes) << "the image changed";
}

// The casts are unchecked, so this works only for a disk opened over a TMemoryStream. The result
// refers to the live bytes, not a copy, and must not outlive the disk.
std::vector<uint8_t>& Bytes(TDisco& D) {
  return static_cast<TMemoryStream&>(static_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
}

// The first directory below A with a subdirectory of its own, or null.
TArchivo* ConSubdirectorio(TArchivo& A) {
  // A child is tested before its own subtree is searched. In a tree with DOCS/OLD the result is
  // DOCS, the parent of the nested directory.
  for (auto& h : A.Hijos) {
    if (!h->EsDir()) continue;
    for (auto& n : h->Hijos)
      if (n->EsDir()) return h.get();
    if (TArchivo* r = ConSubdirectorio(*h)) return r;
  }
  return nullptr;
}

}  // namespace

void VerificaNegativas(const TMuestra& M) {
  SCOPED_TRACE(M.Nombre);
  TEdicionTemporal g(*EdicionPorNombre(M.Edicion));
  const std::vector<uint8_t> original = M.Imagen();
  std::vector<uint8_t> datos(3000, 0x42);
  {
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(original, M.Fichero), true);
    ASSERT_TRUE(d->Hard->RW());
    const auto& im = Bytes(*d);
    for (auto& p : d->Particiones) {
      TArchivo& raiz = p->Root();
      const auto antes = Listado(raiz);
      Rechaza(
          "delete the root", [&] { raiz.Borra(); }, im, original);
      if (raiz.Hijos.size() >= 2) {
        TArchivo* a = raiz.Hijos[0].get();
        TArchivo* b = raiz.Hijos[1].get();
        const std::string viejo = a->Nombre;
        Rechaza(
            "rename onto an existing name",
            [&] {
              a->Nombre = b->Nombre;
              a->Actualiza();
            },
            im, original);
        a->Nombre = viejo;
      }
      if (!M.NombreIlegal.empty()) {
        Rechaza(
            "an illegal name",
            [&] {
              TMemoryStream m(datos);
              raiz.EscribeEn(m, M.NombreIlegal);
            },
            im, original);
      }
      if (TArchivo* dir = ConSubdirectorio(raiz)) {
        TArchivo* sub = nullptr;
        for (auto& h : dir->Hijos)
          if (h->EsDir()) sub = h.get();
        Rechaza(
            "move a directory into itself", [&] { dir->Mueve(*dir); }, im, original);
        Rechaza(
            "move a directory into its subtree", [&] { dir->Mueve(*sub); }, im, original);
      }
      EXPECT_EQ(Listado(raiz), antes) << "a refused action left the tree changed";
    }
  }
  // Read-only: nothing gets through, whatever the file system would do.
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(original, M.Fichero), false);
  ASSERT_FALSE(d->Hard->RW());
  const auto& im = Bytes(*d);
  for (auto& p : d->Particiones) {
    TArchivo& raiz = p->Root();
    Rechaza(
        "insert on a read-only image",
        [&] {
          TMemoryStream m(datos);
          raiz.EscribeEn(m, p->NombreDeWin("readonly.bin"));
        },
        im, original);
    if (!raiz.Hijos.empty())
      Rechaza(
          "delete on a read-only image", [&] { raiz.Hijos.front()->Borra(); }, im, original);
  }
}

std::vector<const std::type_info*> SistemasDe(const TMuestra& M) {
  TEdicionTemporal g(*EdicionPorNombre(M.Edicion));
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / M.Fichero, M.Imagen());
  auto d = AbreImagen(c / M.Fichero);
  std::vector<const std::type_info*> r;
  for (auto& p : d->Particiones) {
    // Through a reference to the base class, typeid gives the class the partition really opened
    // as. The type_info objects are static, so the pointers stay valid after the disk is closed.
    const TSistema& s = *p;
    r.push_back(&typeid(s));
  }
  return r;
}

}  // namespace contrato
