// Shared test helpers: hand-made C structs with counting release callbacks.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arrow/c_data.hpp"

namespace tvx::arrow::testing {

// A producer-side ArrowArray whose release counts its calls and releases its children.
struct HandArray {
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;
  int* counter = nullptr;
};

inline void hand_release(ArrowArray* a) {
  auto* h = static_cast<HandArray*>(a->private_data);
  ++*h->counter;
  for (ArrowArray* c : h->children)
    if (c->release) c->release(c);
  if (h->dictionary && h->dictionary->release) h->dictionary->release(h->dictionary);
  delete h;
  a->release = nullptr;
}

// Fills `out` with the given layout; buffers stay owned by the caller.
inline void make_hand_array(ArrowArray* out, int* counter, int64_t length, int64_t null_count,
                            int64_t offset, std::vector<const void*> buffers,
                            std::vector<ArrowArray*> children = {},
                            ArrowArray* dictionary = nullptr) {
  auto* h = new HandArray{std::move(buffers), std::move(children), dictionary, counter};
  out->length = length;
  out->null_count = null_count;
  out->offset = offset;
  out->n_buffers = static_cast<int64_t>(h->buffers.size());
  out->n_children = static_cast<int64_t>(h->children.size());
  out->buffers = h->buffers.empty() ? nullptr : h->buffers.data();
  out->children = h->children.empty() ? nullptr : h->children.data();
  out->dictionary = dictionary;
  out->release = hand_release;
  out->private_data = h;
}

// A producer-side ArrowSchema with a counting release.
struct HandSchema {
  std::string format, name;
  std::vector<ArrowSchema*> children;
  ArrowSchema* dictionary = nullptr;
  int* counter = nullptr;
};

inline void hand_schema_release(ArrowSchema* s) {
  auto* h = static_cast<HandSchema*>(s->private_data);
  ++*h->counter;
  for (ArrowSchema* c : h->children)
    if (c->release) c->release(c);
  if (h->dictionary && h->dictionary->release) h->dictionary->release(h->dictionary);
  delete h;
  s->release = nullptr;
}

inline void make_hand_schema(ArrowSchema* out, int* counter, std::string format,
                             std::string name = "", int64_t flags = ARROW_FLAG_NULLABLE,
                             std::vector<ArrowSchema*> children = {},
                             ArrowSchema* dictionary = nullptr, const char* metadata = nullptr) {
  auto* h = new HandSchema{std::move(format), std::move(name), std::move(children), dictionary,
                           counter};
  out->format = h->format.c_str();
  out->name = h->name.c_str();
  out->metadata = metadata;
  out->flags = flags;
  out->n_children = static_cast<int64_t>(h->children.size());
  out->children = h->children.empty() ? nullptr : h->children.data();
  out->dictionary = dictionary;
  out->release = hand_schema_release;
  out->private_data = h;
}

// Type parsed from a format string (a one-field schema without children).
inline Result<DataType> type_of_format(const std::string& fmt) {
  int n = 0;
  ArrowSchema s;
  make_hand_schema(&s, &n, fmt);
  auto f = import_field(&s);
  if (!f.ok()) return err(f.error());
  return f.value().type;
}

// Export then import again: the round trip every producer/consumer pair performs.
inline ArrayRef round_trip(const ArrayRef& a) {
  ArrowArray c;
  export_array(a, &c);
  auto r = import_array(&c, a->type);
  if (!r.ok()) panic("round trip failed: " + r.error());
  return r.value();
}

}  // namespace tvx::arrow::testing
