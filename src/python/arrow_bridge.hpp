// Arrow data across the Python boundary: PyCapsule import of streams and arrays, and the
// reader / record batch objects handed back to Python (they expose the capsule protocol
// themselves; they are not module attributes).
#pragma once
#include "python/pyref.hpp"

#include <memory>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/c_data.hpp"

namespace tvx::py {

// Raises ValueError `message` after dropping `held` in order (what was imported so far: a
// reader, batches, arrays, the producer's capsules): a producer's release callbacks may be
// Python code, which must not run while an exception is pending. Returns false.
template <class... Held>
bool refuse_import(const std::string& message, Held&... held) {
  ((held = Held{}), ...);
  raise(PyExc_ValueError, message);
  return false;
}

// Imports the stream of `obj.__arrow_c_stream__()`. NULL with an exception set on failure:
// ValueError "Expected an object with dunder __arrow_c_stream__", a capsule downcast
// TypeError prefixed with `argname`, or the interpreter's capsule error.
std::unique_ptr<arrow::StreamReader> import_stream_arg(PyObject* obj, const char* argname);

// Reads a whole stream into one batch: several batches are concatenated under the first
// batch's schema. Errors: "arrow read: {}", "empty record batch stream", "concat batches: {}".
bool read_record_batch_stream(PyObject* obj, const char* argname, arrow::RecordBatch& out);
// The same for a stream already imported with import_stream_arg from `source`: a source that
// is not a table (a reader, a query result) and gives no batch is read once already, and the
// message says so and how to keep its rows.
bool read_imported_stream(std::unique_ptr<arrow::StreamReader> reader, arrow::RecordBatch& out,
                          PyObject* source = nullptr);

// Imports `obj.__arrow_c_array__()` (an array or a record batch as a struct array).
bool import_array_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out);

// Imports `obj.__arrow_c_stream__()` of arrays of one type (a chunked array, a pandas or
// Polars Series) as one array, its chunks end to end (none: an empty array of the type).
bool import_array_stream_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out);

// Imports `obj.__arrow_c_array__()` of a record batch (a struct array) as a batch.
bool import_batch_arg(PyObject* obj, const char* argname, arrow::RecordBatch& out);
// The statistics functions' arguments: an array as import_array_arg reads it, or a column in
// another form (a numpy array, a pandas or Polars Series, a list) as pyarrow.array reads it; a
// table as import_batch_arg reads it, or a pandas DataFrame (its columns, without its index),
// or another table that gives an Arrow stream (a Polars DataFrame) read whole. Another value,
// or one of these without pyarrow, is refused naming the argument, what it got and what it takes.
bool import_column_arg(PyObject* obj, const char* argname, arrow::Field& field, arrow::ArrayRef& out);
bool import_table_arg(PyObject* obj, const char* argname, arrow::RecordBatch& out);

// Imports `obj.__arrow_c_schema__()` as a schema (a struct type's fields).
bool import_schema_arg(PyObject* obj, const char* argname, arrow::Schema& out);

// New Python objects over engine data (no copy).
PyObject* new_reader_object(std::shared_ptr<const arrow::Schema> schema, std::vector<arrow::RecordBatch> batches);
PyObject* new_batch_object(arrow::RecordBatch batch);
// One array with its field (exported through __arrow_c_array__ and __arrow_c_schema__).
PyObject* new_array_object(arrow::Field field, arrow::ArrayRef array);

}  // namespace tvx::py
