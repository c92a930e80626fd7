// The plain number text of a double lives with the other number texts in json/.
#pragma once
#include "json/number_text.hpp"

namespace tvx::arrow {
using tvx::number_text;
}  // namespace tvx::arrow
