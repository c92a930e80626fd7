// Test access to the column readers, group keys, number texts and the seeded generator.
#include <map>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/group_key.hpp"
#include "base/rng.hpp"
#include "json/number_text.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// Builds a Python list of the same length, with None where a reading is missing, so {1.5, nullopt}
// becomes [1.5, None]. PyList_New leaves its slots null, so the loop has to fill every index
// before the list is handed out.
PyObject* list_of_optional_f64(const std::vector<std::optional<double>>& v) {
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    // PyList_SetItem takes over the reference it is given. A new float already carries one, but
    // None is a shared object, so it gets an extra reference first; without it the list would
    // later give up a reference it did not own.
    PyObject* o = v[i] ? PyFloat_FromDouble(*v[i]) : (Py_INCREF(Py_None), Py_None);
    PyList_SetItem(l, static_cast<Py_ssize_t>(i), o);
  }
  return l;
}
// The text form of the list above. new_str returns an owning Ref, so release() is needed to pass
// that one reference on to the list; with get() the Ref and the list would both drop it.
PyObject* list_of_optional_text(const std::vector<std::optional<std::string>>& v) {
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    PyObject* o = v[i] ? new_str(*v[i]).release() : (Py_INCREF(Py_None), Py_None);
    PyList_SetItem(l, static_cast<Py_ssize_t>(i), o);
  }
  return l;
}

// (data, name) -> batch and column name
bool batch_and_name(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* fn,
                    arrow::RecordBatch& batch, std::string& name) {
  // Not static, unlike the Params in the bodies below: fn differs from caller to caller, and the
  // record has to carry the name of the function actually called.
  const Params p{nullptr, fn, {"data", "name"}, 0, 2, {}};
  Slots s(p);
  // The steps stop at the first failure and the callers then return nullptr. Python takes a null
  // result to mean that an exception is set, so these helpers have to set one before they return
  // false.
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return false;
  if (!read_record_batch_stream(s[0], "data", batch)) return false;
  return to_text(s[1], "name", name);
}

// Serves the column readers, whose error type gives its message through text(). Other calls in
// this module hand their error straight to raise, so the two forms are not interchangeable.
template <class R>
PyObject* column_error(const R& r) {
  return raise(PyExc_ValueError, r.error().text());
}

// The pattern of the column readers here: bind and import through batch_and_name, call the arrow
// function, then turn its error into a ValueError or its value into a list. The name passed on
// must match the entry in the method table, since it is what the parameter record carries.
PyObject* column_as_f64_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_as_f64", b, name)) return nullptr;
  auto r = arrow::column_as_f64(b, name);
  if (!r.ok()) return column_error(r);
  return list_of_optional_f64(r.value());
}
PyObject* column_as_strings_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_as_strings", b, name)) return nullptr;
  auto r = arrow::column_as_strings(b, name);
  if (!r.ok()) return column_error(r);
  return list_of_optional_text(r.value());
}
// The result goes through str_list rather than list_of_optional_text, so the distinct values come
// back as a plain list of texts with no None entries.
PyObject* column_distinct_strings_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_distinct_strings", b, name)) return nullptr;
  auto r = arrow::column_distinct_strings(b, name);
  if (!r.ok()) return column_error(r);
  return str_list(r.value());
}
PyObject* column_as_category_strings_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_as_category_strings", b, name)) return nullptr;
  auto r = arrow::column_as_category_strings(b, name);
  if (!r.ok()) return column_error(r);
  return list_of_optional_text(r.value());
}
// Differs from column_as_category_strings in the list it builds: str_list is used here, so this
// reader's result has no optional entries to turn into None.
PyObject* column_as_category_strings_or_null_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_as_category_strings_or_null", b, name)) return nullptr;
  auto r = arrow::column_as_category_strings_or_null(b, name);
  if (!r.ok()) return column_error(r);
  return str_list(r.value());
}
// Returns (labels, codes) as a pair of lists. The codes are copied as they are, in the order the
// reader gives them, without being checked against the number of labels.
PyObject* column_as_category_codes_body(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k) {
  arrow::RecordBatch b;
  std::string name;
  if (!batch_and_name(a, n, k, "column_as_category_codes", b, name)) return nullptr;
  auto r = arrow::column_as_category_codes(b, name);
  if (!r.ok()) return column_error(r);
  const auto& codes = r.value().codes;
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) PyList_SetItem(l, static_cast<Py_ssize_t>(i), PyLong_FromLong(codes[i]));
  PyObject* labels = str_list(r.value().labels);
  // PyTuple_Pack adds its own references to both lists, so the two held here are dropped
  // afterwards; leaving them would keep the lists alive for good.
  PyObject* out = PyTuple_Pack(2, labels, l);
  Py_DECREF(labels);
  Py_DECREF(l);
  return out;
}

// Takes a single array instead of a stream and a column name. The import fills a field as well,
// but the extent is worked out from the array alone and comes back as a tuple of two floats.
PyObject* array_numeric_extent_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "array_numeric_extent", {"array"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::Field f;
  arrow::ArrayRef arr;
  if (!import_array_arg(s[0], "array", f, arr)) return nullptr;
  auto r = arrow::array_numeric_extent(*arr);
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return Py_BuildValue("(dd)", r.value().first, r.value().second);
}

// group_by(data, names) -> (list of key debug texts per distinct key, batch of key columns,
// list of group index per row). Keys come out in group-key order.
PyObject* group_by_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "group_by", {"data", "names"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch b;
  if (!read_record_batch_stream(s[0], "data", b)) return nullptr;
  std::vector<std::string> names;
  if (!to_text_list(s[1], "names", names)) return nullptr;
  std::vector<arrow::ArrayRef> cols;
  std::vector<arrow::Field> fields;
  // Looks the key columns up in the order the names were given, and that order decides how keys
  // compare: the first name is the leading part. The fields are kept beside the columns because
  // their names and types are needed again for the output batch.
  for (const auto& n : names) {
    auto idx = b.schema->find(n);
    if (!idx) return raise(PyExc_ValueError, "no column " + n);
    cols.push_back(b.columns[*idx]);
    fields.push_back(b.schema->fields[*idx]);
  }
  using Key = std::vector<arrow::KeyValue>;
  // The ordered map both removes duplicate keys and sorts them, comparing the key vectors part by
  // part with the ordering of KeyValue. row_keys keeps one key per input row, so that the rows can
  // be matched to groups once the order is known.
  std::map<Key, size_t> groups;
  std::vector<Key> row_keys;
  for (int64_t r = 0; r < b.num_rows; ++r) {
    Key key;
    for (const auto& c : cols) {
      auto kv = arrow::group_key_value_at(*c, r);
      if (!kv) return raise(PyExc_ValueError, "internal error extracting groupby key at row " + std::to_string(r));
      key.push_back(std::move(*kv));
    }
    // The 0 is a placeholder, since a group's index is unknown until all rows have been seen. A
    // key that is already there is left alone. The key is copied here because the next line moves
    // it away.
    groups.emplace(key, 0);
    row_keys.push_back(std::move(key));
  }
  std::vector<Key> keys;
  // The map is walked in key order and idx refers to the stored value, so this writes the final
  // index back into the map. Rows with keys b, a, b give a index 0 and b index 1, and the row list
  // below becomes [1, 0, 1].
  for (auto& [k, idx] : groups) {
    idx = keys.size();
    keys.push_back(k);
  }
  Ref texts = Ref::steal(PyList_New(0));
  for (const auto& k : keys) {
    std::string t = "(";
    for (size_t i = 0; i < k.size(); ++i) {
      if (i) t += ", ";
      t += k[i].debug_text();
    }
    t += ")";
    PyList_Append(texts.get(), new_str(t).get());
  }
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> out_cols;
  for (size_t c = 0; c < cols.size(); ++c) {
    // Builds output column c from part c of each distinct key. The source type is passed in
    // because the keys alone may not settle it, for instance when there are no rows and so no
    // keys.
    auto col = arrow::materialize_group_key_column(keys, c, fields[c].type);
    if (!col.ok()) return raise(PyExc_ValueError, col.error());
    // The type is read from the column just built, not from the source field, so that the schema
    // agrees with the data placed beside it.
    schema->fields.push_back(arrow::field(fields[c].name, col.value()->type));
    out_cols.push_back(col.value());
  }
  // The row count is given explicitly because the columns may not tell it: with an empty name list
  // there are no columns, yet a batch with rows still has one group, the empty key shown as "()".
  auto batch = arrow::make_batch(schema, std::move(out_cols), static_cast<int64_t>(keys.size()));
  if (!batch.ok()) return raise(PyExc_ValueError, batch.error());
  Ref batch_obj = Ref::steal(new_batch_object(std::move(batch.value())));
  if (!batch_obj) return nullptr;
  Ref rows = Ref::steal(PyList_New(0));
  // Each row key was put into the map above, so this lookup finds an existing entry and does not
  // insert one. The list takes its own reference, and the temporary Ref drops the first.
  for (const auto& k : row_keys) PyList_Append(rows.get(), Ref::steal(PyLong_FromSize_t(groups[k])).get());
  return PyTuple_Pack(3, texts.get(), batch_obj.get(), rows.get());
}

// materialize(keys_like_data, name, type_from) : materialise zero keys for the type of a column
PyObject* materialize_empty_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "materialize_empty", {"data", "name"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch b;
  std::string name;
  if (!read_record_batch_stream(s[0], "data", b) || !to_text(s[1], "name", name)) return nullptr;
  auto idx = b.schema->find(name);
  if (!idx) return raise(PyExc_ValueError, "no column " + name);
  // An empty key list holds no value to infer a type from, so the column has to be built from the
  // field type alone. The length is returned for the caller to check.
  auto col = arrow::materialize_group_key_column({}, 0, b.schema->fields[*idx].type);
  if (!col.ok()) return raise(PyExc_ValueError, col.error());
  return PyLong_FromLongLong(col.value()->length);
}

// Round trip through our import and export: the batches of a stream, re-exported.
PyObject* reexport_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "reexport", {"data"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  auto reader = import_stream_arg(s[0], "data");
  if (!reader) return nullptr;
  // The schema is fetched apart from the batches and handed to the new reader, so a stream that
  // carries no batches still comes out with its schema.
  auto schema = reader->schema();
  if (!schema.ok()) return raise(PyExc_ValueError, schema.error());
  auto all = reader->read_all();
  if (!all.ok()) return raise(PyExc_ValueError, all.error());
  return new_reader_object(schema.value(), std::move(all.value()));
}

// read_batch(data): the whole stream as one batch (concatenated).
PyObject* read_batch_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "read_batch", {"data"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch b;
  if (!read_record_batch_stream(s[0], "data", b)) return nullptr;
  return new_batch_object(std::move(b));
}

// mixed_stream(schema, batches): a stream with the given schema whose batches keep their own.
PyObject* mixed_stream_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "mixed_stream", {"schema", "batches"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  auto schema = std::make_shared<arrow::Schema>();
  if (!import_schema_arg(s[0], "schema", *schema)) return nullptr;
  Ref it = Ref::steal(PyObject_GetIter(s[1]));
  if (!it) return nullptr;
  std::vector<arrow::RecordBatch> batches;
  // PyIter_Next returns null both at the end and on an error, and a null Ref ends the loop either
  // way. The PyErr_Occurred check after the loop tells the two apart; without it a failing
  // iterator would pass for a shorter stream.
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    arrow::RecordBatch b;
    if (!import_batch_arg(item.get(), "batches", b)) return nullptr;
    batches.push_back(std::move(b));
  }
  if (PyErr_Occurred()) return nullptr;
  // The given schema is not compared with those of the batches here, which lets a test build a
  // stream whose parts disagree.
  return new_reader_object(schema, std::move(batches));
}

// Gives the three spellings of one double side by side, in the order number_text, json_f64,
// debug_f64, so a test can compare them for the same input.
PyObject* number_texts_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "number_texts", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double v;
  if (!to_f64(s[0], "value", v)) return nullptr;
  Ref a = new_str(number_text(v)), b = new_str(json_f64(v)), c = new_str(debug_f64(v));
  return PyTuple_Pack(3, a.get(), b.get(), c.get());
}

PyObject* message_number_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "message_number", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double v;
  if (!to_f64(s[0], "value", v)) return nullptr;
  return new_str(message_number(v)).release();
}

// Draws count values of one kind from a fresh generator. The bound may be left out, in which case
// its slot is null and it stays 0; it is used by the "below" kind alone.
PyObject* chacha_draws_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "chacha_draws", {"seed", "kind", "count", "bound"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  uint64_t seed, count, bound = 0;
  std::string kind;
  if (!to_u64(s[0], "seed", seed) || !to_text(s[1], "kind", kind) || !to_u64(s[2], "count", count)) return nullptr;
  if (s[3] && !to_u64(s[3], "bound", bound)) return nullptr;
  // One generator serves the whole call, so the list holds consecutive draws from the seed. A
  // second call with the same seed starts the sequence again.
  ChaCha8 g(seed);
  Ref l = Ref::steal(PyList_New(0));
  for (uint64_t i = 0; i < count; ++i) {
    Ref v;
    // The kind is compared inside the loop, so an unknown one is reported at the first draw; with
    // a count of 0 the loop does not run and the result is an empty list.
    if (kind == "u32")
      v = Ref::steal(PyLong_FromUnsignedLong(g.next_u32()));
    else if (kind == "u64")
      v = Ref::steal(PyLong_FromUnsignedLongLong(g.next_u64()));
    else if (kind == "unit")
      v = Ref::steal(PyFloat_FromDouble(g.next_unit_f64()));
    else if (kind == "below")
      v = Ref::steal(PyLong_FromUnsignedLong(g.below(static_cast<uint32_t>(bound))));
    else
      return raise(PyExc_ValueError, "unknown kind");
    PyList_Append(l.get(), v.get());
  }
  return l.release();
}

// METH_FASTCALL with METH_KEYWORDS fixes the argument form the bodies take: an array, a count and
// the keyword names. The entry of nulls at the end marks where the table stops, so new functions
// go before it.
PyMethodDef g_arrow_functions[] = {
    {"column_as_f64", as_cfunction<&column_as_f64_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"column_as_strings", as_cfunction<&column_as_strings_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"column_distinct_strings", as_cfunction<&column_distinct_strings_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"column_as_category_strings", as_cfunction<&column_as_category_strings_body>(), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"column_as_category_strings_or_null", as_cfunction<&column_as_category_strings_or_null_body>(),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"column_as_category_codes", as_cfunction<&column_as_category_codes_body>(), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"array_numeric_extent", as_cfunction<&array_numeric_extent_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"group_by", as_cfunction<&group_by_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"materialize_empty", as_cfunction<&materialize_empty_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"reexport", as_cfunction<&reexport_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"read_batch", as_cfunction<&read_batch_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"mixed_stream", as_cfunction<&mixed_stream_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"number_texts", as_cfunction<&number_texts_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"message_number", as_cfunction<&message_number_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"chacha_draws", as_cfunction<&chacha_draws_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Python's function objects keep pointers into this table, so it has static storage and must
// outlive the module.
PyMethodDef* arrow_functions() { return g_arrow_functions; }

}  // namespace tvx::py::testing
