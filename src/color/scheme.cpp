/*
 * Turns a position from 0 to 1 into a colour, for the built-in maps, caller-made gradients and
 * reversals of either. A name is resolved to an enum value, which then indexes the tables here.
 * Sampling walks through the Reverse levels to the scheme at the bottom, which is either
 * interpolated between stops or, for a published map, evaluated as a spline over its colour table.
 * Reversals can nest deeply, so sampling, copying, printing and destroying follow the chain in a
 * loop. The stops of the own maps are parsed once, on first use, and shared from then on.
 */
#include "color/scheme.hpp"

#include <algorithm>
#include <cmath>

#include "base/panic.hpp"
#include "color/scheme_tables.hpp"
#include "scale/num_text.hpp"

namespace tvx::color {

namespace {

struct MapInfo {
  const char* lookup;
  const char* debug;
};

// Indexed by the value of Colormap in both directions, so the rows must keep the enum's order:
// entry 10 is rdbu because Colormap::RdBu is 10. The lookup names must be lower case, since
// colormap_from_name folds its input before comparing.
constexpr MapInfo k_maps[k_colormap_count] = {
    {"viridis", "Viridis"},         {"plasma", "Plasma"},           {"magma", "Magma"},
    {"inferno", "Inferno"},         {"cividis", "Cividis"},         {"blues", "Blues"},
    {"reds", "Reds"},               {"greens", "Greens"},           {"oranges", "Oranges"},
    {"purples", "Purples"},         {"rdbu", "RdBu"},               {"cool_blue", "CoolBlue"},
    {"warm_ochre", "WarmOchre"},    {"blue_to_red", "BlueToRed"},   {"night_blue", "NightBlue"},
    {"electric_lime", "ElectricLime"}, {"cyan_to_amber", "CyanToAmber"}, {"signal_blue", "SignalBlue"},
    {"ember_orange", "EmberOrange"},   {"blue_to_violet", "BlueToViolet"},
};

// The own maps: seven colours at fixed positions.
constexpr double k_own_positions[7] = {0.0, 1.0 / 6.0, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.8333333333333333, 1.0};
// One row for each map from CoolBlue on, in enum order: NightBlue is 14 and CoolBlue 11, so its
// row is 3. A new own map needs its row at the matching place.
constexpr const char* k_own_colors[9][7] = {
    {"#eff6ff", "#dbeafe", "#93c5fd", "#60a5fa", "#2563eb", "#1d4ed8", "#1e3a8a"},  // cool_blue
    {"#fff7e6", "#fdecc8", "#f8d88a", "#d4a017", "#b45309", "#92400e", "#78350f"},  // warm_ochre
    {"#1e3a8a", "#60a5fa", "#dbeafe", "#faf7f2", "#fde68a", "#dc2626", "#7f1d1d"},  // blue_to_red
    {"#1e293b", "#1d4ed8", "#2563eb", "#60a5fa", "#93c5fd", "#bfdbfe", "#e0f2fe"},  // night_blue
    {"#365314", "#4d7c0f", "#65a30d", "#84cc16", "#a3e635", "#bef264", "#d9f99d"},  // electric_lime
    {"#155e75", "#0891b2", "#67e8f9", "#111827", "#fde68a", "#f59e0b", "#b45309"},  // cyan_to_amber
    {"#f0f9ff", "#e0f2fe", "#7dd3fc", "#38bdf8", "#0284c7", "#0369a1", "#0c4a6e"},  // signal_blue
    {"#fff7ed", "#fed7aa", "#fdba74", "#ea580c", "#c2410c", "#9a3412", "#7c2d12"},  // ember_orange
    {"#0c4a6e", "#38bdf8", "#bae6fd", "#f8fafc", "#e9d5ff", "#a78bfa", "#6d28d9"},  // blue_to_violet
};

// The table is built by the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<GradientStop>& own_stops(Colormap m) {
  static const auto all = [] {
    std::array<std::vector<GradientStop>, 9> out;
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 7; ++j) {
        auto c = parse_hex_color(k_own_colors[i][j]);
        TVX_ASSERT(c.ok(), "own colour map table holds an invalid colour");
        out[static_cast<std::size_t>(i)].push_back({k_own_positions[j], c.value()});
      }
    }
    return out;
  }();
  // Valid from CoolBlue on; for an earlier map the unsigned subtraction would wrap to a huge
  // index.
  return all[static_cast<std::size_t>(m) - static_cast<std::size_t>(Colormap::CoolBlue)];
}

struct Table {
  const Rgb8* colors;
  int n;
};

// The length travels with the pointer because the spline spaces its segments by it. Own maps panic
// here, so sample_colormap has to branch them off first.
Table published_table(Colormap m) {
  using namespace tables;
  switch (m) {
    case Colormap::Viridis: return {k_viridis, 256};
    case Colormap::Plasma: return {k_plasma, 256};
    case Colormap::Magma: return {k_magma, 256};
    case Colormap::Inferno: return {k_inferno, 256};
    case Colormap::Cividis: return {k_cividis, 256};
    case Colormap::Blues: return {k_blues, 9};
    case Colormap::Reds: return {k_reds, 9};
    case Colormap::Greens: return {k_greens, 9};
    case Colormap::Oranges: return {k_oranges, 9};
    case Colormap::Purples: return {k_purples, 9};
    case Colormap::RdBu: return {k_rdbu, 11};
    default: break;
  }
  tvx::panic("published_table: not a published scheme");
}

// Uniform cubic B-spline through evenly spaced values, with phantom end values by
// reflection; single precision as the published evaluation does.
float basis_channel(const Rgb8* colors, int n, int channel, float t) {
  auto v = [&](int i) -> float {
    const Rgb8& c = colors[i];
    return static_cast<float>(channel == 0 ? c.r : channel == 1 ? c.g : c.b);
  };
  const int last = n - 1;
  int i;
  if (t <= 0.0f) {
    t = 0.0f;
    i = 0;
  } else if (t >= 1.0f) {
    t = 1.0f;
    i = last - 1;
  } else {
    // The segment between entries i and i + 1 that holds t: with 11 colours, t = 0.35 gives
    // floor(3.5) = 3.
    i = static_cast<int>(std::floor(t * static_cast<float>(last)));
    // Just below 1 the single-precision product can round up to `last`, and v(i + 1) would then
    // read past the table.
    i = std::min(i, last - 1);
  }
  float v1 = v(i), v2 = v(i + 1);
  // The reflected value makes the curve meet the first colour exactly: at t1 = 0 the sum is (2*v1
  // - v2) + 4*v1 + v2 = 6*v1. The far end works the same way through v3.
  float v0 = i > 0 ? v(i - 1) : 2.0f * v1 - v2;
  float v3 = i < last - 1 ? v(i + 2) : 2.0f * v2 - v1;
  // Position inside the segment, 0 to 1: about 0.5 for t = 0.35 among 11 colours.
  float t1 = (t - static_cast<float>(i) / static_cast<float>(last)) * static_cast<float>(last);
  float t2 = t1 * t1, t3 = t2 * t1;
  // The four weights add up to 6, hence the division: at t1 = 0.5 they are 0.125, 2.875, 2.875 and
  // 0.125. Inner table colours are smoothed with their neighbours rather than hit exactly.
  return ((1.0f - 3.0f * t1 + 3.0f * t2 - t3) * v0 + (4.0f - 6.0f * t2 + 3.0f * t3) * v1 +
          (1.0f + 3.0f * t1 + 3.0f * t2 - 3.0f * t3) * v2 + t3 * v3) /
         6.0f;
}

// Drops the fraction, so 200.9 becomes 200. The negated test sends NaN to 0 along with the
// negatives; casting a value outside the byte range would be undefined.
std::uint8_t truncate_channel(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<std::uint8_t>(x);
}

// Rounds halves away from zero, so 127.5 becomes 128. NaN needs its own test because clamp would
// let it through to the cast.
std::uint8_t round_channel(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

// NaN fails both comparisons and comes back unchanged, so callers deal with it themselves.
double clamp01(double t) {
  if (t < 0.0) return 0.0;
  if (t > 1.0) return 1.0;
  return t;
}

// Each level adds an opening to the prefix and a bracket to the suffix: viridis reversed twice
// gives "Reverse(Reverse(Named(Viridis)))".
std::string debug_text(const ContinuousScheme& s) {
  // iterate over Reverse levels so deep nesting costs no stack
  std::string prefix, suffix;
  const ContinuousScheme* cur = &s;
  while (auto* r = std::get_if<SchemeReverse>(&cur->kind)) {
    prefix += "Reverse(";
    suffix += ")";
    cur = r->inner.get();
  }
  std::string body;
  if (auto* n = std::get_if<SchemeNamed>(&cur->kind)) {
    body = "Named(" + std::string(colormap_debug_name(n->map)) + ")";
  } else {
    const auto& stops = std::get<SchemeGradient>(cur->kind).stops;
    body = "Gradient([";
    for (std::size_t i = 0; i < stops.size(); ++i) {
      if (i) body += ", ";
      body += "(" + scale::fmt_debug_num(stops[i].t) + ", " + fmt_debug_color(stops[i].color) + ")";
    }
    body += "])";
  }
  return prefix + body + suffix;
}

}  // namespace

// Folds A to Z alone, whatever the locale, then takes the row number as the enum value: "BLUES"
// matches row 5, Colormap::Blues.
std::optional<Colormap> colormap_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < k_colormap_count; ++i) {
    if (folded == k_maps[i].lookup) return static_cast<Colormap>(i);
  }
  return std::nullopt;
}

bool is_continuous_scheme_name(std::string_view name) { return colormap_from_name(name).has_value(); }

bool is_diverging(Colormap m) {
  return m == Colormap::RdBu || m == Colormap::BlueToRed || m == Colormap::CyanToAmber || m == Colormap::BlueToViolet;
}

std::string_view colormap_lookup_name(Colormap m) { return k_maps[static_cast<std::size_t>(m)].lookup; }
std::string_view colormap_debug_name(Colormap m) { return k_maps[static_cast<std::size_t>(m)].debug; }

std::string colormap_names_joined() {
  std::string out;
  for (std::size_t i = 0; i < k_colormap_count; ++i) {
    if (i) out += ", ";
    out += k_maps[i].lookup;
  }
  return out;
}

// Positions at or beyond the end stops take the end colours. An empty list or a non-finite t,
// infinities included, gives opaque black.
Color sample_gradient(const std::vector<GradientStop>& stops, double t) {
  if (stops.empty() || !std::isfinite(t)) return Color{0, 0, 0, 255};
  if (t <= stops.front().t) return stops.front().color;
  if (t >= stops.back().t) return stops.back().color;
  std::size_t size = stops.size(), base = 0;
  // Halves the range until `base` is the last stop not above t. With stops at 0, 0.5 and 1, t =
  // 0.6 ends at base 1, so the segment runs from 0.5 to 1 and f is 0.2. Where two ordered stops
  // share a position, t at that position takes the later one's colour, which makes a hard step.
  while (size > 1) {
    std::size_t half = size / 2;
    if (t >= stops[base + half].t) base += half;
    size -= half;
  }
  std::size_t k = t >= stops[base].t ? base + 1 : base;
  if (k == 0) k = 1;  // unordered stops: keep the segment inside the list
  if (k >= stops.size()) k = stops.size() - 1;
  const GradientStop& s0 = stops[k - 1];
  const GradientStop& s1 = stops[k];
  double f = (t - s0.t) / (s1.t - s0.t);
  auto mix = [f](std::uint8_t c0, std::uint8_t c1) {
    return round_channel(static_cast<double>(c0) + f * (static_cast<double>(c1) - static_cast<double>(c0)));
  };
  return Color{mix(s0.color.r, s1.color.r), mix(s0.color.g, s1.color.g), mix(s0.color.b, s1.color.b),
               mix(s0.color.a, s1.color.a)};
}

Color sample_colormap(Colormap m, double t) {
  if (std::isnan(t)) return Color{0, 0, 0, 255};
  t = clamp01(t);
  // Relies on the enum listing the published maps before CoolBlue and the own maps from it on. The
  // two paths differ in rounding: own maps round their channels, published ones truncate them.
  if (static_cast<std::size_t>(m) >= static_cast<std::size_t>(Colormap::CoolBlue)) {
    return sample_gradient(own_stops(m), t);
  }
  Table tab = published_table(m);
  float tf = static_cast<float>(t);
  return Color{truncate_channel(basis_channel(tab.colors, tab.n, 0, tf)),
               truncate_channel(basis_channel(tab.colors, tab.n, 1, tf)),
               truncate_channel(basis_channel(tab.colors, tab.n, 2, tf)), 255};
}

// The viridis value is a placeholder that gives `kind` a valid state before the assignment
// replaces it.
ContinuousScheme::ContinuousScheme(const ContinuousScheme& o) : kind(SchemeNamed{Colormap::Viridis}) { *this = o; }

// The copy is finished before `kind` is touched, so assigning a scheme from one of its own inner
// levels works, and an exception while copying leaves this scheme as it was.
ContinuousScheme& ContinuousScheme::operator=(const ContinuousScheme& o) {
  if (this == &o) return *this;
  // copy a chain of Reverse levels without recursion
  int depth = 0;
  const ContinuousScheme* cur = &o;
  while (auto* r = std::get_if<SchemeReverse>(&cur->kind)) {
    ++depth;
    cur = r->inner.get();
  }
  ContinuousScheme leaf = std::holds_alternative<SchemeNamed>(cur->kind)
                              ? ContinuousScheme(std::get<SchemeNamed>(cur->kind))
                              : ContinuousScheme(std::get<SchemeGradient>(cur->kind));
  for (int i = 0; i < depth; ++i) {
    // Wraps from the inside out; each pass moves the chain built so far into a new level, so the
    // leaf's stops are not copied again.
    leaf = ContinuousScheme(SchemeReverse{std::make_unique<ContinuousScheme>(std::move(leaf))});
  }
  kind = std::move(leaf.kind);
  return *this;
}

ContinuousScheme::~ContinuousScheme() {
  // unlink a chain of Reverse levels iteratively so deep nesting costs no stack
  while (auto* r = std::get_if<SchemeReverse>(&kind)) {
    // Ownership moves to a local first, since assigning `kind` below overwrites the level that
    // held the pointer. The local then dies with its contents moved out, so its own destructor
    // ends at once.
    std::unique_ptr<ContinuousScheme> inner = std::move(r->inner);
    // A level that has been moved from holds a null pointer, and there is nothing further to
    // unlink.
    if (!inner) break;
    kind = std::move(inner->kind);
  }
}

Result<ContinuousScheme> ContinuousScheme::from_name(std::string_view name) {
  auto m = colormap_from_name(name);
  if (!m) {
    return tvx::err("Unknown colormap: '" + std::string(name) + "'; available: " + colormap_names_joined());
  }
  return ContinuousScheme::named(*m);
}

ContinuousScheme ContinuousScheme::reversed() const {
  return ContinuousScheme(SchemeReverse{std::make_unique<ContinuousScheme>(*this)});
}

Color ContinuousScheme::sample(double t) const {
  const ContinuousScheme* cur = this;
  while (true) {
    // Clamping comes before each flip, so 1.3 through one Reverse becomes 1 and then 0. NaN passes
    // through to the leaf, which gives black. Infinities become 0 or 1 here and so take an end
    // colour.
    if (!std::isnan(t)) t = clamp01(t);
    if (auto* r = std::get_if<SchemeReverse>(&cur->kind)) {
      t = 1.0 - t;
      cur = r->inner.get();
      continue;
    }
    if (auto* g = std::get_if<SchemeGradient>(&cur->kind)) return sample_gradient(g->stops, t);
    return sample_colormap(std::get<SchemeNamed>(cur->kind).map, t);
  }
}

// Stops at the first colour that fails to parse. Positions are stored as given, neither sorted nor
// checked.
Result<ContinuousScheme> make_gradient(const std::vector<std::pair<double, std::string>>& stops) {
  SchemeGradient g;
  g.stops.reserve(stops.size());
  for (const auto& [t, text] : stops) {
    auto c = parse_color(text);
    if (!c.ok()) return tvx::err("Gradient: " + fmt_invalid_color_message(c.error()));
    g.stops.push_back({t, c.value()});
  }
  return ContinuousScheme(std::move(g));
}

// Three colours land at 0, 0.5 and 1. A single colour is put at 0, which avoids dividing by zero,
// and then fills the whole range.
ContinuousScheme evenly_through(const std::vector<Color>& colours) {
  SchemeGradient g;
  g.stops.reserve(colours.size());
  for (std::size_t j = 0; j < colours.size(); ++j)
    g.stops.push_back(GradientStop{colours.size() < 2 ? 0.0 : static_cast<double>(j) / static_cast<double>(colours.size() - 1),
                                   colours[j]});
  return ContinuousScheme(std::move(g));
}

std::string repr(const ContinuousScheme& s) { return "ContinuousScheme(" + debug_text(s) + ")"; }

}  // namespace tvx::color
