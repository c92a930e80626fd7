// The keys of the colour, size and opacity channels' scale requests that their resolved scales
// do not draw: one table, channel by kind by key, beside the resolution that reads the others.
#include <algorithm>

#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "render/scale_resolve/resolve.hpp"

namespace tvx::render {

namespace {

// Whether the request's kind places numbers along a continuous line or curve. An untyped request
// held as Linear counts too, so callers that treat it apart must test its `untyped` flag
// themselves. Ordinal, band, point, quantize and bin-ordinal requests give false.
bool continuous_kind(const spec::ScaleSpec& s) {
  using namespace spec::scale;
  return std::holds_alternative<Linear>(s) || std::holds_alternative<Log>(s) || std::holds_alternative<Time>(s) ||
         std::holds_alternative<Symlog>(s) || std::holds_alternative<Pow>(s) || std::holds_alternative<Sqrt>(s) ||
         std::holds_alternative<Utc>(s);
}

// Whether at least one entry of the range is a number (`numbers` true) or is something else
// (`numbers` false). The two questions are not opposites: a range of one text and one number
// answers true to both, and a missing or empty range false to both.
bool range_holds(const spec::scale::Ordinal& o, bool numbers) {
  if (!o.range) return false;
  return std::any_of(o.range->begin(), o.range->end(),
                     [&](const spec::OrdinalRangeValue& v) { return std::holds_alternative<double>(v) == numbers; });
}

}  // namespace

// Appends to `out` one message for each given key, or one for the request as a whole, that the
// resolved scale does not draw. What the channel resolved to (categories, bins or numbers) picks
// the branch first and the kind of request second, so `scales` must already be resolved. A channel
// without a scale request or without a resolved scale adds nothing, and entries already in `out`
// stay.
void note_unread_scale_keys(std::string_view channel, const spec::EncodingSpec& ch, const ResolvedScales& scales,
                            const std::string& where, std::vector<std::string>& out) {
  if (!ch.scale) return;
  const spec::ScaleSpec& request = *ch.scale;
  // (a request without a type: a linear one of numbers, or an ordinal one of texts)
  const auto* untyped = std::get_if<spec::scale::Linear>(&request);
  const auto* untyped_ordinal = std::get_if<spec::scale::Ordinal>(&request);
  // Only the Linear and Ordinal alternatives carry an `untyped` flag, so a request of another kind
  // counts as typed.
  const bool typed = !(untyped && untyped->untyped) && !(untyped_ordinal && untyped_ordinal->untyped);
  auto key = [&](std::string_view k, const std::string& why) {
    out.push_back("'" + std::string(k) + "' in " + where + ".scale (kept but not read: " + why + ")");
  };
  // Reports the request as a whole rather than one key. A typed request is named by its tag,
  // looked up by the variant's index, so the tag table must keep the order of the ScaleSpec
  // alternatives. An untyped one has no type to name and is reported as 'scale'.
  auto kind = [&](const std::string& why) {
    if (typed)
      out.push_back("'" + std::string(spec::scale_tags()[request.index()]) + "' in " + where +
                    ".scale (kept but not read: " + why + ")");
    else
      out.push_back("'scale' in " + where + " (kept but not read: " + why + ")");
  };
  const std::vector<std::string_view> given = spec::scale_keys_given(request);
  // Asks the callback about the given keys alone, in their order. An empty optional from it means
  // the key is read, or needs no message; a text becomes the reason in that key's message.
  auto each = [&](auto&& why_not_read) {
    for (std::string_view k : given)
      if (auto why = why_not_read(k)) key(k, *why);
  };
  using Why = std::optional<std::string>;

  // Each path through this block returns: falling out of it would test a colour request against
  // the opacity scale below.
  if (channel == "color") {
    if (!scales.color) return;
    const ResolvedColorScale& colour = *scales.color;
    if (colour.is_categorical()) {
      const std::string not_bands = "categories take colours, not places along an axis";
      if (const auto* o = std::get_if<spec::scale::Ordinal>(&request)) {
        each([&](std::string_view k) -> Why {
          // One number among the colours is enough for the message; a range of texts alone passes
          // without one.
          if (k == "range" && range_holds(*o, true)) return "a colour's range holds colours, and it holds a number";
          if (k == "padding") return not_bands;
          return std::nullopt;
        });
      } else if (std::holds_alternative<spec::scale::Band>(request) ||
                 std::holds_alternative<spec::scale::Point>(request)) {
        // The domain is the one key of a band or point request that passes here, since it can
        // still order the categories; the others describe places along an axis.
        each([&](std::string_view k) -> Why { return k == "domain" ? Why{} : Why{not_bands}; });
      } else if (untyped && untyped->untyped && untyped->common.scheme) {
        // (its scheme names the categories' palette; its numbers place none of them)
        each([&](std::string_view k) -> Why {
          if (k == "scheme") return std::nullopt;
          return std::string("the colour's values are categories, which a domain and range of texts order and colour");
        });
      } else {
        // The remaining kinds end here, along with an untyped request of numbers that names no
        // scheme: the whole request is reported once, not key by key.
        kind("the colour's values are categories, which an ordinal scale orders and colours");
      }
      return;
    }
    // Must come before the tests below: is_continuous() is true for bins as well, and a quantize
    // or bin-ordinal request that did resolve to bins would otherwise be told it gives none.
    if (std::holds_alternative<BinnedColor>(colour.v)) return;
    if (continuous_kind(request)) {
      each([&](std::string_view k) -> Why {
        if (k == "range") return "a colour's colours come from its scheme: name one as 'scheme'";
        if (k == "padding") return "a colour has no extent of pixels to pad";
        return std::nullopt;
      });
      // Comes on top of the key messages above, so a log request with a range, over a domain that
      // reaches 0, gives two messages: one for 'range' and one for 'log'.
      if (std::holds_alternative<spec::scale::Log>(request) && !colour.curved())
        kind("a log scale places values of one sign, and the colour's domain reaches 0: drawn evenly");
    } else if (std::holds_alternative<spec::scale::Quantize>(request)) {
      // Reached only when the quantize request did not become a BinnedColor, which has returned
      // above.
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
      // The same untyped request without a ramp: none of its keys bear on numbers, so it is
      // reported whole. The ramp test has to stay ahead of this branch, which would otherwise take
      // those requests too.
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
        // The reverse of the colour test: here a single entry that is not a number brings the
        // message.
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
  // An untyped request of numbers passes as linear here, so just its 'padding' and 'scheme' can be
  // reported.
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

// Does for the chart configuration's colour section what note_unread_scale_keys does for a
// channel's request. The cases go from no colour channel, through bins and categories, to numbers,
// and each of the first three returns. `reads_palette` and `reads_sequential` matter only without
// a colour channel, where they silence the message for a scheme that is used elsewhere;
// `as_request` silences the domain's message for categories.
void note_unread_colour_section(const spec::ColorConfigSpec& s, const spec::EncodingSlot& ch,
                                const ResolvedScales& scales, const layout::ThemeInputs& theme,
                                const std::optional<std::string>& style_cmap, bool reads_sequential,
                                bool reads_palette, bool as_request, std::vector<std::string>& out) {
  auto key = [&](std::string_view k, const std::string& why) {
    out.push_back("'" + std::string(k) + "' in chart_config.color (kept but not read: " + why + ")");
  };
  const bool domain = s.domain.has_value(), range = s.range.has_value();
  if (!scales.color) {
    const std::string none = "the chart has no color channel";
    if (s.scheme && !reads_palette) key("scheme", none);
    if (s.sequential_scheme && !reads_sequential) key("sequential_scheme", none + ", and no mark colours numbers by "
                                                                                  "its scheme");
    if (s.diverging_scheme) key("diverging_scheme", none);
    if (domain) key("domain", none);
    if (range) key("range", none);
    return;
  }
  const ResolvedColorScale& colour = *scales.color;
  if (std::holds_alternative<BinnedColor>(colour.v)) return;  // (its own bins and colours)
  // (the channel's own scheme: its scheme, its request's, or a polygon's colour map)
  const std::optional<std::string> own = ch ? spec::colour_scheme_name(*ch) : std::nullopt;
  // A ramp needs two colours. With one, the range does not override the schemes, and is itself
  // reported at the end. Bins have returned above, so continuous here means sequential or
  // diverging.
  const bool own_ramp = range && s.range->size() >= 2 && colour.is_continuous();
  if (colour.is_categorical()) {
    const std::string categories = "the colour's values are categories, which 'scheme' colours";
    if (s.sequential_scheme) key("sequential_scheme", categories);
    if (s.diverging_scheme) key("diverging_scheme", categories);
    const bool own_palette = ch && (ch->scheme || (ch->scale && std::holds_alternative<spec::scale::Ordinal>(*ch->scale) &&
                                                   std::get<spec::scale::Ordinal>(*ch->scale).range));
    // The section's range is tested first, so it is the reason given when the channel has colours
    // of its own as well.
    if (s.scheme && range) key("scheme", "the section's range gives the categories' colours");
    else if (s.scheme && own_palette) key("scheme", "the color channel gives its own colours");
    if (domain && !as_request)
      key("domain", ch && ch->scale ? "the color channel's own scale gives its categories"
                                    : "the colour's values are categories, which a domain of their texts orders");
    return;
  }
  // A colour of numbers: the scheme its resolution took (as resolve_color_scale takes it).
  const bool own_map = (own && color::colormap_from_name(*own)) || (style_cmap && color::colormap_from_name(*style_cmap));
  // The theme's scheme counts only where neither the channel nor the style names a known colour
  // map; a name that colormap_from_name does not know leaves the way open to it.
  const bool theme_map = !own_map && color::colormap_from_name(theme.color_scheme).has_value();
  double lo = 0, hi = 0;
  if (const auto* q = std::get_if<SequentialColor>(&colour.v)) lo = q->lo, hi = q->hi;
  if (const auto* d = std::get_if<DivergingColor>(&colour.v)) lo = d->lo, hi = d->hi;
  // Strict at both ends: -5 to 10 crosses zero, while 0 to 10 and -5 to 0 do not.
  const bool crosses_zero = lo < 0 && 0 < hi;
  // The reasons that hold for all three scheme keys, the range before the channel's own scheme. An
  // empty text means that neither applies, so callers test for a non-empty one before they go on
  // to their own reasons.
  auto unread_scheme = [&](bool drawn_here) -> std::optional<std::string> {
    if (own_ramp) return "the section's range gives the colours";
    if (own_map) return "the color channel names its own scheme";
    if (!drawn_here) return std::nullopt;
    return std::string();
  };
  if (s.scheme) {
    // A name that is both a palette and a colour map is left out, since it can colour numbers.
    // This test precedes the shared reasons, so a palette's name gets this message even where a
    // range or the channel's scheme would win.
    if (color::is_categorical_palette_name(*s.scheme) && !color::colormap_from_name(*s.scheme))
      key("scheme", "'" + json::echo_cut(*s.scheme) + "' is a palette of categories, and the colour's values are "
                    "numbers, which a continuous scheme colours: name one, as 'sequential_scheme'");
    else if (auto why = unread_scheme(true); why && !why->empty())
      key("scheme", *why);
  }
  // At most one message a key, the first reason that holds. When no range or named map decides,
  // the sign test splits the two keys: over -5 to 10 'sequential_scheme' is reported, over 0 to 10
  // 'diverging_scheme' is.
  if (s.sequential_scheme) {
    if (auto why = unread_scheme(true); why && !why->empty()) key("sequential_scheme", *why);
    else if (theme_map) key("sequential_scheme", "'scheme' names the colour's scheme");
    else if (crosses_zero) key("sequential_scheme", "the colour's values cross 0, which 'diverging_scheme' colours");
  }
  if (s.diverging_scheme) {
    if (auto why = unread_scheme(true); why && !why->empty()) key("diverging_scheme", *why);
    else if (theme_map) key("diverging_scheme", "'scheme' names the colour's scheme");
    else if (!crosses_zero) key("diverging_scheme", "the colour's values do not cross 0, which 'sequential_scheme' "
                                                    "colours");
  }
  if (domain) {
    // Counts the numeric entries and passes over the others: ["a", 3] counts 1 and gets the second
    // message, ["a", 1, 9] counts 2 and gets none.
    std::size_t numbers = 0;
    for (const spec::JsonValue& v : *s.domain)
      numbers += std::holds_alternative<std::uint64_t>(v.v) || std::holds_alternative<std::int64_t>(v.v) ||
                 std::holds_alternative<double>(v.v);
    if (numbers == 0)
      key("domain", "the colour's values are numbers, which a domain of numbers bounds");
    else if (numbers < 2)
      key("domain", "a domain of numbers is read by its first and last numbers, and it holds one");
  }
  if (range && s.range->size() < 2)
    key("range", "a colour of numbers runs from colour to colour along the range, which needs two at least");
}

}  // namespace tvx::render
