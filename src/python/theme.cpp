// theme dict -> ThemeInputs: json.dumps, the engine's theme reader and checks.
#include "python/theme.hpp"

#include <string>

#include "layout/theme_overrides.hpp"
#include "python/args.hpp"

namespace tvx::py {

// Converts the Python theme argument to layout inputs by way of JSON text. `out` is assigned only
// on the two success paths, so every early return leaves it alone.
bool theme_inputs_from_py(PyObject* theme_or_null, layout::ThemeInputs& out) {
  if (is_absent_or_none(theme_or_null)) {
    out = layout::ThemeInputs::default_theme();
    return true;
  }
  Ref text = json_dumps_arg(theme_or_null, "theme");
  if (!text) return false;
  std::string json_text;
  if (!utf8_of(text.get(), json_text)) return false;
  auto r = layout::theme_inputs_from_json(std::string_view(json_text), /*from_python=*/true);
  // The reader reports failure in its result, not as a Python exception, so it is raised here.
  if (!r.ok()) {
    raise(PyExc_ValueError, r.error());
    return false;
  }
  out = std::move(r.value());
  return true;
}

}  // namespace tvx::py
