// Test access to the specification records and their JSON forms.
#include "json/value.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "spec/chart.hpp"
#include "spec/transform_spec.hpp"
#include "../cpp/spec/chart_gen.hpp"
#include "../cpp/spec/chart_test_util.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// transforms_roundtrip(text) -> str: reads the whole text as a transform list and writes it
// back as a JSON array; a reading failure raises ValueError with the error's display text.
PyObject* transforms_roundtrip_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // Static, so the parameter table is built on the first call and reused by later ones. The last
  // number is how many positional arguments are required: 1 here, so leaving out text already
  // fails in bind_fastcall.
  static const Params p{nullptr, "transforms_roundtrip", {"text"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "text", text)) return nullptr;
  // The result holds either the list or a reading error. It must be tested with ok() before
  // value() is used, and the error becomes a ValueError so that tests can match its text.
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
  // Index 0 is the target and index 1 the source, in the order of the parameters. Both slots start
  // empty, and None leaves its slot empty, so a missing channel never goes through the JSON
  // reader.
  spec::EncodingSlot side[2];
  for (int i = 0; i < 2; ++i) {
    if (s[i] == Py_None) continue;
    std::string text;
    if (!to_text(s[i], s.name(i), text)) return nullptr;
    auto r = spec::encoding_spec_from_json_str(text);
    // The target is read first, so when both texts are bad the error raised is that of the target.
    if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
    side[i] = std::move(r.value());
  }
  // The merge gets side[1] itself, so a copy has to be taken beforehand to have something to
  // compare with afterwards.
  const auto source_before = side[1];
  spec::merge_encoding_spec(side[0], side[1]);
  // A changed source is a failure of the engine and not of the caller's input, so it panics where
  // bad JSON raises ValueError.
  if (!(side[1] == source_before)) panic("merge changed its source");
  // The target slot can still be empty after the merge, and it has to be tested before the next
  // line dereferences it.
  if (!side[0]) Py_RETURN_NONE;
  return new_str(spec::encoding_spec_to_json(*side[0])).release();
}

// random_chart_json(seed) -> the JSON text of a seeded random ChartSpec (every record kind,
// transforms of all 42 variants).
PyObject* random_chart_json_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "random_chart_json", {"seed"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  uint64_t seed;
  if (!to_u64(s[0], "seed", seed)) return nullptr;
  // A new generator is made for each call, so no generator object is carried over from one call to
  // the next.
  spec::testing::ChartGen g(seed);
  return new_str(spec::to_json(g.chart())).release();
}

// random_transform_json(seed, tag) -> the JSON text of a seeded random transform of that tag.
PyObject* random_transform_json_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "random_transform_json", {"seed", "tag"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  uint64_t seed, tag;
  if (!to_u64(s[0], "seed", seed) || !to_u64(s[1], "tag", tag)) return nullptr;
  // Valid tags run from 0 to kTransformCount - 1. The tag is unsigned, so this one comparison
  // covers the whole range, and it has to come before random_transform receives the tag.
  if (tag >= spec::kTransformCount) return raise(PyExc_ValueError, "tag out of range");
  // The engine is seeded afresh on each call. The number sequence of mt19937_64 is fixed by the
  // C++ standard, so a seed gives the same raw numbers on every platform.
  spec::testing::Gen g{std::mt19937_64(seed)};
  std::string out;
  spec::write_transform(out, spec::testing::random_transform(g, tag));
  return new_str(out).release();
}

// spec_outcome(kind, text) -> the written JSON of what one of the chart readers read from the
// whole text, or the reading error's display text.
PyObject* spec_outcome_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "spec_outcome", {"kind", "text"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string kind, text;
  if (!to_text(s[0], "kind", kind) || !to_text(s[1], "text", text)) return nullptr;
  using K = spec::testing::Kind;
  // Maps the names used by the tests to the reader to run. A new Kind can be reached from Python
  // only after it gets a row here.
  static const std::pair<const char*, K> kinds[] = {
      {"chart", K::Chart}, {"layer", K::Layer}, {"encoding", K::Encoding}, {"encoding_spec", K::EncodingSpec},
      {"encoding_spec_list", K::EncodingSpecList}, {"axis", K::Axis}, {"legend", K::Legend},
      {"json_value", K::JsonValue}, {"scale", K::Scale}, {"coord", K::Coord}, {"position", K::Position},
      {"facet", K::Facet}, {"mark_style", K::MarkStyle}, {"title", K::Title}, {"data_ref", K::DataRef},
      {"selections", K::Selections}, {"params", K::Params}, {"conditionals", K::Conditionals},
      {"transforms", K::Transforms}};
  // The comparison is exact and case-sensitive: "axis" finds its row, while "Axis" matches none
  // and ends in the ValueError below. A reading error is returned as ordinary text, so tests can
  // compare good and bad input in the same way.
  for (const auto& [name, k] : kinds)
    if (kind == name) return new_str(spec::testing::outcome(k, text)).release();
  return raise(PyExc_ValueError, "unknown kind " + kind);
}

// transform_debug_texts(element_json) -> dict of the debug texts of the transform's small
// enumeration members (what the transform classes' repr shows for them).
PyObject* transform_debug_texts_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "transform_debug_texts", {"element"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "element", text)) return nullptr;
  // Expects a single transform element, not an array of them as transforms_roundtrip does.
  auto r = json::read_whole(text, spec::read_transform);
  if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
  // Pairs are collected first and turned into Python objects only after the visit, which keeps
  // Python error handling out of the visitor.
  std::vector<std::pair<const char*, std::string>> out;
  // The visitor is compiled once for each record type in the variant. The tests must be "if
  // constexpr", because a plain "if" would also compile member accesses such as rec.bandwidth for
  // records that lack them. A record type with no branch adds nothing, and the result is then an
  // empty dict.
  std::visit(
      [&](const auto& rec) {
        using R = std::decay_t<decltype(rec)>;
        if constexpr (std::is_same_v<R, spec::KdeSpec>) out.emplace_back("bandwidth", spec::debug_text(rec.bandwidth));
        if constexpr (std::is_same_v<R, spec::SmoothSpec>) {
          out.emplace_back("method", spec::debug_text(rec.method));
          out.emplace_back("x_estimator", spec::debug_text(rec.x_estimator));
          out.emplace_back("output", spec::debug_text(rec.output));
        }
        if constexpr (std::is_same_v<R, spec::AggregateSpec>) {
          // Adds one "fn" pair for each op. The dict built below holds one value per key, so with
          // two ops the text of the second is the one that remains.
          for (const auto& op : rec.ops) out.emplace_back("fn", spec::debug_text(op.fn));
        }
        if constexpr (std::is_same_v<R, spec::SummarySpec>) out.emplace_back("error_fn", spec::debug_text(rec.error_fn));
        if constexpr (std::is_same_v<R, spec::ErrorExtentSpec>) out.emplace_back("method", spec::debug_text(rec.method));
        if constexpr (std::is_same_v<R, spec::BoxStatsSpec>)
          out.emplace_back("whisker_extent", spec::debug_text(rec.whisker_extent));
        if constexpr (std::is_same_v<R, spec::LinkageSpec>) {
          out.emplace_back("method", spec::debug_text(rec.method));
          out.emplace_back("metric", spec::debug_text(rec.metric));
          out.emplace_back("axis", spec::debug_text(rec.axis));
        }
        if constexpr (std::is_same_v<R, spec::RasterSpec>) out.emplace_back("resolution", spec::debug_text(rec.resolution));
        if constexpr (std::is_same_v<R, spec::SwarmSpec>) {
          out.emplace_back("side", spec::debug_text(rec.side));
          out.emplace_back("orient", spec::debug_text(rec.orient));
        }
        if constexpr (std::is_same_v<R, spec::LetterValueSpec>) {
          out.emplace_back("k_depth", spec::debug_text(rec.k_depth));
          out.emplace_back("sort", spec::debug_text(rec.sort));
        }
        if constexpr (std::is_same_v<R, spec::RobustSpec>) out.emplace_back("output", spec::debug_text(rec.output));
      },
      r.value().v);
  Ref d = Ref::steal(PyDict_New());
  for (const auto& [k, v] : out) {
    // PyDict_SetItemString takes its own reference to the value, so the temporary from new_str can
    // drop its reference at the end of the condition. On failure the Ref d frees the partly filled
    // dict.
    if (PyDict_SetItemString(d.get(), k, new_str(v).get()) < 0) return nullptr;
  }
  return d.release();
}

// CPython stops at the null entry, so new rows go above it. The function objects keep pointers to
// these rows, so the table must have static storage. The flags have to agree with the argument
// list of the bodies: an array, a count and the keyword names.
PyMethodDef g_spec_functions[] = {
    {"transform_debug_texts", as_cfunction<&transform_debug_texts_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"random_chart_json", as_cfunction<&random_chart_json_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"random_transform_json", as_cfunction<&random_transform_json_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"spec_outcome", as_cfunction<&spec_outcome_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"merge_encoding", as_cfunction<&merge_encoding_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"transforms_roundtrip", as_cfunction<&transforms_roundtrip_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The table has internal linkage, and this accessor is how exec_module gets it to add the
// functions to the module.
PyMethodDef* spec_functions() { return g_spec_functions; }

}  // namespace tvx::py::testing
