// Seeded random charts over every record kind and all 42 transform variants, for
// round-trip tests (C++ and, through the test extension, Python).
#pragma once
// Records are built with partial aggregate initialisers; the rest keeps its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>

#include "base/rng.hpp"
#include "spec/chart.hpp"
#include "transform_gen.hpp"

namespace tvx::spec::testing {

// Builds random values for the chart records, from scalars up to a whole chart. The members share
// the one `rng`, and each draw moves it on, so adding, removing or reordering a draw changes what
// a given seed yields from there on. Records are filled through braces, whose elements are
// evaluated from left to right, so draws follow the order in which the members are written there.
struct ChartGen {
  tvx::ChaCha8 rng;
  explicit ChartGen(std::uint64_t seed) : rng(seed) {}

  std::uint32_t below(std::uint32_t n) { return rng.below(n); }
  bool coin() { return below(2) == 1; }

  // Picks one of five sources with equal chance, so zero, negative zero and whole numbers turn up
  // often instead of being lost among random fractions.
  double num() {
    switch (below(5)) {
      case 0: return 0.0;
      case 1: return -0.0;
      // Gives whole numbers from -1000 to 999. The cast to int comes before the subtraction,
      // because an unsigned value below 1000 would wrap around.
      case 2: return static_cast<double>(static_cast<int>(below(2000)) - 1000);
      case 3: return rng.next_unit_f64() * 100.0 - 50.0;
      default: {
        // Infinity and NaN have no JSON form, so such patterns are drawn again. They are the 1 in
        // 2048 whose exponent bits are all set, so the loop rarely repeats.
        for (;;) {  // any finite bit pattern
          const std::uint64_t bits = rng.next_u64();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          if (std::isfinite(d)) return d;
        }
      }
    }
  }
  // Joins zero to five pieces, so the text may be empty. The pieces include quotes, backslashes,
  // control characters and multi-byte characters, which exercise escaping, and `null` and
  // brackets, which must stay plain text inside a string.
  std::string text() {
    static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f", "é", "漢", "😀", "null", "{", "]"};
    std::string s;
    const int n = static_cast<int>(below(6));
    // The bound 16 is the length of `pieces`; the two have to change together.
    for (int i = 0; i < n; ++i) s += pieces[below(16)];
    return s;
  }
  template <class T, class F>
  std::optional<T> maybe(F f) {
    // Heads means absent, and `f` is then not called, so an absent value costs one draw and
    // nothing more.
    if (coin()) return std::nullopt;
    return f();
  }
  template <class T, class F>
  std::vector<T> many(F f, std::uint32_t max = 3) {
    std::vector<T> v;
    // The `+ 1` makes `max` itself reachable: with the default of 3 the list has 0 to 3 items.
    const auto n = below(max + 1);
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(f());
    return v;
  }
  std::vector<double> nums() { return many<double>([&] { return num(); }); }
  std::vector<std::string> texts() { return many<std::string>([&] { return text(); }); }
  // A log base above 0 and not 1, and a ratio above 0, from any number.
  static double sound_base(double v) { return std::abs(v) > 0 && std::abs(v) != 1 ? std::abs(v) : 10.0; }
  // Drops the sign and replaces a zero of either sign: -2.5 gives 2.5, and -0.0 gives 1.0.
  static double above_zero(double v) { return std::abs(v) > 0 ? std::abs(v) : 1.0; }
  std::optional<double> onum() { return maybe<double>([&] { return num(); }); }
  std::optional<std::string> otext() { return maybe<std::string>([&] { return text(); }); }
  // One of `words` (picked by the length of a random text, so the stream of draws is otext's).
  std::optional<std::string> oword(std::initializer_list<const char*> words) {
    auto t = otext();
    if (!t) return std::nullopt;
    // The size is counted in bytes. With three words, a text of 4 bytes picks index 4 % 3 = 1, the
    // second word. The list must not be empty, since the remainder would then divide by zero.
    return std::string(words.begin()[t->size() % words.size()]);
  }
  std::optional<std::vector<double>> onums() { return maybe<std::vector<double>>([&] { return nums(); }); }
  std::optional<std::vector<std::string>> otexts() { return maybe<std::vector<std::string>>([&] { return texts(); }); }
  std::optional<bool> obool() { return maybe<bool>([&] { return coin(); }); }

  JsonValue json(int depth = 0) {
    // Cases 6 and 7 are the containers. From depth 3 on only the six scalar cases can be drawn, so
    // arrays and objects nest at most three deep and the recursion ends.
    switch (below(depth > 2 ? 6 : 8)) {
      case 0: return JsonValue{};
      case 1: return JsonValue(coin());
      case 2: return JsonValue(static_cast<std::uint64_t>(rng.next_u64()));
      // Covers -1 down to -2147483648 and never gives zero. The cast to a signed 64-bit value
      // comes before the minus, which would otherwise wrap in unsigned arithmetic.
      case 3: return JsonValue(-static_cast<std::int64_t>(below(1u << 31)) - 1);
      case 4: return JsonValue(num());
      case 5: return JsonValue(text());
      case 6: return JsonValue(many<JsonValue>([&] { return json(depth + 1); }));
      default: {
        JsonObject o;
        const auto n = below(4);
        // The right side of an assignment is evaluated first, so the value is drawn before its
        // key. Texts can repeat, and a repeated key overwrites the earlier entry, so the object
        // may hold fewer than `n` members.
        for (std::uint32_t i = 0; i < n; ++i) o[text()] = json(depth + 1);
        return JsonValue(std::move(o));
      }
    }
  }
  // A present free value is never null at its top level.
  std::optional<JsonValue> ojson() {
    if (coin()) return std::nullopt;
    JsonValue v = json();
    // A null would not survive a round trip where the reader takes it as absent, as it does for a
    // parameter's `value`. True stands in for it.
    if (v.is_null()) v = JsonValue(true);
    return v;
  }
  JsonObject map() {
    JsonObject o;
    const auto n = below(3);
    for (std::uint32_t i = 0; i < n; ++i) o[text()] = json();
    return o;
  }

  // The braces fill the record by position, so these calls have to stay in the order of its
  // members.
  ScaleCommon common() { return ScaleCommon{onums(), onums(), coin(), onum(), otext(), otext()}; }
  ScaleSpec scale() {
    using namespace scale;
    switch (below(14)) {
      case 0: return Linear{common(), coin(), coin()};
      // The base goes through `sound_base`, so 0 becomes 10, -1 becomes 10 and -2 becomes 2.
      case 1: return Log{sound_base(num()), common(), coin()};
      case 2: return Time{common(), coin()};
      case 3: return Symlog{num(), common(), coin()};
      case 4: {
        auto range = maybe<std::vector<OrdinalRangeValue>>([&] {
          // The return type is spelled out because the two branches return a number and a text,
          // from which the lambda could not deduce one type. One range can therefore mix both.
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
    // The cast checks nothing, so the bound must not exceed the number of enum values. The same
    // holds for the other enum casts in this struct.
    e.type = maybe<FieldType>([&] { return static_cast<FieldType>(below(4)); });
    e.scale = maybe<ScaleSpec>([&] { return scale(); });
    e.title = otext();
    e.axis = maybe<AxisSpec>([&] { return AxisSpec{map()}; });
    e.legend = maybe<LegendSpec>([&] { return LegendSpec{map()}; });
    e.sort = ojson();
    e.stack = oword({"zero", "normalize", "center"});
    e.condition = ojson();
    e.impute = ojson();
    e.scheme = otext();
    e.format = otext();
    e.format_type = oword({"number", "time"});
    return e;
  }
  Encoding encoding() {
    Encoding e;
    // Walks the table of channels instead of naming them, so a channel added to that table is
    // generated too. Each one is filled with a chance of 1 in 4, through the member pointer in its
    // slot.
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
  // Eleven channels, the same number as in the list of names the reader gives for an unknown one.
  Channel channel() { return static_cast<Channel>(below(11)); }
  ConditionalEncoding conditional() { return ConditionalEncoding{text(), channel(), value(), value()}; }
  CoordKind coord() {
    // (an end a number, or a date as its text and instant)
    auto end = [&] {
      if (!coin()) return coord_value::Data{num(), std::nullopt};
      // Gives dates from 2024-01-10 to 2024-09-19. Days 10 to 19 exist in every month, so the text
      // is always a real date.
      const std::string text = "2024-0" + std::to_string(1 + below(9)) + "-1" + std::to_string(below(10));
      // The result is dereferenced without a check, which relies on the date just built being
      // readable. The text is stored beside its instant so that it can be written back as given.
      return coord_value::Data{*time_of_text(text), text};
    };
    // A domain has both ends or is absent. The ends are drawn independently, so one may be a
    // number and the other a date, in either order of size.
    auto pair = [&] { return maybe<CoordDomain::value_type>([&] { return std::make_pair(end(), end()); }); };
    switch (below(5)) {
      case 0: return coord::Cartesian{pair(), pair(), coin(), coin()};
      case 1: return coord::Flip{};
      case 2: return coord::Fixed{above_zero(num()), pair(), pair(), coin(), coin()};
      case 3:
        return coord::Polar{static_cast<ThetaAxis>(below(2)), num(), static_cast<PolarDirection>(below(2)),
                            std::abs(num()), onum(), num()};
      default: return coord::Geo{static_cast<GeoProjection>(below(6))};
    }
  }
  PositionAdjust position() {
    switch (below(4)) {
      case 0: return position::Identity{};
      case 1: return position::Dodge{otext(), std::fmod(std::abs(num()), 0.5)};  // from 0 to below half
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
  // Members filled by `oword` get one of the listed words, while `baseline` and `detail` get free
  // text. Signs are removed at the end for the listed sizes and the dashes only; offsets, angle,
  // opacity and corner radius may stay negative.
  MarkKwargsSpec mark_style() {
    MarkKwargsSpec m;
    m.size = onum(); m.stroke = oword({"red", "#123", "#a1b2c3d4", "theme:label"}); m.fill = oword({"Blue", "#abc", "theme:label"}); m.opacity = onum(); m.corner_radius = onum();
    m.stroke_width = onum(); m.stroke_dash = onums(); m.font_size = onum(); m.font_weight = oword({"bold", "600"});
    m.align = oword({"left", "center"}); m.baseline = otext(); m.dx = onum(); m.dy = onum(); m.angle = onum(); m.detail = otext();
    m.cmap = oword({"viridis", "Magma"}); m.interpolate = oword({"linear", "step-after"});
    m.stroke_cap = oword({"butt", "round"}); m.stroke_join = oword({"miter", "bevel"}); m.filled = obool();
    m.shape = oword({"circle", "triangle_up", "-"}); m.limit = maybe<std::uint64_t>([&] { return rng.next_u64(); }); m.band_size = onum();
    m.line = obool(); m.borders = obool(); m.leader_line = obool(); m.width = onum(); m.height = onum();
    // widths, sizes and dash lengths are never negative
    for (auto* v : {&m.stroke_width, &m.font_size, &m.size, &m.band_size, &m.width, &m.height})
      if (*v) *v = std::abs(**v);
    if (m.stroke_dash)
      for (double& d : *m.stroke_dash) d = std::abs(d);
    return m;
  }
  // Filled by position, so the nine draws have to follow the member order of the record.
  TitleSpec title() {
    TitleSpec t{text(), otext(), oword({"start", "end"}), onum(), onum(), oword({"normal", "700"}), otext(), onum(),
                otext()};
    for (auto* v : {&t.font_size, &t.subtitle_font_size})
      if (*v) *v = std::abs(**v);  // a text has no negative size
    return t;
  }
  // Values 0 to 4 become a plain event and 5 becomes the custom trigger, which carries a text and
  // so cannot come from the cast.
  SelectionTrigger trigger() {
    const auto k = below(6);
    if (k == 5) return CustomTrigger{text()};
    return static_cast<TriggerEvent>(k);
  }
  SelectionSpec selection() {
    // The channels and the resolve mode are drawn before the kind is chosen, because both kinds
    // carry them.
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
  // One to three random transforms of any of the 42 variants.
  std::vector<TransformSpec> transforms() {
    // One draw seeds a separate generator for the contents of the transforms, so however many
    // numbers those use, `rng` moves on only for the seed, the count and the choice of variant.
    Gen tg{std::mt19937_64(rng.next_u64())};
    std::vector<TransformSpec> out;
    const std::uint32_t n = 1 + below(3);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(random_transform(tg, below(kTransformCount)));
    return out;
  }
  // Makes a layer with its own encoding and, half of the time, its own transforms. It never makes
  // further layers, so building a chart cannot recurse.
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
  // Combines the generators above into one chart. Only the name of the data source is set, so its
  // other members keep their defaults. Selections, conditionals and params are plain lists that
  // may be empty.
  ChartSpec chart() {
    ChartSpec c;
    c.data.name = text();
    c.mark = static_cast<MarkType>(below(15));
    c.encoding = encoding();
    if (coin()) c.transforms = transforms();
    c.facet = maybe<FacetSpec>([&] { return facet(); });
    // The list may be absent or present with 0 to 2 layers. Present but empty is a separate state,
    // since it is written as `"layers":[]`.
    c.layers = maybe<std::vector<Layer>>([&] { return many<Layer>([&] { return layer(); }, 2); });
    c.coord = maybe<CoordKind>([&] { return coord(); });
    c.mark_style = maybe<MarkKwargsSpec>([&] { return mark_style(); });
    c.position = maybe<PositionAdjust>([&] { return position(); });
    c.title = maybe<TitleSpec>([&] { return title(); });
    // Three states are possible: absent, true and false. False has to be written and not dropped
    // as if it were a default.
    c.axis_x = obool();
    c.axis_y = obool();
    c.selections = many<SelectionSpec>([&] { return selection(); }, 2);
    c.conditionals = many<ConditionalEncoding>([&] { return conditional(); }, 2);
    c.params = many<ParameterSpec>([&] { return param(); }, 2);
    c.chart_description = otext();
    return c;
  }
};

}  // namespace tvx::spec::testing
