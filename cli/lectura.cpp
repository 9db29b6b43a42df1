// info, ls, extract, cat.
#include <filesystem>
#include <iostream>

#include "cli/comandos.h"
#include "cli/comun.h"
#include "cli/listado.h"

namespace {
std::vector<TSpec> Specs(const std::vector<std::string>& S) {
  std::vector<TSpec> r;
  for (auto& s : S) r.push_back(LeeSpec(s));  // usage is checked before opening
  return r;
}
}  // namespace

int Info(const std::string& Img, bool Json) {
  auto d = AbreImagenExplicada(Img, true);
  if (Json) {
    EscribeInfoJson(std::cout, *d);
    return 0;
  }
  TLineas l;
  d->LeerProps(l);
  for (auto& s : l) std::cout << s << '\n';
  return 0;
}

int Ls(const std::string& Img, const std::vector<std::string>& S, bool Recursivo, bool Json) {
  TListado L;
  L.Recursivo = Recursivo;
  L.Json = Json;
  L.Op = Globales().Op;
  const auto specs = Specs(S);
  auto d = AbreParaLeer(Img);
  if (specs.empty())
    for (size_t p = 0; p < d->Particiones.size(); ++p)
      L.Hijos(d->NumeroDe(p), d->Particiones[p]->Root());
  for (auto& s : specs) {
    const bool patron = TienePatron(s.Ruta.substr(s.Ruta.find_last_of('/') + 1));
    for (TArchivo* e : Entradas(*d, s)) {
      // A directory named plainly is listed inside; one a pattern matched, as itself.
      if (e->EsDir() && (!patron || !e->Padre)) {
        L.Hijos(s.Particion, *e);
        continue;
      }
      L.Anade(s.Particion, *e);
      if (Recursivo && e->EsDir()) L.Hijos(s.Particion, *e, 1);
    }
  }
  L.Escribe(std::cout);
  return 0;
}

int Extract(const std::string& Img, const std::vector<std::string>& S, const std::string& Destino) {
  const auto specs = Specs(S);
  auto d = AbreParaLeer(Img);
  // Every entry first: a missing one, or two that would land on one host name, stop
  // the command before anything is written.
  std::vector<TArchivo*> entradas;
  for (auto& s : specs)
    for (TArchivo* e : Entradas(*d, s)) {
      if (!e->Padre) {
        // The whole partition: the root's children.
        for (auto& h : e->Hijos) entradas.push_back(h.get());
      } else {
        entradas.push_back(e);
      }
    }
  // Two entries that would take one host name: the later one gets a numbered name, and
  // the command says so.
  auto aviso = [](const std::string& A) { std::cerr << "sectorama: " << A << "\n"; };
  const std::vector<std::string> nombres = NombresDeExtraccion(entradas, aviso);
  std::error_code ec;
  std::filesystem::create_directories(Destino, ec);
  if (ec)
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), Destino) + ": " +
                   ec.message());
  TPreguntasExtraccion p;
  if (Globales().Sobreescribe)
    p.Sobreescribir = [](const std::string&) { return TPreguntasExtraccion::TRespuesta::Si; };
  p.Error = [](const std::string& m) {
    std::cerr << "sectorama: " << m << "\n";
    return true;
  };
  p.Aviso = aviso;
  int fallos = 0;
  for (size_t i = 0; i < entradas.size(); ++i)
    fallos += ExtraeArchivo(Destino, *entradas[i], Globales().Op, p, nombres[i]).Fallos;
  return fallos ? 1 : 0;
}

int Cat(const std::string& Img, const std::vector<std::string>& S) {
  const auto specs = Specs(S);
  auto d = AbreParaLeer(Img);
  std::vector<TArchivo*> entradas;
  // All entries are checked before the first is read, so a directory among them stops the command
  // with no output.
  for (auto& s : specs)
    for (TArchivo* e : Entradas(*d, s)) {
      if (e->Tipo() != TTipoArchivo::Fichero) throw EModelo("not a file: " + s.Texto);
      entradas.push_back(e);
    }
  // One output object serves all entries, which come out joined in the order given.
  TSalida o;
  for (TArchivo* e : entradas) e->Lee(o, Globales().Op);
  return 0;
}
