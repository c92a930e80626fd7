/*
 * Converts chart transforms between Python objects and spec values through one static table, whose
 * position for each class is the tag of its spec. Going from Python, the table is scanned from the
 * start and the first entry whose copy_out accepts the object wins; going to Python, the spec's
 * tag indexes the table directly. Both directions therefore depend on the table keeping tag order.
 * An entry without a type getter is passed over when reading, and one without wrap is an error
 * when writing.
 */
#include "python/transform_registry.hpp"

#include "python/args.hpp"
#include "python/registry.hpp"
#include "python/transform_class.hpp"

namespace tvx::py {
namespace {

// One entry per tag, in tag order; a class not built yet has only its name.
TransformClassEntry g_entries[spec::kTransformCount] = {
    transform_registry_entry<spec::BinSpec>(),
    transform_registry_entry<spec::Bin2DSpec>(),
    transform_registry_entry<spec::KdeSpec>(),
    transform_registry_entry<spec::SmoothSpec>(),
    transform_registry_entry<spec::AggregateSpec>(),
    transform_registry_entry<spec::SummarySpec>(),
    transform_registry_entry<spec::OutliersSpec>(),
    transform_registry_entry<spec::ErrorExtentSpec>(),
    transform_registry_entry<spec::BoxStatsSpec>(),
    transform_registry_entry<spec::ViolinSpec>(),
    transform_registry_entry<spec::Kde2DSpec>(),
    transform_registry_entry<spec::ContourSpec>(),
    transform_registry_entry<spec::QQSpec>(),
    transform_registry_entry<spec::LinkageSpec>(),
    transform_registry_entry<spec::RasterSpec>(),
    transform_registry_entry<spec::HexSpec>(),
    transform_registry_entry<spec::SwarmSpec>(),
    transform_registry_entry<spec::UnpivotSpec>(),
    transform_registry_entry<spec::ReorderSpec>(),
    transform_registry_entry<spec::ReferenceLineSpec>(),
    transform_registry_entry<spec::LetterValueSpec>(),
    transform_registry_entry<spec::LogisticSpec>(),
    transform_registry_entry<spec::GlmSpec>(),
    transform_registry_entry<spec::RobustSpec>(),
    transform_registry_entry<spec::IdentitySpec>(),
    transform_registry_entry<spec::FilterSpec>(),
    transform_registry_entry<spec::CalculateSpec>(),
    transform_registry_entry<spec::FoldSpec>(),
    transform_registry_entry<spec::PivotSpec>(),
    transform_registry_entry<spec::JoinAggregateSpec>(),
    transform_registry_entry<spec::DataWindowSpec>(),
    transform_registry_entry<spec::DensityDataSpec>(),
    transform_registry_entry<spec::RegressionDataSpec>(),
    transform_registry_entry<spec::LoessDataSpec>(),
    transform_registry_entry<spec::ImputeSpec>(),
    transform_registry_entry<spec::FlattenSpec>(),
    transform_registry_entry<spec::SampleSpec>(),
    transform_registry_entry<spec::TopKSpec>(),
    transform_registry_entry<spec::DataStackSpec>(),
    transform_registry_entry<spec::TimeUnitSpec>(),
    transform_registry_entry<spec::DataBinSpec>(),
    transform_registry_entry<spec::DataAggregateSpec>(),
};

// Joins every table name, including those of classes not built yet, with a separator before all
// but the first: "Bin | Bin2D | ...".
std::string expected_classes() {
  std::string s;
  for (size_t i = 0; i < spec::kTransformCount; ++i) {
    if (i) s += " | ";
    s += g_entries[i].name;
  }
  return s;
}

}  // namespace

const TransformClassEntry* transform_class_entries() { return g_entries; }

// Appends to out without clearing it, so after a failure at item 2 the specs of items 0 and 1 are
// still there. Subclasses of list pass the check; a tuple does not.
bool transforms_from_py(PyObject* list, std::vector<spec::TransformSpec>& out) {
  if (!PyList_Check(list)) {
    raise(PyExc_ValueError, "transforms must be a list");
    return false;
  }
  const Py_ssize_t n = PyList_Size(list);
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The reference is borrowed from the list, so it is not released here.
    PyObject* item = PyList_GetItem(list, i);
    bool matched = false;
    for (const auto& e : g_entries) {
      if (!e.type_object) continue;
      // A fresh value for each attempt, so nothing from a refused one reaches out.
      spec::TransformSpec copy;
      if (e.copy_out(item, copy)) {
        out.push_back(std::move(copy));
        matched = true;
        break;
      }
    }
    if (!matched) {
      // (a class given for its object: said with the call that makes one)
      for (const auto& e : g_entries)
        if (e.type_object && item == e.type_object()) {
          // An identity test finds the class itself: for [Bin] the message names transforms[0] and
          // suggests Bin(...).
          raise(PyExc_ValueError, "transforms[" + std::to_string(i) + "]: got the class " + e.name +
                                      ", not a transform: call it, as " + e.name + "(...), with its arguments");
          return false;
        }
      raise(PyExc_ValueError, "transforms[" + std::to_string(i) +
                                  "]: unrecognized transform; expected one of " + expected_classes());
      return false;
    }
  }
  return true;
}

// Takes the same first-match scan as transforms_from_py, but leaves the error for a false result
// to the caller.
bool transform_of(PyObject* item, spec::TransformSpec& out) {
  for (const auto& e : g_entries)
    if (e.type_object && e.copy_out(item, out)) return true;
  return false;
}

// Any failure returns null, and the Ref then drops the partly built list.
PyObject* transforms_to_py(const std::vector<spec::TransformSpec>& specs) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& s : specs) {
    // No bounds check: the tag must be below kTransformCount.
    const TransformClassEntry& e = g_entries[s.tag()];
    if (!e.wrap)
      return raise(PyExc_ValueError, std::string("the transform class `") + e.name + "` is not available yet");
    // wrap takes an rvalue, so it is given a temporary copy and specs stays unchanged.
    Ref obj = Ref::steal(e.wrap(spec::TransformSpec(s)));
    // PyList_Append takes its own reference, so obj still gives up its own at the end of each
    // pass.
    if (!obj || PyList_Append(list.get(), obj.get()) < 0) return nullptr;
  }
  return list.release();
}

}  // namespace tvx::py
