// process_batch(reader): reads a whole Arrow stream and hands it back with the first
// column renamed "<name>_renamed".
#include "arrow/c_data.hpp"
#include "arrow/rename.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"

namespace tvx::py {
namespace {

// The call runs in two phases: drain the input stream completely into batches, then rename and
// wrap them in a new reader. A failure anywhere in the stream therefore raises from this call and
// not later from the returned reader.
PyObject* process_batch_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{nullptr, "process_batch", {"reader"}, 0, 1, {}};
  Slots slots(params);
  if (!bind_fastcall(params, args, nargs, kwnames, slots)) return nullptr;
  auto reader = import_stream_arg(slots[0], "reader");
  if (!reader) return nullptr;
  std::vector<arrow::RecordBatch> batches;
  // Everything imported is released before raising.
  auto refuse = [&](const std::string& message) -> PyObject* {
    refuse_import(message, batches, reader);
    return nullptr;
  };
  auto schema = reader->schema();
  if (!schema.ok()) return refuse(schema.error());
  // A rename needs a first column, so a schema without fields is refused before a batch is read. A
  // stream that has columns but no batches passes and leaves the vector empty.
  if (schema.value()->fields.empty()) return refuse("input has zero columns");
  for (;;) {
    // Three outcomes: an error, a batch, or success with an empty value, which marks the end of
    // the stream.
    auto next = reader->next();
    if (!next.ok()) return refuse(next.error());
    if (!next.value()) break;
    batches.push_back(std::move(*next.value()));
  }
  reader.reset();  // the input stream is released before returning
  // The schema is read here after the reader is gone, so what schema() returned must not depend on
  // the reader.
  auto renamed = arrow::rename_first_column(*schema.value(), std::move(batches), "_renamed");
  if (!renamed.ok()) return refuse(renamed.error());
  return new_reader_object(std::move(renamed.value().schema), std::move(renamed.value().batches));
}

}  // namespace

// CPython takes the text before the "--" line as the function's signature, so that marker must
// stay.
PyMethodDef process_batch_def = {
    "process_batch", as_cfunction<&process_batch_body>(), kModuleFunctionFlags,
    "process_batch(reader)\n--\n\n"
    "Read a whole Arrow record-batch stream (any object with __arrow_c_stream__) and return a\n"
    "new record-batch reader over the same column data, in which the first column carries its\n"
    "name followed by \"_renamed\". The column data is shared, never copied."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "reader : object with __arrow_c_stream__\n"
    "    The stream: a pyarrow table or record-batch reader, a Polars data frame, ...\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import process_batch\n"
    ">>> out = process_batch(pa.table({\"a\": [1, 2], \"b\": [\"x\", \"y\"]}))\n"
    ">>> pa.RecordBatchReader.from_stream(out).read_all().column_names\n"
    "['a_renamed', 'b']"};

}  // namespace tvx::py
