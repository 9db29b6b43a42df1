#include "core/registros.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/diario.h"
#include "core/edicion.h"

namespace {

// Null until UsaEdicion is called, and until then EdicionGeneral serves. Only the address is kept,
// so the edition must outlive its use here.
const TEdicion* g_edicion = nullptr;

template <class C>
std::string NombreEn(const std::vector<TRegistro<C>>& L, const C* c) {
  // Classes are compared by address; one that is not in the list yields an empty name.
  for (auto& r : L)
    if (r.Clase == c) return r.Nombre;
  return {};
}

}  // namespace

// The edition is handed in by each program (editions/ holds them): the core names none.
const TEdicion& Edicion() {
  if (!g_edicion) throw EModelo("no edition chosen (UsaEdicion)");
  return *g_edicion;
}
const TEdicion* EdicionElegida() { return g_edicion; }
void UsaEdicion(const TEdicion& E) { g_edicion = &E; }

std::string NombreDe(const CIm_Virtual* C) { return NombreEn(Edicion().ListaImagenes, C); }
std::string NombreDe(const CDisco* C) { return NombreEn(Edicion().ListaDiscos, C); }
std::string NombreDe(const CSistema* C) { return NombreEn(Edicion().ListaSistemas, C); }

// A class whose probe fails to read (a short or damaged medium) is not the one.
const CIm_Virtual* TIm_Virtual::Identifica(TStream& St) {
  for (auto& r : Edicion().ListaImagenes)
    if (Cumple([&] { return r.Clase->Detecta(St); })) return r.Clase;
  return nullptr;
}

const CDisco* TDisco::Identifica(TImagen& H) {
  for (auto& r : Edicion().ListaDiscos)
    if (Cumple([&] { return r.Clase->Detecta(H); })) return r.Clase;
  return nullptr;
}

const CSistema* TSistema::Identifica(TDisco& Dsk, const TVolumen& V) {
  for (auto& r : Edicion().ListaSistemas)
    if (Cumple([&] { return r.Clase->Detecta(Dsk, V); })) return r.Clase;
  return nullptr;
}

std::unique_ptr<TIm_Virtual> TIm_Virtual::Create2(const CIm_Virtual& C, const std::string& S) {
  struct stat st {};
  std::unique_ptr<TFileStream> f;
  if (stat(S.c_str(), &st) == 0) {
    f = TFileStream::Abre(S, TModoFichero::LecturaEscrituraExcl);
    if (!f) f = TFileStream::Abre(S, TModoFichero::LecturaExcl);
    if (!f) throw EImagen(T("No se puede abrir el fichero"));
  } else {
    f = TFileStream::Abre(S, TModoFichero::CreaExcl);
    if (!f) throw EImagen(T("No se puede crear el fichero"));
  }
  const bool rw = f->Writable();
  auto im = C.Create(std::move(f));
  // A file opened for reading only makes a read-only image; a class that is read-only
  // by itself stays so.
  if (!rw) im->QuitaEscritura();
  if (S_ISREG(st.st_mode)) TDiario::Adjunta(*im, TDiario::Lugares(S));
  return im;
}

namespace {
// Why host file Ruta cannot be opened as an image.
std::string MotivoApertura(const std::string& Ruta) {
  struct stat st {};
  if (stat(Ruta.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const int fd = open(Ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  const bool bloqueado = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return bloqueado ? T("bloqueado por otro programa") : T("formato no reconocido");
}

[[noreturn]] void NoSeAbre(const TApertura& Op) {
  const std::string& abrir = T("No se puede abrir el fichero");
  if (!Op.Explica) throw EImagen(abrir);
  throw EImagen(abrir + ": " + Op.Ruta + ": " + MotivoApertura(Op.Ruta));
}

// The image of the options: a stream, a device, or a host file.
std::unique_ptr<TImagen> Imagen(TApertura& Op) {
  if (Op.Flujo) {
    const CIm_Virtual* c = Op.Clase ? Op.Clase : TIm_Virtual::Identifica(*Op.Flujo);
    if (!c) throw EImagen(T("No se puede abrir el fichero"));
    // A container forced on a stream its own probe refuses is not written through.
    const bool acepta = !Op.Clase || Cumple([&] { return Op.Clase->Detecta(*Op.Flujo); });
    auto im = c->Create(std::move(Op.Flujo));
    if (Op.SoloLectura || !acepta) im->QuitaEscritura();
    return im;
  }
  const std::string& S = Op.Ruta;
  if (Op.Dispositivo) return TIm_Hardware::Crea(S);
  // The floppy controller's drives have no node in /dev: their names open them.
  if (S == "/dev/FdRaw0" || S == "/dev/FdRaw1") return TIm_Hardware::Crea(S.substr(5));
  struct stat st {};
  if (stat(S.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) NoSeAbre(Op);
  // A block device named by its /dev path opens as the disk it is.
  if (S_ISBLK(st.st_mode)) {
    std::error_code ec;
    const std::string r = std::filesystem::canonical(S, ec).string();
    if (!ec && r.starts_with("/dev/")) return TIm_Hardware::Crea(r.substr(5));
  }
  // A first stream, shared with other programs, only for identification; the image
  // gets a stream of its own (unless it is only read: then that one serves).
  auto id = TFileStream::Abre(S, TModoFichero::LecturaCompartida);
  if (!id) NoSeAbre(Op);
  const CIm_Virtual* c = Op.Clase ? Op.Clase : TIm_Virtual::Identifica(*id);
  if (!c) NoSeAbre(Op);
  const bool acepta = !Op.Clase || Cumple([&] { return Op.Clase->Detecta(*id); });
  std::unique_ptr<TImagen> im;
  if (Op.SoloLectura && S_ISREG(st.st_mode)) {
    im = c->Create(std::move(id));
    im->QuitaEscritura();
    // A hot journal is read through (the state before the interrupted action).
    TDiario::Adjunta(*im, TDiario::Lugares(S));
  } else {
    id.reset();
    try {
      im = TIm_Virtual::Create2(*c, S);
    } catch (const EImagen& e) {
      if (e.what() == T("No se puede abrir el fichero")) NoSeAbre(Op);
      throw;
    }
  }
  if (Op.SoloLectura || !acepta) im->QuitaEscritura();
  return im;
}
}  // namespace

std::unique_ptr<TDisco> Abre(TApertura Op) {
  std::unique_ptr<TImagen> im = Imagen(Op);
  return Op.Esquema ? Op.Esquema->Create(std::move(im)) : AbreEsquema(std::move(im));
}

std::unique_ptr<TDisco> AbreEsquema(std::unique_ptr<TImagen> H) {
  const CDisco* c = TDisco::Identifica(*H);
  if (!c) throw EDisco(T("Esquema de particiones desconocido"));
  return c->Create(std::move(H));
}

std::unique_ptr<TDisco> AbreImagen(const std::string& S) {
  TApertura op;
  op.Ruta = S;
  op.Explica = false;
  return Abre(std::move(op));
}

std::unique_ptr<TDisco> AbreFlujo(std::unique_ptr<TStream> St, bool Rw) {
  TApertura op;
  op.Flujo = std::move(St);
  op.SoloLectura = !Rw;
  return Abre(std::move(op));
}

std::unique_ptr<TDisco> AbreDispositivo(const std::string& S) {
  TApertura op;
  op.Ruta = S;
  op.Dispositivo = true;
  return Abre(std::move(op));
}

std::unique_ptr<TDisco> AbreImagenExplicada(const std::string& Ruta, bool SoloLectura) {
  TApertura op;
  op.Ruta = Ruta;
  op.SoloLectura = SoloLectura;
  return Abre(std::move(op));
}
