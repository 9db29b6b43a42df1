/*
 * Stands in for the user and the disk in GUI tests. Each box method here first logs its text in
 * Visto, then takes the next scripted answer from its queue, so a prompt nobody scripted still
 * leaves a trace. The fake file system keeps file contents in callback data hung on the entries,
 * not in the disc's memory image; reads and writes only copy between that data and the stream
 * given.
 */
#include "apoyo_ui.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "editions/ediciones.h"
#include "hardware/instalacion.h"

namespace {
// The windows' settings go to a folder of this run, never to the user's own.
struct TAjustesDePrueba {
  // Removed with its contents when this global is destroyed at program exit.
  QTemporaryDir Dir;
  // Runs during static initialization, before main, because setPath only affects QSettings objects
  // created later. Ini is made the default format because the native one ignores setPath on
  // Windows and macOS.
  TAjustesDePrueba() {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
  }
} g_ajustes;
}  // namespace

bool TInteraccionPrueba::Pregunta(QWidget*, const QString& T) {
  Visto << "Pregunta: " + T;
  if (Respuestas.empty()) return false;
  const bool r = Respuestas.front();
  Respuestas.pop_front();
  return r;
}

std::optional<QString> TInteraccionPrueba::PideTexto(QWidget*, const QString& Titulo,
                                                     const QString& Etiqueta,
                                                     const QString& Defecto) {
  Visto << "Texto: " + Titulo + "|" + Etiqueta + "|" + Defecto;
  if (Textos.empty()) return std::nullopt;
  // A queued nullopt is a scripted Cancel, while a queued empty string is an accepted empty text.
  // The text is copied before pop_front destroys the element.
  const bool ok = Textos.front().has_value();
  const QString t = ok ? *Textos.front() : QString();
  Textos.pop_front();
  if (!ok) return std::nullopt;
  return t;
}

// Carpeta is not consumed: repeated calls give the same folder until the test changes it.
QString TInteraccionPrueba::EligeCarpeta(QWidget*, const QString& T) {
  Visto << "Carpeta: " + T;
  return Carpeta;
}

TInteraccion::TRespuestaSobre TInteraccionPrueba::PreguntaSobreescribir(QWidget*,
                                                                        const QString& T) {
  Visto << "Sobreescribir: " + T;
  if (Sobreescrituras.empty()) return TRespuestaSobre::No;
  const TRespuestaSobre r = Sobreescrituras.front();
  Sobreescrituras.pop_front();
  return r;
}

TInteraccion::TRespuestaFallo TInteraccionPrueba::ErrorDeFichero(QWidget*, const QString& T) {
  Visto << "Error: " + T;
  if (Fallos.empty()) return TRespuestaFallo::Aceptar;
  const TRespuestaFallo r = Fallos.front();
  Fallos.pop_front();
  return r;
}

int TInteraccionPrueba::Ejecuta(QDialog& D) {
  ++Formularios;
  // AlEjecutar receives the live dialog, so a test can fill in its widgets before returning the
  // result code; without it the dialog is never shown.
  return AlEjecutar ? AlEjecutar(D) : int(QDialog::Accepted);
}

// ------------------------------------------------------------------ the fake file system

const CSistema TSisFalso::Clase = ClaseSistema<TSisFalso>("TSisFalso");

TSisFalso::TSisFalso(TDisco& D, TVolumen V) : TSistema(D, std::move(V)) {
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, nullptr);
}

TArchivo& TSisFalso::Dir(TArchivo& Padre, const std::string& Nombre) {
  TArchivo& d = TArchivo::Create<TAr_Dir>(*this, Padre, nullptr);
  d.Nombre = Nombre;
  return d;
}

TArchivo& TSisFalso::Fichero(TArchivo& Padre, const std::string& Nombre, std::vector<uint8_t> Bytes,
                             double Momento) {
  auto cb = std::make_unique<TDatos>();
  cb->Bytes = std::move(Bytes);
  // Measured now because cb is null once moved into Create.
  const int64_t n = int64_t(cb->Bytes.size());
  TArchivo& f = TArchivo::Create<TAr_Fichero>(*this, Padre, std::move(cb));
  f.Nombre = Nombre;
  f.Long = n;
  f.Momento = Momento;
  return f;
}

TArchivo& TSisFalso::Otro(TArchivo& Padre, const std::string& Nombre) {
  TArchivo& o = TArchivo::Create<TAr_Otro>(*this, Padre, nullptr);
  o.Nombre = Nombre;
  return o;
}

void TSisFalso::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  // Only entries made by Fichero carry a TDatos; directories and Otro entries have a null
  // callback, so they must leave before the cast below.
  if (A.Tipo() != TTipoArchivo::Fichero) return;
  St.Write(A.Datos<TDatos>().Bytes);
}

TArchivo& TSisFalso::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                    const TOpciones& Op) {
  return Fichero(Dir, Nom, St.ReadAll());
}

void TSisFalso::ActualizaArchivo(TArchivo&) {
  // Throws before counting, so Actualizaciones holds successful updates only.
  if (FallaActualiza) throw ESistema("Disco lleno");
  ++Actualizaciones;
}

void TSisFalso::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  S.push_back("Largo=" + std::to_string(A.Long));
}

TArchivo& TSisFalso::CreaDirectorio(TArchivo& D, const std::string& Nom) { return Dir(D, Nom); }

std::string TSisFalso::NombreDeWin(const std::string& N) {
  if (N.empty()) throw ESistema("Nombre vacío");
  return N;
}

// The stream must be a TFlujoPrueba, since Flujo() casts to it unchecked. With NParticiones = 2
// both partitions span the whole image, which is harmless to file contents because they live in
// the entries.
TDiscoFalso::TDiscoFalso(bool Rw, int NParticiones)
    : TDisco(std::make_unique<TIm_Raw>(
          std::make_unique<TFlujoPrueba>(std::vector<uint8_t>(65536), "falso.img"))) {
  if (!Rw) Hard->QuitaEscritura();
  for (int i = 0; i < NParticiones; ++i) AnadeParticion(TSisFalso::Clase, Entero());
}

void TDiscoFalso::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=Falso");
}

std::unique_ptr<TDiscoFalso> DiscoEjemplo(bool Rw) {
  auto d = std::make_unique<TDiscoFalso>(Rw);
  TSisFalso& s = d->Sis();
  TArchivo& r = d->Raiz();
  s.Fichero(r, "uno_txt", {'h', 'o', 'l', 'a', '\n'}, 45000.5);
  // Larger than the 65,536-byte image, which works because the bytes stay in the entry.
  s.Fichero(r, "dos_bas", std::vector<uint8_t>(1234567, 7));
  TArchivo& dir = s.Dir(r, "DIR");
  TArchivo& sub = s.Dir(dir, "SUB");
  s.Fichero(sub, "hondo", {1, 2, 3});
  s.Fichero(dir, "dentro", {4, 5});
  return d;
}

// Binary mode keeps a 0x0A byte from becoming two on Windows; an existing file is replaced.
void EscribeHost(const std::string& Ruta, const std::vector<uint8_t>& B) {
  std::ofstream f(Ruta, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty one does.
std::vector<uint8_t> LeeHost(const std::string& Ruta) {
  std::ifstream f(Ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void PreparaPrueba() {
  UsaEdicion(EdicionImg());
  InstalaDispositivos();
}
