#pragma once
// The three programs' editions. Each registry is a plain ordered list: identification
// asks its classes in this order and the first that says yes wins.
#include <string>

#include "core/edicion.h"

const TEdicion& EdicionImg();      // general edition, Spanish
const TEdicion& EdicionImgQL();    // QL edition, Spanish
const TEdicion& EdicionImgQLEn();  // QL edition, English
// By program name ("img", "img-ql", "img-ql-en"); null when there is no such edition.
const TEdicion* EdicionPorNombre(const std::string& Nombre);
