/*
 * Merges the area tables into one Spanish-to-English map, built on the first call and shared
 * afterwards.
 */
#include "editions/catalogo.h"

// When tables repeat a text, emplace keeps the earlier table's English, so their order matters.
const std::unordered_map<std::string_view, std::string>& CatalogoIngles() {
  static const auto mapa = [] {
    std::unordered_map<std::string_view, std::string> m;
    for (auto tabla :
         {CatalogoNucleo(), CatalogoQL(), CatalogoUI(), CatalogoFAT(), CatalogoHardware(),
          CatalogoComprueba(), CatalogoContenedores(), CatalogoHFSPlus(), CatalogoExt(),
          CatalogoExFAT(), CatalogoDiario(), CatalogoAmiga()})
      for (auto& t : tabla) m.emplace(t.Es, t.En);
    return m;
  }();
  return mapa;
}
