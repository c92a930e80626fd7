// The plain number text of a double lives with the other number texts in json/.
#pragma once
#include <string>
#include <type_traits>

#include "json/number_text.hpp"

namespace tvx::arrow {
using tvx::number_text;

// The value text of one number of a column: an integer in decimal, a float as number_text
// gives its double.
template <class T>
std::string value_text_of(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return number_text(static_cast<double>(v));
  else if constexpr (sizeof(T) == 1)
    return std::to_string(static_cast<int>(v));
  else
    return std::to_string(v);
}

}  // namespace tvx::arrow
