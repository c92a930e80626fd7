// TransformSpec values: equality, copying, names, debug texts, finiteness, and the JSON
// round trip of random records over all 42 variants (object form, array form, buffered).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "json/read.hpp"
#include "json/value.hpp"
#include "spec/transform_fields.hpp"
#include "spec/transform_spec.hpp"
#include "transform_gen.hpp"

namespace {

using namespace tvx::spec;
using tvx::spec::testing::Gen;
using tvx::spec::testing::random_transform;
using tvx::json::Value;

// The array form of a written object: the tag, then every field key in declaration order
// (null where the writer omitted an empty optional field).
struct KeyList {
  // The list holds views and doesn't own the text, so the key strings passed in must outlive it.
  std::vector<std::string_view> keys;
  // Takes a key, one more argument and any number of further ones, and keeps only the key. The
  // trailing pack lets field entries of different lengths go through the same visitor.
  template <class M, class... Rest>
  void operator()(std::string_view key, M, Rest...) {
    keys.push_back(key);
  }
};

// Visits the variant only to learn the type R of the held record. The field list is asked for
// through a null `const R*`, so the keys depend on the type alone and never on the values in
// `rec`. They come back in the order in which `fields` calls the visitor.
std::vector<std::string_view> keys_of(const TransformSpec& t) {
  return std::visit(
      [](const auto& rec) {
        using R = std::decay_t<decltype(rec)>;
        KeyList k;
        fields_detail::fields(k, static_cast<const R*>(nullptr));
        return k.keys;
      },
      t.v);
}

// Builds the array from the already written object text, not from the record, so both forms carry
// the same written values and a difference after reading points to the reader.
std::string array_form(const TransformSpec& t, const std::string& object_text) {
  auto parsed = tvx::json::parse(object_text);
  EXPECT_TRUE(parsed.ok());
  std::vector<Value> items;
  items.push_back(Value::string(transform_tag_name(t.tag())));
  for (auto key : keys_of(t)) {
    // Null is the default for a key that the object lacks. Leaving the item out would move every
    // later value one place forward, and the reader would assign it to the wrong field.
    Value v = Value::null();
    for (const auto& [k, val] : parsed.value().members)
      if (k == key) v = val;
    items.push_back(v);
  }
  std::string out;
  tvx::json::append_json(out, Value::array(std::move(items)));
  return out;
}

// Starts from an empty string each time, so two results can be compared whole.
std::string write(const TransformSpec& t) {
  std::string s;
  write_transform(s, t);
  return s;
}

// The fixed seed makes a failure repeatable. One generator runs through both loops, so each record
// depends on all the draws before it: changing the round count only adds or drops records at the
// end, while changing the variants shifts all later ones.
TEST(TransformSpec, RandomRoundTrip) {
  Gen g{std::mt19937_64(20261214)};
  for (int round = 0; round < 60; ++round) {
    for (std::size_t tag = 0; tag < kTransformCount; ++tag) {
      const TransformSpec t = random_transform(g, tag);
      ASSERT_EQ(t.tag(), tag);
      // Finite values are a precondition of the checks below: NaN is unequal to itself, and a
      // non-finite number is written as null, so such a record couldn't come back equal.
      ASSERT_FALSE(first_non_finite_member(t).has_value());
      const std::string text = write(t);
      EXPECT_EQ(write(t), text);  // writing twice gives the same bytes

      auto back = tvx::json::read_whole(text, read_transform);
      ASSERT_TRUE(back.ok()) << text << "\n" << tvx::json::display(back.error());
      EXPECT_TRUE(back.value() == t) << text;
      // Equality treats 0.0 and -0.0 as the same, so comparing the rewritten text can show a
      // difference that `==` lets through.
      EXPECT_EQ(write(back.value()), text);

      const std::string arr = array_form(t, text);
      auto from_array = tvx::json::read_whole(arr, read_transform);
      ASSERT_TRUE(from_array.ok()) << arr << "\n" << tvx::json::display(from_array.error());
      EXPECT_TRUE(from_array.value() == t) << arr;

      // The same array is read a second time from a parsed tree instead of text, so both kinds of
      // source must give an equal record.
      auto node = tvx::json::parse(arr);
      ASSERT_TRUE(node.ok());
      auto from_node = read_transform(tvx::json::Src(node.value()));
      ASSERT_TRUE(from_node.ok());
      EXPECT_TRUE(from_node.value() == t);

      // copies are deep and equal
      TransformSpec copy = t;
      EXPECT_TRUE(copy == t);
      // Flips the name, clearing it if set and setting it if absent. The copy therefore differs
      // from `t` whatever the generator drew.
      copy.name() = copy.name() ? std::nullopt : std::optional<std::string>("other");
      EXPECT_FALSE(copy == t);
    }
  }
}

// Tags are positions in the variant, so inserting or moving an alternative shifts these numbers.
// Checking the first, the last and some in between catches such a shift.
TEST(TransformSpec, TagsAndNames) {
  EXPECT_STREQ(transform_tag_name(0), "bin");
  EXPECT_STREQ(transform_tag_name(10), "kde2_d");
  EXPECT_STREQ(transform_tag_name(24), "identity");
  EXPECT_STREQ(transform_tag_name(41), "data_aggregate");
  EXPECT_EQ(transform_tag_names().size(), kTransformCount);
  EXPECT_EQ(TransformSpec(FilterSpec{"p", "out", std::nullopt}).name(), std::optional<std::string>("out"));
  EXPECT_EQ(TransformSpec(FilterSpec{}).tag(), 25u);
  EXPECT_FALSE(TransformSpec(IdentitySpec{}).name().has_value());
}

TEST(TransformSpec, Equality) {
  ImputeSpec imp;
  imp.field = "y";
  imp.value = std::numeric_limits<double>::quiet_NaN();
  const TransformSpec nan_t(imp);
  EXPECT_FALSE(nan_t == nan_t);  // NaN is unequal to itself
  // Copying doesn't help either: the comparison goes by value, and the copied NaN is still unequal
  // to the one in the source.
  TransformSpec copy = nan_t;
  EXPECT_FALSE(copy == nan_t);

  // Numbers compare as doubles and not by their bits, so the two signed zeros are equal.
  OutliersSpec a{"v", {}, 0.0, std::nullopt};
  OutliersSpec b{"v", {}, -0.0, std::nullopt};
  EXPECT_TRUE(TransformSpec(a) == TransformSpec(b));

  PivotSpec p1{"k", "v", std::nullopt, std::nullopt, "sum", std::nullopt};
  PivotSpec p2 = p1;
  p2.groupby = StrList{};
  EXPECT_FALSE(TransformSpec(p1) == TransformSpec(p2));  // absent list != empty list

  // Lists compare element by element, so the same names in another order make a different record.
  AggregateSpec g1{{}, {"a", "b"}, std::nullopt};
  AggregateSpec g2{{}, {"b", "a"}, std::nullopt};
  EXPECT_FALSE(TransformSpec(g1) == TransformSpec(g2));
  EXPECT_FALSE(TransformSpec(FilterSpec{"P", {}, {}}) == TransformSpec(FilterSpec{"p", {}, {}}));

  // Both records get the same contents, so only the alternative held by the variant can tell them
  // apart.
  JoinAggregateSpec j{{AggSpec{"v", AggregateFn::Sum, "s"}}, std::nullopt, std::nullopt};
  DataAggregateSpec d{{AggSpec{"v", AggregateFn::Sum, "s"}}, std::nullopt, std::nullopt};
  EXPECT_FALSE(TransformSpec(j) == TransformSpec(d));
  EXPECT_TRUE(TransformSpec(IdentitySpec{}) == TransformSpec(IdentitySpec{}));

  // deep copy: changing the copy leaves the source alone
  TransformSpec src(FoldSpec{{"a", "b"}, {"k", "v"}, std::nullopt});
  TransformSpec dst = src;
  // The push gives `dst` three fields. If the two shared storage, `src` would also show three
  // instead of two.
  std::get<FoldSpec>(dst.v).fields.push_back("c");
  EXPECT_EQ(std::get<FoldSpec>(src.v).fields.size(), 2u);
}

TEST(TransformSpec, NonFiniteMembers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TransformSpec t;
    std::optional<std::string> member;
  };
  // A non-finite number inside a nested choice is reported under the outer field's key: the
  // infinite `Fixed` value gives "bandwidth", not "value".
  KdeSpec kde;
  kde.bandwidth.v = BandwidthSpec::Fixed{inf};
  KdeSpec kde2;
  kde2.extent = F64Pair{0.0, nan};
  // Two members are bad here, and the table expects "bw_adjust". This pins which one counts as
  // first: `bw_adjust` is checked before `extent`, although it is assigned later.
  kde2.bw_adjust = -inf;
  Bin2DSpec b2;
  b2.bins_y.v = BinSpec2DAxis::Width{nan};
  LetterValueSpec lv;
  lv.k_depth.v = KDepth::Proportion{inf};
  BoxStatsSpec box;
  box.whisker_extent.v = WhiskerExtent::IqrMultiplier{nan};
  Kde2DSpec k2;
  // One bad element is enough, at any place: here it is the third of four, and in `x_range` below
  // the first of two.
  k2.extent = F64Quad{0, 1, nan, 2};
  SmoothSpec sm;
  sm.x_range = F64Pair{-inf, 0};
  const std::vector<Case> cases = {
      {TransformSpec(KdeSpec{}), std::nullopt},
      {TransformSpec(kde), "bandwidth"},
      {TransformSpec(kde2), "bw_adjust"},
      {TransformSpec(b2), "bins_y"},
      {TransformSpec(lv), "k_depth"},
      {TransformSpec(box), "whisker_extent"},
      {TransformSpec(k2), "extent"},
      {TransformSpec(sm), "x_range"},
      {TransformSpec(ImputeSpec{"f", "value", nan, {}, {}, {}}), "value"},
      {TransformSpec(RobustSpec{"x", "y", 1, inf, 1.0, 1, 1.0, FitOutput::Fitted, false, false, std::nullopt, std::nullopt}), "ci"},
  };
  // The written record is printed on failure to show which case broke, since the loop carries on
  // after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(first_non_finite_member(c.t), c.member) << write(c.t);
}

// Null has two outcomes on reading. An optional field takes it as absent, so the NaN is silently
// lost, while a plain number inside a nested object rejects it.
TEST(TransformSpec, NonFiniteWrittenAsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  DensityDataSpec d;
  d.field = "v";
  d.bandwidth = nan;
  const std::string text = write(TransformSpec(d));
  EXPECT_EQ(text, R"({"type":"density_data","field":"v","bandwidth":null,"cumulative":false,"as_":["value","density"]})");
  auto back = tvx::json::read_whole(text, read_transform);
  ASSERT_TRUE(back.ok());
  // The round trip succeeds but isn't exact: the record went out with a bandwidth of NaN and comes
  // back with none.
  EXPECT_FALSE(std::get<DensityDataSpec>(back.value().v).bandwidth.has_value());

  ViolinSpec v;
  v.field = "y";
  // `value` belongs to the `fixed` choice and can't be absent, so the null written for it makes
  // the whole read fail with the message checked below.
  v.bandwidth.v = BandwidthSpec::Fixed{nan};
  const std::string vt = write(TransformSpec(v));
  EXPECT_EQ(vt, R"({"type":"violin","field":"y","groupby":[],"bandwidth":{"kind":"fixed","value":null},"bw_adjust":1.0,"n":256,"width":0.4})");
  auto vb = tvx::json::read_whole(vt, read_transform);
  ASSERT_FALSE(vb.ok());
  EXPECT_EQ(vb.error().message, "invalid type: null, expected f64");
}

TEST(TransformSpec, DebugTexts) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Default-constructed entries also pin the defaults, such as Scott, Tukey and 1.5. Whole numbers
  // keep ".0", and exponents appear only for very small or large values: 1e-4 gives 0.0001, but
  // 1e-5 and 1e16 keep the exponent. In strings the double quote, backslash and newline are
  // escaped, while the single quote stays as it is.
  const std::vector<Case> cases = {
      {debug_text(AggregateFn::Q1), "Q1"},
      {debug_text(AggregateFn::Stdev), "Stdev"},
      {debug_text(AggregateFn::Distinct), "Distinct"},
      {debug_text(SummaryErrorFn::Stderr), "Stderr"},
      {debug_text(ErrorExtentMethod::Iqr), "Iqr"},
      {debug_text(SwarmSide::Right), "Right"},
      {debug_text(SwarmOrient::Horizontal), "Horizontal"},
      {debug_text(LinkageMethod::Ward), "Ward"},
      {debug_text(DistanceMetric::Chebyshev), "Chebyshev"},
      {debug_text(LinkageAxis::Columns), "Columns"},
      {debug_text(FitOutput::Residuals), "Residuals"},
      {debug_text(SmoothMethod{SmoothMethod::Poly{2}}), "Poly { degree: 2 }"},
      {debug_text(SmoothMethod{SmoothMethod::LogX{}}), "LogX"},
      {debug_text(SmoothMethod{SmoothMethod::SqrtX{}}), "SqrtX"},
      {debug_text(BandwidthSpec{}), "Scott"},
      {debug_text(BandwidthSpec{BandwidthSpec::Silverman{}}), "Silverman"},
      {debug_text(BandwidthSpec{BandwidthSpec::Fixed{1.0}}), "Fixed { value: 1.0 }"},
      {debug_text(BandwidthSpec{BandwidthSpec::Fixed{0.5}}), "Fixed { value: 0.5 }"},
      {debug_text(BandwidthSpec{BandwidthSpec::Fixed{0.00001}}), "Fixed { value: 1e-5 }"},
      {debug_text(BandwidthSpec{BandwidthSpec::Fixed{1e-4}}), "Fixed { value: 0.0001 }"},
      {debug_text(BandwidthSpec{BandwidthSpec::Fixed{std::numeric_limits<double>::quiet_NaN()}}), "Fixed { value: NaN }"},
      {debug_text(KDepth{}), "Tukey"},
      {debug_text(KDepth{KDepth::Proportion{0.007}}), "Proportion { p: 0.007 }"},
      {debug_text(KDepth{KDepth::Trustworthy{}}), "Trustworthy"},
      {debug_text(KDepth{KDepth::Full{}}), "Full"},
      {debug_text(LetterValueSortOp::Median), "Median"},
      {debug_text(LetterValueSortOrder::Desc), "Desc"},
      {debug_text(LetterValueSort{LetterValueSortOp::Mean, LetterValueSortOrder::Asc}), "LetterValueSort { op: Mean, order: Asc }"},
      {debug_text(std::optional<LetterValueSort>{}), "None"},
      {debug_text(std::optional<LetterValueSort>{LetterValueSort{LetterValueSortOp::Sum, LetterValueSortOrder::Desc}}),
       "Some(LetterValueSort { op: Sum, order: Desc })"},
      {debug_text(std::optional<AggregateFn>{AggregateFn::Mean}), "Some(Mean)"},
      {debug_text(std::optional<AggregateFn>{}), "None"},
      {debug_text(ResolutionSpec{}), "Named(\"screen\")"},
      {debug_text(ResolutionSpec{ResolutionSpec::Fixed{256}}), "Fixed(256)"},
      {debug_text(ResolutionSpec{ResolutionSpec::Xy{320, 240}}), "Xy(320, 240)"},
      {debug_text(WhiskerExtent{}), "IqrMultiplier(1.5)"},
      {debug_text(WhiskerExtent{WhiskerExtent::IqrMultiplier{1e16}}), "IqrMultiplier(1e16)"},
      {debug_text(WhiskerExtent{WhiskerExtent::IqrMultiplier{-0.0}}), "IqrMultiplier(-0.0)"},
      {debug_text(WhiskerExtent{WhiskerExtent::MinMax{"min-max"}}), "MinMax(\"min-max\")"},
      {debug_text(WhiskerExtent{WhiskerExtent::MinMax{"a\"b\\c\n'd"}}), "MinMax(\"a\\\"b\\\\c\\n'd\")"},
  };
  // `got` is a `std::string`, so the comparison with the `const char*` goes by content and not by
  // address.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
