// Test access to the specification records and their JSON forms.
#include "json/value.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "spec/chart.hpp"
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

// merge_encoding(target_json or None, source_json or None) -> JSON text or None: completes the
// target channel from the source channel as render preparation does for a layer.
PyObject* merge_encoding_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "merge_encoding", {"target", "source"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::optional<spec::EncodingSpec> side[2];
  for (int i = 0; i < 2; ++i) {
    if (s[i] == Py_None) continue;
    std::string text;
    if (!to_text(s[i], s.name(i), text)) return nullptr;
    auto r = spec::encoding_spec_from_json_str(text);
    if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
    side[i] = std::move(r.value());
  }
  const auto source_before = side[1];
  spec::merge_encoding_spec(side[0], side[1]);
  if (!(side[1] == source_before)) panic("merge changed its source");
  if (!side[0]) Py_RETURN_NONE;
  return new_str(spec::encoding_spec_to_json(*side[0])).release();
}

PyMethodDef g_spec_functions[] = {
    {"merge_encoding", as_cfunction<&merge_encoding_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"transforms_roundtrip", as_cfunction<&transforms_roundtrip_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* spec_functions() { return g_spec_functions; }

}  // namespace tvx::py::testing
