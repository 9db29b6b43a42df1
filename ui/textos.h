#pragma once
// Texts of the current edition as Qt strings.
#include <QString>
#include <string>
#include <string_view>

#include "core/texto.h"

// T() of the Spanish text, as a QString.
inline QString Tq(std::string_view Es) { return QString::fromStdString(T(Es)); }
inline QString Q(const std::string& S) { return QString::fromStdString(S); }
inline std::string S(const QString& Q) { return Q.toStdString(); }
// The title of every window and box.
inline QString Titulo() { return QStringLiteral("Sectorama"); }
