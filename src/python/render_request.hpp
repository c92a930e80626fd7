// The arguments shared by the render entry points (spec, data, viewport, theme, config,
// chart_config), extracted and converted in the order the entry points promise, and made into
// the engine's checked render request.
#pragma once
#include <vector>

#include "arrow/array.hpp"
#include "layout/theme.hpp"
#include "python/args.hpp"
#include "python/classes.hpp"
#include "render/error.hpp"
#include "render/request.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"

namespace tvx::py {

struct RenderRequest {
  Borrow<spec::ChartSpec> spec;
  arrow::RecordBatch batch;
  render::RenderRequest request;  // theme, config, chart_config and the checked canvas
};

// `params` names the function: (spec, data, *, viewport, theme=None, config=None,
// chart_config=None). False with a Python exception set on failure (an invalid viewport
// raises the render error's ValueError after the other arguments are read).
bool extract_render_request(const Params& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            RenderRequest& out);

// The render `config` dict (absent or None: the defaults).
bool parse_render_config(PyObject* config_or_null, render::RenderConfig& out);
// The `chart_config` dict through json.dumps and the configuration reader.
bool parse_chart_config(PyObject* chart_config_or_null, spec::ChartConfig& out);
// ValueError with the error's display text; returns NULL.
PyObject* render_error_to_pyerr(const render::RenderError& e);
// Each warning's debug text to warnings.warn, in order; false when a call raised.
bool forward_render_warnings(const std::vector<render::RenderWarning>& warnings);

}  // namespace tvx::py
