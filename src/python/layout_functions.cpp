// compute_layout(spec, *, viewport, x_tick_labels, y_tick_labels, ...): the layout of a chart
// without data, as a dict.
#include "layout/compute_layout.hpp"
#include "render/layout_facts.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "python/layout_dict.hpp"
#include "python/registry.hpp"
#include "python/spec_classes.hpp"

namespace tvx::py {

namespace {

// Turns the Python arguments of compute_layout into a ComputeLayoutRequest, runs the layout and
// returns the result as a dict. The body walks the slots in their declared order and returns null
// at the first one that does not convert, so one call reports one bad argument. Nested arguments
// go through tuple_sequence, which iterates, and tuple_items, which checks the shape of one entry.
// The chart facts are read and the layout computed only after all the conversions have succeeded.
// A layout that fails becomes a ValueError.
bool tuple_items(PyObject* item, const char* argname, Py_ssize_t want) {
  if (!PyTuple_Check(item)) {
    raise_downcast(item, "tuple");
    // The prefix is added to the exception already pending, so this call has to come after the
    // raise.
    add_argument_prefix(argname);
    return false;
  }
  // The length must match exactly: a pair given in facet_groups, where want is 3, ends with
  // "expected tuple of length 3, but got tuple of length 2".
  if (PyTuple_Size(item) != want) {
    raise(PyExc_ValueError, "expected tuple of length " + std::to_string(want) + ", but got tuple of length " +
                                std::to_string(PyTuple_Size(item)));
    return false;
  }
  return true;
}

// A sequence (not a str) of tuples, each converted by `each`.
template <class F>
bool tuple_sequence(PyObject* seq, const char* argname, F each) {
  // Without this check "ab" would be iterated as "a" and "b", and the error would be about those
  // characters and not about the argument.
  if (PyUnicode_Check(seq)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    add_argument_prefix(argname);
    return false;
  }
  // Sets and generators can be iterated but are not sequences, so they are refused here.
  if (!PySequence_Check(seq)) {
    raise_downcast(seq, "Sequence");
    add_argument_prefix(argname);
    return false;
  }
  Ref it = Ref::steal(PyObject_GetIter(seq));
  if (!it) {
    add_argument_prefix(argname);
    return false;
  }
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    // The item is released after this round, so the callback must copy what it keeps. It must also
    // set the exception itself before it returns false, as nothing is raised here.
    if (!each(item.get())) return false;
  }
  // The loop also ends when the iterator raises, so a pending exception here means the sequence
  // was cut short.
  if (PyErr_Occurred()) {
    add_argument_prefix(argname);
    return false;
  }
  return true;
}

PyObject* compute_layout_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The flag after a keyword is true where the signature shows no default, so viewport and both
  // tick label lists must be given.
  static const Params p{nullptr, "compute_layout", {"spec"}, 0, 1,
                        {{"viewport", true}, {"x_tick_labels", true}, {"y_tick_labels", true}, {"x_title", false},
                         {"y_title", false}, {"facet_groups", false}, {"legend_entries", false},
                         {"legend_orient", false}, {"label_angle", false}}};
  // These are slot indices and must follow the order of the names in p: the positional spec is 0,
  // viewport is 1, and so on up to label_angle at 9. A keyword added in the middle has to be added
  // at the same place here.
  enum { SPEC, VIEWPORT, XL, YL, XT, YT, FACETS, LEGEND, ORIENT, ANGLE };
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  // Held to the end of the function, because the chart is read again after the conversions, and
  // those can run Python code.
  Borrow<spec::ChartSpec> chart;
  if (!extract_chart_spec(s[SPEC], "spec", chart)) return nullptr;
  layout::ComputeLayoutRequest req;
  std::pair<double, double> vp;
  if (!to_f64_pair_tuple(s[VIEWPORT], "viewport", vp)) return nullptr;
  // The size is copied as given. A width or height that is not above 0 is left for the layout to
  // refuse.
  req.width = vp.first;
  req.height = vp.second;
  if (!to_text_list(s[XL], "x_tick_labels", req.x_tick_labels)) return nullptr;
  if (!to_text_list(s[YL], "y_tick_labels", req.y_tick_labels)) return nullptr;
  // Both titles share one path, and s.name(i) supplies the right argument name for the error. A
  // title that is missing or None leaves its request field as it was.
  for (int i : {XT, YT}) {
    if (is_absent_or_none(s[i])) continue;
    std::string t;
    if (!to_text(s[i], s.name(i), t)) return nullptr;
    (i == XT ? req.x_title : req.y_title) = std::move(t);
  }
  if (!is_absent_or_none(s[FACETS])) {
    bool ok = tuple_sequence(s[FACETS], "facet_groups", [&](PyObject* item) {
      if (!tuple_items(item, "facet_groups", 3)) return false;
      // The three parts are converted into locals first, so a triple with a bad count adds no
      // half-filled entry to the request.
      std::string field, value;
      uint64_t rows = 0;
      // The || stops at the first part that fails, so no further conversion runs while an
      // exception is pending.
      if (!to_text(PyTuple_GetItem(item, 0), "facet_groups", field) ||
          !to_text(PyTuple_GetItem(item, 1), "facet_groups", value) ||
          !to_u64(PyTuple_GetItem(item, 2), "facet_groups", rows))
        return false;
      req.facet_groups.emplace_back(std::move(field), std::move(value), rows);
      return true;
    });
    if (!ok) return nullptr;
  }
  if (!is_absent_or_none(s[LEGEND])) {
    bool ok = tuple_sequence(s[LEGEND], "legend_entries", [&](PyObject* item) {
      // An entry is a (label, kind) pair. The kind is passed on as text, and its spelling is not
      // checked here.
      if (!tuple_items(item, "legend_entries", 2)) return false;
      std::string label, kind;
      if (!to_text(PyTuple_GetItem(item, 0), "legend_entries", label) ||
          !to_text(PyTuple_GetItem(item, 1), "legend_entries", kind))
        return false;
      req.legend_entries.emplace_back(std::move(label), std::move(kind));
      return true;
    });
    if (!ok) return nullptr;
  }
  // Only a missing argument is skipped here; None goes to to_text like any other value. When it is
  // missing, the request keeps its own initial value, so that value and the default shown in the
  // signature must be changed together.
  if (s[ORIENT] && !to_text(s[ORIENT], "legend_orient", req.legend_orient)) return nullptr;
  // None counts as missing here, which leaves label_angle unset in the request.
  if (!is_absent_or_none(s[ANGLE])) {
    double a;
    if (!to_f64(s[ANGLE], "label_angle", a)) return nullptr;
    req.label_angle = a;
  }
  req.chart = render::layout_chart_facts(*chart);
  auto layout = layout::compute_layout_result(req);
  if (!layout.ok()) return raise(PyExc_ValueError, layout.error());
  // If building the dict fails, the Ref is empty and release returns null, which passes on the
  // exception already set.
  return layout_result_dict(layout.value()).release();
}

}  // namespace

PyMethodDef compute_layout_def = {
    "compute_layout", as_cfunction<&compute_layout_body>(), kModuleFunctionFlags,
    "compute_layout(spec, *, viewport, x_tick_labels, y_tick_labels, x_title=None, y_title=None, "
    "facet_groups=None, legend_entries=None, legend_orient=\"right\", label_angle=None)\n--\n\n"
    "Compute the layout geometry of a chart without data and without rendering.\n\n"
    "spec is a ChartSpec (its facet request and title are read); viewport is a (width, height)\n"
    "tuple; x_tick_labels and y_tick_labels are the already formatted tick labels (sequences of\n"
    "str); x_title and y_title the axis titles; facet_groups a sequence of (field, value, n_rows)\n"
    "triples; legend_entries a sequence of (label, kind) pairs, kind \"circle\", \"square\" or\n"
    "\"line\"; legend_orient one of \"right\", \"left\", \"top\", \"bottom\"; label_angle a fixed\n"
    "rotation of the x tick labels in degrees.\n\n"
    "The layout uses the heuristic text metrics (0.6 em per character) and the default theme with\n"
    "legend_orient patched in; the render functions receive the full theme, while this entry point\n"
    "does not accept a theme dict. Returns the layout as a dict. Raises ValueError for a bad\n"
    "legend_orient or an impossible layout (viewport not above 0, bad facet request, paddings\n"
    "larger than the viewport)."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "spec : ChartSpec\n"
    "    The chart; its facet request and title are read.\n"
    "viewport : (float, float)\n"
    "    The canvas (width, height) in pixels.\n"
    "x_tick_labels, y_tick_labels : sequence of str\n"
    "    The formatted tick labels of each axis.\n"
    "x_title, y_title : str, optional\n"
    "    The axis titles.\n"
    "facet_groups : sequence of (str, str, int), optional\n"
    "    One (field, value, n_rows) triple per facet panel.\n"
    "legend_entries : sequence of (str, str), optional\n"
    "    One (label, kind) pair per legend entry; kind is \"circle\", \"square\" or \"line\".\n"
    "legend_orient : str\n"
    "    Where the legend stands: \"right\", \"left\", \"top\" or \"bottom\".\n"
    "label_angle : float, optional\n"
    "    A fixed rotation of the x tick labels, in degrees.\n\n"
    "Example\n"
    "-------\n"
    ">>> from tarvex import ChartSpec, compute_layout\n"
    ">>> layout = compute_layout(ChartSpec(mark=\"point\"), viewport=(400, 300),\n"
    "...                         x_tick_labels=[\"0\", \"5\", \"10\"], y_tick_labels=[\"0\", \"1\"])\n"
    ">>> sorted(layout), [axis[\"orient\"] for axis in layout[\"axes\"]]\n"
    "(['axes', 'panels', 'viewport'], ['left', 'bottom'])"};

}  // namespace tvx::py
