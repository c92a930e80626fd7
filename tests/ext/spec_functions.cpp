// Test access to the specification records and their JSON forms.
#include "json/value.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "spec/transform_spec.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// transforms_roundtrip(text) -> str: reads the whole text as a transform list and writes it
// back as a JSON array; a reading failure raises ValueError with the error's display text.
PyObject* transforms_roundtrip_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "transforms_roundtrip", {"text"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "text", text)) return nullptr;
  auto r = spec::vec_transform_spec_from_json_str(text);
  if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
  std::string out;
  spec::write_transform_list(out, r.value());
  return new_str(out).release();
}

PyMethodDef g_spec_functions[] = {
    {"transforms_roundtrip", as_cfunction<&transforms_roundtrip_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* spec_functions() { return g_spec_functions; }

}  // namespace tvx::py::testing
