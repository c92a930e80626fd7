/*
 * Carries Arrow data across the Python boundary in both directions as PyCapsules around Arrow C
 * structures. On the way out, three Python classes each hold a C++ record, and their dunder
 * methods export it into a heap structure that its capsule then owns. On the way in, the import
 * functions call the matching dunder on the caller's object, move the C structure out of the
 * capsule and turn it into engine arrays, batches or stream readers. Columns and tables without a
 * direct Arrow route may go through pyarrow first. Failures leave a Python exception set and come
 * back as false or a null result.
 */
#include "python/arrow_bridge.hpp"

#include <deque>
#include <mutex>
#include <string_view>

#include "arrow/c_data.hpp"
#include "arrow/compute.hpp"
#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"

namespace tvx::py {
namespace {

// PyCapsule_GetPointer compares these names with the one stored in the capsule and fails on a
// mismatch. Export, destructor and import therefore share the constants, which are the names the
// Arrow PyCapsule interface prescribes.
constexpr const char* kStreamCapsule = "arrow_array_stream";
constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";

// The capsule name of each exported C structure.
template <class T>
struct CapsuleName;
// The primary template has no definition, so making a capsule for a structure without a
// specialization fails to compile.
template <>
struct CapsuleName<ArrowArrayStream> {
  static constexpr const char* value = kStreamCapsule;
};
template <>
struct CapsuleName<ArrowSchema> {
  static constexpr const char* value = kSchemaCapsule;
};
template <>
struct CapsuleName<ArrowArray> {
  static constexpr const char* value = kArrayCapsule;
};

// Releases (unless moved out) and frees the structure a capsule owns.
template <class T>
void capsule_destructor(PyObject* cap) {
  // A destructor has no caller to raise to, so a failed lookup is reported as unraisable and the
  // structure is left alone.
  auto* p = static_cast<T*>(PyCapsule_GetPointer(cap, CapsuleName<T>::value));
  if (!p) {
    PyErr_WriteUnraisable(cap);
    return;
  }
  // A consumer that moved the contents out has set release to null. The heap block itself still
  // belongs to the capsule, so the delete runs in both cases.
  if (p->release) p->release(p);
  delete p;
}

// A new capsule owning a C structure filled by `export_to(T*)`; when the capsule cannot be
// made, the structure is released and freed here.
template <class T, class Export>
PyObject* owned_capsule(const Export& export_to) {
  // Value-initialization leaves release null until export_to fills it in. export_to has to set a
  // release callback, because the failure path below calls it without a test.
  auto* p = new T{};
  export_to(p);
  PyObject* cap = PyCapsule_New(p, CapsuleName<T>::value, &capsule_destructor<T>);
  if (!cap) {
    p->release(p);
    delete p;
  }
  return cap;
}

// The (schema, array) capsule pair of __arrow_c_array__, from a new schema capsule (NULL with
// an error set passes through) and the export of the array.
template <class Export>
PyObject* schema_array_pair(PyObject* schema_capsule, const Export& export_array) {
  // Taking ownership first means the schema capsule is dropped on each return path. The array is
  // exported only once the schema has succeeded, and PyTuple_Pack adds its own references, so
  // after return the tuple alone keeps both capsules alive.
  Ref schema = Ref::steal(schema_capsule);
  if (!schema) return nullptr;
  Ref array = Ref::steal(owned_capsule<ArrowArray>(export_array));
  if (!array) return nullptr;
  return PyTuple_Pack(2, schema.get(), array.get());
}

// Calls obj.<dunder>() and checks that a capsule came back.
Ref call_dunder_capsule(PyObject* obj, const char* dunder, const char* argname) {
  // Only a missing attribute is turned into the ValueError; another exception raised by the
  // lookup, for instance inside a property, reaches the caller unchanged.
  Ref method = Ref::steal(PyObject_GetAttrString(obj, dunder));
  if (!method) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      raise(PyExc_ValueError, std::string("Expected an object with dunder ") + dunder);
    }
    return Ref();
  }
  // Called without arguments, so the producer picks its own schema and no requested_schema is
  // sent.
  Ref result = Ref::steal(PyObject_CallNoArgs(method.get()));
  if (!result) {
    add_argument_prefix(argname);
    return Ref();
  }
  return result;
}

// Checks the object's type only. The capsule's name is checked later, when the callers pass the
// expected name to PyCapsule_GetPointer.
bool check_capsule(PyObject* o, const char* argname) {
  if (PyCapsule_CheckExact(o)) return true;
  raise_downcast(o, "PyCapsule");
  add_argument_prefix(argname);
  return false;
}

// ---------------------------------------------------------------- reader object
struct ReaderRecord {
  // Set at construction and not changed by the methods, so it is read without the lock, and it
  // remains available after the batches have gone.
  std::shared_ptr<const arrow::Schema> schema;
  // Guards batches and consumed. The three members are mutable because the methods reach the
  // record through a const reference.
  mutable std::mutex mutex;
  mutable std::deque<arrow::RecordBatch> batches;
  mutable bool consumed = false;

  ReaderRecord(std::shared_ptr<const arrow::Schema> s, std::vector<arrow::RecordBatch> b)
      : schema(std::move(s)), batches(std::make_move_iterator(b.begin()), std::make_move_iterator(b.end())) {}
  // A mutex cannot be moved, so the new record starts with a fresh one. The source is read without
  // locking, so a record may be moved only before other threads can reach it, as when it is being
  // wrapped.
  ReaderRecord(ReaderRecord&& o) noexcept
      : schema(std::move(o.schema)), batches(std::move(o.batches)), consumed(o.consumed) {}
};

// Declared ahead because g_reader needs its address here, while its body refers to the method
// table, which in turn needs the method bodies below.
const ClassSpec& reader_spec();
PyClass<ReaderRecord> g_reader("RecordBatchReader", &reader_spec);

// requested_schema is bound so that callers following the Arrow protocol can pass it, but its
// value is not read: the batches leave in the schema they have. Binding still rejects unknown or
// surplus arguments.
PyObject* reader_stream_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{"RecordBatchReader", "__arrow_c_stream__", {"requested_schema"}, 0, 0, {}};
  Slots slots(params);
  if (!bind_fastcall(params, args, nargs, kwnames, slots)) return nullptr;
  const ReaderRecord& r = PyClass<ReaderRecord>::record_of(self);
  std::vector<arrow::RecordBatch> batches;
  {
    // The test and the setting of consumed happen under one lock, so of two concurrent calls just
    // one gets the batches and the other raises. The export runs after the lock is released, on
    // the local vector.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.consumed) return raise(PyExc_ValueError, "the record batch reader was already consumed");
    r.consumed = true;
    // export_stream takes a vector, so the batches are moved over one by one; clear then drops the
    // moved-from elements left in the deque.
    batches.assign(std::make_move_iterator(r.batches.begin()), std::make_move_iterator(r.batches.end()));
    r.batches.clear();
  }
  return owned_capsule<ArrowArrayStream>(
      [&](ArrowArrayStream* out) { arrow::export_stream(r.schema, std::move(batches), out); });
}

PyObject* schema_capsule(const arrow::Schema& schema) {
  return owned_capsule<ArrowSchema>([&](ArrowSchema* out) { arrow::export_schema(schema, out); });
}

// Does not touch the consumed flag, so the schema can be asked for before or after the stream was
// taken.
PyObject* reader_schema_body(PyObject* self) {
  return schema_capsule(*PyClass<ReaderRecord>::record_of(self).schema);
}

PyObject* reader_repr_body(PyObject* self) {
  const ReaderRecord& r = PyClass<ReaderRecord>::record_of(self);
  std::string s = "RecordBatchReader(";
  // The separator goes before each field but the first, so a schema without fields prints as
  // "RecordBatchReader()".
  for (size_t i = 0; i < r.schema->fields.size(); ++i) {
    if (i) s += ", ";
    s += r.schema->fields[i].name + ": " + arrow::type_text(r.schema->fields[i].type);
  }
  s += ")";
  return new_str(s).release();
}

// The flags must agree with the wrapper: as_cfunction goes with the fast-call flags and
// as_noargs_cfunction with METH_NOARGS, since CPython chooses the C signature by the flags. The
// text before "--" in a docstring becomes the signature shown by inspect, and the null entry ends
// the table.
PyMethodDef g_reader_methods[] = {
    {"__arrow_c_stream__", as_cfunction<&reader_stream_body>(), METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_stream__($self, requested_schema=None)\n--\n\nExport the batches as an Arrow C stream capsule "
     "(once)."},
    {"__arrow_c_schema__", as_noargs_cfunction<&reader_schema_body>(), METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\nExport the schema as an Arrow C schema capsule."},
    {nullptr, nullptr, 0, nullptr},
};

// The cell size, dealloc, repr and method table all have to refer to the same record type, because
// they work on the same object memory. The static local is built on the first call and lives on,
// so the returned reference stays valid.
const ClassSpec& reader_spec() {
  static const ClassSpec spec{
      "RecordBatchReader",
      "A stream of Arrow record batches, readable once through __arrow_c_stream__.",
      sizeof(Cell<ReaderRecord>),
      &PyClass<ReaderRecord>::dealloc,
      nullptr,
      &repr_trampoline<&reader_repr_body>,
      nullptr,
      g_reader_methods,
      nullptr,
      true,
  };
  return spec;
}

// ---------------------------------------------------------------- record batch object
struct BatchRecord {
  arrow::RecordBatch batch;
};
const ClassSpec& batch_spec();
PyClass<BatchRecord> g_batch("RecordBatch", &batch_spec);

// Exporting leaves the record as it was, so unlike the reader's stream this can be called
// repeatedly. The lambda may hold the batch by reference because schema_array_pair runs it before
// returning.
PyObject* batch_array_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{"RecordBatch", "__arrow_c_array__", {"requested_schema"}, 0, 0, {}};
  Slots slots(params);
  if (!bind_fastcall(params, args, nargs, kwnames, slots)) return nullptr;
  const arrow::RecordBatch& b = PyClass<BatchRecord>::record_of(self).batch;
  return schema_array_pair(schema_capsule(*b.schema), [&](ArrowArray* out) { arrow::export_batch(b, out); });
}

PyObject* batch_stream_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{"RecordBatch", "__arrow_c_stream__", {"requested_schema"}, 0, 0, {}};
  Slots slots(params);
  if (!bind_fastcall(params, args, nargs, kwnames, slots)) return nullptr;
  const arrow::RecordBatch& b = PyClass<BatchRecord>::record_of(self).batch;
  // The batch is copied into the one-element vector rather than moved, so the Python object keeps
  // its own and can be exported again.
  return owned_capsule<ArrowArrayStream>(
      [&](ArrowArrayStream* out) { arrow::export_stream(b.schema, std::vector<arrow::RecordBatch>{b}, out); });
}

PyObject* batch_schema_body(PyObject* self) {
  return schema_capsule(*PyClass<BatchRecord>::record_of(self).batch.schema);
}

// A batch of 3 rows and 2 columns prints as "RecordBatch(num_rows=3, num_columns=2)".
PyObject* batch_repr_body(PyObject* self) {
  const arrow::RecordBatch& b = PyClass<BatchRecord>::record_of(self).batch;
  return new_str("RecordBatch(num_rows=" + std::to_string(b.num_rows) + ", num_columns=" +
                 std::to_string(b.columns.size()) + ")")
      .release();
}

PyMethodDef g_batch_methods[] = {
    {"__arrow_c_array__", as_cfunction<&batch_array_body>(), METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_array__($self, requested_schema=None)\n--\n\nExport the batch as Arrow C schema and array "
     "capsules."},
    {"__arrow_c_stream__", as_cfunction<&batch_stream_body>(), METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_stream__($self, requested_schema=None)\n--\n\nExport the batch as a one-batch Arrow C stream."},
    {"__arrow_c_schema__", as_noargs_cfunction<&batch_schema_body>(), METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\nExport the schema as an Arrow C schema capsule."},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec& batch_spec() {
  static const ClassSpec spec{
      "RecordBatch",
      "An Arrow record batch produced by the engine (Arrow PyCapsule interface).",
      sizeof(Cell<BatchRecord>),
      &PyClass<BatchRecord>::dealloc,
      nullptr,
      &repr_trampoline<&batch_repr_body>,
      nullptr,
      g_batch_methods,
      nullptr,
      true,
  };
  return spec;
}

// ---------------------------------------------------------------- array object
struct ArrayRecord {
  // Kept beside the array because the Arrow C array structure carries neither name nor type; the
  // schema capsule is made from this field and has to describe the array.
  arrow::Field field;
  arrow::ArrayRef array;
};
const ClassSpec& array_spec();
PyClass<ArrayRecord> g_array("Array", &array_spec);

// Uses export_field instead of export_schema, so the capsule describes the single column and not a
// set of columns.
PyObject* field_capsule(const arrow::Field& field) {
  return owned_capsule<ArrowSchema>([&](ArrowSchema* out) { arrow::export_field(field, out); });
}

PyObject* array_array_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{"Array", "__arrow_c_array__", {"requested_schema"}, 0, 0, {}};
  Slots slots(params);
  if (!bind_fastcall(params, args, nargs, kwnames, slots)) return nullptr;
  const ArrayRecord& r = PyClass<ArrayRecord>::record_of(self);
  // The argument is evaluated first, so a failed schema capsule arrives as null with its error set
  // and the array is not exported at all.
  return schema_array_pair(field_capsule(r.field), [&](ArrowArray* out) { arrow::export_array(r.array, out); });
}

PyObject* array_schema_body(PyObject* self) { return field_capsule(PyClass<ArrayRecord>::record_of(self).field); }

PyObject* array_repr_body(PyObject* self) {
  const ArrayRecord& r = PyClass<ArrayRecord>::record_of(self);
  return new_str("Array(type=" + arrow::type_text(r.field.type) + ", length=" + std::to_string(r.array->length) + ")")
      .release();
}

PyMethodDef g_array_methods[] = {
    {"__arrow_c_array__", as_cfunction<&array_array_body>(), METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_array__($self, requested_schema=None)\n--\n\nExport the array as Arrow C schema and array "
     "capsules."},
    {"__arrow_c_schema__", as_noargs_cfunction<&array_schema_body>(), METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\nExport the field as an Arrow C schema capsule."},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec& array_spec() {
  static const ClassSpec spec{
      "Array",
      "An Arrow array produced by the engine (Arrow PyCapsule interface).",
      sizeof(Cell<ArrayRecord>),
      &PyClass<ArrayRecord>::dealloc,
      nullptr,
      &repr_trampoline<&array_repr_body>,
      nullptr,
      g_array_methods,
      nullptr,
      true,
  };
  return spec;
}

}  // namespace

// Returns a reader that owns the caller's stream, or null with an exception set. The stream is
// taken from the capsule, so the same capsule cannot be imported twice.
std::unique_ptr<arrow::StreamReader> import_stream_arg(PyObject* obj, const char* argname) {
  Ref cap = call_dunder_capsule(obj, "__arrow_c_stream__", argname);
  if (!cap) return nullptr;
  if (!check_capsule(cap.get(), argname)) return nullptr;
  auto* src = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(cap.get(), kStreamCapsule));
  if (!src) return nullptr;
  // In the Arrow C interface a null release marks a structure whose contents were already taken,
  // so its other members must not be used.
  if (!src->release) {
    raise(PyExc_ValueError, "arrow reader: the stream was already consumed");
    return nullptr;
  }
  // Move the stream out of the capsule: the capsule's own destructor then sees it released.
  ArrowArrayStream moved = *src;
  // Must follow the copy and precede the end of the function: cap is dropped on return, and with
  // release still set its destructor would free the stream the reader now uses.
  src->release = nullptr;
  // moved is a local variable, so the reader has to take over its contents during construction and
  // not keep the pointer.
  return std::make_unique<arrow::StreamReader>(&moved);
}

// Passes no source object on, so a stream without batches is refused here even if obj is a table;
// only callers that give a source get the empty-table treatment.
bool read_record_batch_stream(PyObject* obj, const char* argname, arrow::RecordBatch& out) {
  auto reader = import_stream_arg(obj, argname);
  if (!reader) return false;
  return read_imported_stream(std::move(reader), out);
}

namespace {

// A table gives its rows whenever it is asked for its stream; a stream (a RecordBatchReader, a
// query result) gives them once. Tables of pyarrow, Polars and pandas say how many rows they hold.
bool is_table(PyObject* obj) {
  // One attribute is enough. A probe that ends in an error counts as absent, and its exception is
  // cleared so that it does not linger into the next call.
  for (const char* attr : {"num_rows", "height", "shape"}) {
    const int has = PyObject_HasAttrString(obj, attr);
    if (has > 0) return true;
    if (has < 0) PyErr_Clear();
  }
  return false;
}

}  // namespace

// Drains the stream into one batch. No batches gives an empty batch if source is a table and an
// error otherwise, one batch is handed over as it is, and several are joined: batches of 3 and 2
// rows become one of 5. out is written only on success.
bool read_imported_stream(std::unique_ptr<arrow::StreamReader> reader, arrow::RecordBatch& out, PyObject* source) {
  std::vector<arrow::RecordBatch> batches;
  auto schema = reader->schema();
  if (!schema.ok()) return refuse_import("arrow reader: " + schema.error(), batches, reader);
  for (;;) {
    auto next = reader->next();
    if (!next.ok()) return refuse_import("arrow read: " + next.error(), batches, reader);
    // A successful result holding no batch is the end of the stream, as distinct from a failed
    // read above.
    if (!next.value()) break;
    batches.push_back(std::move(*next.value()));
  }
  // The producer's stream is let go as soon as it is drained, before the joining below needs
  // memory of its own.
  reader.reset();
  if (batches.empty()) {
    // A table without rows may give no batch: its schema holds its columns.
    if (source && is_table(source)) {
      // The schema was fetched and checked before the first read, so it is still usable here
      // although the reader is gone.
      out = arrow::empty_batch(std::move(schema).value());
      return true;
    }
    if (source)
      return refuse_import(
          "empty record batch stream: this stream gave no batch, being empty or read already (a "
          "stream is read once, by the first render of it); to render rows more than once, keep them "
          "as a table (pyarrow: reader.read_all(); DuckDB: result.arrow()) and pass the table",
          batches, reader);
    return refuse_import("empty record batch stream", batches, reader);
  }
  // Skips concat_batches, as there is nothing to join.
  if (batches.size() == 1) {
    out = std::move(batches[0]);
    return true;
  }
  auto joined = arrow::concat_batches(batches);
  if (!joined.ok()) return refuse_import("concat batches: " + joined.error(), batches, reader);
  out = std::move(joined.value());
  return true;
}

// Reads one array with its field from __arrow_c_array__. Both capsules are checked before either
// is consumed, and field and out are assigned only after both imports succeeded, so a failure
// leaves them untouched.
bool import_array_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out) {
  Ref method = Ref::steal(PyObject_GetAttrString(obj, "__arrow_c_array__"));
  if (!method) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      raise(PyExc_ValueError, "Expected an object with dunder __arrow_c_array__");
    }
    return false;
  }
  Ref pair = Ref::steal(PyObject_CallNoArgs(method.get()));
  if (!pair) {
    add_argument_prefix(argname);
    return false;
  }
  // The protocol asks for exactly a (schema, array) pair; a tuple of another length is refused
  // with the same message as an object that is no tuple.
  if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) != 2) {
    raise_downcast(pair.get(), "tuple");
    add_argument_prefix(argname);
    return false;
  }
  // These are borrowed references: the capsules, and the structures behind s and a, live only as
  // long as pair does.
  PyObject* scap = PyTuple_GetItem(pair.get(), 0);
  PyObject* acap = PyTuple_GetItem(pair.get(), 1);
  if (!check_capsule(scap, argname) || !check_capsule(acap, argname)) return false;
  auto* s = static_cast<ArrowSchema*>(PyCapsule_GetPointer(scap, kSchemaCapsule));
  if (!s) return false;
  auto* a = static_cast<ArrowArray*>(PyCapsule_GetPointer(acap, kArrayCapsule));
  if (!a) return false;
  // The capsules own the producer's structures until moved out; they are dropped before
  // raising.
  // An error names what it was reading: a record batch's errors name their column, a lone
  // array's the argument.
  const bool batch = s->release && s->format && std::string_view(s->format) == "+s";
  // Has to be worked out before import_field, which consumes the schema and its format string.
  // "+s" is Arrow's format for a struct, the shape in which a record batch travels. For a lone
  // array passed as `y` the prefix reads "arrow import: argument 'y': ".
  const std::string what = batch ? "arrow import: " : "arrow import: argument '" + std::string(argname) + "': ";
  auto f = arrow::import_field(s);  // consumes the schema (its release runs here)
  if (!f.ok()) return refuse_import(what + f.error(), pair);
  // The schema and the array are released separately, so a good schema says nothing about whether
  // the array is still there.
  if (!a->release) return refuse_import("arrow import: the array was already consumed", pair);
  ArrowArray moved = *a;
  // Clearing release hands ownership to the local copy; otherwise dropping pair would release the
  // buffers a second time.
  a->release = nullptr;
  // The C array holds only lengths, buffers and children, so it can be interpreted only with the
  // type imported from the schema.
  auto arr = arrow::import_array(&moved, f.value().type);
  if (!arr.ok()) return refuse_import(what + arr.error(), pair);
  field = std::move(f.value());
  out = std::move(arr.value());
  return true;
}

// Reads a stream as a single column: the chunks are gathered in order and joined. Unlike the batch
// reading above, a stream without chunks is accepted.
bool import_array_stream_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out) {
  auto reader = import_stream_arg(obj, argname);
  if (!reader) return false;
  const std::string what = "arrow import: argument '" + std::string(argname) + "': ";
  std::vector<arrow::ArrayRef> chunks;
  auto f = reader->field();
  if (!f.ok()) return refuse_import(what + f.error(), reader);
  for (;;) {
    auto next = reader->next_array();
    if (!next.ok()) return refuse_import(what + next.error(), chunks, reader);
    if (!next.value()) break;
    chunks.push_back(std::move(*next.value()));
  }
  reader.reset();
  // No chunks gives an empty array of the field's type, so the column keeps its type at length 0,
  // and a single chunk is taken over without joining.
  if (chunks.size() <= 1) {
    out = chunks.empty() ? arrow::empty_array(f.value().type) : std::move(chunks[0]);
  } else {
    auto joined = arrow::concat(chunks);
    if (!joined.ok()) return refuse_import(what + joined.error(), chunks);
    out = std::move(joined).value();
  }
  // Moved last, because the empty case above still reads the type from f.
  field = std::move(f).value();
  return true;
}

namespace {

// Yields a plain yes or no: an error during the probe counts as no and is cleared, so callers can
// go on to the next route.
bool has_attr(PyObject* obj, const char* name) {
  const int has = PyObject_HasAttrString(obj, name);
  if (has < 0) PyErr_Clear();
  return has > 0;
}

// The module of the type of `obj` ("pandas.core.frame"), or empty.
std::string type_module(PyObject* obj) {
  // Asks the type and not the instance. A missing, non-string or unreadable __module__ gives up
  // quietly and clears the error, so the caller can compare the result without an error check.
  std::string module;
  Ref m = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
  if (!m || !PyUnicode_Check(m.get()) || !utf8_of(m.get(), module)) PyErr_Clear();
  return module;
}

// `pyarrow.<function>(obj, **kwargs)`: the conversion the statistics functions make of a column
// or table in another form. On failure, a ValueError naming the argument, what it got, what it
// takes and the conversion the caller can make.
Ref through_pyarrow(PyObject* obj, const char* argname, const char* function, PyObject* kwargs, const char* takes,
                    const char* conversion) {
  const std::string given = "argument '" + std::string(argname) + "': got " + type_qualname(obj) + "; takes " + takes;
  Ref pyarrow = Ref::steal(PyImport_ImportModule("pyarrow"));
  // The import error is replaced by a message that names the two ways out: installing pyarrow or
  // converting the value first.
  if (!pyarrow) {
    PyErr_Clear();
    raise(PyExc_ValueError, given + ", which is read through pyarrow (not installed): install it, or pass " +
                                conversion);
    return Ref();
  }
  // Follows a dotted path one attribute at a time. "RecordBatch.from_pandas" has its dot at 11, so
  // the first pass looks up "RecordBatch" and leaves "from_pandas"; the second finds no dot, looks
  // that up and empties the path.
  std::string_view path = function;
  Ref f = Ref::borrow(pyarrow.get());
  while (!path.empty() && f) {
    const std::size_t dot = path.find('.');
    // The piece is copied into a std::string because a slice of a string_view has no terminating
    // null. A failed lookup makes f empty, which ends the loop with the error pending for the
    // report below.
    f = Ref::steal(PyObject_GetAttrString(f.get(), std::string(path.substr(0, dot)).c_str()));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  Ref args = Ref::steal(PyTuple_Pack(1, obj));
  Ref made = f && args ? Ref::steal(PyObject_Call(f.get(), args.get(), kwargs)) : Ref();
  if (made) return made;
  std::string why = "it could not be read";
  PyObject *type, *value, *tb;
  // Takes the pending exception away, which also clears it, so that str() can run on the value.
  // The three references now belong to this function, hence the stealing.
  PyErr_Fetch(&type, &value, &tb);
  Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  // With no exception value, or when its str() fails, `why` keeps the default text and the second
  // error is cleared before the ValueError is raised.
  if (Ref str = Ref::steal(v ? PyObject_Str(v.get()) : nullptr); !str || !utf8_of(str.get(), why)) PyErr_Clear();
  raise(PyExc_ValueError, given + "; " + conversion + " could not read it: " + why);
  return Ref();
}

}  // namespace

// Objects offering __arrow_c_array__ are read directly and need no pyarrow; others, such as lists,
// are converted by pyarrow.array first and then take the same route.
bool import_column_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out) {
  if (has_attr(obj, "__arrow_c_array__")) return import_array_arg(obj, argname, field, out);
  Ref column = through_pyarrow(obj, argname, "array", nullptr,
                               "an Arrow array, a numpy array, a pandas or Polars Series or a list of values",
                               "pa.array(values)");
  if (!column) return false;
  // pyarrow.array can return a chunked array for some inputs, while import_array_arg needs one
  // contiguous array. A failure in combine_chunks passes on as Python raised it.
  if (has_attr(column.get(), "combine_chunks")) {  // (a chunked array, as one)
    column = Ref::steal(PyObject_CallMethod(column.get(), "combine_chunks", nullptr));
    if (!column) return false;
  }
  return import_array_arg(column.get(), argname, field, out);
}

// The order of the tests matters. A pandas DataFrame may offer __arrow_c_stream__ as well, so it
// has to be recognized before the stream test for its index to be left out.
bool import_table_arg(PyObject* obj, const char* argname, arrow::RecordBatch& out) {
  if (has_attr(obj, "__arrow_c_array__")) return import_batch_arg(obj, argname, out);
  const std::string module = type_module(obj);
  // rfind with position 0 is a prefix test: "pandas.core.frame" matches, while a module that
  // merely contains "pandas" further on does not. The type's name must also be exactly DataFrame.
  if (module.rfind("pandas", 0) == 0 && type_qualname(obj) == "DataFrame") {
    // preserve_index=False keeps the row index from turning up as an extra column.
    Ref kwargs = Ref::steal(Py_BuildValue("{s:O}", "preserve_index", Py_False));
    if (!kwargs) return false;
    Ref batch = through_pyarrow(obj, argname, "RecordBatch.from_pandas", kwargs.get(),
                                "a table (an Arrow record batch, a pandas or Polars DataFrame)",
                                "pa.RecordBatch.from_pandas(df, preserve_index=False)");
    // An empty result already has its exception set, so returning false is enough.
    return batch && import_batch_arg(batch.get(), argname, out);
  }
  if (has_attr(obj, "__arrow_c_stream__")) return read_record_batch_stream(obj, argname, out);
  raise(PyExc_ValueError, "argument '" + std::string(argname) + "': got " + type_qualname(obj) +
                              "; takes a table (an Arrow record batch, a pandas or Polars DataFrame), as "
                              "pa.record_batch({'a': [1.0, 2.0], 'b': [3.0, 4.0]})");
  return false;
}

// A record batch crosses the interface as a struct array whose children are the columns. This
// unpacks it: the child fields become the schema, the struct field's metadata becomes the
// schema's, and the child arrays become the columns.
bool import_batch_arg(PyObject* obj, const char* argname, arrow::RecordBatch& out) {
  arrow::Field f;
  arrow::ArrayRef arr;
  if (!import_array_arg(obj, argname, f, arr)) return false;
  if (f.type.id != arrow::TypeId::Struct)
    return refuse_import("arrow import: expected a record batch (struct array), got " + arrow::type_text(f.type), arr);
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = f.type.children;
  schema->metadata = f.metadata;
  // The children are used as they stand, so a struct offset would pick the wrong rows: with offset
  // 2 and length 3 the rows meant are 2 to 4, but the columns would be read from their start. A
  // null struct row has no counterpart in a batch, which holds nulls per column.
  if (arr->offset != 0 || arr->null_count != 0)
    return refuse_import("arrow import: a record batch must have no offset and no nulls", arr);
  auto b = arrow::make_batch(schema, std::vector<arrow::ArrayRef>(arr->children.begin(), arr->children.end()),
                             arr->length);
  if (!b.ok()) return refuse_import("arrow import: " + b.error(), arr);
  out = std::move(b.value());
  return true;
}

// Needs only a schema, so no data is requested from the object. The capsule stays alive in cap
// while the import reads from it, and out is assigned only on success.
bool import_schema_arg(PyObject* obj, const char* argname, arrow::Schema& out) {
  Ref cap = call_dunder_capsule(obj, "__arrow_c_schema__", argname);
  if (!cap || !check_capsule(cap.get(), argname)) return false;
  auto* s = static_cast<ArrowSchema*>(PyCapsule_GetPointer(cap.get(), kSchemaCapsule));
  if (!s) return false;
  auto r = arrow::import_schema(s);
  if (!r.ok()) return refuse_import("arrow import: " + r.error(), cap);
  out = std::move(r.value());
  return true;
}

// The reader takes over the batches and gives them out once, through its stream method.
PyObject* new_reader_object(std::shared_ptr<const arrow::Schema> schema, std::vector<arrow::RecordBatch> batches) {
  return g_reader.wrap(ReaderRecord(std::move(schema), std::move(batches)));
}

PyObject* new_batch_object(arrow::RecordBatch batch) { return g_batch.wrap(BatchRecord{std::move(batch)}); }

// field has to describe array, since the two are exported as a pair, and array must not be null
// because repr reads its length.
PyObject* new_array_object(arrow::Field field, arrow::ArrayRef array) {
  return g_array.wrap(ArrayRecord{std::move(field), std::move(array)});
}

}  // namespace tvx::py
