// Transform JSON form: per-variant tables of (element, canonical written form or exact
// message with its position).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.hpp"
#include "spec/transform_spec.hpp"

namespace {

using namespace tvx::spec;

// One table row, filled by brace initialisation in the order input, then expected, so swapping the
// two members would silently swap every table. Both members point at string literals, which live
// for the whole program, so copying a row or a vector of rows copies no text and frees nothing.
struct Case {
  // Holds the bare element without the surrounding list brackets, because outcome adds them. Its
  // length in bytes is also what turns "@" into a column, so even a cosmetic change of spacing in
  // an input moves the expected position.
  const char* input;     // one transform element
  // The leading "=" tells the two kinds of result apart: a row that expects success can never
  // match an error message, since no message in these tables starts with that sign. Rows whose
  // error is reported somewhere other than the element's end spell the position out instead of
  // using "@".
  const char* expected;  // "=" + written form, or the error message; "@" stands for the
                         // position after the element when read as the only list element
};

// The element read as the single element of a list: the written list, or the error's display.
std::string outcome(const std::string& element) {
  // The bracket in front shifts the whole element one column to the right, so its first character
  // sits in column 2. That shift is the reason for the + 1 in expectation, and the two must change
  // together.
  const std::string text = "[" + element + "]";
  // The entry point for a whole list is used even for one element, so every row also passes
  // through the list reader and gets its positions relative to the complete text.
  auto r = vec_transform_spec_from_json_str(text);
  // Returning here keeps value() from being reached on a failed result. The displayed form is used
  // rather than the bare message because it includes the line and column that the rows compare.
  if (!r.ok()) return tvx::json::display(r.error());
  std::string out;
  // A row normally yields one transform, but the loop writes whatever was read. If the reader ever
  // produced several transforms from one element, the extra text would show up as a mismatch
  // instead of being dropped.
  for (const auto& t : r.value()) {
    // An empty out means nothing has been written yet, so the comma goes between items and never
    // before the first one.
    if (!out.empty()) out += ',';
    // The writer appends to out instead of returning a string, which is why the accumulated text
    // can be tested for emptiness above and joined without temporaries.
    write_transform(out, t);
  }
  // The list brackets are not put back, so an expected text is the transform's own written form. A
  // list that was read as empty would give a lone "=".
  return "=" + out;
}

// Builds the text that outcome should return for a row. Most errors in these tables are reported
// at the end of the element, and computing that column from the input saves counting it by hand in
// each row.
std::string expectation(const Case& c) {
  // Copied into a string because the row holds a pointer to a literal, which must not be modified
  // by the replacement below.
  std::string e = c.expected;
  // Only the first "@" is looked up, and it is replaced wherever it stands. A row whose written
  // form or message needs a real "@" character would therefore be altered and could not be
  // expressed with this helper.
  const auto at = e.find('@');
  // Success rows and rows with a spelled-out position contain no marker and pass through
  // unchanged.
  if (at != std::string::npos) {
    // The column is that of the element's last character inside the bracketed text. For the 4-byte
    // input null the text is [null], the final l is in column 5, and 4 + 1 gives 5. For
    // {"type":"bin"}, 14 bytes long, the closing brace is in column 15. The line is fixed at 1, so
    // an input used with "@" must not contain a newline.
    e.replace(at, 1, " at line 1 column " + std::to_string(std::string(c.input).size() + 1));
  }
  return e;
}

// Takes the table as a vector so that each test can pass a braced list directly. Rows are
// independent of each other: nothing is kept between them, and their order carries no meaning.
void run(const std::vector<Case>& cases) {
  // EXPECT_EQ records a failure and goes on, so one bad row does not hide the rest of the table.
  // All rows share this one source line, which is why the input is streamed into the message:
  // without it a failure could not easily be traced to its row.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), expectation(c)) << c.input;
}

// Canonical forms: written form reads back to the same text.
void canonical(const std::vector<const char*>& texts) {
  // The same text serves as input and as expected output, so it must already be in written form:
  // keys in the writer's order, floats with a decimal part such as 1.0, and defaults present. No
  // "@" handling happens here, because an error can never equal a text that starts with "=".
  for (const char* t : texts) EXPECT_EQ(outcome(t), std::string("=") + t) << t;
}

// The full message for a wrongly capitalised tag. It pins the complete list of accepted names in
// order, so adding, renaming or moving a transform type means editing it. The position is written
// out because it belongs to the tag and not to the element's end: in [{"type":"Identity"}] the
// value fills columns 10 to 19, while "@" would give column 20.
const char* kUnknownType =
    "unknown variant `Identity`, expected one of `bin`, `bin_2d`, `kde`, `smooth`, `aggregate`, `summary`, "
    "`outliers`, `error_extent`, `box_stats`, `violin`, `kde2_d`, `contour`, `qq`, `linkage`, `raster`, `hex`, "
    "`swarm`, `unpivot`, `reorder`, `reference_line`, `letter_value`, `logistic`, `glm`, `robust`, `identity`, "
    "`filter`, `calculate`, `fold`, `pivot`, `join_aggregate`, `data_window`, `density_data`, `regression_data`, "
    "`loess_data`, `impute`, `flatten`, `sample`, `top_k`, `data_stack`, `time_unit`, `data_bin`, `data_aggregate` "
    "at line 1 column 19";

TEST(TransformJson, Envelope) {
  // Errors about the tag point at the spot where they are found. In [{"type":5}] that is column
  // 10, the digit itself, and for a repeated type it is column 26, the closing quote of the second
  // key. An unknown key such as x is ignored, yet its value must still be valid JSON: [1,} fails
  // at column 28, where a value should start. Array lengths count the tag, so ["identity","a","b"]
  // has length 3 against the 2 allowed, tag and name.
  run({
      {R"({"name":"a","type":"identity"})", R"(={"type":"identity","name":"a"})"},
      {R"(["identity"])", R"(={"type":"identity"})"},
      {R"([])", "missing field `type` at line 1 column 3"},
      {R"({})", "missing field `type` at line 1 column 3"},
      {R"({"type":"identity","type":"filter"})", "duplicate field `type` at line 1 column 26"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
      {R"({"type":"Identity"})", kUnknownType},
      {R"("identity")", "invalid type: string \"identity\", expected internally tagged enum TransformSpec at line 1 column 11"},
      {"null", "invalid type: null, expected internally tagged enum TransformSpec at line 1 column 5"},
      {R"({"type":"identity","x":[1,{"a":null}]})", R"(={"type":"identity"})"},
      {R"({"type":"identity","x":[1,}]})", "expected value at line 1 column 28"},
      {R"(["identity","a","b"])", "invalid length 3, expected struct variant TransformSpec::IdentitySpec with 2 elements@"},
      {R"({"type":"identity","name":null})", R"(={"type":"identity"})"},
      {R"({"type":"filter","predicate":"p","name":null})", R"(={"type":"filter","predicate":"p"})"},
      {R"({"typ\u0065":"identity","n\u0061me":"e"})", R"(={"type":"identity","name":"e"})"},
  });
  // The next checks call the reader directly, because outcome would wrap the text in brackets and
  // these cases are about the outer list itself. Empty text has no character to point at, hence
  // column 0.
  EXPECT_EQ(display(vec_transform_spec_from_json_str("").error()), "EOF while parsing a value at line 1 column 0");
  // A complete list must be followed by nothing but whitespace. The blank in column 3 is passed
  // over and the x in column 4 is reported.
  EXPECT_EQ(display(vec_transform_spec_from_json_str("[] x").error()), "trailing characters at line 1 column 4");
  // The top level must be a list; a single object is not taken as a list of one. The wrong kind is
  // noticed before anything is consumed, so the column is 0, unlike the errors inside an element.
  EXPECT_EQ(display(vec_transform_spec_from_json_str("{}").error()),
            "invalid type: map, expected a sequence at line 1 column 0");
  // Whitespace is accepted before, inside and after the brackets.
  ASSERT_TRUE(vec_transform_spec_from_json_str(" [ ] ").ok());
  // An empty list is a valid result with no transforms in it, not an error.
  EXPECT_TRUE(vec_transform_spec_from_json_str("[]").value().empty());
}

// Pins the exact depth at which reading stops, by testing the last accepted level and the first
// refused one. The deep part sits under a key that is otherwise ignored, which shows that skipped
// values count towards the limit too and cannot be nested without bound.
TEST(TransformJson, NestingLimit) {
  // Builds a text whose deepest point has the given number of open containers. The argument must
  // be at least 3: with 2 no array would be written and the key x would be left without a value,
  // which is not valid JSON.
  auto nested = [](int levels) {
    // the list is level 1, the element level 2, then levels - 2 arrays under an unknown key
    std::string s = "[{\"type\":\"identity\",\"x\":";
    // The two levels taken off are the list and the object opened by the prefix. For 127 this
    // writes 125 brackets, and 125 + 2 gives 127.
    for (int i = 0; i < levels - 2; ++i) s += '[';
    // Closes exactly as many arrays as were opened, so that the text stays well formed and depth
    // is the sole reason it can be refused.
    for (int i = 0; i < levels - 2; ++i) s += ']';
    // Closes the object first and the list second, the reverse of the order in which the prefix
    // opened them.
    return s + "}]";
  };
  // With 127 levels, 125 of them arrays, the text must still be read.
  EXPECT_TRUE(vec_transform_spec_from_json_str(nested(127)).ok());
  // One level more, 126 arrays inside the list and the object, must be refused.
  auto r = vec_transform_spec_from_json_str(nested(128));
  // This has to be a fatal check, because the next line asks for the error, which is not there if
  // the read succeeded.
  ASSERT_FALSE(r.ok());
  // Compares the bare message and not the displayed form, so the position is deliberately left out
  // of this check.
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

// Checks how JSON numbers, strings and booleans are matched to field types, using one field of
// each type as a sample. An error inside a field is reported at the end of the whole element and
// not at the value: in [{"type":"contour","thresholds":1.0}] the number ends in column 35, but the
// message names column 36, the closing brace. Messages keep two failures apart: "invalid type" for
// the wrong kind of value, "invalid value" for an integer outside the field's range.
TEST(TransformJson, ValueKinds) {
  run({
      {R"({"type":"contour","thresholds":1.0})", "invalid type: floating point `1.0`, expected u32@"},
      {R"({"type":"contour","thresholds":-1})", "invalid value: integer `-1`, expected u32@"},
      {R"({"type":"contour","thresholds":4294967296})", "invalid value: integer `4294967296`, expected u32@"},
      {R"({"type":"contour","thresholds":-0})", "invalid type: floating point `-0.0`, expected u32@"},
      {R"({"type":"contour","thresholds":null})", "invalid type: null, expected u32@"},
      {R"({"type":"qq","field":"v","seed":18446744073709551616})",
       // the shared found-value description writes the exponent without a plus sign
       "invalid type: floating point `1.8446744073709552e19`, expected u64@"},
      {R"({"type":"qq","field":"v","seed":18446744073709551615})",
       R"(={"type":"qq","field":"v","distribution":"normal","dequantize":false,"emit_line":true,"seed":18446744073709551615})"},
      {R"({"type":"outliers","field":"v","extent":3})", R"(={"type":"outliers","field":"v","groupby":[],"extent":3.0})"},
      {R"({"type":"outliers","field":"v","extent":1e16})", R"(={"type":"outliers","field":"v","groupby":[],"extent":1e+16})"},
      {R"({"type":"outliers","field":"v","extent":0.000001})", R"(={"type":"outliers","field":"v","groupby":[],"extent":1e-6})"},
      {R"({"type":"outliers","field":"v","extent":true})", "invalid type: boolean `true`, expected f64@"},
      {R"({"type":"outliers","field":5,"extent":1})", "invalid type: integer `5`, expected a string@"},
      {R"({"type":"filter","predicate":"a\"\\\/\b\f\n\r\t\u0001\u007f\u00e9"})",
       R"(={"type":"filter","predicate":"a\"\\/\b\f\n\r\t\u0001)" "\x7f\xc3\xa9" R"("})"},
  });
}

// Covers transforms that bin or rasterise, along with the nested values they take. In array form
// the fields follow the tag in a fixed order and trailing optional ones may be left out:
// ["bin","a",10] sets field and bin_count and the rest take defaults. Reordering the fields of a
// type would thus change what existing arrays mean. A missing required field gives "missing field"
// in an object but "invalid length" in an array, where the stated size includes the tag.
TEST(TransformJson, Binning) {
  // The axis rule kind may be a name or an index counted from 0 in the order of the error list, so
  // 3 means width and 4 is out of range. An object may carry keys its kind does not use, and these
  // are dropped, but the array ["sturges",1] is refused for its length. A resolution may be a
  // string, a whole number or a pair of them; "tiny" shows that the string is not checked, while
  // 512.0, -1 and 4294967296 match none of the forms. Note that data_bin ignores as and reads as_.
  run({
      {R"({"type":"bin","field":"a"})", R"(={"type":"bin","field":"a","nice":true,"cumulative":false,"shared_extent":false})"},
      {R"({"type":"bin"})", "missing field `field`@"},
      {R"(["bin"])", "invalid length 1, expected struct variant TransformSpec::BinSpec with 10 elements@"},
      {R"(["bin","a",10])", R"(={"type":"bin","field":"a","bin_count":10,"nice":true,"cumulative":false,"shared_extent":false})"},
      {R"({"type":"bin","field":"a","groupby":["g"]})", "invalid type: sequence, expected a string@"},
      {R"({"type":"bin","field":"a","bin_width":2,"extent":[0,1],"groupby":"g","name":"b"})",
       R"(={"type":"bin","field":"a","bin_width":2.0,"extent":[0.0,1.0],"nice":true,"cumulative":false,"shared_extent":false,"groupby":"g","name":"b"})"},
      {R"({"type":"bin","field":"a","extent":[0]})", "invalid length 1, expected a tuple of size 2@"},
      {R"({"type":"bin","field":"a","extent":[0,1,2]})", "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"contour"})", R"(={"type":"contour","thresholds":6,"fill":false,"smooth":true})"},
      {R"(["contour",10,true])", R"(={"type":"contour","thresholds":10,"fill":true,"smooth":true})"},
      {R"(["contour",1,true,true,null,1])", "invalid length 6, expected struct variant TransformSpec::ContourSpec with 5 elements@"},
      {R"({"type":"bin_2d","x":"a","y":"b","bins_x":{"kind":"sturges"}})", R"(={"type":"bin_2d","x":"a","y":"b","bins_x":{"kind":"sturges"},"bins_y":{"kind":"sturges"},"cumulative":false})"},
      {R"({"type":"bin_2d","bins_x":{"kind":"sturges"}})", "missing field `x`@"},
      {R"(["bin_2d","a","b",{"kind":"sturges"}])", R"(={"type":"bin_2d","x":"a","y":"b","bins_x":{"kind":"sturges"},"bins_y":{"kind":"sturges"},"cumulative":false})"},
      {R"(["bin_2d","a","b",{"kind":"fixed","n":20,"note":"x"},{"kind":"sturges","n":20}])",
       R"(={"type":"bin_2d","x":"a","y":"b","bins_x":{"kind":"fixed","n":20},"bins_y":{"kind":"sturges"},"cumulative":false})"},
      {R"(["bin_2d","a","b",["fixed",20],{"kind":3,"w":1},[0,1],[2,3],true,"n"])",
       R"(={"type":"bin_2d","x":"a","y":"b","bins_x":{"kind":"fixed","n":20},"bins_y":{"kind":"width","w":1.0},"extent_x":[0.0,1.0],"extent_y":[2.0,3.0],"cumulative":true,"name":"n"})"},
      {R"(["bin_2d","a","b",{"kind":"fixed"},["sturges"]])", "missing field `n`@"},
      {R"(["bin_2d","a","b",["fixed"],["sturges"]])",
       "invalid length 1, expected struct variant BinSpec2DAxis::Fixed with 2 elements@"},
      {R"(["bin_2d","a","b",["width"],["sturges"]])",
       "invalid length 1, expected struct variant BinSpec2DAxis::Width with 2 elements@"},
      {R"(["bin_2d","a","b",["width",1,2],["sturges"]])", "invalid length 3, expected struct variant BinSpec2DAxis::Width with 2 elements@"},
      {R"(["bin_2d","a","b",["sturges",1],["sturges"]])", "invalid length 2, expected internally tagged enum BinSpec2DAxis@"},
      {R"(["bin_2d","a","b",{"kind":"width","w":1,"w":2},["sturges"]])", "duplicate field `w`@"},
      {R"(["bin_2d","a","b",{"kind":"sturges","kind":"fixed"},["sturges"]])", "duplicate field `kind`@"},
      {R"(["bin_2d","a","b",[],["sturges"]])", "missing field `kind`@"},
      {R"(["bin_2d","a","b",{"n":1},["sturges"]])", "missing field `kind`@"},
      {R"(["bin_2d","a","b",{"kind":4},["sturges"]])", "invalid value: integer `4`, expected variant index 0 <= i < 4@"},
      {R"(["bin_2d","a","b",{"kind":-1},["sturges"]])", "invalid type: integer `-1`, expected variant identifier@"},
      {R"(["bin_2d","a","b",{"kind":"fd"},["sturges"]])",
       "unknown variant `fd`, expected one of `sturges`, `freedman_diaconis`, `fixed`, `width`@"},
      {R"(["bin_2d","a","b","sturges",["sturges"]])",
       "invalid type: string \"sturges\", expected internally tagged enum BinSpec2DAxis@"},
      {R"(["bin_2d","a","b",null,["sturges"]])", "invalid type: null, expected internally tagged enum BinSpec2DAxis@"},
      {R"(["bin_2d","a","b",{"kind":"fixed","n":2.5},["sturges"]])", "invalid type: floating point `2.5`, expected usize@"},
      {R"({"type":"raster","x":"a","y":"b"})",
       R"(={"type":"raster","x":"a","y":"b","aggregate":"count","resolution":"screen","log_scale":false})"},
      {R"({"type":"raster","x":"a","y":"b","resolution":[640,480],"min_count":3})",
       R"(={"type":"raster","x":"a","y":"b","aggregate":"count","resolution":[640,480],"min_count":3,"log_scale":false})"},
      {R"({"type":"raster","x":"a","y":"b","resolution":512,"min_count":null})",
       R"(={"type":"raster","x":"a","y":"b","aggregate":"count","resolution":512,"log_scale":false})"},
      {R"({"type":"raster","x":"a","y":"b","resolution":"tiny"})",
       R"(={"type":"raster","x":"a","y":"b","aggregate":"count","resolution":"tiny","log_scale":false})"},
      {R"({"type":"raster","x":"a","y":"b","resolution":null})", "data did not match any variant of untagged enum ResolutionSpec; found null@"},
      {R"({"type":"raster","x":"a","y":"b","resolution":512.0})", "data did not match any variant of untagged enum ResolutionSpec; found floating point `512.0`@"},
      {R"({"type":"raster","x":"a","y":"b","resolution":-1})", "data did not match any variant of untagged enum ResolutionSpec; found integer `-1`@"},
      {R"({"type":"raster","x":"a","y":"b","resolution":[1,2,3]})", "data did not match any variant of untagged enum ResolutionSpec; found sequence@"},
      {R"({"type":"raster","x":"a","y":"b","resolution":4294967296})", "data did not match any variant of untagged enum ResolutionSpec; found integer `4294967296`@"},
      {R"({"type":"raster","x":"a","y":"b","min_count":-1})", "invalid value: integer `-1`, expected u32@"},
      {R"(["raster","a"])", "invalid length 2, expected struct variant TransformSpec::RasterSpec with 9 elements@"},
      {R"({"type":"hex","x":"a","y":"b","color":[1,2]})", R"(={"type":"hex","x":"a","y":"b","aggregate":"count"})"},
      {R"({"type":"hex","x":"a","x":"b","y":"c"})", "duplicate field `x`@"},
      {R"(["hex"])", "invalid length 1, expected struct variant TransformSpec::HexSpec with 7 elements@"},
      {R"({"type":"data_bin","field":"v","as":"b"})", R"(={"type":"data_bin","field":"v","nice":true})"},
      {R"({"type":"data_bin","field":"v","as_":"b","maxbins":20,"step":0.5})",
       R"(={"type":"data_bin","field":"v","as_":"b","maxbins":20,"step":0.5,"nice":true})"},
      {R"(["data_bin"])", "invalid length 1, expected struct variant TransformSpec::DataBinSpec with 7 elements@"},
  });
}

// Covers the density transforms, whose defaults differ by type and must not be merged: n is 512
// for kde, 256 for violin and 128 for kde2_d. The bandwidth also differs. For those three it is a
// tagged value that defaults to scott and refuses null, a bare number or a bare string; for
// density_data it is an optional plain number, so 0.5 is accepted and null means absent. Reading
// does not judge sense: n of 0, bw_adjust of -1 and the kernel "box" are all kept as given.
TEST(TransformJson, Density) {
  // The tag of a bandwidth may come after its data: {"value":0.2,"kind":"fixed"} is accepted and
  // written with kind first. An index works as well, so 1 gives silverman and 3 is past the last
  // of the three kinds. A value given with silverman is dropped without being checked, even if it
  // is a string. For fixed-size lists the two directions have different messages: [0,1,0] is "a
  // tuple of size 4" with length 3, while five numbers give "4 elements in sequence". The 12-entry
  // kde array is one longer than the tag plus ten fields.
  run({
      {R"({"type":"kde","field":"x","n":100})", R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":100,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})"},
      {R"({"type":"kde","field":"x","bandwidth":{"kind":"scott"}})", R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":512,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})"},
      {R"({"type":"kde","bandwidth":{"kind":"scott"}})", "missing field `field`@"},
      {R"({"type":"kde","field":"x","bandwidth":{"kind":"scott"},"n":0,"kernel":"box","bw_adjust":-1})",
       R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":-1.0,"n":0,"cumulative":false,"shared_extent":false,"kernel":"box"})"},
      {R"({"type":"violin","field":"y"})",
       R"(={"type":"violin","field":"y","groupby":[],"bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"kde2_d","x":"a","y":"b"})", R"(={"type":"kde2_d","x":"a","y":"b","bandwidth":{"kind":"scott"},"n":128})"},
      {R"({"type":"density_data","field":"v"})", R"(={"type":"density_data","field":"v","cumulative":false,"as_":["value","density"]})"},
      {R"({"type":"kde","field":"x","bandwidth":"scott","n":1})",
       "invalid type: string \"scott\", expected internally tagged enum BandwidthSpec@"},
      {R"({"type":"kde","field":"x","bandwidth":0.3,"n":1})",
       "invalid type: floating point `0.3`, expected internally tagged enum BandwidthSpec@"},
      {R"({"type":"violin","field":"x","bandwidth":null})", "invalid type: null, expected internally tagged enum BandwidthSpec@"},
      {R"({"type":"density_data","field":"v","bandwidth":null})", R"(={"type":"density_data","field":"v","cumulative":false,"as_":["value","density"]})"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"Scott"}})", "unknown variant `Scott`, expected one of `scott`, `silverman`, `fixed`@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":1}})",
       R"(={"type":"violin","field":"x","groupby":[],"bandwidth":{"kind":"silverman"},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":3}})", "invalid value: integer `3`, expected variant index 0 <= i < 3@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":-1}})", "invalid type: integer `-1`, expected variant identifier@"},
      {R"({"type":"violin","field":"x","bandwidth":{"value":0.2,"kind":"fixed"}})",
       R"(={"type":"violin","field":"x","groupby":[],"bandwidth":{"kind":"fixed","value":0.2},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"fixed","value":2}})",
       R"(={"type":"violin","field":"x","groupby":[],"bandwidth":{"kind":"fixed","value":2.0},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"fixed"}})", "missing field `value`@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"fixed","value":1,"value":2}})", "duplicate field `value`@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"fixed","value":"x"}})", "invalid type: string \"x\", expected f64@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"silverman","value":"x"}})",
       R"(={"type":"violin","field":"x","groupby":[],"bandwidth":{"kind":"silverman"},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"violin","field":"x","bandwidth":["fixed",0.2]})",
       R"(={"type":"violin","field":"x","groupby":[],"bandwidth":{"kind":"fixed","value":0.2},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"({"type":"violin","field":"x","bandwidth":["fixed"]})",
       "invalid length 1, expected struct variant BandwidthSpec::Fixed with 2 elements@"},
      {R"({"type":"violin","field":"x","bandwidth":["fixed",0.2,1]})", "invalid length 3, expected struct variant BandwidthSpec::Fixed with 2 elements@"},
      {R"({"type":"violin","field":"x","bandwidth":["scott",1]})", "invalid length 2, expected internally tagged enum BandwidthSpec@"},
      {R"({"type":"violin","field":"x","bandwidth":[]})", "missing field `kind`@"},
      {R"({"type":"violin","field":"x","bandwidth":{"kind":"scott","kind":"scott"}})", "duplicate field `kind`@"},
      {R"(["kde","x",{"kind":"scott"}])", R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":512,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})"},
      {R"(["kde","x"])", R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":512,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})"},
      {R"(["kde"])", "invalid length 1, expected struct variant TransformSpec::KdeSpec with 11 elements@"},
      {R"(["kde","x",{"kind":"scott"},1.0,200])",
       R"(={"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":200,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})"},
      {R"(["kde","x",{"kind":"scott"},1.0,200,null,false,false,"k",null,null,0])", "invalid length 12, expected struct variant TransformSpec::KdeSpec with 11 elements@"},
      {R"(["violin","y"])", R"(={"type":"violin","field":"y","groupby":[],"bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":256,"width":0.4})"},
      {R"(["violin"])", "invalid length 1, expected struct variant TransformSpec::ViolinSpec with 8 elements@"},
      {R"(["density_data"])", "invalid length 1, expected struct variant TransformSpec::DensityDataSpec with 9 elements@"},
      {R"(["kde2_d","a"])", "invalid length 2, expected struct variant TransformSpec::Kde2DSpec with 8 elements@"},
      {R"({"type":"kde2_d","x":"a","y":"b","bandwidth":{"kind":"silverman"},"extent":[0,1,0,2]})",
       R"(={"type":"kde2_d","x":"a","y":"b","bandwidth":{"kind":"silverman"},"n":128,"extent":[0.0,1.0,0.0,2.0]})"},
      {R"({"type":"kde2_d","x":"a","y":"b","extent":[0,1,0]})", "invalid length 3, expected a tuple of size 4@"},
      {R"({"type":"kde2_d","x":"a","y":"b","extent":[0,1,0,1,2]})", "invalid length 5, expected 4 elements in sequence@"},
      {R"({"type":"kde2_d","x":"a","y":"b","extent":{"xmin":0}})", "invalid type: map, expected a tuple of size 4@"},
      {R"({"type":"kde2_d","x":"a","y":"b","extent":[0,"1",0,1]})", "invalid type: string \"1\", expected f64@"},
      {R"({"type":"kde2_d","x":"a","y":"b","extent":null})", R"(={"type":"kde2_d","x":"a","y":"b","bandwidth":{"kind":"scott"},"n":128})"},
      {R"({"type":"kde","field":"x","bandwidth":{"kind":"scott"},"n":512.0})", "invalid type: floating point `512.0`, expected usize@"},
      {R"({"type":"density_data","field":"v","steps":-1})", "invalid value: integer `-1`, expected usize@"},
      {R"({"type":"density_data","field":"v","bins":[1],"groupby":["g"],"as_":["a","b"],"bandwidth":0.5,"steps":9,"extent":[1,2]})",
       R"(={"type":"density_data","field":"v","bandwidth":0.5,"groupby":["g"],"extent":[1.0,2.0],"steps":9,"cumulative":false,"as_":["a","b"]})"},
  });
}

// Covers statistics with nested choices. A choice without data can be written as "stdev",
// {"stdev":null} or {"stdev":{}}, and all three are written back as the plain name; {"stdev":1} is
// refused because there is nothing to hold the 1. Names are case sensitive, and the sets are
// separate: iqr is valid for the method of error_extent but not for the error_fn of summary. A
// whisker_extent keeps the kind it was given, so "1.5" stays a string while -2 becomes the float
// -2.0.
TEST(TransformJson, SummaryStatistics) {
  // The k_depth value uses type as its own tag, independent of the element's type. Its index 1
  // selects proportion, so {"type":1,"p":0.01} and ["proportion",0.01] give the same result, and
  // leaving it out gives proportion with p 0.007. A p supplied with tukey is dropped. The sort of
  // letter_value can be an object or a pair and is written as an object: ["sum","asc"] becomes
  // {"op":"sum","order":"asc"}. It needs both parts, and null means no sort. In reference_line, x
  // and y each default to [0.0,1.0].
  run({
      {R"({"type":"summary","field":"v"})", R"(={"type":"summary","field":"v","groupby":[],"error_fn":"ci","ci":0.95,"n_boot":1000,"seed":0})"},
      {R"({"type":"summary","field":"v","error_fn":"ci"})", R"(={"type":"summary","field":"v","groupby":[],"error_fn":"ci","ci":0.95,"n_boot":1000,"seed":0})"},
      {R"({"type":"summary","field":"v","error_fn":"ci","ci":0.9})", R"(={"type":"summary","field":"v","groupby":[],"error_fn":"ci","ci":0.9,"n_boot":1000,"seed":0})"},
      {R"({"type":"summary","field":"v","error_fn":"ci","ci":0.9,"n_boot":500})",
       R"(={"type":"summary","field":"v","groupby":[],"error_fn":"ci","ci":0.9,"n_boot":500,"seed":0})"},
      {R"(["summary","v"])", R"(={"type":"summary","field":"v","groupby":[],"error_fn":"ci","ci":0.95,"n_boot":1000,"seed":0})"},
      {R"(["summary","v",["g"],"stdev",0.9,100])",
       R"(={"type":"summary","field":"v","groupby":["g"],"error_fn":"stdev","ci":0.9,"n_boot":100,"seed":0})"},
      {R"({"type":"summary","field":"v","error_fn":"iqr"})", "unknown variant `iqr`, expected one of `ci`, `stderr`, `stdev`@"},
      {R"({"type":"outliers","field":"v"})", R"(={"type":"outliers","field":"v","groupby":[],"extent":1.5})"},
      {R"(["outliers","v"])", R"(={"type":"outliers","field":"v","groupby":[],"extent":1.5})"},
      {R"({"type":"error_extent","field":"v","method":"iqr"})",
       R"(={"type":"error_extent","field":"v","groupby":[],"method":"iqr","seed":0,"n_boot":1000})"},
      {R"({"type":"error_extent","field":"v","method":"CI"})", "unknown variant `CI`, expected one of `ci`, `stderr`, `stdev`, `iqr`@"},
      {R"({"type":"error_extent","field":"v","method":{"stdev":null}})",
       R"(={"type":"error_extent","field":"v","groupby":[],"method":"stdev","seed":0,"n_boot":1000})"},
      {R"({"type":"error_extent","field":"v","method":{"stdev":{}}})",
       R"(={"type":"error_extent","field":"v","groupby":[],"method":"stdev","seed":0,"n_boot":1000})"},
      {R"({"type":"error_extent","field":"v","method":{"stdev":1}})", "invalid type: integer `1`, expected unit@"},
      {R"({"type":"error_extent","field":"v","method":{}})", "invalid value: map, expected map with a single key@"},
      {R"({"type":"error_extent","field":"v","method":1})", "invalid type: integer `1`, expected string or map@"},
      {R"(["error_extent","v"])", R"(={"type":"error_extent","field":"v","groupby":[],"method":"ci","seed":0,"n_boot":1000})"},
      {R"({"type":"box_stats","field":"v"})", R"(={"type":"box_stats","field":"v","groupby":[],"whisker_extent":1.5})"},
      {R"({"type":"box_stats","field":"v","whisker_extent":"min-max"})",
       R"(={"type":"box_stats","field":"v","groupby":[],"whisker_extent":"min-max"})"},
      {R"({"type":"box_stats","field":"v","whisker_extent":"1.5"})", R"(={"type":"box_stats","field":"v","groupby":[],"whisker_extent":"1.5"})"},
      {R"({"type":"box_stats","field":"v","whisker_extent":-2})", R"(={"type":"box_stats","field":"v","groupby":[],"whisker_extent":-2.0})"},
      {R"({"type":"box_stats","field":"v","whisker_extent":null})", "data did not match any variant of untagged enum WhiskerExtent@"},
      {R"({"type":"box_stats","field":"v","whisker_extent":true})", "data did not match any variant of untagged enum WhiskerExtent@"},
      {R"(["box_stats"])", "invalid length 1, expected struct variant TransformSpec::BoxStatsSpec with 5 elements@"},
      {R"({"type":"qq","field":"v"})", R"(={"type":"qq","field":"v","distribution":"normal","dequantize":false,"emit_line":true,"seed":0})"},
      {R"({"type":"qq","field":"v","dequantize":0})", "invalid type: integer `0`, expected a boolean@"},
      {R"(["qq"])", "invalid length 1, expected struct variant TransformSpec::QQSpec with 7 elements@"},
      {R"({"type":"swarm","category":"c"})", "missing field `value`@"},
      {R"({"type":"swarm","category":"c","value":"v","dodge":null})",
       R"(={"type":"swarm","category":"c","value":"v","point_size":5.0,"spacing":1.0,"side":"both","orient":"vertical"})"},
      {R"({"type":"swarm","category":"c","value":"v","orient":"Vertical"})", "unknown variant `Vertical`, expected `vertical` or `horizontal`@"},
      {R"({"type":"swarm","category":"c","value":"v","side":"up"})", "unknown variant `up`, expected one of `both`, `left`, `right`@"},
      {R"(["swarm","c"])", "invalid length 2, expected struct variant TransformSpec::SwarmSpec with 9 elements@"},
      {R"({"type":"reference_line","x_field":"a","y_field":"b","x":[0,1]})", R"(={"type":"reference_line","x_field":"a","y_field":"b","x":[0.0,1.0],"y":[0.0,1.0]})"},
      {R"({"type":"reference_line","x_field":"a","y_field":"b","x":[0,1,2],"y":[0,1]})", "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"reference_line","x_field":"a","y_field":"b","x":[0,1],"y":[0,1]})",
       R"(={"type":"reference_line","x_field":"a","y_field":"b","x":[0.0,1.0],"y":[0.0,1.0]})"},
      {R"(["reference_line","a","b",[0,1]])", R"(={"type":"reference_line","x_field":"a","y_field":"b","x":[0.0,1.0],"y":[0.0,1.0]})"},
      {R"({"type":"letter_value","value":"v"})", R"(={"type":"letter_value","value":"v","k_depth":{"type":"proportion","p":0.007},"outlier_threshold":1.5})"},
      {R"({"type":"letter_value","value":"v","k_depth":"tukey"})", "invalid type: string \"tukey\", expected internally tagged enum KDepth@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"tukey","p":5}})",
       R"(={"type":"letter_value","value":"v","k_depth":{"type":"tukey"},"outlier_threshold":1.5})"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"proportion"}})", "missing field `p`@"},
      {R"({"type":"letter_value","value":"v","k_depth":["proportion"]})",
       "invalid length 1, expected struct variant KDepth::Proportion with 2 elements@"},
      {R"({"type":"letter_value","value":"v","k_depth":["proportion",1,2]})", "invalid length 3, expected struct variant KDepth::Proportion with 2 elements@"},
      {R"({"type":"letter_value","value":"v","k_depth":["tukey",1]})", "invalid length 2, expected internally tagged enum KDepth@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"tukey","type":"full"}})", "duplicate field `type`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"p":1}})", "missing field `type`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"x"}})",
       "unknown variant `x`, expected one of `tukey`, `proportion`, `trustworthy`, `full`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":4}})", "invalid value: integer `4`, expected variant index 0 <= i < 4@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":true}})", "invalid type: boolean `true`, expected variant identifier@"},
      {R"({"type":"letter_value","value":"v","k_depth":["proportion",0.01]})",
       R"(={"type":"letter_value","value":"v","k_depth":{"type":"proportion","p":0.01},"outlier_threshold":1.5})"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":1,"p":0.01},"sort":["sum","asc"],"group":"g","name":"n"})",
       R"(={"type":"letter_value","value":"v","group":"g","k_depth":{"type":"proportion","p":0.01},"outlier_threshold":1.5,"name":"n","sort":{"op":"sum","order":"asc"}})"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":{"op":"median","order":"ascending"}})",
       "unknown variant `ascending`, expected `asc` or `desc`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":{"op":"median"}})", "missing field `order`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":{"order":"asc"}})", "missing field `op`@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":["sum"]})",
       "invalid length 1, expected struct LetterValueSort with 2 elements@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":["sum","asc",1]})",
       "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"full"},"sort":"sum"})",
       "invalid type: string \"sum\", expected struct LetterValueSort@"},
      {R"({"type":"letter_value","value":"v","k_depth":{"type":"trustworthy"},"sort":null})",
       R"(={"type":"letter_value","value":"v","k_depth":{"type":"trustworthy"},"outlier_threshold":1.5})"},
      {R"(["letter_value","v"])", R"(={"type":"letter_value","value":"v","k_depth":{"type":"proportion","p":0.007},"outlier_threshold":1.5})"},
  });
}

// Covers the fitting transforms. Many error rows leave out x and y on purpose: the failure in the
// given field is the one reported, which keeps the inputs short. The poly method is the one choice
// here that carries data, so the bare name "poly" is refused while {"poly":{"degree":3}} is
// accepted and keeps that form when written. Its degree must fit a u8, so 256 fails by range. The
// outer degree of smooth is a different field and is not affected by it.
TEST(TransformJson, Regression) {
  // Field names that look alike differ in type: groupby is a single string for smooth and a list
  // for loess_data, where "g" is refused. The long smooth array fills every field in order, so it
  // pins the position of each one. The robust array has 14 entries, one more than the tag and its
  // fields allow. Unknown keys are ignored even when they look meaningful: span leaves the
  // loess_data bandwidth at its default 0.3, and as leaves as_ at ["x","y"]. A null link is
  // refused, whereas a null ci in glm is dropped.
  run({
      {R"({"type":"smooth","x":"a","y":"b"})", R"(={"type":"smooth","x":"a","y":"b","method":"loess","ci":0.95,"bandwidth":0.75,"degree":2,"n":200,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"({"type":"smooth","x":"a","y":"b","method":"loess"})", R"(={"type":"smooth","x":"a","y":"b","method":"loess","ci":0.95,"bandwidth":0.75,"degree":2,"n":200,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"({"type":"smooth","x":"a","y":"b","method":"lm","bandwidth":0.5,"degree":1,"n":50})",
       R"(={"type":"smooth","x":"a","y":"b","method":"lm","ci":0.95,"bandwidth":0.5,"degree":1,"n":50,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"({"type":"smooth","x":"a","y":"b","method":"poly","bandwidth":0.5,"degree":1,"n":50})",
       "invalid type: string \"poly\", expected struct SmoothMethod@"},
      {R"({"type":"smooth","x":"a","y":"b","method":{"poly":{"degree":3,"extra":1}},"bandwidth":0.5,"degree":1,"n":50})",
       R"(={"type":"smooth","x":"a","y":"b","method":{"poly":{"degree":3}},"ci":0.95,"bandwidth":0.5,"degree":1,"n":50,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"({"type":"smooth","method":{"poly":{}}})", "missing field `degree`@"},
      {R"({"type":"smooth","method":{"poly":{"degree":1,"degree":2}}})", "duplicate field `degree`@"},
      {R"({"type":"smooth","method":{"poly":[]}})", "invalid length 0, expected struct variant SmoothMethod::Poly with 1 element@"},
      {R"({"type":"smooth","method":{"poly":[3,4]}})", "invalid length 2, expected 1 element in sequence@"},
      {R"({"type":"smooth","method":{"poly":{"degree":256}}})", "invalid value: integer `256`, expected u8@"},
      {R"({"type":"smooth","method":{"poly":null}})", "invalid type: null, expected struct SmoothMethod@"},
      {R"({"type":"smooth","method":{"lm":1}})", "invalid type: integer `1`, expected unit@"},
      {R"({"type":"smooth","method":{"lm":null,"loess":null}})", "invalid value: map, expected map with a single key@"},
      {R"({"type":"smooth","method":{}})", "invalid value: map, expected map with a single key@"},
      {R"({"type":"smooth","method":"linear"})", "unknown variant `linear`, expected one of `lm`, `loess`, `poly`, `log_x`, `sqrt_x`@"},
      {R"({"type":"smooth","method":{"LM":null}})", "unknown variant `LM`, expected one of `lm`, `loess`, `poly`, `log_x`, `sqrt_x`@"},
      {R"({"type":"smooth","method":null})", "invalid type: null, expected string or map@"},
      {R"({"type":"smooth","method":3})", "invalid type: integer `3`, expected string or map@"},
      {R"({"type":"smooth","degree":2.0})", "invalid type: floating point `2.0`, expected u8@"},
      {R"({"type":"smooth","degree":-1})", "invalid value: integer `-1`, expected u8@"},
      {R"({"type":"smooth","output":"Fitted"})", "unknown variant `Fitted`, expected `fitted` or `residuals`@"},
      {R"({"type":"smooth","x_range":[0]})", "invalid length 1, expected an array of length 2@"},
      {R"({"type":"smooth","x_range":[0,1,2]})", "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"smooth","x_range":"0..1"})", "invalid type: string \"0..1\", expected an array of length 2@"},
      {R"({"type":"smooth","x_estimator":"avg"})",
       "unknown variant `avg`, expected one of `mean`, `sum`, `count`, `min`, `max`, `median`, `variance`, `stdev`, `q1`, `q3`, `distinct`@"},
      {R"(["smooth","a","b","lm"])", R"(={"type":"smooth","x":"a","y":"b","method":"lm","ci":0.95,"bandwidth":0.75,"degree":2,"n":200,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"(["smooth","a","b",{"lm":{}},0.95,0.75,2,200,7,10,{"mean":null},"residuals",true,false,"g","fit",[0,10]])",
       R"(={"type":"smooth","x":"a","y":"b","method":"lm","ci":0.95,"bandwidth":0.75,"degree":2,"n":200,"seed":7,"x_bins":10,"x_estimator":"mean","output":"residuals","inject_zero_ref":true,"inject_metrics":false,"groupby":"g","name":"fit","x_range":[0.0,10.0]})"},
      {R"({"type":"linkage"})", R"(={"type":"linkage","method":"ward","metric":"euclidean","axis":"rows"})"},
      {R"({"type":"linkage","method":"ward","metric":"euclidean","axis":"rows","z_score":null,"standard_scale":{"columns":null}})",
       R"(={"type":"linkage","method":"ward","metric":"euclidean","axis":"rows","standard_scale":"columns"})"},
      {R"({"type":"linkage","method":"wardd"})",
       "unknown variant `wardd`, expected one of `single`, `complete`, `average`, `weighted`, `centroid`, `median`, `ward`@"},
      {R"({"type":"linkage","metric":"l2"})",
       "unknown variant `l2`, expected one of `euclidean`, `manhattan`, `cosine`, `correlation`, `chebyshev`@"},
      {R"({"type":"linkage","axis":"row"})", "unknown variant `row`, expected `rows` or `columns`@"},
      {R"(["linkage","ward","cosine"])", R"(={"type":"linkage","method":"ward","metric":"cosine","axis":"rows"})"},
      {R"({"type":"logistic","x":"a","y":"b","n_grid":100,"max_iter":25,"tol":1e-8})",
       R"(={"type":"logistic","x":"a","y":"b","n_grid":100,"max_iter":25,"tol":1e-8})"},
      {R"(["logistic","a","b",100])", R"(={"type":"logistic","x":"a","y":"b","n_grid":100,"max_iter":25,"tol":1e-8})"},
      {R"({"type":"glm","x":"a","y":"b","family":"gaussian","link":null,"n_grid":10,"max_iter":5,"tol":0.001})",
       "invalid type: null, expected string or map@"},
      {R"({"type":"glm","family":"normal"})",
       "unknown variant `normal`, expected one of `gaussian`, `binomial`, `poisson`, `gamma`, `inverse_gaussian`@"},
      {R"({"type":"glm","link":"cloglog"})",
       "unknown variant `cloglog`, expected one of `identity`, `log`, `logit`, `probit`, `inverse`, `inverse_squared`, `sqrt`@"},
      {R"(["glm","a","b","gaussian","identity",10,null,5,0.001])",
       R"(={"type":"glm","x":"a","y":"b","family":"gaussian","link":"identity","n_grid":10,"max_iter":5,"tol":0.001})"},
      {R"(["glm","a","b","poisson","log",100,0.95,25,1e-8,"g1"])",
       R"(={"type":"glm","x":"a","y":"b","family":"poisson","link":"log","n_grid":100,"ci":0.95,"max_iter":25,"tol":1e-8,"name":"g1"})"},
      {R"(["glm","a","b","poisson","log",100])", R"(={"type":"glm","x":"a","y":"b","family":"poisson","link":"log","n_grid":100,"max_iter":25,"tol":1e-8})"},
      {R"(["robust","a","b",100,null,1.345,25,1e-8,"fitted",false,false,null,[0,1],true])",
       "invalid length 14, expected struct variant TransformSpec::RobustSpec with 13 elements@"},
      {R"(["robust","a","b",100,null,1.345,25,1e-8])",
       R"(={"type":"robust","x":"a","y":"b","n_grid":100,"huber_c":1.345,"max_iter":25,"tol":1e-8,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"(["robust","a","b",100])", R"(={"type":"robust","x":"a","y":"b","n_grid":100,"huber_c":1.345,"max_iter":25,"tol":1e-8,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})"},
      {R"({"type":"regression_data","x":"a","y":"b","as":["p","q"]})",
       R"(={"type":"regression_data","x":"a","y":"b","method":"linear","order":1,"as_":["x","y"]})"},
      {R"(["regression_data","a"])", "invalid length 2, expected struct variant TransformSpec::RegressionDataSpec with 8 elements@"},
      {R"({"type":"loess_data","x":"a","y":"b","groupby":"g"})", "invalid type: string \"g\", expected a sequence@"},
      {R"({"type":"loess_data","x":"a","y":"b","groupby":["g"],"span":0.5})",
       R"(={"type":"loess_data","x":"a","y":"b","bandwidth":0.3,"groupby":["g"],"as_":["x","y"]})"},
      {R"(["loess_data","a","b"])", R"(={"type":"loess_data","x":"a","y":"b","bandwidth":0.3,"as_":["x","y"]})"},
      {R"(["loess_data"])", "invalid length 1, expected struct variant TransformSpec::LoessDataSpec with 7 elements@"},
  });
}

// Covers transforms that group, window or reshape rows. Types that look alike treat null
// differently: aggregate refuses a null groupby and writes an empty list when it is absent, while
// data_aggregate accepts null and writes nothing. In the same way as_ may be null for flatten but
// not for fold. When a required key is missing and an unread key was given, the message names that
// key, and either suggests the closest accepted one, as for as_ and as, or lists all of them, as
// for ops in join_aggregate.
TEST(TransformJson, AggregationAndReshaping) {
  // The length reported for a short array can differ from its size: ["rank"] has one entry, but
  // the optional field is passed over and as is the first required entry not found, so the message
  // says 2. A frame is a pair of i64 bounds that may each be null; null inside the pair is kept
  // and written, while a null frame is left out. An element of the wrong type is reported before a
  // wrong length, as [0.5] shows. The op no_such_op passes because window op names are not checked
  // on reading.
  run({
      {R"({"type":"aggregate","ops":[{"field":"*","fn":"count","as":"n"}]})",
       R"(={"type":"aggregate","ops":[{"field":"*","fn":"count","as":"n"}],"groupby":[]})"},
      {R"({"type":"aggregate"})", "missing field `ops`@"},
      {R"(["aggregate"])", "invalid length 1, expected struct variant TransformSpec::AggregateSpec with 4 elements@"},
      {R"(["aggregate",[["v","sum","s"]]])", R"(={"type":"aggregate","ops":[{"field":"v","fn":"sum","as":"s"}],"groupby":[]})"},
      {R"({"type":"aggregate","ops":[],"groupby":null})", "invalid type: null, expected a sequence@"},
      {R"({"type":"data_aggregate","aggregates":[],"groupby":null})", R"(={"type":"data_aggregate","aggregates":[]})"},
      {R"({"type":"aggregate","ops":{"field":"v","fn":"sum","as":"s"}})", "invalid type: map, expected a sequence@"},
      {R"({"type":"aggregate","ops":[5]})", "invalid type: integer `5`, expected struct AggregateOp@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":"sum","as_":"s"}]})",
       "missing field `as`; 'as_' was given, which is not a key read here (closest accepted key: 'as')@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":"sum","as":"s","note":1}]})",
       R"(={"type":"aggregate","ops":[{"field":"v","fn":"sum","as":"s"}],"groupby":[]})"},
      {R"({"type":"aggregate","ops":[["v","sum"]]})", "invalid length 2, expected struct AggregateOp with 3 elements@"},
      {R"({"type":"aggregate","ops":[["v","sum","s",1]]})", "invalid length 4, expected 3 elements in sequence@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":"Mean","as":"s"}]})",
       "unknown variant `Mean`, expected one of `mean`, `sum`, `count`, `min`, `max`, `median`, `variance`, `stdev`, `q1`, `q3`, `distinct`@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":{"median":{}},"as":"s"}]})",
       R"(={"type":"aggregate","ops":[{"field":"v","fn":"median","as":"s"}],"groupby":[]})"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":{"median":1},"as":"s"}]})", "invalid type: integer `1`, expected unit@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":{"min":null,"max":null},"as":"s"}]})",
       "invalid value: map, expected map with a single key@"},
      {R"({"type":"aggregate","ops":[{"field":"v","fn":3,"as":"s"}]})", "invalid type: integer `3`, expected string or map@"},
      {R"({"type":"aggregate","ops":[{"field":"v","field":"w"}]})", "duplicate field `field`@"},
      {R"({"type":"join_aggregate","ops":[]})",
       "missing field `aggregates`; 'ops' was given, which is not a key read here (the keys are 'aggregates', 'groupby', "
       "'name')@"},
      {R"(["join_aggregate"])", "invalid length 1, expected struct variant TransformSpec::JoinAggregateSpec with 4 elements@"},
      {R"({"type":"join_aggregate","aggregates":[7]})", "invalid type: integer `7`, expected struct AggSpec@"},
      {R"({"type":"data_aggregate","aggregates":[["v","mean","m"]]})",
       R"(={"type":"data_aggregate","aggregates":[{"field":"v","fn":"mean","as":"m"}]})"},
      {R"({"type":"data_aggregate","aggregates":[["v","mean"]]})", "invalid length 2, expected struct AggSpec with 3 elements@"},
      {R"(["data_aggregate"])", "invalid length 1, expected struct variant TransformSpec::DataAggregateSpec with 4 elements@"},
      {R"({"type":"data_window","ops":[{"op":"rank","as":"r"}]})", R"(={"type":"data_window","ops":[{"op":"rank","as":"r"}]})"},
      {R"({"type":"data_window","ops":[["rank"]]})", "invalid length 2, expected struct WindowOp with 4 elements@"},
      {R"({"type":"data_window","ops":[[]]})", "invalid length 0, expected struct WindowOp with 4 elements@"},
      {R"({"type":"data_window","ops":[{}]})", "missing field `op`@"},
      {R"({"type":"data_window","ops":[true]})", "invalid type: boolean `true`, expected struct WindowOp@"},
      {R"({"type":"data_window","ops":[["lag","v","prev",1]],"sort":["a"],"groupby":["g"],"frame":[null,0],"name":"w"})",
       R"(={"type":"data_window","ops":[{"op":"lag","field":"v","as":"prev","param":1}],"sort":["a"],"groupby":["g"],"frame":[null,0],"name":"w"})"},
      {R"({"type":"data_window","ops":[{"op":"lag","as":"p","param":-2}],"frame":[null,null]})",
       R"(={"type":"data_window","ops":[{"op":"lag","as":"p","param":-2}],"frame":[null,null]})"},
      {R"({"type":"data_window","ops":[{"op":"lag","as":"p","param":1.0}]})", "invalid type: floating point `1.0`, expected i64@"},
      {R"({"type":"data_window","ops":[{"op":"lag","as":"p","param":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64@"},
      {R"({"type":"data_window","ops":[{"op":"no_such_op","as":"p","param":null}],"frame":null})",
       R"(={"type":"data_window","ops":[{"op":"no_such_op","as":"p"}]})"},
      {R"({"type":"data_window","ops":[],"frame":[1]})", "invalid length 1, expected a tuple of size 2@"},
      {R"({"type":"data_window","ops":[],"frame":[]})", "invalid length 0, expected a tuple of size 2@"},
      {R"({"type":"data_window","ops":[],"frame":[0.5]})", "invalid type: floating point `0.5`, expected i64@"},
      {R"({"type":"data_window","ops":[],"frame":[1,2,3]})", "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"data_window","ops":[],"frame":true})", "invalid type: boolean `true`, expected a tuple of size 2@"},
      {R"({"type":"data_window","ops":[],"frame":[-9223372036854775808,9223372036854775807]})",
       R"(={"type":"data_window","ops":[],"frame":[-9223372036854775808,9223372036854775807]})"},
      {R"(["data_window"])", "invalid length 1, expected struct variant TransformSpec::DataWindowSpec with 6 elements@"},
      {R"({"type":"pivot","field":"k","value":"v"})", R"(={"type":"pivot","field":"k","value":"v","op":"sum"})"},
      {R"(["pivot","k"])", "invalid length 2, expected struct variant TransformSpec::PivotSpec with 7 elements@"},
      {R"({"type":"pivot","field":"k","value":"v","limit":-1})", "invalid value: integer `-1`, expected usize@"},
      {R"({"type":"pivot","field":"k","value":"v","limit":5,"groupby":[]})",
       R"(={"type":"pivot","field":"k","value":"v","groupby":[],"limit":5,"op":"sum"})"},
      {R"({"type":"unpivot"})", R"(={"type":"unpivot","id_vars":[],"var_name":"variable","value_name":"value"})"},
      {R"(["unpivot"])", R"(={"type":"unpivot","id_vars":[],"var_name":"variable","value_name":"value"})"},
      {R"(["unpivot",[],null,"a","b",null,1])", "invalid length 7, expected struct variant TransformSpec::UnpivotSpec with 6 elements@"},
      {R"({"type":"unpivot","id_vars":null})", "invalid type: null, expected a sequence@"},
      {R"({"type":"unpivot","var_name":null})", "invalid type: null, expected a string@"},
      {R"({"type":"fold","fields":["a","b"]})", R"(={"type":"fold","fields":["a","b"],"as_":["key","value"]})"},
      {R"({"type":"fold","fields":["a"],"as":["k","v"]})", R"(={"type":"fold","fields":["a"],"as_":["key","value"]})"},
      {R"({"type":"fold","fields":["a"],"as_":["k"]})", "invalid length 1, expected a tuple of size 2@"},
      {R"({"type":"fold","fields":["a"],"as_":null})", "invalid type: null, expected a tuple of size 2@"},
      {R"({"type":"fold","fields":["a",1]})", "invalid type: integer `1`, expected a string@"},
      {R"(["fold"])", "invalid length 1, expected struct variant TransformSpec::FoldSpec with 4 elements@"},
      {R"({"type":"flatten","fields":["xs"]})", R"(={"type":"flatten","fields":["xs"]})"},
      {R"({"type":"flatten","fields":["xs"],"as_":null})", R"(={"type":"flatten","fields":["xs"]})"},
      {R"({"type":"flatten","fields":["xs"],"as_":["y"]})", R"(={"type":"flatten","fields":["xs"],"as_":["y"]})"},
      {R"(["flatten"])", "invalid length 1, expected struct variant TransformSpec::FlattenSpec with 4 elements@"},
      {R"({"type":"impute","field":"y"})", R"(={"type":"impute","field":"y","method":"value"})"},
      {R"({"type":"impute","field":"y","value":0,"method":"avg","key":"k","groupby":["g"]})",
       R"(={"type":"impute","field":"y","method":"avg","value":0.0,"groupby":["g"],"key":"k"})"},
      {R"(["impute"])", "invalid length 1, expected struct variant TransformSpec::ImputeSpec with 7 elements@"},
  });
}

// Covers filters, computed columns, sampling, stacking and ordering. When several required fields
// are missing, the first in field order is named: an empty calculate reports as_field, and expr
// comes up once as_field is there. Arrays use that same order, so in ["filter","p","n","q"] the
// name comes before the param. Sample has a default seed of 42, unlike the 0 that summary and qq
// use, so the defaults cannot be shared between types.
TEST(TransformJson, RowAndPipeline) {
  // The spelling of the output key matters. The data_stack transform reads as_ and silently
  // ignores as, so ["a","b"] under as leaves the default ["y0","y1"]. For reorder it is the other
  // way round: from is read and written, last in the object, while from_ is ignored. Counts and
  // seeds are unsigned whole numbers, so -1 fails by range and 10.0 by type. The utc flag takes a
  // boolean, and 1 does not stand in for true.
  run({
      {R"({"type":"filter"})", "missing field `predicate`@"},
      {R"(["filter"])", "invalid length 1, expected struct variant TransformSpec::FilterSpec with 4 elements@"},
      {R"(["filter","datum.x > 1"])", R"(={"type":"filter","predicate":"datum.x > 1"})"},
      {R"(["filter","p","n","q"])", R"(={"type":"filter","predicate":"p","name":"n","param":"q"})"},
      {R"({"type":"calculate"})", "missing field `as_field`@"},
      {R"({"type":"calculate","as_field":"a"})", "missing field `expr`@"},
      {R"(["calculate","a"])", "invalid length 2, expected struct variant TransformSpec::CalculateSpec with 4 elements@"},
      {R"({"type":"calculate","expr":"1","as_field":"a"})", R"(={"type":"calculate","as_field":"a","expr":"1"})"},
      {R"({"type":"sample","n":10})", R"(={"type":"sample","n":10,"seed":42})"},
      {R"({"type":"sample","n":-1})", "invalid value: integer `-1`, expected usize@"},
      {R"({"type":"sample","n":10.0})", "invalid type: floating point `10.0`, expected usize@"},
      {R"({"type":"sample","n":1,"seed":-1})", "invalid value: integer `-1`, expected u64@"},
      {R"(["sample"])", "invalid length 1, expected struct variant TransformSpec::SampleSpec with 4 elements@"},
      {R"({"type":"top_k","n":3,"field":"v"})", R"(={"type":"top_k","n":3,"field":"v","op":"sum","sort":"descending"})"},
      {R"({"type":"top_k","field":"v"})", "missing field `n`@"},
      {R"(["top_k",3])", "invalid length 2, expected struct variant TransformSpec::TopKSpec with 6 elements@"},
      {R"({"type":"data_stack","field":"v","sort":null})",
       R"(={"type":"data_stack","field":"v","groupby":[],"as_":["y0","y1"],"offset":"zero"})"},
      {R"({"type":"data_stack","field":"v","as_":["a"]})", "invalid length 1, expected a tuple of size 2@"},
      {R"({"type":"data_stack","field":"v","as_":["a","b","c"]})", "invalid length 3, expected 2 elements in sequence@"},
      {R"({"type":"data_stack","field":"v","as":["a","b"]})",
       R"(={"type":"data_stack","field":"v","groupby":[],"as_":["y0","y1"],"offset":"zero"})"},
      {R"(["data_stack"])", "invalid length 1, expected struct variant TransformSpec::DataStackSpec with 7 elements@"},
      {R"({"type":"time_unit","field":"t","unit":"month","utc":1})", "invalid type: integer `1`, expected a boolean@"},
      {R"({"type":"time_unit","field":"t"})", "missing field `unit`@"},
      {R"(["time_unit","t"])", "invalid length 2, expected struct variant TransformSpec::TimeUnitSpec with 6 elements@"},
      {R"(["time_unit","t","month",true,"m"])", R"(={"type":"time_unit","field":"t","unit":"month","utc":true,"as_":"m"})"},
      {R"({"type":"reorder","by":"i","from_":"x"})", R"(={"type":"reorder","by":"i","drop_index":true})"},
      {R"({"type":"reorder","by":"i","from":"x"})", R"(={"type":"reorder","by":"i","drop_index":true,"from":"x"})"},
      {R"({"type":"reorder"})", "missing field `by`@"},
      {R"(["reorder"])", "invalid length 1, expected struct variant TransformSpec::ReorderSpec with 5 elements@"},
  });
}

// Checks that complete written forms are stable: reading one and writing it again must give back
// the identical text, byte for byte. This guards key order, number format and which defaults are
// spelled out, all of which matter to anything that compares or stores the written form as text. A
// new field that is always written would have to be added to the matching lines here.
TEST(TransformJson, CanonicalExamples) {
  // The smooth line with "ci":null is worth keeping, because for that field null is not the same
  // as absent: leaving ci out gives 0.95, so the writer has to print the null or the next read
  // would bring the default back. Other optional fields, such as name or extent, are simply
  // missing from the text when unset. The proportion and poly lines check nested values in their
  // written object form, and 1e-8 checks that a small float keeps its exponent.
  canonical({
      R"({"type":"kde","field":"x","bandwidth":{"kind":"scott"},"bw_adjust":1.0,"n":512,"cumulative":false,"shared_extent":false,"kernel":"gaussian"})",
      R"({"type":"violin","field":"y","groupby":[],"bandwidth":{"kind":"fixed","value":0.5},"bw_adjust":1.0,"n":256,"width":0.4})",
      R"({"type":"kde2_d","x":"a","y":"b","bandwidth":{"kind":"silverman"},"n":128,"extent":[0.0,1.0,0.0,2.0]})",
      R"({"type":"density_data","field":"v","cumulative":false,"as_":["value","density"]})",
      R"({"type":"summary","field":"v","groupby":["g"],"error_fn":"ci","ci":0.95,"n_boot":1000,"seed":0})",
      R"({"type":"box_stats","field":"v","groupby":[],"whisker_extent":"min-max"})",
      R"({"type":"letter_value","value":"v","k_depth":{"type":"proportion","p":0.007},"outlier_threshold":1.5,"sort":{"op":"median","order":"desc"}})",
      R"({"type":"reference_line","x_field":"a","y_field":"b","x":[0.0,1.0],"y":[0.0,1.0]})",
      R"({"type":"smooth","x":"a","y":"b","method":"loess","ci":null,"bandwidth":0.75,"degree":2,"n":200,"seed":0,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})",
      R"({"type":"smooth","x":"a","y":"b","method":{"poly":{"degree":3}},"ci":0.95,"bandwidth":0.75,"degree":2,"n":200,"seed":7,"x_bins":10,"x_estimator":"mean","output":"residuals","inject_zero_ref":true,"inject_metrics":false,"groupby":"g","name":"fit","x_range":[0.0,10.0]})",
      R"({"type":"linkage","method":"ward","metric":"euclidean","axis":"rows","z_score":"columns"})",
      R"({"type":"logistic","x":"a","y":"b","n_grid":100,"max_iter":25,"tol":1e-8})",
      R"({"type":"glm","x":"a","y":"b","family":"poisson","link":"log","n_grid":100,"ci":0.95,"max_iter":25,"tol":1e-8,"name":"g1"})",
      R"({"type":"robust","x":"a","y":"b","n_grid":100,"huber_c":1.345,"max_iter":25,"tol":1e-8,"output":"fitted","inject_zero_ref":false,"inject_metrics":false})",
      R"({"type":"regression_data","x":"a","y":"b","method":"linear","order":1,"as_":["x","y"]})",
      R"({"type":"loess_data","x":"a","y":"b","bandwidth":0.3,"groupby":["g"],"as_":["x","y"]})",
      R"({"type":"sample","n":100,"seed":42})",
      R"({"type":"data_stack","field":"v","groupby":[],"as_":["y0","y1"],"offset":"zero"})",
      R"({"type":"identity"})",
  });
}

}  // namespace
