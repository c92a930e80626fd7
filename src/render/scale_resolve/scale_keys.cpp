// The keys of the colour, size and opacity channels' scale requests that their resolved scales
// do not draw: one table, channel by kind by key, beside the resolution that reads the others.
#include <algorithm>

#include "render/scale_resolve/resolve.hpp"

namespace tvx::render {

namespace {

bool continuous_kind(const spec::ScaleSpec& s) {
  using namespace spec::scale;
  return std::holds_alternative<Linear>(s) || std::holds_alternative<Log>(s) || std::holds_alternative<Time>(s) ||
         std::holds_alternative<Symlog>(s) || std::holds_alternative<Pow>(s) || std::holds_alternative<Sqrt>(s) ||
         std::holds_alternative<Utc>(s);
}

bool range_holds(const spec::scale::Ordinal& o, bool numbers) {
  if (!o.range) return false;
  return std::any_of(o.range->begin(), o.range->end(),
                     [&](const spec::OrdinalRangeValue& v) { return std::holds_alternative<double>(v) == numbers; });
}

}  // namespace

void note_unread_scale_keys(std::string_view channel, const spec::EncodingSpec& ch, const ResolvedScales& scales,
                            const std::string& where, std::vector<std::string>& out) {
  if (!ch.scale) return;
  const spec::ScaleSpec& request = *ch.scale;
  // (a request without a type: a linear one of numbers, or an ordinal one of texts)
  const auto* untyped = std::get_if<spec::scale::Linear>(&request);
  const auto* untyped_ordinal = std::get_if<spec::scale::Ordinal>(&request);
  const bool typed = !(untyped && untyped->untyped) && !(untyped_ordinal && untyped_ordinal->untyped);
  auto key = [&](std::string_view k, const std::string& why) {
    out.push_back("'" + std::string(k) + "' in " + where + ".scale (kept but not read: " + why + ")");
  };
  auto kind = [&](const std::string& why) {
    if (typed)
      out.push_back("'" + std::string(spec::scale_tags()[request.index()]) + "' in " + where +
                    ".scale (kept but not read: " + why + ")");
    else
      out.push_back("'scale' in " + where + " (kept but not read: " + why + ")");
  };
  const std::vector<std::string_view> given = spec::scale_keys_given(request);
  auto each = [&](auto&& why_not_read) {
    for (std::string_view k : given)
      if (auto why = why_not_read(k)) key(k, *why);
  };
  using Why = std::optional<std::string>;

  if (channel == "color") {
    if (!scales.color) return;
    const ResolvedColorScale& colour = *scales.color;
    if (colour.is_categorical()) {
      const std::string not_bands = "categories take colours, not places along an axis";
      if (const auto* o = std::get_if<spec::scale::Ordinal>(&request)) {
        each([&](std::string_view k) -> Why {
          if (k == "range" && range_holds(*o, true)) return "a colour's range holds colours, and it holds a number";
          if (k == "padding") return not_bands;
          return std::nullopt;
        });
      } else if (std::holds_alternative<spec::scale::Band>(request) ||
                 std::holds_alternative<spec::scale::Point>(request)) {
        each([&](std::string_view k) -> Why { return k == "domain" ? Why{} : Why{not_bands}; });
      } else if (untyped && untyped->untyped && untyped->common.scheme) {
        // (its scheme names the categories' palette; its numbers place none of them)
        each([&](std::string_view k) -> Why {
          if (k == "scheme") return std::nullopt;
          return std::string("the colour's values are categories, which a domain and range of texts order and colour");
        });
      } else {
        kind("the colour's values are categories, which an ordinal scale orders and colours");
      }
      return;
    }
    if (std::holds_alternative<BinnedColor>(colour.v)) return;
    if (continuous_kind(request)) {
      each([&](std::string_view k) -> Why {
        if (k == "range") return "a colour's colours come from its scheme: name one as 'scheme'";
        if (k == "padding") return "a colour has no extent of pixels to pad";
        return std::nullopt;
      });
      if (std::holds_alternative<spec::scale::Log>(request) && !colour.curved())
        kind("a log scale places values of one sign, and the colour's domain reaches 0: drawn evenly");
    } else if (std::holds_alternative<spec::scale::Quantize>(request)) {
      kind("a quantize scale colours its bins with its range's colours, and it gives no range of colours");
    } else if (std::holds_alternative<spec::scale::BinOrdinal>(request)) {
      kind("a bin-ordinal scale colours the bins its edges make, and it gives no bins");
    } else if (untyped_ordinal && untyped_ordinal->untyped && given_colour_ramp(ch)) {
      // (its range of colours is the ramp the numbers are drawn along)
      each([&](std::string_view k) -> Why {
        if (k == "domain") return "the colour's values are numbers, which a domain of texts does not place";
        if (k == "scheme") return "the range's colours are drawn in place of a scheme";
        if (k == "padding") return "a colour has no extent of pixels to pad";
        return std::nullopt;
      });
    } else if (untyped_ordinal && untyped_ordinal->untyped) {
      kind("the colour's values are numbers, which a domain and range of texts do not place");
    }
    return;
  }

  // size and opacity
  const std::optional<ResolvedScale>& value = channel == "size" ? scales.size : scales.opacity;
  if (!value) return;
  const std::string name(channel);
  const std::string a_name = (channel == "opacity" ? "an " : "a ") + name;
  if (value->is_ordinal()) {
    if (const auto* o = std::get_if<spec::scale::Ordinal>(&request)) {
      each([&](std::string_view k) -> Why {
        if (k == "range" && range_holds(*o, false)) return a_name + " is a number, and the range holds a text";
        if (k == "padding")
          return std::string("the categories' ") + (channel == "size" ? "sizes" : "opacities") + " lie evenly along the range";
        if (k == "scheme") return std::string("a scheme names the colours of the color channel");
        return std::nullopt;
      });
    } else {
      kind("the " + name + "'s values are categories, which an ordinal scale " +
           (channel == "size" ? "sizes" : "places along its range") + " in their order");
    }
    return;
  }
  if (continuous_kind(request)) {
    each([&](std::string_view k) -> Why {
      if (k == "padding") return a_name + " has no extent of pixels to pad";
      if (k == "scheme") return std::string("a scheme names the colours of the color channel");
      return std::nullopt;
    });
  } else {
    kind(a_name + " takes a linear, log, pow, sqrt, symlog or time scale, or an ordinal one for categories");
  }
}

}  // namespace tvx::render
