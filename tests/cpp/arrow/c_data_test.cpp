/*
 * Checks the exchange of types, arrays and streams through the structs of Arrow's C interface. One
 * group of tests fills producer structs by hand, imports them and compares values or exact error
 * texts; another exports the library's own objects and imports them again. Hand-built structs
 * carry a pointer to a counter that their release raises, so the expected counts show when
 * ownership ends and that it ends once. Import takes over the struct it is given even when it
 * fails, which is why a struct has to be filled again before its next use.
 */
#include <gtest/gtest.h>

#include "arrow/c_data.hpp"
#include "arrow/columns.hpp"
#include "helpers.hpp"

using namespace tvx::arrow;
using namespace tvx::arrow::testing;

// Takes each format through parsing, printing and export, so that a type whose text is right but
// whose exported format differs is still caught.
TEST(ArrowTypes, FormatStringsParseAndPrint) {
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"n", "Null"},
      {"b", "Boolean"},
      {"c", "Int8"},
      {"C", "UInt8"},
      {"s", "Int16"},
      {"S", "UInt16"},
      {"i", "Int32"},
      {"I", "UInt32"},
      {"l", "Int64"},
      {"L", "UInt64"},
      {"e", "Float16"},
      {"f", "Float32"},
      {"g", "Float64"},
      {"z", "Binary"},
      {"Z", "LargeBinary"},
      {"vz", "BinaryView"},
      {"u", "Utf8"},
      {"U", "LargeUtf8"},
      {"vu", "Utf8View"},
      {"w:4", "FixedSizeBinary(4)"},
      {"d:10,2", "Decimal128(10, 2)"},
      {"d:9,3,32", "Decimal32(9, 3)"},
      {"d:18,0,64", "Decimal64(18, 0)"},
      {"d:40,5,256", "Decimal256(40, 5)"},
      {"d32:7,1", "Decimal32(7, 1)"},
      {"tdD", "Date32"},
      {"tdm", "Date64"},
      {"tts", "Time32(Second)"},
      {"ttm", "Time32(Millisecond)"},
      {"ttu", "Time64(Microsecond)"},
      {"ttn", "Time64(Nanosecond)"},
      {"tsm:", "Timestamp(Millisecond, None)"},
      {"tss:UTC", "Timestamp(Second, Some(\"UTC\"))"},
      {"tsu:Europe/Paris", "Timestamp(Microsecond, Some(\"Europe/Paris\"))"},
      {"tsn:", "Timestamp(Nanosecond, None)"},
      {"tDs", "Duration(Second)"},
      {"tDn", "Duration(Nanosecond)"},
      {"tiM", "Interval(YearMonth)"},
      {"tiD", "Interval(DayTime)"},
      {"tin", "Interval(MonthDayNano)"},
  };
  for (const Case& c : cases) {
    auto t = type_of_format(c.format);
    ASSERT_TRUE(t.ok()) << c.format << ": " << t.error();
    EXPECT_EQ(type_text(t.value()), c.text) << c.format;
    // exporting gives the same format back (the short decimal form normalised)
    ArrowSchema s;
    export_type(t.value(), &s);
    // This short form is the one entry that changes on the way back. "d:9,3,32" keeps its explicit
    // width, and "d:10,2" stays without one because 128 bits is the default.
    std::string expect = std::string(c.format) == "d32:7,1" ? "d:7,1,32" : c.format;
    EXPECT_EQ(std::string(s.format), expect);
    // The test is the consumer here and has to release what it exported. The format is read before
    // this, since the string belongs to the struct.
    s.release(&s);
  }
}

// Near misses of valid formats: missing, zero, negative or non-numeric sizes, a decimal without a
// scale or with a width of 48, unknown unit letters, a repeated union code and an unknown union
// mode.
TEST(ArrowTypes, BadFormatsAreRefused) {
  const char* bad[] = {"", "x", "w:0", "w:-1", "w:abc", "d:10", "d:10,2,48", "tsx:", "ttq",
                       "tDx", "tix", "+w:", "+ud:1,1", "+uq:1", "vx"};
  for (const char* f : bad) EXPECT_FALSE(type_of_format(f).ok()) << f;
  EXPECT_EQ(type_of_format("q").error(), "unsupported format string 'q'");
  // a list format needs exactly one child
  EXPECT_EQ(type_of_format("+l").error(), "format '+l' expects 1 children, got 0");
}

// Builds one schema that covers the nested kinds, imports it, then exports and imports the result
// to see that nothing is lost.
TEST(ArrowTypes, NestedSchemaRoundTripsAndReleasesOnce) {
  int n = 0;
  // struct<a: list<item: int64>, b: dictionary<int32 -> utf8> ordered, m: map<utf8, double>,
  //        u: dense union<0: int32, 3: utf8>, r: ree<int32, float64>, fl: fixed list of 3 int8>
  ArrowSchema item, a, dval, b, mk, mv, entries, m, u0, u1, u, re, rv, r, fli, fl, vl, vli, top;
  // The arguments after the counter are format, name, flags, children, dictionary and metadata.
  // Parents link to their children by address, so these locals must stay in place until the import
  // has run.
  make_hand_schema(&item, &n, "l", "item");
  make_hand_schema(&a, &n, "+l", "a", ARROW_FLAG_NULLABLE, {&item});
  make_hand_schema(&dval, &n, "u", "");
  make_hand_schema(&b, &n, "i", "b", ARROW_FLAG_NULLABLE | ARROW_FLAG_DICTIONARY_ORDERED, {}, &dval);
  make_hand_schema(&mk, &n, "u", "key", 0);
  make_hand_schema(&mv, &n, "g", "value");
  make_hand_schema(&entries, &n, "+s", "entries", 0, {&mk, &mv});
  make_hand_schema(&m, &n, "+m", "m", ARROW_FLAG_NULLABLE | ARROW_FLAG_MAP_KEYS_SORTED, {&entries});
  make_hand_schema(&u0, &n, "i", "i");
  make_hand_schema(&u1, &n, "u", "s");
  make_hand_schema(&u, &n, "+ud:0,3", "u", 0, {&u0, &u1});
  make_hand_schema(&re, &n, "i", "run_ends", 0);
  make_hand_schema(&rv, &n, "g", "values");
  make_hand_schema(&r, &n, "+r", "r", ARROW_FLAG_NULLABLE, {&re, &rv});
  make_hand_schema(&fli, &n, "c", "item");
  make_hand_schema(&fl, &n, "+w:3", "fl", ARROW_FLAG_NULLABLE, {&fli});
  make_hand_schema(&vli, &n, "u", "item");
  make_hand_schema(&vl, &n, "+vL", "vl", ARROW_FLAG_NULLABLE, {&vli});
  // metadata: {"k": "v"} on the schema
  static const char md[] = {1, 0, 0, 0, 1, 0, 0, 0, 'k', 1, 0, 0, 0, 'v'};
  make_hand_schema(&top, &n, "+s", "", 0, {&a, &b, &m, &u, &r, &fl, &vl}, nullptr, md);
  auto sc = import_schema(&top);
  // A null release marks the struct as moved from, so the producer's side must not release it
  // again.
  EXPECT_EQ(top.release, nullptr);
  // The tally is the top struct, its seven fields and eleven structs below them: one each for a,
  // b, fl and vl, three for the map, two for the union and two for the run-end encoded field. It
  // is checked before the result so that a failed import would also show its releases.
  EXPECT_EQ(n, 19);  // every schema struct released once, by its parent
  ASSERT_TRUE(sc.ok()) << sc.error();
  const Schema& s = sc.value();
  ASSERT_EQ(s.fields.size(), 7u);
  EXPECT_EQ(s.metadata, (KeyValueMetadata{{"k", "v"}}));
  EXPECT_EQ(type_text(s.fields[0].type), "List(item: Int64)");
  EXPECT_EQ(type_text(s.fields[1].type), "Dictionary(Int32, Utf8)");
  // Dictionary order is kept on the field, while sorted map keys are part of the type. Both arrive
  // as schema flags and must go back out as flags, as checked on the exported children below.
  EXPECT_TRUE(s.fields[1].dict_ordered);
  EXPECT_TRUE(s.fields[2].type.keys_sorted);
  EXPECT_FALSE(s.fields[3].nullable);
  // The codes are the ids written in the format, not child positions: the second child has code 3.
  EXPECT_EQ(s.fields[3].type.type_codes, (std::vector<int8_t>{0, 3}));
  EXPECT_EQ(type_text(s.fields[5].type), "FixedSizeList(item: Int8, 3)");

  // export and import again: the same schema
  ArrowSchema out;
  export_schema(s, &out);
  // out has to be inspected now, because the import below takes it over.
  EXPECT_STREQ(out.children[3]->format, "+ud:0,3");
  EXPECT_EQ(out.children[2]->flags, ARROW_FLAG_NULLABLE | ARROW_FLAG_MAP_KEYS_SORTED);
  EXPECT_EQ(out.children[1]->flags, ARROW_FLAG_NULLABLE | ARROW_FLAG_DICTIONARY_ORDERED);
  auto again = import_schema(&out);
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(again.value().fields.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(type_equals(again.value().fields[i].type, s.fields[i].type)) << i;
    EXPECT_EQ(again.value().fields[i].name, s.fields[i].name);
    // The format is compared as well as the type, so a type that is equal but spelled differently
    // would be noticed.
    EXPECT_EQ(again.value().fields[i].type.format, s.fields[i].type.format);
  }
  EXPECT_EQ(again.value().metadata, s.metadata);
}

// A failure deep in the schema must not leak the structs around it, so each refusal is followed by
// a look at the release count.
TEST(ArrowTypes, SchemaErrorsStillRelease) {
  int n = 0;
  ArrowSchema child, top;
  make_hand_schema(&child, &n, "?", "x");
  make_hand_schema(&top, &n, "+s", "", 0, {&child});
  auto r = import_schema(&top);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "column 'x': unsupported format string '?'");  // named by its column
  // Both the parent and the child with the bad format are released although no schema came out.
  EXPECT_EQ(n, 2);
  // a released schema is refused
  EXPECT_EQ(import_schema(&top).error(), "schema was already released");
  // a top-level schema must be a struct
  ArrowSchema i;
  make_hand_schema(&i, &n, "i");
  EXPECT_EQ(import_schema(&i).error(), "a record batch schema must be a struct, got format 'i'");
  // The second attempt on top added nothing, since its release was already null; the third release
  // is that of i.
  EXPECT_EQ(n, 3);
}

// Imports a chain far deeper than the limit to show that the recursion is cut off with an error.
TEST(ArrowTypes, NestingDepthIsBounded) {
  int n = 0;
  // Sized up front because the elements point at one another; growing the vector later would move
  // them.
  std::vector<ArrowSchema> chain(200);
  make_hand_schema(&chain[199], &n, "i", "leaf");
  // Works from the leaf outwards, so chain[0] becomes the outermost of 199 lists around one int32.
  for (int k = 198; k >= 0; --k) make_hand_schema(&chain[k], &n, "+l", "l", 2, {&chain[k + 1]});
  auto r = import_field(&chain[0]);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "type nesting deeper than 64 levels");
  // Reading stops at the limit, yet releasing the root still reaches all 200 structs.
  EXPECT_EQ(n, 200);
}

// ---------------------------------------------------------------- arrays

TEST(ArrowArrays, ImportIsZeroCopyAndReleasesOnceWhenLastUserDies) {
  int n = 0;
  static const int32_t values[] = {10, 20, 30, 40};
  // Validity bits count from the lowest: values 0, 1 and 3 are valid and value 2, the 30, is null.
  static const uint8_t validity[] = {0b1011};
  ArrowArray a;
  // Length 3, null count -1 for "not computed", offset 1. The rows are therefore 20, null and 40,
  // and the importer has to count the one null itself.
  make_hand_array(&a, &n, 3, -1, 1, {validity, values});
  auto r = import_array(&a, make_type(TypeId::Int32));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(a.release, nullptr);
  ArrayRef arr = r.value();
  // Pointer equality shows that the values were not copied.
  EXPECT_EQ(arr->buffers[1].data, reinterpret_cast<const uint8_t*>(values));
  EXPECT_EQ(arr->null_count, 1);
  EXPECT_TRUE(arr->is_valid(0));
  EXPECT_FALSE(arr->is_valid(1));
  EXPECT_EQ(arr->value<int32_t>(0), 20);
  EXPECT_EQ(arr->value<int32_t>(2), 40);
  // Offsets add up: row 1 of an array that starts at value 1 is value 2, which is the offset of 2
  // seen in the export below.
  ArrayRef s = slice(arr, 1, 2);
  arr.reset();
  // r holds a reference too. Overwriting it leaves the slice as the last user of the producer's
  // memory.
  r = tvx::err("dropped");
  EXPECT_EQ(n, 0);  // the slice still points into the producer's memory
  // re-exporting keeps the producer's memory alive until the consumer releases
  ArrowArray out;
  export_array(s, &out);
  // From here the exported struct alone keeps the memory alive.
  s.reset();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out.offset, 2);
  EXPECT_EQ(out.buffers[1], values);
  // The consumer's release drops the last reference, and with it the producer's own release
  // finally runs.
  out.release(&out);
  EXPECT_EQ(n, 1);
}

TEST(ArrowArrays, ChildrenAndDictionaryReleasedByParentOnly) {
  // Separate counters tell the parent, its two children and the dictionary apart, so a double
  // release of one cannot hide a missed release of another.
  int parent = 0, kid = 0, dict = 0;
  static const int64_t xs[] = {1, 2};
  static const int8_t idx[] = {1, 0};
  static const int32_t offs[] = {0, 1, 3};
  static const char chars[] = "abc";
  ArrowArray child, dchild, dict_arr, top;
  make_hand_array(&child, &kid, 2, 0, 0, {nullptr, xs});
  // Offsets 0, 1, 3 over "abc" give the entries "a" and "bc". The indexes 1, 0 then read them in
  // reverse, so row 0 is "bc".
  make_hand_array(&dict_arr, &dict, 2, 0, 0, {nullptr, offs, chars});
  make_hand_array(&dchild, &kid, 2, 0, 0, {nullptr, idx}, {}, &dict_arr);
  make_hand_array(&top, &parent, 2, 0, 0, {nullptr}, {&child, &dchild});
  auto schema = std::make_shared<Schema>();
  schema->fields = {field("x", make_type(TypeId::Int64)),
                    field("d", dictionary(make_type(TypeId::Int8), make_type(TypeId::Utf8)))};
  {
    // The enclosing block ends the batch's life, so the counts after it are those left once the
    // last owner is gone.
    auto b = import_batch(&top, schema);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b.value().num_rows, 2);
    EXPECT_EQ(b.value().columns[1]->text_at(0), "bc");
    EXPECT_EQ(b.value().columns[1]->text_at(1), "a");
    // Checking the sum is enough while the batch lives, as no counter can go below zero.
    EXPECT_EQ(parent + kid + dict, 0);
  }
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(kid, 2);
  EXPECT_EQ(dict, 1);
}

struct Hostile {
  const char* what;
  std::string error;
};

// Each case breaks one rule of the array layout and expects the exact message, so both the check
// and its wording are fixed.
TEST(ArrowArrays, HostileArraysAreRefusedAndReleased) {
  static const int32_t offs_bad[] = {0, 3, 2};
  static const int32_t offs_neg[] = {-1, 2, 3};
  static const int32_t offs_ok[] = {0, 1, 2};
  static const char chars[] = "abcdef";
  static const int64_t xs[] = {1, 2, 3};
  static const uint8_t no_bits[] = {0};
  static const int8_t bad_idx[] = {0, 5};
  int n = 0, kids = 0;
  // The array comes in by value, and that copy is the one the import takes over. The caller's a
  // still holds its old release pointer, so it is filled again before each call.
  auto run = [&](ArrowArray a, const DataType& t) {
    int before = n;
    std::string text;
    {
      auto r = import_array(&a, t);
      text = r.ok() ? std::string("ok") : r.error();
    }
    // r dies with the inner block, so an accepted array has been released by now just like a
    // refused one.
    EXPECT_EQ(n, before + 1) << "release must run exactly once";
    return text;
  };
  ArrowArray a;
  const DataType i64 = make_type(TypeId::Int64), utf8 = make_type(TypeId::Utf8);

  // The numbers after the counter are length, null count and offset, followed by the buffers,
  // children and dictionary.
  make_hand_array(&a, &n, -1, 0, 0, {nullptr, xs});
  EXPECT_EQ(run(a, i64), "Int64 array: negative length -1");
  make_hand_array(&a, &n, 1, 0, -2, {nullptr, xs});
  EXPECT_EQ(run(a, i64), "Int64 array: negative offset -2");
  // INT64_MAX + 5 does not fit in 64 bits, so the sum itself has to be guarded before it is used
  // to size buffers.
  make_hand_array(&a, &n, INT64_MAX, 0, 5, {nullptr, xs});
  EXPECT_EQ(run(a, i64), "Int64 array: length plus offset too large");
  // Two rows cannot contain three nulls.
  make_hand_array(&a, &n, 2, 3, 0, {no_bits, xs});
  EXPECT_EQ(run(a, i64), "Int64 array: invalid null count 3");
  make_hand_array(&a, &n, 2, 1, 0, {nullptr, xs});
  EXPECT_EQ(run(a, i64), "Int64 array: null count is 1 but the validity buffer is absent");
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, nullptr});
  EXPECT_EQ(run(a, i64), "Int64 array: buffer 1 is null");
  make_hand_array(&a, &n, 2, 0, 0, {nullptr});
  EXPECT_EQ(run(a, i64), "Int64 array: expected 2 buffers, got 1");
  // Offsets 0, 3, 2 make row 1 run from 3 back to 2, a negative length.
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, offs_bad, chars});
  EXPECT_EQ(run(a, utf8), "Utf8 array: offsets decrease at row 1 (3 > 2)");
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, offs_neg, chars});
  EXPECT_EQ(run(a, utf8), "Utf8 array: negative offset -1");
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, offs_ok, nullptr});
  EXPECT_EQ(run(a, utf8), "Utf8 array: buffer 2 is null");
  // wrong child count for a struct
  ArrowArray child;
  // Children count in kids and not in n, so the check in run for exactly one release of the parent
  // still holds.
  make_hand_array(&child, &kids, 3, 0, 0, {nullptr, xs});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&child});
  EXPECT_EQ(run(a, struct_of({field("x", i64), field("y", i64)})),
            "Struct(x: Int64, y: Int64) array: expected 2 children, got 1");
  // struct child shorter than its parent
  make_hand_array(&child, &kids, 2, 0, 0, {nullptr, xs});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&child});
  EXPECT_EQ(run(a, struct_of({field("x", i64)})),
            "Struct(x: Int64) array: child 'x' has 2 rows, fewer than the 3 required");
  // a member's error names the column it was reading (a nested member is not named again)
  make_hand_array(&child, &kids, 3, 0, 0, {nullptr, nullptr});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&child});
  EXPECT_EQ(run(a, struct_of({field("x", i64)})), "column 'x': Int64 array: buffer 1 is null");
  ArrowArray inner;
  // The innermost array has one buffer where an Int64 needs two. The message names the outer
  // column a and leaves out b.
  make_hand_array(&child, &kids, 3, 0, 0, {nullptr});
  make_hand_array(&inner, &kids, 3, 0, 0, {nullptr}, {&child});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&inner});
  EXPECT_EQ(run(a, struct_of({field("a", struct_of({field("b", i64)}))})),
            "column 'a': Int64 array: expected 2 buffers, got 1");
  // a Null array: no buffer, or one absent validity buffer; a present one is refused
  const DataType null_t = make_type(TypeId::Null);
  make_hand_array(&a, &n, 3, 3, 0, {});
  EXPECT_EQ(run(a, null_t), "ok");
  make_hand_array(&child, &kids, 3, 3, 0, {nullptr});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&child});
  EXPECT_EQ(run(a, struct_of({field("note", null_t)})), "ok");
  make_hand_array(&child, &kids, 3, 0, 0, {no_bits});
  make_hand_array(&a, &n, 3, 0, 0, {nullptr}, {&child});
  EXPECT_EQ(run(a, struct_of({field("note", null_t)})), "column 'note': Null array: expected 0 buffers, got 1");
  make_hand_array(&a, &n, 3, 3, 0, {nullptr, nullptr});
  EXPECT_EQ(run(a, null_t), "Null array: expected 0 buffers, got 2");
  // dictionary missing, and an index out of range
  const DataType dt = dictionary(make_type(TypeId::Int8), utf8);
  // bad_idx is used twice: first without a dictionary, then with one of two entries, where index 0
  // is in range and index 5 is not.
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, bad_idx});
  EXPECT_EQ(run(a, dt), "Dictionary(Int8, Utf8) array: dictionary is missing");
  ArrowArray d;
  make_hand_array(&d, &kids, 2, 0, 0, {nullptr, offs_ok, chars});
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, bad_idx}, {}, &d);
  EXPECT_EQ(run(a, dt), "Dictionary(Int8, Utf8) array: dictionary index 5 at row 1 is out of range");
  // a list whose offsets run past its child
  static const int32_t loffs[] = {0, 2, 9};
  // The last list would end at element 9, but the child has 3.
  make_hand_array(&child, &kids, 3, 0, 0, {nullptr, xs});
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, loffs}, {&child});
  EXPECT_EQ(run(a, list_of(TypeId::List, field("item", i64))),
            "List(item: Int64) array: offsets exceed the child length");
  // a data buffer may be null when the length is 0
  make_hand_array(&a, &n, 0, 0, 0, {nullptr, nullptr});
  EXPECT_EQ(run(a, i64), "ok");
  make_hand_array(&a, &n, 0, 0, 0, {nullptr, nullptr, nullptr});
  EXPECT_EQ(run(a, utf8), "ok");
  // Nine counted structs were built: the struct children, the nested inner array, the two Null
  // children, the dictionary and the list child.
  EXPECT_EQ(kids, 9);  // children and dictionaries released by their parents, once each
}

TEST(ArrowArrays, Utf8ViewValidation) {
  int n = 0;
  // row 0 inline "hi", row 1 out of line 13 bytes in buffer 0
  alignas(16) uint8_t views[32] = {};
  // A view takes 16 bytes and starts with its length. Up to 12 bytes of text sit inline; a longer
  // text stores a 4-byte prefix, a buffer index and an offset instead. A length of 13 is the
  // shortest that must go out of line.
  int32_t len0 = 2, len1 = 13, buf = 0, off = 1;
  std::memcpy(views, &len0, 4);
  std::memcpy(views + 4, "hi", 2);
  std::memcpy(views + 16, &len1, 4);
  // The prefix repeats the first four bytes of the text, which starts at offset 1 of data.
  std::memcpy(views + 20, "bcde", 4);
  std::memcpy(views + 24, &buf, 4);
  std::memcpy(views + 28, &off, 4);
  static const char data[] = "abcdefghijklmnopq";
  // The C interface adds a last buffer with the byte sizes of the data buffers, because nothing
  // else tells the importer where they end. 17 is the length of data without its terminator.
  int64_t sizes[] = {17};
  ArrowArray a;
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, views, data, sizes});
  auto r = import_array(&a, make_type(TypeId::Utf8View));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()->string_at(0), "hi");
  EXPECT_EQ(r.value()->string_at(1), "bcdefghijklmn");
  // buffer index out of range
  buf = 1;
  // views is patched in place while the first import may still refer to it, so the strings of r
  // are not read after this.
  std::memcpy(views + 24, &buf, 4);
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, views, data, sizes});
  EXPECT_EQ(import_array(&a, make_type(TypeId::Utf8View)).error(),
            "Utf8View array: view at row 1 refers to buffer 1 of 1");
  // range past the buffer's end
  buf = 0;
  // 5 + 13 = 18 is one byte past the 17 available; an offset of 4 would still fit.
  off = 5;
  std::memcpy(views + 24, &buf, 4);
  std::memcpy(views + 28, &off, 4);
  make_hand_array(&a, &n, 2, 0, 0, {nullptr, views, data, sizes});
  EXPECT_EQ(import_array(&a, make_type(TypeId::Utf8View)).error(),
            "Utf8View array: view at row 1 lies outside its buffer");
  r = tvx::err("x");
  // The two refused arrays were released on failure, and the first one when r was overwritten.
  EXPECT_EQ(n, 3);
}

TEST(ArrowArrays, BuilderRoundTripsThroughTheCAbi) {
  // Chosen for edges: the limits of int8, the largest uint64, nulls, an empty string beside a
  // null, and view texts both short enough to be inline and too long for it.
  std::vector<ArrayRef> arrays = {
      make_primitive<int8_t>(make_type(TypeId::Int8), {-128, std::nullopt, 127}),
      make_primitive<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX, 0}),
      make_primitive<double>(make_type(TypeId::Float64), {1.5, std::nullopt}),
      make_primitive<float>(make_type(TypeId::Float32), {0.1f}),
      make_primitive<int64_t>(timestamp(TimeUnit::Microsecond, "UTC"), {5, std::nullopt}),
      make_primitive<int32_t>(make_type(TypeId::Date32), {1, -1}),
      make_bool({true, std::nullopt, false}),
      make_strings({"a", std::nullopt, "", "long text beyond twelve"}),
      make_strings({"x", std::nullopt}, TypeId::LargeUtf8),
      make_strings({"short", std::nullopt, "a much longer text value"}, TypeId::Utf8View),
  };
  for (const ArrayRef& a : arrays) {
    ArrayRef b = round_trip(a);
    ASSERT_TRUE(type_equals(a->type, b->type));
    ASSERT_EQ(a->length, b->length);
    EXPECT_EQ(a->null_count, b->null_count);
    for (int64_t i = 0; i < a->length; ++i) {
      ASSERT_EQ(a->is_valid(i), b->is_valid(i)) << type_text(a->type) << " row " << i;
      // Null rows and types without a value text are compared by validity alone.
      if (!has_value_text(a->type) || !a->is_valid(i)) continue;
      EXPECT_EQ(value_text_at(*a, i), value_text_at(*b, i));
    }
    // Equal pointers show that the trip through the C structs shared the last buffer. a is still
    // alive here, so the addresses can be compared.
    EXPECT_EQ(b->buffers.back().data, a->buffers.back().data);  // no copy
  }
}

// ---------------------------------------------------------------- stream

TEST(ArrowStream, ExportThenReadHandsOutBatchesOnceInOrder) {
  auto schema = std::make_shared<Schema>();
  schema->fields = {field("x", make_type(TypeId::Int64)), field("s", make_type(TypeId::Utf8))};
  std::vector<RecordBatch> batches;
  for (int k = 0; k < 3; ++k) {
    // Batch k holds k and k + 10, plus the text "r" with k and a null, so the values alone reveal
    // a lost, repeated or reordered batch.
    auto b = make_batch(schema,
                        {make_primitive<int64_t>(make_type(TypeId::Int64), {k, k + 10}),
                         make_strings({"r" + std::to_string(k), std::nullopt})},
                        2);
    ASSERT_TRUE(b.ok());
    batches.push_back(b.value());
  }
  ArrowArrayStream s;
  export_stream(schema, batches, &s);
  // The reader takes the stream over, and the null release on s shows it.
  StreamReader reader(&s);
  EXPECT_EQ(s.release, nullptr);
  auto sc = reader.schema();
  ASSERT_TRUE(sc.ok()) << sc.error();
  EXPECT_EQ(sc.value()->fields[1].name, "s");
  auto all = reader.read_all();
  ASSERT_TRUE(all.ok()) << all.error();
  ASSERT_EQ(all.value().size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(all.value()[k].columns[0]->value<int64_t>(1), k + 10);
    EXPECT_EQ(all.value()[k].columns[1]->string_at(0), "r" + std::to_string(k));
    EXPECT_FALSE(all.value()[k].columns[1]->is_valid(1));
  }
  // The end of the stream is a successful result without a batch, which callers must tell apart
  // from an error.
  auto end = reader.next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end.value().has_value());
}

namespace {
// A producer that breaks after its first batch. released points at the test's own variable because
// this state is deleted during release, before the count is read.
struct FailingStream {
  int calls = 0;
  int* released;
};
int fs_schema(ArrowArrayStream*, ArrowSchema* out) {
  export_schema(Schema{{field("x", make_type(TypeId::Int64))}, {}}, out);
  return 0;
}
// The first call exports one row holding 7. Later calls return a nonzero code, the stream
// interface's sign of failure, and leave out untouched.
int fs_next(ArrowArrayStream* s, ArrowArray* out) {
  auto* p = static_cast<FailingStream*>(s->private_data);
  if (p->calls++ == 0) {
    export_batch(make_batch(std::make_shared<Schema>(Schema{{field("x", make_type(TypeId::Int64))}, {}}),
                            {make_primitive<int64_t>(make_type(TypeId::Int64), {7})}, 1)
                     .value(),
                 out);
    return 0;
  }
  return 5;
}
const char* fs_error(ArrowArrayStream*) { return "Invalid: broken second batch"; }
// The count is raised through p before p is deleted. Clearing release marks the stream as
// finished, as the interface requires.
void fs_release(ArrowArrayStream* s) {
  auto* p = static_cast<FailingStream*>(s->private_data);
  ++*p->released;
  delete p;
  s->release = nullptr;
}
}  // namespace

TEST(ArrowStream, ErrorsCarryTheProducersTextAndReleaseOnce) {
  int released = 0;
  {
    // The stream owns the allocated state, and fs_release frees it.
    ArrowArrayStream s{fs_schema, fs_next, fs_error, fs_release, new FailingStream{0, &released}};
    StreamReader r(&s);
    auto first = r.next();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.value().has_value());
    EXPECT_EQ(first.value()->columns[0]->value<int64_t>(0), 7);
    auto second = r.next();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Invalid: broken second batch");
    // A failed read does not end ownership: the stream is released when the reader goes out of
    // scope, not at the error.
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
}

TEST(ArrowStream, BatchWithOffsetSlicesColumns) {
  int n = 0;
  static const int64_t xs[] = {1, 2, 3, 4};
  ArrowArray child, top;
  make_hand_array(&child, &n, 4, 0, 0, {nullptr, xs});
  // The parent covers 2 rows from offset 1, and that offset applies to its children as well. The
  // child has 4 values and no offset of its own, so the column must be cut to rows 1 and 2, the
  // values 2 and 3.
  make_hand_array(&top, &n, 2, 0, 1, {nullptr}, {&child});
  auto schema = std::make_shared<Schema>(Schema{{field("x", make_type(TypeId::Int64))}, {}});
  auto b = import_batch(&top, schema);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.value().num_rows, 2);
  EXPECT_EQ(b.value().columns[0]->length, 2);
  EXPECT_EQ(b.value().columns[0]->value<int64_t>(0), 2);
  EXPECT_EQ(b.value().columns[0]->value<int64_t>(1), 3);
}
