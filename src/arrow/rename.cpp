/*
 * Renames the first column of a stream, in the stream's schema and in its batches alike. Each
 * batch is first held against the stream's schema and then against its own arrays, and the first
 * mismatch ends the whole call with an error that names the batch. Column arrays move from the
 * input batches to the output ones, while schemas are rebuilt rather than edited.
 */
#include "arrow/rename.hpp"

namespace tvx::arrow {

std::string schema_text(const Schema& schema) {
  std::string s = "[";
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    if (i) s += ", ";
    s += schema.fields[i].name + ": " + type_text(schema.fields[i].type);
  }
  s += "]";
  return s;
}

namespace {

// Metadata and the top-level nullable flags may differ between the two; type_equals does compare
// the flags of nested children.
bool same_layout(const Schema& a, const Schema& b) {
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name) return false;
    if (!type_equals(a.fields[i].type, b.fields[i].type)) return false;
  }
  return true;
}

std::shared_ptr<const Schema> renamed(const Schema& s, const std::string& new_name) {
  auto out = std::make_shared<Schema>();
  out->fields = s.fields;
  // Field 0 must exist: the caller turns away an empty stream schema, and same_layout then holds
  // each batch to the same number of fields.
  Field& f = out->fields[0];
  f.name = new_name;
  f.metadata.clear();
  f.dict_ordered = false;
  return out;  // no schema-level metadata
}

}  // namespace

Result<RenamedStream> rename_first_column(const Schema& stream_schema, std::vector<RecordBatch> batches,
                                          const std::string& suffix) {
  if (stream_schema.fields.empty()) return err(std::string("input has zero columns"));
  const std::string new_name = stream_schema.fields[0].name + suffix;
  RenamedStream out;
  out.schema = renamed(stream_schema, new_name);
  out.batches.reserve(batches.size());
  for (size_t i = 0; i < batches.size(); ++i) {
    RecordBatch& b = batches[i];
    if (!same_layout(*b.schema, stream_schema))
      return err("Invalid argument error: batch " + std::to_string(i) + " has schema " + schema_text(*b.schema) +
                 " but the stream's schema is " + schema_text(stream_schema));
    // Comes before the loop below, which uses one index for both columns and fields.
    if (b.columns.size() != b.schema->fields.size())
      return err("Invalid argument error: batch " + std::to_string(i) + " has " + std::to_string(b.columns.size()) +
                 " columns for " + std::to_string(b.schema->fields.size()) + " fields");
    for (size_t c = 0; c < b.columns.size(); ++c) {
      if (b.columns[c]->length != b.num_rows)
        return err("Invalid argument error: column '" + b.schema->fields[c].name + "' of batch " +
                   std::to_string(i) + " has " + std::to_string(b.columns[c]->length) + " rows, expected " +
                   std::to_string(b.num_rows));
      if (!type_equals(b.columns[c]->type, b.schema->fields[c].type))
        return err("Invalid argument error: column '" + b.schema->fields[c].name + "' of batch " +
                   std::to_string(i) + " has type " + type_text(b.columns[c]->type) + ", expected " +
                   type_text(b.schema->fields[c].type));
    }
    RecordBatch nb;
    // Built from the batch's own schema, so its other fields keep their own nullable flags and
    // metadata, which may differ from the stream's.
    nb.schema = renamed(*b.schema, new_name);
    nb.columns = std::move(b.columns);
    nb.num_rows = b.num_rows;
    out.batches.push_back(std::move(nb));
  }
  return out;
}

}  // namespace tvx::arrow
