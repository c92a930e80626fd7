// Seeded random charts over every record kind: reading what was written gives an equal
// chart, writing twice gives the same bytes, and the layers and lists of member records
// round-trip on their own.
#include <gtest/gtest.h>

// Records are built with partial aggregate initialisers; the rest keeps its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <cstring>

#include "base/rng.hpp"
#include "chart_test_util.hpp"

namespace {

using namespace tvx::spec;

struct Gen {
  tvx::ChaCha8 rng;
  explicit Gen(std::uint64_t seed) : rng(seed) {}

  std::uint32_t below(std::uint32_t n) { return rng.below(n); }
  bool coin() { return below(2) == 1; }

  double num() {
    switch (below(5)) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return static_cast<double>(static_cast<int>(below(2000)) - 1000);
      case 3: return rng.next_unit_f64() * 100.0 - 50.0;
      default: {
        for (;;) {  // any finite bit pattern
          const std::uint64_t bits = rng.next_u64();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          if (std::isfinite(d)) return d;
        }
      }
    }
  }
  std::string text() {
    static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f", "é", "漢", "😀", "null", "{", "]"};
    std::string s;
    const int n = static_cast<int>(below(6));
    for (int i = 0; i < n; ++i) s += pieces[below(16)];
    return s;
  }
  template <class T, class F>
  std::optional<T> maybe(F f) {
    if (coin()) return std::nullopt;
    return f();
  }
  template <class T, class F>
  std::vector<T> many(F f, std::uint32_t max = 3) {
    std::vector<T> v;
    const auto n = below(max + 1);
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(f());
    return v;
  }
  std::vector<double> nums() { return many<double>([&] { return num(); }); }
  std::vector<std::string> texts() { return many<std::string>([&] { return text(); }); }
  std::optional<double> onum() { return maybe<double>([&] { return num(); }); }
  std::optional<std::string> otext() { return maybe<std::string>([&] { return text(); }); }
  std::optional<std::vector<double>> onums() { return maybe<std::vector<double>>([&] { return nums(); }); }
  std::optional<std::vector<std::string>> otexts() { return maybe<std::vector<std::string>>([&] { return texts(); }); }
  std::optional<bool> obool() { return maybe<bool>([&] { return coin(); }); }

  JsonValue json(int depth = 0) {
    switch (below(depth > 2 ? 6 : 8)) {
      case 0: return JsonValue{};
      case 1: return JsonValue(coin());
      case 2: return JsonValue(static_cast<std::uint64_t>(rng.next_u64()));
      case 3: return JsonValue(-static_cast<std::int64_t>(below(1u << 31)) - 1);
      case 4: return JsonValue(num());
      case 5: return JsonValue(text());
      case 6: return JsonValue(many<JsonValue>([&] { return json(depth + 1); }));
      default: {
        JsonObject o;
        const auto n = below(4);
        for (std::uint32_t i = 0; i < n; ++i) o[text()] = json(depth + 1);
        return JsonValue(std::move(o));
      }
    }
  }
  // A present free value is never null at its top level.
  std::optional<JsonValue> ojson() {
    if (coin()) return std::nullopt;
    JsonValue v = json();
    if (v.is_null()) v = JsonValue(true);
    return v;
  }
  JsonObject map() {
    JsonObject o;
    const auto n = below(3);
    for (std::uint32_t i = 0; i < n; ++i) o[text()] = json();
    return o;
  }

  ScaleCommon common() { return ScaleCommon{onums(), onums(), coin(), onum(), otext(), otext()}; }
  ScaleSpec scale() {
    using namespace scale;
    switch (below(14)) {
      case 0: return Linear{common(), coin(), coin()};
      case 1: return Log{num(), common(), coin()};
      case 2: return Time{common(), coin()};
      case 3: return Symlog{num(), common(), coin()};
      case 4: {
        auto range = maybe<std::vector<OrdinalRangeValue>>([&] {
          return many<OrdinalRangeValue>([&]() -> OrdinalRangeValue {
            if (coin()) return num();
            return text();
          });
        });
        return Ordinal{otexts(), range, num()};
      }
      case 5: return Pow{num(), common()};
      case 6: return Sqrt{common()};
      case 7: return Utc{common(), coin()};
      case 8: return Band{otexts(), num(), onum(), onum(), num()};
      case 9: return Point{otexts(), num(), num(), coin()};
      case 10: return Sequential{otext(), onums(), coin()};
      case 11: return Diverging{otext(), onums(), onum()};
      case 12: return Quantize{onums(), otexts()};
      default: return BinOrdinal{onums(), otext()};
    }
  }
  EncodingSpec enc() {
    EncodingSpec e;
    e.field = text();
    e.type = maybe<FieldType>([&] { return static_cast<FieldType>(below(4)); });
    e.scale = maybe<ScaleSpec>([&] { return scale(); });
    e.title = otext();
    e.axis = maybe<AxisSpec>([&] { return AxisSpec{map()}; });
    e.legend = maybe<LegendSpec>([&] { return LegendSpec{map()}; });
    e.sort = ojson();
    e.stack = otext();
    e.condition = ojson();
    e.impute = ojson();
    e.scheme = otext();
    e.format = otext();
    e.format_type = otext();
    return e;
  }
  Encoding encoding() {
    Encoding e;
    for (const auto& slot : encoding_channel_slots()) {
      if (below(4) == 0) e.*(slot.member) = enc();
    }
    if (below(3) == 0) e.tooltip_fields = many<EncodingSpec>([&] { return enc(); }, 2);
    return e;
  }
  Color color() { return Color{static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256)),
                               static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256))}; }
  EncodingValue value() {
    namespace ev = encoding_value;
    switch (below(9)) {
      case 0: return ev::Color{color()};
      case 1: return ev::Opacity{num()};
      case 2: return ev::Size{num()};
      case 3: return ev::StrokeWidth{num()};
      case 4: return ev::StrokeDash{nums()};
      case 5: return ev::StrokeOpacity{num()};
      case 6: return ev::FillOpacity{num()};
      case 7: return ev::Angle{num()};
      default: return ev::Field{text()};
    }
  }
  Channel channel() { return static_cast<Channel>(below(11)); }
  ConditionalEncoding conditional() { return ConditionalEncoding{text(), channel(), value(), value()}; }
  CoordKind coord() {
    auto pair = [&] { return maybe<std::pair<double, double>>([&] { return std::make_pair(num(), num()); }); };
    switch (below(5)) {
      case 0: return coord::Cartesian{pair(), pair(), coin(), coin()};
      case 1: return coord::Flip{};
      case 2: return coord::Fixed{num(), pair(), pair(), coin(), coin()};
      case 3:
        return coord::Polar{static_cast<ThetaAxis>(below(2)), num(), static_cast<PolarDirection>(below(2)), num(),
                            onum(), num()};
      default: return coord::Geo{static_cast<GeoProjection>(below(6))};
    }
  }
  PositionAdjust position() {
    switch (below(4)) {
      case 0: return position::Identity{};
      case 1: return position::Dodge{otext(), num()};
      case 2:
        return position::Jitter{static_cast<JitterAxis>(below(3)), num(),
                                maybe<std::uint64_t>([&] { return rng.next_u64(); })};
      default: return position::Stack{otext(), static_cast<StackOffset>(below(3)), static_cast<StackAnchor>(below(2))};
    }
  }
  FacetSpec facet() {
    FacetSpec f;
    f.field = text();
    f.row = otext();
    if (coin()) {
      f.mode = facet_mode::Wrap{rng.next_u32()};
    } else {
      f.mode = facet_mode::Grid{rng.next_u32(), below(5)};
    }
    f.spacing = onum();
    f.resolve = FacetResolve{static_cast<FacetResolveMode>(below(2)), static_cast<FacetResolveMode>(below(2))};
    return f;
  }
  MarkKwargsSpec mark_style() {
    MarkKwargsSpec m;
    m.size = onum(); m.stroke = otext(); m.fill = otext(); m.opacity = onum(); m.corner_radius = onum();
    m.stroke_width = onum(); m.stroke_dash = onums(); m.font_size = onum(); m.font_weight = otext();
    m.align = otext(); m.baseline = otext(); m.dx = onum(); m.dy = onum(); m.angle = onum(); m.detail = otext();
    m.cmap = otext(); m.interpolate = otext(); m.stroke_cap = otext(); m.stroke_join = otext(); m.filled = obool();
    m.shape = otext(); m.limit = maybe<std::uint64_t>([&] { return rng.next_u64(); }); m.band_size = onum();
    m.line = obool(); m.borders = obool(); m.leader_line = obool(); m.width = onum(); m.height = onum();
    return m;
  }
  TitleSpec title() {
    return TitleSpec{text(), otext(), otext(), onum(), onum(), otext(), otext(), onum(), otext()};
  }
  SelectionTrigger trigger() {
    const auto k = below(6);
    if (k == 5) return CustomTrigger{text()};
    return static_cast<TriggerEvent>(k);
  }
  SelectionSpec selection() {
    auto chans = maybe<std::vector<Channel>>([&] { return many<Channel>([&] { return channel(); }); });
    const auto resolve = static_cast<SelectionResolve>(below(3));
    if (coin()) return selection::Point{text(), otexts(), chans, coin(), trigger(), trigger(), trigger(), resolve};
    auto mark = maybe<SelectionMarkStyle>([&] {
      return SelectionMarkStyle{maybe<Color>([&] { return color(); }), maybe<Color>([&] { return color(); }), num(),
                                num(), num(), onums()};
    });
    return selection::Interval{text(), otexts(), chans, coin(), coin(), mark, resolve};
  }
  ParameterSpec param() {
    return ParameterSpec{text(), static_cast<ParameterKind>(below(3)), ojson(), ojson(), ojson()};
  }
  std::vector<TransformSpec> transforms() {
    static const char* const texts[] = {
        R"([{"type":"identity"}])",
        R"([{"type":"identity","name":"a"},{"type":"filter","predicate":"datum.x > 1"}])",
        R"([{"type":"qq","field":"v","seed":18446744073709551615}])",
    };
    auto r = vec_transform_spec_from_json_str(texts[below(3)]);
    if (!r.ok()) return {};
    return r.value();
  }
  Layer layer() {
    Layer l;
    l.mark = static_cast<MarkType>(below(15));
    l.encoding = encoding();
    if (coin()) l.transforms = transforms();
    l.mark_style = maybe<MarkKwargsSpec>([&] { return mark_style(); });
    l.data_source = otext();
    l.position = maybe<PositionAdjust>([&] { return position(); });
    l.blend = maybe<BlendMode>([&] { return static_cast<BlendMode>(below(2)); });
    l.name = otext();
    return l;
  }
  ChartSpec chart() {
    ChartSpec c;
    c.data.name = text();
    c.mark = static_cast<MarkType>(below(15));
    c.encoding = encoding();
    if (coin()) c.transforms = transforms();
    c.facet = maybe<FacetSpec>([&] { return facet(); });
    c.layers = maybe<std::vector<Layer>>([&] { return many<Layer>([&] { return layer(); }, 2); });
    c.coord = maybe<CoordKind>([&] { return coord(); });
    c.mark_style = maybe<MarkKwargsSpec>([&] { return mark_style(); });
    c.position = maybe<PositionAdjust>([&] { return position(); });
    c.title = maybe<TitleSpec>([&] { return title(); });
    c.axis_x = obool();
    c.axis_y = obool();
    c.selections = many<SelectionSpec>([&] { return selection(); }, 2);
    c.conditionals = many<ConditionalEncoding>([&] { return conditional(); }, 2);
    c.params = many<ParameterSpec>([&] { return param(); }, 2);
    c.chart_description = otext();
    return c;
  }
};

TEST(ChartRoundTrip, RandomCharts) {
  ASSERT_TRUE(vec_transform_spec_from_json_str(R"([{"type":"identity"}])").ok());
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    Gen g(seed);
    const ChartSpec c = g.chart();
    ASSERT_FALSE(first_non_finite_member(c).has_value()) << "seed " << seed;
    const std::string text = to_json(c);
    auto back = chart_spec_from_json_str(text);
    ASSERT_TRUE(back.ok()) << "seed " << seed << ": " << tvx::json::display(back.error()) << "\n" << text;
    EXPECT_TRUE(back.value() == c) << "seed " << seed << "\n" << text;
    EXPECT_EQ(to_json(back.value()), text) << "seed " << seed;
    EXPECT_EQ(to_json(c), text);
    const ChartSpec copy = c;  // copies are independent and equal
    EXPECT_TRUE(copy == c);
    if (c.layers) {
      for (const auto& l : *c.layers) {
        auto lb = layer_from_json_str(layer_to_json(l));
        ASSERT_TRUE(lb.ok()) << tvx::json::display(lb.error());
        EXPECT_TRUE(lb.value() == l);
      }
    }
  }
}

TEST(ChartRoundTrip, MemberRecordsOnTheirOwn) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Gen g(seed);
    const ScaleSpec s = g.scale();
    auto sb = scale_spec_from_json_str(scale_spec_to_json(s));
    ASSERT_TRUE(sb.ok()) << tvx::json::display(sb.error()) << " " << scale_spec_to_json(s);
    EXPECT_TRUE(sb.value() == s) << scale_spec_to_json(s);
    const CoordKind k = g.coord();
    auto kb = coord_kind_from_json_str(coord_kind_to_json(k));
    ASSERT_TRUE(kb.ok());
    EXPECT_TRUE(kb.value() == k);
    const PositionAdjust p = g.position();
    auto pb = position_adjust_from_json_str(position_adjust_to_json(p));
    ASSERT_TRUE(pb.ok());
    EXPECT_TRUE(pb.value() == p);
    const EncodingSpec e = g.enc();
    auto eb = encoding_spec_from_json_str(encoding_spec_to_json(e));
    ASSERT_TRUE(eb.ok()) << tvx::json::display(eb.error());
    EXPECT_TRUE(eb.value() == e) << encoding_spec_to_json(e);
  }
}

// The array form of each record reads to the same value as its object form.
TEST(ChartRoundTrip, ArrayFormMatchesObjectForm) {
  using tvx::spec::testing::Kind;
  using tvx::spec::testing::outcome;
  struct Pair {
    Kind kind;
    const char* object;
    const char* array;
  };
  const Pair pairs[] = {
      {Kind::Chart, R"({"data":{"kind":"named","name":"s"},"mark":"bar","axis_y":true,"chart_description":"d"})",
       R"([["named","s"],"bar",{},[],null,null,null,null,null,null,null,true,[],[],[],"d"])"},
      {Kind::Layer, R"({"mark":"arc","data_source":"x","name":"n"})", R"(["arc",[],[],null,"x",null,null,"n"])"},
      {Kind::EncodingSpec, R"({"field":"a","type":"ordinal","title":"t","formatType":"time"})",
       R"(["a","ordinal",null,"t",null,null,null,null,null,null,null,null,"time"])"},
      {Kind::Encoding, R"({"y":{"field":"b"},"tooltip_fields":[{"field":"c"}]})",
       R"([null,{"field":"b"},null,null,null,null,null,null,null,null,[["c"]]])"},
      {Kind::Title, R"({"text":"A","subtitle":"B","offset":8})", R"(["A","B",null,8])"},
      {Kind::MarkStyle, R"({"size":4,"fill":"red"})", R"([4,null,"red"])"},
      {Kind::Facet, R"({"field":"f","mode":{"kind":"grid","nrows":1,"ncols":2},"spacing":3})",
       R"(["f",null,["grid",1,2],3])"},
      {Kind::Coord, R"({"kind":"polar","theta":"y","start_angle":1})", R"(["polar","y",1])"},
      {Kind::Position, R"({"type":"stack","by":"g","offset":"center"})", R"(["stack","g","center"])"},
      {Kind::Scale, R"({"type":"point","domain":["a"],"padding":0.2})", R"(["point",["a"],0.2])"},
      {Kind::DataRef, R"({"kind":"named","name":"s"})", R"(["named","s"])"},
      {Kind::Params, R"([{"name":"p","kind":"interval","value":[1]}])", R"([["p","interval",[1]]])"},
      {Kind::Conditionals,
       R"([{"selection_name":"s","channel":"size","if_selected":{"kind":"size","value":3},"if_not":{"kind":"field","name":"f"}}])",
       R"([["s","size",["size",3],["field","f"]]])"},
      {Kind::Selections,
       R"([{"type":"interval","name":"s","fields":["a"],"encodings":null,"translate":false,"zoom":true,"mark":null,"resolve":"intersect"}])",
       R"([["interval","s",["a"],null,false,true,null,"intersect"]])"},
  };
  for (const auto& p : pairs) {
    const std::string a = outcome(p.kind, p.object);
    EXPECT_EQ(a.substr(0, 1) == "{" || a.substr(0, 1) == "[", true) << a;
    EXPECT_EQ(outcome(p.kind, p.array), a) << p.array;
  }
}

}  // namespace
