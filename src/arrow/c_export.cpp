// Export through the C data and stream interfaces. Buffers are never copied: the
// private data of each exported struct holds the shared owners until the consumer releases.
#include <cstring>

#include "arrow/c_data.hpp"

namespace tvx::arrow {

namespace {

// Fills C structs that point into heap records, so strings, child structs and buffers outlive the
// export call. Schemas and arrays are exported as trees by recursion, each node with its own
// private record and release callback. Releasing a node releases its remaining children and
// dictionary before deleting the record. A stream holds its batches in a private record and
// exports one for each get_next call, after which that array lives independently of the stream.
struct SchemaPrivate {
  std::string format, name, metadata;
  std::vector<ArrowSchema> children;
  std::vector<ArrowSchema*> child_ptrs;
  std::unique_ptr<ArrowSchema> dictionary;
};

// The release callback of an exported schema or array: releases the children and the
// dictionary its private record owns, then the record, and marks the struct released.
template <class Private, class C>
void release_exported(C* s) {
  // A struct already released has a null callback, so a repeated call does nothing.
  if (!s || !s->release) return;
  auto* p = static_cast<Private*>(s->private_data);
  // A consumer may have moved a child out and cleared its callback; such a child is skipped. The
  // rest must be released before the record that stores them is deleted.
  for (C& c : p->children)
    if (c.release) c.release(&c);
  if (p->dictionary && p->dictionary->release) p->dictionary->release(p->dictionary.get());
  delete p;
  s->release = nullptr;
  s->private_data = nullptr;
}

void release_schema(ArrowSchema* s) { release_exported<SchemaPrivate>(s); }

std::string encode_metadata(const KeyValueMetadata& md) {
  if (md.empty()) return {};
  std::string out;
  // Counts and lengths are 32-bit integers in native byte order, and the strings have no
  // terminator. One pair "k" and "ab" takes 4 + 4 + 1 + 4 + 2 = 15 bytes.
  auto put = [&](int32_t n) { out.append(reinterpret_cast<const char*>(&n), 4); };
  put(static_cast<int32_t>(md.size()));
  for (const auto& [k, v] : md) {
    put(static_cast<int32_t>(k.size()));
    out += k;
    put(static_cast<int32_t>(v.size()));
    out += v;
  }
  return out;
}

void fill_schema(ArrowSchema* out, std::string format, std::string name,
                 const KeyValueMetadata& metadata, int64_t flags,
                 const std::vector<Field>& children, const DataType* dict_value) {
  auto* p = new SchemaPrivate();
  p->format = std::move(format);
  p->name = std::move(name);
  p->metadata = encode_metadata(metadata);
  // The vector gets its final size before pointers to its elements are taken; growing it later
  // would leave child_ptrs dangling.
  p->children.resize(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    export_field(children[i], &p->children[i]);
    p->child_ptrs.push_back(&p->children[i]);
  }
  if (dict_value) {
    p->dictionary = std::make_unique<ArrowSchema>();
    export_type(*dict_value, p->dictionary.get());
  }
  // Pointers are taken from the strings once they sit in the heap record, which neither moves nor
  // changes until release.
  out->format = p->format.c_str();
  out->name = p->name.c_str();
  // The encoded bytes may contain zeros, so a reader must go by the stored lengths. No metadata is
  // exported as null.
  out->metadata = p->metadata.empty() ? nullptr : p->metadata.data();
  out->flags = flags;
  out->n_children = static_cast<int64_t>(p->child_ptrs.size());
  out->children = p->child_ptrs.empty() ? nullptr : p->child_ptrs.data();
  out->dictionary = p->dictionary.get();
  out->release = release_schema;
  out->private_data = p;
}

struct ArrayPrivate {
  // Holds the source array, and through it the buffer owners, for as long as the consumer keeps
  // the exported struct.
  ArrayRef keep;
  std::vector<const void*> buffers;
  std::vector<ArrowArray> children;
  std::vector<ArrowArray*> child_ptrs;
  std::unique_ptr<ArrowArray> dictionary;
};

void release_array(ArrowArray* a) { release_exported<ArrayPrivate>(a); }

struct StreamPrivate {
  std::shared_ptr<const Schema> schema;
  std::vector<RecordBatch> batches;
  size_t next = 0;
};

int stream_get_schema(ArrowArrayStream* s, ArrowSchema* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  export_schema(*p->schema, out);
  return 0;
}

int stream_get_next(ArrowArrayStream* s, ArrowArray* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  if (p->next >= p->batches.size()) {
    // The end of the stream is a successful call that yields an array with a null release
    // callback. Further calls give the same answer.
    std::memset(out, 0, sizeof *out);
    out->release = nullptr;
    return 0;
  }
  // The batch leaves the stream's list, so its memory can be freed once the consumer releases the
  // array, even while the stream is still open.
  RecordBatch b = std::move(p->batches[p->next]);
  p->batches[p->next] = RecordBatch{};
  ++p->next;
  export_batch(b, out);
  return 0;
}

// Null means no message; the two stream callbacks above report success on every return.
const char* stream_last_error(ArrowArrayStream*) { return nullptr; }

void stream_release(ArrowArrayStream* s) {
  if (!s || !s->release) return;
  delete static_cast<StreamPrivate*>(s->private_data);
  s->release = nullptr;
  s->private_data = nullptr;
}

}  // namespace

void export_field(const Field& f, ArrowSchema* out) {
  const DataType& t = f.type;
  int64_t flags = 0;
  if (f.nullable) flags |= ARROW_FLAG_NULLABLE;
  if (f.dict_ordered && t.id == TypeId::Dictionary) flags |= ARROW_FLAG_DICTIONARY_ORDERED;
  if (t.id == TypeId::Map && t.keys_sorted) flags |= ARROW_FLAG_MAP_KEYS_SORTED;
  // A format string stored with the type is preferred, and one is derived just when it is empty.
  std::string format = t.format.empty() ? format_of(t) : t.format;
  if (t.id == TypeId::Dictionary) {
    if (!t.dict_index || !t.dict_value) panic("export_field: dictionary without its types");
    const DataType& idx = *t.dict_index;
    // In the C interface a dictionary field carries the format of its indexes, while the value
    // type goes into the nested dictionary schema. Name, metadata and flags stay on the outer
    // field.
    fill_schema(out, idx.format.empty() ? format_of(idx) : idx.format, f.name, f.metadata, flags,
                {}, t.dict_value.get());
    return;
  }
  fill_schema(out, std::move(format), f.name, f.metadata, flags, t.children, nullptr);
}

void export_type(const DataType& type, ArrowSchema* out) { export_field(field("", type), out); }

void export_schema(const Schema& schema, ArrowSchema* out) {
  // A whole schema travels as a struct type whose children are the fields.
  fill_schema(out, "+s", "", schema.metadata, 0, schema.fields, nullptr);
}

void export_array(const ArrayRef& array, ArrowArray* out) {
  if (!array) panic("export_array: null array");
  auto* p = new ArrayPrivate();
  p->keep = array;
  // An absent buffer keeps its place as a null pointer, since consumers find buffers by position.
  for (const Buffer& b : array->buffers) p->buffers.push_back(b.data);
  p->children.resize(array->children.size());
  for (size_t i = 0; i < array->children.size(); ++i) {
    export_array(array->children[i], &p->children[i]);
    p->child_ptrs.push_back(&p->children[i]);
  }
  if (array->dictionary) {
    p->dictionary = std::make_unique<ArrowArray>();
    export_array(array->dictionary, p->dictionary.get());
  }
  out->length = array->length;
  out->null_count = array->null_count;
  out->offset = array->offset;
  out->n_buffers = static_cast<int64_t>(p->buffers.size());
  out->n_children = static_cast<int64_t>(p->child_ptrs.size());
  out->buffers = p->buffers.empty() ? nullptr : p->buffers.data();
  out->children = p->child_ptrs.empty() ? nullptr : p->child_ptrs.data();
  out->dictionary = p->dictionary.get();
  out->release = release_array;
  out->private_data = p;
}

void export_batch(const RecordBatch& batch, ArrowArray* out) {
  auto d = std::make_shared<ArrayData>();
  d->type = struct_of(batch.schema ? batch.schema->fields : std::vector<Field>{});
  d->length = batch.num_rows;
  d->null_count = 0;
  // The single absent validity buffer says that no row of the struct is null; nulls stay within
  // the columns, which keep their own offsets.
  d->buffers = {Buffer{}};
  d->children = batch.columns;
  // The local struct array survives this function because the exported record keeps a reference to
  // it.
  export_array(d, out);
}

void export_stream(std::shared_ptr<const Schema> schema, std::vector<RecordBatch> batches,
                   ArrowArrayStream* out) {
  if (!schema) panic("export_stream: null schema");
  // The stream owns this record until stream_release deletes it, along with any batches not yet
  // read.
  auto* p = new StreamPrivate();
  p->schema = std::move(schema);
  p->batches = std::move(batches);
  out->get_schema = stream_get_schema;
  out->get_next = stream_get_next;
  out->get_last_error = stream_last_error;
  out->release = stream_release;
  out->private_data = p;
}

}  // namespace tvx::arrow
