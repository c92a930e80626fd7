// Continuous colour schemes: the twenty built-in maps, custom gradients and reversal.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "color/color.hpp"

namespace tvx::color {

enum class Colormap {
  Viridis,
  Plasma,
  Magma,
  Inferno,
  Cividis,
  Blues,
  Reds,
  Greens,
  Oranges,
  Purples,
  RdBu,
  CoolBlue,
  WarmOchre,
  BlueToRed,
  NightBlue,
  ElectricLime,
  CyanToAmber,
  SignalBlue,
  EmberOrange,
  BlueToViolet,
};
inline constexpr std::size_t k_colormap_count = 20;

// ASCII case-folded lookup of the twenty lookup names.
std::optional<Colormap> colormap_from_name(std::string_view name);
// Exact (case-sensitive) membership among the twenty lookup names.
bool is_continuous_scheme_name(std::string_view name);
std::string_view colormap_lookup_name(Colormap m);
// The maps that run from one hue through a light (or dark) neutral at their middle to another:
// rdbu, blue_to_red, cyan_to_amber and blue_to_violet.
bool is_diverging(Colormap m);
std::string_view colormap_debug_name(Colormap m);
// "viridis, plasma, ..., blue_to_violet".
std::string colormap_names_joined();

// Sample a built-in map at t (clamped into [0, 1]; NaN gives opaque black).
Color sample_colormap(Colormap m, double t);

struct GradientStop {
  double t;
  Color color;
  bool operator==(const GradientStop&) const = default;
};

// Gradient evaluation: the segment found by binary search over the stops as listed,
// channels interpolated and rounded half away from zero.
Color sample_gradient(const std::vector<GradientStop>& stops, double t);

struct ContinuousScheme;

struct SchemeNamed {
  Colormap map;
};
struct SchemeGradient {
  std::vector<GradientStop> stops;
};
struct SchemeReverse {
  std::unique_ptr<ContinuousScheme> inner;  // never null
};

struct ContinuousScheme {
  std::variant<SchemeNamed, SchemeGradient, SchemeReverse> kind;

  ContinuousScheme(SchemeNamed n) : kind(n) {}
  ContinuousScheme(SchemeGradient g) : kind(std::move(g)) {}
  ContinuousScheme(SchemeReverse r) : kind(std::move(r)) {}
  ContinuousScheme(const ContinuousScheme& o);  // deep copy
  ContinuousScheme(ContinuousScheme&&) noexcept = default;
  ContinuousScheme& operator=(const ContinuousScheme& o);
  ContinuousScheme& operator=(ContinuousScheme&&) noexcept = default;
  ~ContinuousScheme();

  static ContinuousScheme named(Colormap m) { return ContinuousScheme(SchemeNamed{m}); }
  // "Unknown colormap: '{}'; available: {}" for an unknown name.
  static Result<ContinuousScheme> from_name(std::string_view name);
  // Reverse around a deep copy; reversing twice nests two levels.
  ContinuousScheme reversed() const;
  Color sample(double t) const;
};

// A ramp through colours given in order, evenly spaced from position 0 to 1 (at least two).
ContinuousScheme evenly_through(const std::vector<Color>& colours);

// Custom gradient from (position, colour text) pairs, kept in the caller's order;
// "Gradient: invalid color string: ..." for the first colour that does not parse.
Result<ContinuousScheme> make_gradient(const std::vector<std::pair<double, std::string>>& stops);

// "ContinuousScheme(Named(Viridis))", "ContinuousScheme(Reverse(...))", "ContinuousScheme(Gradient([...]))".
std::string repr(const ContinuousScheme& s);


}  // namespace tvx::color
