#pragma once
// What differs between the programs: registry contents and order, behaviour switches
// and the language of the texts. The editions themselves are built in editions/; each
// program's main picks one with UsaEdicion, and tests switch between them freely.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CIm_Virtual;
struct CDisco;
struct CSistema;

template <class C>
struct TRegistro {
  std::string Nombre;  // display name, in the edition's language
  const C* Clase;
};

enum class TIdEdicion { Img, ImgQL, ImgQLEn };

struct TEdicion {
  TIdEdicion Id = TIdEdicion::Img;
  std::string Nombre;  // "img", "img-ql", "img-ql-en"
  bool Ingles = false;
  bool EsQL = false;  // the QL editions
  // Switches named after the behaviour they select.
  bool CreaDirectorios = false;    // file systems offer CreaDirectorio
  bool Geometria315 = false;       // 315 sectors of 512 bytes read as 35 x 1 x 18 x 256
  bool ExtraerCabInicial = false;  // the GUI's start-up state of the "Extract" header item
  // QL formats.
  // The QL scheme takes only "LQ1W" media with byte 38 zero, and forces 512-byte sectors.
  bool QLSoloIntercambiado = false;
  // The QubIDE write-protect bit makes the image read-only.
  bool QLProtegeEscritura = false;
  // QubIDE finds itself on "LQ1W" media (no QL scheme) and exchanges the words itself.
  bool QubIDESinEsquema = false;
  // A free QubIDE block is 0xFF with index word 0 (not 0xFF alone).
  bool QubIDELibreEstricto = false;
  // QL floppy: fixed 9/18 sector translation, 0xF6F6 marks free slots too.
  bool QLDiscoGeometriaFija = false;

  std::vector<TRegistro<CIm_Virtual>> ListaImagenes;
  std::vector<TRegistro<CDisco>> ListaDiscos;
  std::vector<TRegistro<CSistema>> ListaSistemas;
  // Spanish text -> this edition's text; null for the Spanish editions.
  const std::unordered_map<std::string_view, std::string>* Catalogo = nullptr;
};

// The edition in use, as the program handed it in with UsaEdicion; EModelo before that.
const TEdicion& Edicion();
// The same, or null before any (what a temporary switch puts back).
const TEdicion* EdicionElegida();
void UsaEdicion(const TEdicion& E);

// Display names by class, for the opening dialog; empty when the class is not registered.
std::string NombreDe(const CIm_Virtual* C);
std::string NombreDe(const CDisco* C);
std::string NombreDe(const CSistema* C);

// Switches the edition for the life of the object (tests).
class TEdicionTemporal {
 public:
  explicit TEdicionTemporal(const TEdicion& E) : Antes_(EdicionElegida()) { UsaEdicion(E); }
  ~TEdicionTemporal() {
    if (Antes_) UsaEdicion(*Antes_);
  }
  TEdicionTemporal(const TEdicionTemporal&) = delete;
  TEdicionTemporal& operator=(const TEdicionTemporal&) = delete;

 private:
  const TEdicion* Antes_;
};
