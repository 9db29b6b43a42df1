#pragma once
// User-visible texts. The Spanish text is the key: T("No implementado") gives the text
// of the current edition's language from the edition's catalogue (editions/).
// Formato builds messages with the format strings the texts use: %d, %.2d (zero
// padded), %x and %.4x (upper-case hexadecimal, zero padded), %n and %.2n (thousands
// separators; decimals as the precision says, two for a floating value without one),
// %s, %%.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

using TLineas = std::vector<std::string>;

// The text of the current edition's language for the Spanish text Es.
const std::string& T(std::string_view Es);

using TArgFormato = std::variant<int64_t, double, std::string>;
std::string FormatoV(std::string_view Fmt, const std::vector<TArgFormato>& Args);

template <class A>
TArgFormato ArgFormato(const A& a) {
  if constexpr (std::is_floating_point_v<A>)
    return double(a);
  else if constexpr (std::is_integral_v<A> || std::is_enum_v<A>)
    return int64_t(a);
  else
    return std::string(a);
}

template <class... A>
std::string Formato(std::string_view Fmt, const A&... a) {
  return FormatoV(Fmt, std::vector<TArgFormato>{ArgFormato(a)...});
}

// A number with the current language's thousands separator.
std::string ConMiles(int64_t N);
