// The `theme` keyword of the render entry points: a sparse dict of style overrides laid over
// the default theme.
#pragma once
#include "layout/theme.hpp"
#include "python/pyref.hpp"

namespace tvx::py {

// theme_or_null absent (NULL) or None: `out` becomes the default theme and json is not
// touched. Otherwise the dict goes through json.dumps (its exceptions propagate unchanged),
// the text is read as the theme overrides ("theme: ..." ValueError on a reading failure),
// checked and laid over the defaults (the first failing check raises its ValueError).
// Returns false with a Python exception set on failure; `out` is then left untouched.
bool theme_inputs_from_py(PyObject* theme_or_null, layout::ThemeInputs& out);

}  // namespace tvx::py
