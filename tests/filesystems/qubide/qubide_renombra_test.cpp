// Renaming and moving QubIDE entries: the names below a directory follow it, the
// refusals leave the image as it was, and every crash point leaves at worst an entry
// missing, never two entries on one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/edicion.h"
#include "core/opciones.h"
#include "editions/ediciones.h"
#include "filesystems/qubide/qubide.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_comprobador.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {

// Nuevo is the bare name, without the directory prefix: for "WORK/WORK_a" the test passes "first",
// and Actualiza has to store "WORK_first". Nombre is overwritten before Actualiza can refuse, so a
// refusal must also put the old name back in memory; RefusalsChangeNothing compares the tree for
// that.
void Renombra(TSistema& S, const std::string& Ruta, const std::string& Nuevo) {
  TArchivo& a = En(S, Ruta);
  a.Nombre = Nuevo;
  a.Actualiza();
}

// The tree and every file's content after a fresh opening of the image.
std::vector<std::string> Reabierto(TDisco& D) {
  // D2 owns the volume that s refers to, so it has to stay alive until the walk is over.
  auto D2 = Abre(Bytes(D));
  TSistema& s = *D2->Particiones.at(0);
  auto l = Arbol(s.Root());
  // A std::function, because the lambda calls itself for subdirectories. It reads each file
  // through instead of trusting the listed size, so an entry with a wrong block list shows up too.
  std::function<void(TArchivo&)> lee = [&](TArchivo& A) {
    for (auto& h : A.Hijos) {
      if (h->EsDir())
        lee(*h);
      else
        l.push_back(h->Nombre + "=" + std::to_string(Lee(*h, {}).size()));
    }
  };
  lee(s.Root());
  return l;
}

}  // namespace

TEST(QubIDERename, NamesFollowTheirDirectoryInEveryByteOrder) {
  for (bool inter : {false, true}) {
    SCOPED_TRACE(inter ? "exchanged" : "QL order");
    TEdicionTemporal g(EdicionImgQLEn());
    auto D = Abre(VolumenConArbol(inter));
    TSistema& s = *D->Particiones.at(0);
    Renombra(s, "keep", "kept");
    // The new name matches the old one when case is ignored, so the search for an existing name
    // must not count the entry itself.
    Renombra(s, "kept", "KEPT");  // letter case alone
    // The file is renamed before its directory, so the next step has to put a new prefix on a name
    // that has already changed: WORK_a, WORK_first, JOB_first.
    Renombra(s, "WORK/WORK_a", "first");
    Renombra(s, "WORK", "JOB");
    // Listed sizes include the 64-byte file header: JOB_first holds 2000 bytes of data and shows
    // 2064. JOB_SUB_b shows that the new prefix reaches entries two levels down.
    const std::vector<std::string> arbol{
        "KEPT:764", "JOB/", "  JOB_first:2064", "  JOB_SUB/", "    JOB_SUB_b:164", "  JOB_c:74"};
    EXPECT_EQ(Arbol(s.Root()), arbol);
    EXPECT_EQ(Arbol(Abre(Bytes(*D))->Particiones.at(0)->Root()), arbol);
    EXPECT_EQ(Lee(En(*Abre(Bytes(*D))->Particiones[0], "JOB/JOB_first"), {}), Datos(2000, 2));

    // Moving: into a directory takes its prefix, out of one drops it; a directory
    // takes the entries below it along.
    En(s, "KEPT").Mueve(En(s, "JOB/JOB_SUB"));
    En(s, "JOB/JOB_first").Mueve(s.Root());
    // KEPT went into this directory above, so it travels along: JOB_SUB_KEPT becomes SUB_KEPT.
    En(s, "JOB/JOB_SUB").Mueve(s.Root());
    // This is the order in memory, where a moved entry goes to the end of its new directory's
    // list.
    const std::vector<std::string> movido{"JOB/", "  JOB_c:74",  "first:2064",
                                          "SUB/", "  SUB_b:164", "  SUB_KEPT:764"};
    EXPECT_EQ(Arbol(s.Root()), movido);
    // A fresh opening lists in slot order: "first" took the free slot 1 of the root.
    auto r = Arbol(Abre(Bytes(*D))->Particiones.at(0)->Root());
    // Turns the fresh order first, JOB/, JOB_c into JOB/, JOB_c, first. The entries from SUB/ on
    // already agree.
    std::rotate(r.begin(), r.begin() + 1, r.begin() + 3);
    EXPECT_EQ(r, movido);
    auto v = Bytes(*D);
    // An exchanged image is turned back first, so the checker gets the same byte order in both
    // rounds.
    if (inter) Intercambia(v);
    SinDanos(v, true, "after renaming and moving");
  }
}

TEST(QubIDERename, RefusalsChangeNothing) {
  TEdicionTemporal g(EdicionImgQLEn());
  struct TCaso {
    const char* Que;
    std::function<void(TSistema&)> Haz;
    const char* Mensaje;
    std::function<void(TSistema&)> Prepara = {};  // before the image is taken
  };
  // The long names miss the limit of 36 by one. "WORK_" and 32 letters make 37; 31 letters fit as
  // a directory name, but with "_SUB_b" the entry two levels down reaches 37, and that entry is
  // the one the message names.
  const TCaso casos[] = {
      {"rename onto an existing name", [](TSistema& s) { Renombra(s, "WORK/WORK_a", "c"); },
       "File exists"},
      {"the same name in another case", [](TSistema& s) { Renombra(s, "keep", "work"); },
       "File exists"},
      {"an empty name", [](TSistema& s) { Renombra(s, "keep", ""); }, "Invalid name: \"\""},
      {"a name longer than 36",
       [](TSistema& s) { Renombra(s, "WORK/WORK_a", std::string(32, 'x')); },
       "Invalid name: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""},
      {"a control character", [](TSistema& s) { Renombra(s, "keep", "a\tb"); },
       "Invalid name: \"a\tb\""},
      {"a character outside the code page", [](TSistema& s) { Renombra(s, "keep", "日"); },
       "Invalid name: \"日\""},
      {"a directory whose entries would grow past 36",
       [](TSistema& s) { Renombra(s, "WORK", std::string(31, 'd')); },
       "Invalid name: \"ddddddddddddddddddddddddddddddd_SUB_b\""},
      {"rename the root", [](TSistema& s) { s.Root().Actualiza(); }, "Can't rename the root"},
      {"move onto an existing name", [](TSistema& s) { En(s, "WORK/WORK_c").Mueve(s.Root()); },
       "File exists",
       [](TSistema& s) {
         // WORK_c loses its prefix on the way to the root and becomes "c", so a root file of that
         // name is what it must collide with.
         TMemoryStream f(Datos(5, 1));
         s.Root().EscribeEn(f, "c", {false, TTipoCab::QL});
       }},
      {"move into its own subtree",
       [](TSistema& s) { En(s, "WORK").Mueve(En(s, "WORK/WORK_SUB")); },
       "Can't move a directory into itself"},
      {"move into a file", [](TSistema& s) { En(s, "WORK/WORK_c").Mueve(En(s, "keep")); },
       "Not a directory"},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.Que);
    auto D = Abre(VolumenConArbol());
    TSistema& s = *D->Particiones.at(0);
    // Runs before the snapshot; otherwise the file it writes would count as a change made by the
    // refused operation.
    if (c.Prepara) c.Prepara(s);
    const auto antes = Bytes(*D);
    const auto arbol = Arbol(s.Root());
    try {
      c.Haz(s);
      ADD_FAILURE() << "not refused";
    } catch (const EModelo& e) {
      EXPECT_STREQ(e.what(), c.Mensaje);
    }
    // Both sides are compared: the bytes show that nothing was written, the tree that the objects
    // in memory still agree with them.
    EXPECT_EQ(Bytes(*D), antes);
    EXPECT_EQ(Arbol(s.Root()), arbol);
  }
}

TEST(QubIDERename, EveryCrashPointLeavesNoEntryTwice) {
  TEdicionTemporal g(EdicionImgQLEn());
  const TBarrido acciones[] = {
      {"rename a directory", [](TSistema& s) { Renombra(s, "WORK", "JOB"); }},
      {"move a directory",
       [](TSistema& s) {
         // The move may already have been done when the action runs. The entry is then found under
         // its new name, and moving it to the root, where it already is, has to be accepted.
         TArchivo* a = BuscaRuta(s.Root(), "WORK/WORK_SUB");
         if (!a) a = &En(s, "SUB");
         a->Mueve(s.Root());
       }},
      {"move a file into a directory",
       [](TSistema& s) {
         TArchivo* a = BuscaRuta(s.Root(), "keep");
         // As above: once moved, the file is called WORK_keep, and it is moved again into the
         // directory that already holds it.
         if (!a) a = &En(s, "WORK/WORK_keep");
         a->Mueve(En(s, "WORK"));
       }},
  };
  // Reabierto is passed as the view of the disc, so the outcome is judged by a fresh opening and
  // the length read from each file, not by the objects in memory.
  for (auto& a : acciones) BarreFallos(VolumenConArbol(), a, Reabierto);
}
