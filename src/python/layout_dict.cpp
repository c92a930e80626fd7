#include "python/layout_dict.hpp"

#include "python/args.hpp"

namespace tvx::py {

Ref layout_result_dict(const layout::LayoutResult& result) {
  layout::SharedLayoutJson json = layout::layout_result_to_shared_json(result);
  Ref dict = json_loads(json.text);
  std::string().swap(json.text);  // the text can be large: give it back before going on
  if (!dict) return Ref();
  if (!PyDict_Check(dict.get())) {
    raise_downcast(dict.get(), "dict");
    return Ref();
  }
  if (json.shared_ticks.empty()) return dict;
  PyObject* axes = PyDict_GetItemString(dict.get(), "axes");  // borrowed
  if (!axes || !PyList_Check(axes)) {
    raise(PyExc_SystemError, "layout dict without its axes list");
    return Ref();
  }
  // An axis whose ticks were written as [] takes the list of the first axis showing them.
  for (const auto& [axis, first] : json.shared_ticks) {
    PyObject* to = PyList_GetItem(axes, static_cast<Py_ssize_t>(axis));
    PyObject* from = PyList_GetItem(axes, static_cast<Py_ssize_t>(first));
    if (!to || !from) return Ref();
    PyObject* ticks = PyDict_GetItemString(from, "ticks");  // borrowed
    if (!ticks || PyDict_SetItemString(to, "ticks", ticks) < 0) {
      if (!PyErr_Occurred()) raise(PyExc_SystemError, "layout axis without its ticks");
      return Ref();
    }
  }
  return dict;
}

}  // namespace tvx::py
