#pragma once
// What the GUI tests share: scripted answers for every box and dialog, and a small
// writable file system kept in memory on a raw image in memory.
#include <QDialog>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "ui/interaccion.h"

// Answers in the order they are asked; what was shown is kept in Visto as
// "Pregunta: ...", "Informa: ...", "Error: ...", "Texto: title|prompt|default".
class TInteraccionPrueba : public TInteraccion {
 public:
  std::deque<bool> Respuestas;                // Yes / No; No when none is left
  std::deque<std::optional<QString>> Textos;  // input boxes; Cancel when none is left
  QString Carpeta, Imagen, Nuevo;
  std::deque<TRespuestaError> Reintentos;       // Cancel when none is left
  std::deque<TRespuestaSobre> Sobreescrituras;  // No when none is left
  std::deque<TRespuestaFallo> Fallos;           // OK when none is left
  QStringList Ficheros;
  std::function<int(QDialog&)> AlEjecutar;  // forms; Accepted when not set
  QStringList Visto;
  QList<QUrl> Abiertos;
  int Formularios = 0;

  bool Pregunta(QWidget*, const QString& T) override;
  void Informa(QWidget*, const QString& T) override { Visto << "Informa: " + T; }
  void Error(QWidget*, const QString& T) override { Visto << "Error: " + T; }
  std::optional<QString> PideTexto(QWidget*, const QString& Titulo, const QString& Etiqueta,
                                   const QString& Defecto) override;
  QString EligeCarpeta(QWidget*, const QString& T) override;
  QStringList EligeFicheros(QWidget*, const QString&) override { return Ficheros; }
  QString EligeImagen(QWidget*, const QString&) override { return Imagen; }
  QString EligeFicheroNuevo(QWidget*, const QString& T) override {
    Visto << "Guardar: " + T;
    return Nuevo;
  }
  // Shown as "Sobreescribir: ..." and, like the other error boxes, "Error: ...".
  TRespuestaSobre PreguntaSobreescribir(QWidget*, const QString& T) override;
  TRespuestaFallo ErrorDeFichero(QWidget*, const QString& T) override;
  TRespuestaError CancelaReintentaIgnora(QWidget*, const QString& T) override {
    Visto << "Sector: " + T;
    if (Reintentos.empty()) return TRespuestaError::Cancelar;
    const TRespuestaError r = Reintentos.front();
    Reintentos.pop_front();
    return r;
  }
  int Ejecuta(QDialog& D) override;
  bool Abre(const QUrl& U) override {
    Abiertos << U;
    return AbreBien;
  }
  bool AbreBien = true;  // whether an application takes what is opened
  QStringList Errores() const { return Visto.filter(QRegularExpression("^Error: ")); }
};

// A file system in memory: directories, files with their bytes, and every writing
// operation.
class TSisFalso : public TSistema {
 public:
  struct TDatos : TCallBack {
    std::vector<uint8_t> Bytes;
  };
  TSisFalso(TDisco& D, TVolumen V);
  static bool Detecta(TDisco&, const TVolumen&) { return false; }
  static const CSistema Clase;

  TArchivo& Dir(TArchivo& Padre, const std::string& Nombre);
  TArchivo& Fichero(TArchivo& Padre, const std::string& Nombre, std::vector<uint8_t> Bytes,
                    double Momento = 0);
  TArchivo& Otro(TArchivo& Padre, const std::string& Nombre);

  int Actualizaciones = 0;
  int Borrados = 0;
  int64_t Total = -1, Libre = 0;  // the space it reports; none when Total < 0
  bool FallaActualiza = false;

  void LeerProps(TLineas& S) override { S.push_back("Sistema=Falso"); }
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  void BorraArchivo(TArchivo&) override { ++Borrados; }
  void ActualizaArchivo(TArchivo&) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  bool Espacio(uint64_t& T, uint64_t& L) override {
    if (Total < 0) return false;
    T = uint64_t(Total);
    L = uint64_t(Libre);
    return true;
  }
  std::string NombreDeWin(const std::string& N) override;
};

// The fake disc's image stream: counts the flushes that end the actions, and fails
// them on request as a full disk would.
class TFlujoPrueba : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int Vuelcos = 0;
  int Sincronias = 0;
  bool FallaVuelco = false;
  void Flush() override {
    ++Vuelcos;
    if (FallaVuelco) throw EImagen("Error de escritura: No space left on device");
  }
  void Sincroniza() override {
    ++Sincronias;
    if (FallaVuelco) throw EImagen("Error de escritura: No space left on device");
  }
};

// A disc of one scheme-less partition holding a TSisFalso, on a raw image in memory.
class TDiscoFalso : public TDisco {
 public:
  explicit TDiscoFalso(bool Rw = true, int NParticiones = 1);
  TFlujoPrueba& Flujo() {
    return static_cast<TFlujoPrueba&>(static_cast<TIm_Virtual&>(*Hard).Flujo());
  }
  TSisFalso& Sis(int I = 0) { return static_cast<TSisFalso&>(*Particiones[size_t(I)]); }
  TArchivo& Raiz(int I = 0) { return Sis(I).Root(); }
  void LeerProps(TLineas& S) override;
};

// A disc of the sample tree: two files and a directory with a subdirectory.
//   Raiz: uno_txt (5 bytes), dos_bas (1,234,567 bytes), DIR/ {SUB/ {hondo}, dentro}
std::unique_ptr<TDiscoFalso> DiscoEjemplo(bool Rw = true);

// What a window program does before anything (the general edition, the device layer):
// every test program's main starts with it.
void PreparaPrueba();
// QTEST_MAIN with that start.
#define SECTORAMA_QTEST_MAIN(Clase)      \
  int main(int argc, char** argv) {      \
    PreparaPrueba();                     \
    QApplication app(argc, argv);        \
    Clase t;                             \
    return QTest::qExec(&t, argc, argv); \
  }

// A host file of the given bytes.
void EscribeHost(const std::string& Ruta, const std::vector<uint8_t>& B);
std::vector<uint8_t> LeeHost(const std::string& Ruta);
