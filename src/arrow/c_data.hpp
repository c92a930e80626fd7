// Import and export through the Arrow C data and stream interfaces, without copying buffers.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/c_abi.hpp"
#include "base/limits.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

// Nesting deeper than this is refused on import.
inline constexpr int kMaxNestingDepth = limits::kArrowNesting;
// One import visits at most this many type nodes of a schema, and as many array nodes
// (children and dictionaries included) of an array. The depth bound alone does not bound
// the work: a producer may point the children of every level at one shared node, which
// a tree walk visits exponentially often. Wide tables stay well inside the bound.
inline constexpr int64_t kMaxImportNodes = limits::kArrowImportNodes;

// Every release callback of an imported schema, array or stream runs through this hook. A
// producer's callbacks may be code of the host language (a Python function behind a C
// pointer), which must not run while the host is raising an error of its own: the host sets
// `before` to put its error state aside (returning it) and `after` to restore it. Without a
// hook a release is a plain call.
struct ProducerReleaseHook {
  void* (*before)() = nullptr;
  void (*after)(void* saved) = nullptr;
};
void set_producer_release_hook(ProducerReleaseHook hook);

// The start of the refusal of a schema that is no struct (a stream of one column, such as a
// pandas Series gives), where a record batch's schema is wanted.
inline constexpr const char* kBatchSchemaNotStruct = "a record batch schema must be a struct";

// Each import consumes its argument: the struct is marked released (release = nullptr)
// and its release callback runs exactly once, on success and on error alike. For arrays
// the callback runs when the last ArrayData pointing into the producer's memory dies.
Result<Schema> import_schema(ArrowSchema* moved);  // a "+s" schema: fields = children
Result<Field> import_field(ArrowSchema* moved);    // any schema as one field
Result<ArrayRef> import_array(ArrowArray* moved, const DataType& type);
Result<RecordBatch> import_batch(ArrowArray* moved, std::shared_ptr<const Schema> schema);

// Reads an imported stream; owns it and releases it exactly once.
class StreamReader {
 public:
  explicit StreamReader(ArrowArrayStream* moved);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  Result<std::shared_ptr<const Schema>> schema();
  // The next batch, or nullopt at the end of the stream.
  Result<std::optional<RecordBatch>> next();
  // Every remaining batch, in order.
  Result<std::vector<RecordBatch>> read_all();

  // A stream of arrays of one type of any kind (a chunked array, a pandas or Polars Series
  // gives one), read instead of batches: its type as one field, then each array in turn, and
  // nullopt at the end of the stream.
  Result<Field> field();
  Result<std::optional<ArrayRef>> next_array();

 private:
  std::string last_error(int code);
  // The producer's schema, checked and owned by `out` (a released one is refused).
  Status<> get_schema(ArrowSchema* out);
  // The producer's next array into `out`; false at the end of the stream (marked finished).
  Result<bool> get_next(ArrowArray* out);
  ArrowArrayStream stream_{};
  std::shared_ptr<const Schema> schema_;
  std::optional<Field> field_;
  bool finished_ = false;
};

// Exports never copy value buffers; the consumer's release keeps or frees the shared owners.
void export_type(const DataType& type, ArrowSchema* out);
void export_field(const Field& field, ArrowSchema* out);
void export_schema(const Schema& schema, ArrowSchema* out);
void export_array(const ArrayRef& array, ArrowArray* out);
void export_batch(const RecordBatch& batch, ArrowArray* out);  // as a struct array
void export_stream(std::shared_ptr<const Schema> schema, std::vector<RecordBatch> batches,
                   ArrowArrayStream* out);

}  // namespace tvx::arrow
