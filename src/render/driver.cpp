#include "render/driver.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "arrow/categories.hpp"
#include "arrow/decimal.hpp"
#include "arrow/period.hpp"
#include "arrow/types.hpp"
#include "base/limits.hpp"
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "layout/text_metrics.hpp"
#include "render/config_overlay.hpp"
#include "render/layout_facts.hpp"
#include "render/options.hpp"
#include "render/scale_resolve/resolve.hpp"
#include "render/scene_build.hpp"

namespace tvx::render {

namespace {

// A date places only on a time axis: a place given as a date text on an axis of numbers or of
// categories is refused, in the words it was given (the instant it reads would lie some fifty
// years of milliseconds off the plot). `scales` are the horizontal and vertical ones: under a
// flip the chart's x is shown along the vertical.
std::optional<RenderError> date_off_time_axis(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                              const ResolvedScales& scales, bool flipped) {
  auto time_axis = [](const ResolvedScale& s) { return std::holds_alternative<scale::TimeScale>(s.v); };
  for (const spec::DatedPlace& d : spec::dated_places(config)) {
    // (a value the section of both axes gives stands on whichever is a time axis)
    if (d.channel == '*' && (time_axis(scales.x) || time_axis(scales.y))) continue;
    const ResolvedScale& s = (d.channel == 'y') != flipped ? scales.y : scales.x;
    if (time_axis(s)) continue;
    const bool ticks = d.where.find(".tick_values[") != std::string::npos;
    std::string why = "'" + json::echo_cut(d.text) + "' is a date, but the " +
                      (d.channel == '*' ? std::string("axes are") : std::string(1, d.channel) + " axis is") + " of ";
    if (!s.is_ordinal())
      why += d.in_gap ? "numbers: give the gap's ends as numbers in its units" : "numbers: give a number in its units";
    else if (ticks)
      why += "categories, which take no tick values";
    else
      why += d.in_gap ? "categories: give the gap's ends as shares of the axis, from 0 to 1"
                      : "categories: give a share of the plot, as {\"norm\": 0.5}, or pixels, as {\"px\": 40}";
    return context_error("chart_config." + d.where, why + " (a date places only on a time axis)");
  }
  // (a coordinate system's domain the same, along the axis that shows its channel)
  if (chart.coord)
    if (const auto domains = spec::coord_domains(*chart.coord))
      for (const auto& [channel, domain] : {std::pair{'x', domains->first}, std::pair{'y', domains->second}}) {
        if (!*domain) continue;
        const ResolvedScale& s = (channel == 'y') != flipped ? scales.y : scales.x;
        if (time_axis(s)) continue;
        for (const auto& [end, place] : {std::pair{0, &(*domain)->first}, std::pair{1, &(*domain)->second}})
          if (place->text)
            return context_error(std::string("coord.") + channel + "_domain[" + std::to_string(end) + "]",
                                 "'" + json::echo_cut(*place->text) + "' is a date, but the " + channel +
                                     " axis is of " + (s.is_ordinal() ? "categories" : "numbers") +
                                     ": give a number in its units (a date places only on a time axis)");
      }
  return std::nullopt;
}

// The layout of a prepared chart on the request's canvas. Its warnings are moved to `warnings`,
// after the first `prepared_warnings` (the preparation's), in place of any there before.
RenderResult<layout::LayoutResult> lay_out(const PreparedChart& p, const layout::ChartLayoutFacts& facts,
                                           const RenderRequest& request, const layout::TextMetrics& m,
                                           std::vector<RenderWarning>& warnings, std::size_t prepared_warnings) {
  LegendRequest legend = legend_request(p.inputs.legend, request.chart_config);
  auto laid = layout::layout_chart(facts, p.theme, p.inputs.axes, p.inputs.facet_groups, p.inputs.legend.entries,
                                   request.width, request.height, legend.title, p.inputs.legend.colorbar, m,
                                   legend.options, p.inputs.legend.aux_legends);
  if (!laid.ok()) return err(RenderError{error_kind::LayoutFailed{laid.error().text()}});
  warnings.resize(prepared_warnings);
  for (auto& w : laid.value().warnings) warnings.push_back(RenderWarning{warning_kind::Layout{std::move(w)}});
  laid.value().warnings.clear();
  // (strip titles the panels had no room for, or that would read as another's, and axis titles
  // left out for room: counted, each for what it counts)
  if (const std::uint64_t strips = laid.value().strips_left_out; strips > 0)
    warnings.push_back(RenderWarning{warning_kind::LabelsLeftOut{
        strips, "", "strip titles of facet panels without room for a readable start of them"}});
  if (const std::uint64_t titles = laid.value().titles_left_out; titles > 0)
    warnings.push_back(RenderWarning{warning_kind::LabelsLeftOut{titles, "", "axis titles without room beside their axis"}});
  return std::move(laid.value());
}

// How far the texts of a chart's text marks reach past the room beside its plot: the canvas's
// sides, or a legend beside the plot (left, right); and past the room above it: the canvas's
// top, or up to the plot where a chart title, a legend or a strip title lies above it (top).
// Zero when within. Turned texts, and texts wider than the canvas, are not measured.
struct TextReach {
  double left = 0, right = 0, top = 0;
};
TextReach text_marks_reach(const Scene& scene, const layout::LayoutResult& laid, const layout::TextMetrics& m) {
  double left = 0, right = 0, top = 0;
  for (std::size_t p = 0; p < scene.panels.size(); ++p) {
    const ScenePanel& panel = scene.panels[p];
    double lo = 0, hi = scene.width;
    const Rect& plot = panel.plot_area;
    double ceiling = 0;
    const bool strip = p < laid.panels.size() && laid.panels[p].strip_title;
    const bool legend_above = laid.legend && laid.legend->rect.w > 0 && laid.legend->rect.h > 0 &&
                              laid.legend->rect.y + laid.legend->rect.h <= plot.y + 1e-6;
    // (up to the room already left above the plot for them)
    const double room = p < laid.panels.size() ? laid.panels[p].text_room : 0.0;
    if (strip || (scene.panels.size() == 1 && (laid.chart_title || legend_above))) ceiling = plot.y - room;
    if (laid.legend && laid.legend->rect.w > 0) {
      const Rect& r = laid.legend->rect;
      if (r.x >= plot.x + plot.w) hi = std::min(hi, r.x);
      if (r.x + r.w <= plot.x) lo = std::max(lo, r.x + r.w);
    }
    for (const SceneMarkGroup& g : panel.marks) {
      if (g.kind != SceneMarkKind::Text || !g.texts) continue;
      const TextColumns& t = *g.texts;
      for (std::size_t i = 0; i < t.size(); ++i) {
        const TextStyle& st = t.styles[t.style[i]];
        if (st.angle != 0 || !std::isfinite(t.x[i])) continue;
        const double w = layout::widest_line(t.content[i], m, st.font_size);
        if (!(w <= scene.width)) continue;  // no narrower plot brings it onto the canvas
        const double x0 = st.anchor == TextAnchor::Start ? t.x[i] : st.anchor == TextAnchor::End ? t.x[i] - w : t.x[i] - 0.5 * w;
        left = std::max(left, lo - x0);
        right = std::max(right, x0 + w - hi);
        // (the ink of the first line, above its baseline)
        const double fs = st.font_size;
        const double y0 = st.baseline.kind == TextBaseline::Kind::Top      ? t.y[i]
                          : st.baseline.kind == TextBaseline::Kind::Middle ? t.y[i] - 0.5 * fs
                          : st.baseline.kind == TextBaseline::Kind::Bottom ? t.y[i] - fs
                                                                           : t.y[i] - 0.8 * fs;
        if (std::isfinite(y0)) top = std::max(top, ceiling - y0);
      }
    }
  }
  return {left, right, top};
}

// What a key that no record reads there was meant for, when it is a name of another place:
// said in place of a hint by spelling, which points far ("colour" is no misspelt "stroke").
std::optional<std::string> meant_elsewhere(const json::UnreadKey& k) {
  std::string key = k.key;
  for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string_view where = k.where;
  auto ends_with = [&](std::string_view tail) {
    return where.size() >= tail.size() && where.substr(where.size() - tail.size()) == tail;
  };
  if ((key == "color" || key == "colour") && ends_with("mark_style"))
    return "a mark's colour is its 'fill', and its outline's 'stroke'";
  const bool layer = where.rfind("layers[", 0) == 0 && where.find('.') == std::string_view::npos;
  if ((key == "data" || key == "source") && layer)
    return "a layer draws a named transform output given as its 'data_source'";
  if ((key == "format" || key == "format_type") && (ends_with(".axis") || ends_with(".legend")))
    return std::string("the labels take '") + (key == "format" ? "label_format" : "label_format_type") +
           "' here, or the channel's own '" + key + "'";
  if (where.empty() || layer) {
    bool channel = key == "tooltip_fields";
    for (const spec::ChannelSlot& slot : spec::encoding_channel_slots()) channel = channel || key == slot.key;
    if (channel)
      return std::string("a channel belongs in the ") + (layer ? "layer's" : "chart's") + " encoding: {\"encoding\": {\"" +
             key + "\": ...}}";
  }
  return std::nullopt;
}

// "'colr' in mark_style (closest accepted key: 'color')"; a key close to none: the keys read there.
std::string unread_entry(const json::UnreadKey& k) {
  std::string s = "'" + k.key + "' in " + (k.where.empty() ? std::string("the chart") : k.where);
  if (!k.word.empty()) return s + " (" + k.word + ")";
  if (auto meant = meant_elsewhere(k)) return s + " (" + *meant + ")";
  if (!k.closest.empty()) return s + " (closest accepted key: '" + k.closest + "')";
  if (!k.accepted.empty()) return s + " (keys read there: " + k.accepted + ")";
  return s + " (no other key is read there)";
}

// The keys of a channel's open dicts that nothing reads: of its impute (its value) and of its
// sort object (field, op, order).
void note_open_dict_keys(const spec::EncodingSpec& ch, const std::string& where, json::UnreadKeys& out) {
  auto note = [&](const std::optional<spec::JsonValue>& v, const char* name, std::vector<std::string_view> accepted) {
    const auto* o = v ? std::get_if<spec::JsonObject>(&v->v) : nullptr;
    if (!o) return;
    for (const auto& [key, value] : *o)
      if (std::find(accepted.begin(), accepted.end(), key) == accepted.end())
        out.add(json::unread_key(where + "." + name, key, accepted));
  };
  note(ch.impute, "impute", {"value"});
  note(ch.sort, "sort", {"field", "op", "order"});
}

// The keys of a channel that no channel of its name reads, however it is drawn, each with the
// reason: "'scheme' in size (kept but not read: a scheme names the colours of the color channel)".
// `channel` is the channel's name ("tooltip" for an entry of tooltip_fields); `layer` whether the
// channel is a layer's (the rows are imputed once, before the layers, by the chart's own y);
// `discrete_x` and `discrete_y` whether the scales x2 and y2 are placed on hold categories.
void note_keys_of_other_channels(const spec::EncodingSpec& ch, std::string_view channel, bool layer,
                                 bool discrete_x, bool discrete_y, const std::string& where,
                                 std::vector<std::string>& out) {
  auto among = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), channel) != names.end();
  };
  auto note = [&](bool given, bool read, const char* key, const std::string& why) {
    if (given && !read) out.push_back(std::string("'") + key + "' in " + where + " (kept but not read: " + why + ")");
  };
  note(ch.scheme.has_value(), channel == "color", "scheme", "a scheme names the colours of the color channel");
  note(ch.axis.has_value(), among({"x", "y"}), "axis", "only x and y have an axis");
  note(ch.legend.has_value(), among({"color", "size", "shape", "stroke_dash", "opacity", "stroke_width"}), "legend",
       "only color, size, shape, stroke_dash, opacity and stroke_width have a legend");
  note(ch.sort.has_value(), among({"x", "y", "color"}), "sort", "only x, y and color order their categories");
  note(ch.stack.has_value(), among({"x", "y"}), "stack", "values stack along x or y, whose stack is read");
  note(ch.impute.has_value(), channel == "y" && !layer, "impute",
       layer ? "the chart's own y channel's impute fills the combinations the rows lack, once for every layer"
             : "the y channel's impute fills the combinations the rows lack");
  // A type decides the scale of a position or colour, the times of a size legend and of the
  // texts shown, and whether a size, an opacity or a dash pattern reads categories (nominal or
  // ordinal) or numbers. Every other channel reads its column one way whatever its type: a type
  // that says that way is correct input, drawn as declared; another is not read. A scale is resolved
  // for the positions, colour, size and opacity (whose domain a parameter may bind); a title
  // names an axis or a legend (a tooltip's field in its text); a format labels an axis or a
  // legend, and writes the texts shown.
  if (ch.type && !among({"x", "y", "color", "size", "opacity", "stroke_dash", "text", "tooltip", "description"})) {
    const bool discrete = *ch.type == spec::FieldType::Nominal || *ch.type == spec::FieldType::Ordinal;
    const std::string name(channel);
    std::string reads;
    bool reads_discrete = false;
    if (among({"x2", "y2"})) {
      reads_discrete = channel == "x2" ? discrete_x : discrete_y;
      reads = name + " is placed on the scale of " + name.substr(0, 1) + ", which places " +
              (reads_discrete ? "categories" : "numbers");
    } else if (among({"shape", "href", "url", "key"})) {
      reads_discrete = true;
      reads = name + (channel == "shape" ? " draws its values as categories" : " reads its values as texts");
    } else {
      reads = name + " reads its values as numbers";
    }
    reads += reads_discrete ? ", as a nominal or ordinal type says" : ", as a quantitative or temporal type says";
    note(true, discrete == reads_discrete, "type", reads);
  }
  note(ch.scale.has_value(), among({"x", "y", "color", "size", "opacity"}), "scale",
       "a scale is read by x, y, color, size and opacity");
  note(ch.title.has_value(),
       among({"x", "y", "color", "size", "shape", "stroke_dash", "opacity", "stroke_width", "tooltip"}), "title",
       "a title names the axis of x or y, the legend of color, size, shape, stroke_dash, opacity or stroke_width, or "
       "a tooltip's field");
  const bool formatted = among({"x", "y", "color", "size", "text", "tooltip", "description"});
  const std::string by = "x, y, color and size (their labels), text, tooltip and description (their texts)";
  note(ch.format.has_value(), formatted, "format", "a format is read by " + by);
  note(ch.format_type.has_value(), formatted, "format_type", "a format type is read with the format of " + by);
  // A point scale spreads its points over the whole range (its padding inside it): no room is
  // left to align them in.
  if (const auto* point = ch.scale ? std::get_if<spec::scale::Point>(&*ch.scale) : nullptr;
      point && point->align != spec::scale::Point{}.align)
    out.push_back("'align' in " + where +
                  ".scale (kept but not read: a point scale spreads its points over the whole range, "
                  "with no room left to align them)");
}

// "a bar", "an arc".
std::string a_mark(spec::MarkType m) {
  const std::string_view mark = spec::mark_type_name(m);
  const bool vowel = !mark.empty() && std::string_view("aeiou").find(mark.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(mark);
}

// The keys of a mark style that no mark drawn with it reads, each with the marks that do:
// "'size' in mark_style (a tick mark does not read it; point marks do)". `marks` are the marks
// drawn with the style: a layer's own, or those of the chart and of its layers without one.
// `layers` are the prepared layers drawn with it, when known: a key a mark reads in some forms
// only is named when none of them has that form.
void note_unread_style_keys(const spec::MarkKwargsSpec& style, const std::string& where,
                            std::vector<spec::MarkType> marks, std::vector<std::string>& out,
                            std::vector<std::string>& paths, const std::vector<const PreparedLayer*>& layers,
                            const ResolvedScales& scales) {
  // (a rect writes its cells' values only with a text channel; a polygon takes its colours from
  // a colour map only when its colour holds numbers)
  if (!layers.empty()) {
    const std::vector<std::string_view> given = spec::mark_style_keys_given(style);
    auto form_reads = [&](std::string_view key, const PreparedLayer& l) {
      if (key == "font_size" && l.mark == spec::MarkType::Rect) return static_cast<bool>(l.encoding.text);
      if (key == "cmap" && l.mark == spec::MarkType::Polygon)
        return l.encoding.color && scales.color && scales.color->is_continuous();
      return spec::mark_reads_style_key(l.mark, key);
    };
    for (const auto& [key, why] :
         {std::pair<std::string_view, const char*>{"font_size", "a rect writes its cells' values only with a text channel"},
          std::pair<std::string_view, const char*>{"cmap", "a polygon takes its colours from the colour map only when its "
                                                           "colour holds numbers"}}) {
      const bool any_table = std::any_of(layers.begin(), layers.end(),
                                         [&](const PreparedLayer* l) { return spec::mark_reads_style_key(l->mark, key); });
      if (std::find(given.begin(), given.end(), key) == given.end() || !any_table ||
          std::any_of(layers.begin(), layers.end(), [&](const PreparedLayer* l) { return form_reads(key, *l); }))
        continue;
      paths.push_back(where + "." + std::string(key));
      out.push_back("'" + std::string(key) + "' in " + where + " (kept but not read: " + why + ")");
    }
  }
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  auto read_by = [&](std::string_view key) {
    return std::any_of(marks.begin(), marks.end(), [&](spec::MarkType m) { return spec::mark_reads_style_key(m, key); });
  };
  std::string drawn;
  for (std::size_t i = 0; i < marks.size(); ++i)
    drawn += (i == 0 ? "" : i + 1 == marks.size() ? " and " : ", ") + std::string(spec::mark_type_name(marks[i]));
  const std::string subject = marks.size() == 1 ? a_mark(marks.front()) + " mark does"
                                                : "the " + drawn + " marks drawn with it do";
  for (std::string_view key : spec::mark_style_keys_given(style)) {
    if (read_by(key)) continue;
    paths.push_back(where + "." + std::string(key));
    out.push_back("'" + std::string(key) + "' in " + where + " (" + subject + " not read it; " +
                  spec::marks_reading_style_key(key) + " marks do)");
  }
  // A stroke's width shows only on a stroke: marks drawn filled and unstroked (points but hollow
  // ones, bars, areas without their line or borders, rects, polygons, ribbons, arcs) stroke only
  // with a 'stroke' colour.
  auto strokes = [&](spec::MarkType m) {
    using M = spec::MarkType;
    if (style.stroke) return true;
    switch (m) {
      case M::Point: return style.filled == false;
      case M::Area: return style.line == true || style.borders == true;
      case M::Bar: case M::Rect: case M::Polygon: case M::Ribbon: case M::Arc: return false;
      default: return true;
    }
  };
  // A colour channel paints every mark it draws: a fill beside it is not read (a text's fill holds
  // over its colour).
  if (style.fill && read_by("fill") && !layers.empty() && std::all_of(layers.begin(), layers.end(), [](const PreparedLayer* l) {
        return layer_draws(*l, "color") && l->mark != spec::MarkType::Text;
      })) {
    paths.push_back(where + ".fill");
    out.push_back("'fill' in " + where +
                  " (kept but not read: the color channel paints the marks; a fill paints marks without one)");
  }
  if (style.stroke_width && read_by("stroke_width") && std::none_of(marks.begin(), marks.end(), strokes))
    out.push_back("'stroke_width' in " + where + " (kept but not read: " +
                  (marks.size() == 1 ? a_mark(marks.front()) + " mark is" : "the " + drawn + " marks are") +
                  " drawn without a stroke; give a 'stroke' colour to draw one)");
  // A label keeps clear of the marks unless it is given both offsets.
  const bool labels = std::find(marks.begin(), marks.end(), spec::MarkType::Label) != marks.end() &&
                      std::find(marks.begin(), marks.end(), spec::MarkType::Text) == marks.end();
  if (labels && !style.dx != !style.dy)
    out.push_back("'" + std::string(style.dx ? "dx" : "dy") + "' in " + where +
                  " (kept but not read: a label is moved by dx and dy given together, and is otherwise placed "
                  "clear of the marks)");
}

// "'text' in the chart's encoding (a bar mark does not draw it: ...)".
std::string undrawn_entry(std::string_view channel, const std::string& where, spec::MarkType m) {
  std::string s = "'" + std::string(channel) + "' in " + where + " (" + a_mark(m) + " mark does not draw it";
  if (channel == "text") s += ": texts are drawn by a text or label layer over the marks";
  if (channel == "url") s += ": a url is the picture an image mark draws";
  return s + ")";
}

// The one warning naming every key of the render's inputs that nothing reads, or none: the
// chart's (its channels' own dicts included), a layer's transforms (a layer draws the chart's
// output or a named one, and runs none of its own), a channel's condition (the chart's
// conditionals are drawn), the chart configuration's and the config's, and the stray words of
// a chart read from JSON (spec::stray_words); the channels a mark does not draw, and the keys
// a section keeps that the prepared chart does not draw.
std::optional<RenderWarning> unread_keys_warning(const spec::ChartSpec& chart, const RenderRequest& request,
                                                 const RenderInputs& prepared) {
  const LegendInputs& legend = prepared.legend;
  json::UnreadKeys all;
  all.add_all(chart.unread);
  std::vector<std::string> conditions, other_channels;
  // (the scales the chart's x2 and y2 are placed on: under a flip, x2 is drawn along y)
  const bool flipped = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
  const bool discrete_x = (flipped ? prepared.scales.y : prepared.scales.x).is_ordinal();
  const bool discrete_y = (flipped ? prepared.scales.x : prepared.scales.y).is_ordinal();
  auto channels = [&](const spec::Encoding& e, const std::string& prefix) {
    for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
      if (const spec::EncodingSlot& ch = e.*slot.member) {
        note_open_dict_keys(*ch, prefix + std::string(slot.key), all);
        if (ch->condition) conditions.push_back(prefix + std::string(slot.key));
        note_keys_of_other_channels(*ch, slot.key, !prefix.empty(), discrete_x, discrete_y,
                                    prefix + std::string(slot.key), other_channels);
      }
    if (e.tooltip_fields)
      for (std::size_t i = 0; i < e.tooltip_fields->size(); ++i)
        note_keys_of_other_channels((*e.tooltip_fields)[i], "tooltip", !prefix.empty(), discrete_x, discrete_y,
                                    prefix + "tooltip_fields[" + std::to_string(i) + "]", other_channels);
  };
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = chart.encoding.*slot.member) all.add_all(ch->unread, slot.key);
  channels(chart.encoding, "");
  if (chart.layers)
    for (std::size_t i = 0; i < chart.layers->size(); ++i)
      channels((*chart.layers)[i].encoding, "layers[" + std::to_string(i) + "].encoding.");
  if (chart.encoding.tooltip_fields)
    for (std::size_t i = 0; i < chart.encoding.tooltip_fields->size(); ++i)
      all.add_all((*chart.encoding.tooltip_fields)[i].unread, "tooltip_fields[" + std::to_string(i) + "]");
  all.add_all(request.chart_config.unread);
  all.add_all(request.config.unread);
  warning_kind::UnreadKeys w;
  for (const auto& k : all.keys) w.entries.push_back(unread_entry(k));
  w.count = all.count;
  auto kept = [&](std::string entry) {
    ++w.count;
    if (w.entries.size() < limits::kWarningKeys) w.entries.push_back(std::move(entry));
  };
  // Channels given to a mark that does not draw them: a chart's own when no mark drawing its
  // data draws them, a layer's own when its mark does not.
  auto each_channel = [](const spec::Encoding& e, auto&& f) {
    for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
      if (e.*slot.member) f(slot.key, slot.member);
  };
  if (!chart.layers || chart.layers->empty()) {
    each_channel(chart.encoding, [&](std::string_view key, auto) {
      if (!mark_draws(chart.mark, key)) kept(undrawn_entry(key, "the chart's encoding", chart.mark));
    });
    // A bar on categories spans its band: a second end along them is read only for numbers.
    const bool flip = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
    for (const auto& [key, slot, along] : {std::tuple{"x2", &spec::Encoding::x2, flip ? &prepared.scales.y : &prepared.scales.x},
                                          std::tuple{"y2", &spec::Encoding::y2, flip ? &prepared.scales.x : &prepared.scales.y}})
      if (chart.mark == spec::MarkType::Bar && chart.encoding.*slot && along->is_ordinal())
        kept(std::string("'") + key + "' in the chart's encoding (a bar on categories spans its band: " + key +
             " is read where " + std::string(1, key[0]) + " holds numbers)");
  } else {
    const std::vector<spec::Layer>& layers = *chart.layers;
    // A chart with layers draws its layers alone: its own mark, when none of them repeats it, is
    // not drawn at all.
    if (std::none_of(layers.begin(), layers.end(), [&](const spec::Layer& l) { return l.mark == chart.mark; })) {
      const std::string mark(spec::mark_type_name(chart.mark));
      kept("'mark' in the chart (a chart with layers draws its layers alone, and none of them is " +
           a_mark(chart.mark) + ": add {\"mark\": \"" + mark + "\"} to layers to draw its " + mark + "s)");
    }
    each_channel(chart.encoding, [&](std::string_view key, spec::EncodingSlot spec::Encoding::*member) {
      bool drawn = false;
      for (const spec::Layer& l : layers)
        drawn = drawn || (!(l.encoding.*member) && mark_draws(l.mark, key));
      bool own_everywhere = true;
      for (const spec::Layer& l : layers) own_everywhere = own_everywhere && l.encoding.*member;
      if (!drawn && !own_everywhere)
        kept("'" + std::string(key) + "' in the chart's encoding (no layer's mark draws it: " +
             [&] {
               std::string marks;
               for (const spec::Layer& l : layers)
                 if (!(l.encoding.*member)) marks += (marks.empty() ? "" : ", ") + std::string(spec::mark_type_name(l.mark));
               return marks;
             }() +
             ")");
    });
    for (std::size_t i = 0; i < layers.size(); ++i)
      each_channel(layers[i].encoding, [&](std::string_view key, auto) {
        if (!mark_draws(layers[i].mark, key))
          kept(undrawn_entry(key, "layers[" + std::to_string(i) + "].encoding", layers[i].mark));
      });
  }
  // A channel that reads numbers alone (a width in pixels, an opacity or an angle of each row's own)
  // over a column of texts draws none of them.
  for (std::size_t i = 0; i < prepared.layers.size(); ++i) {
    const PreparedLayer& l = prepared.layers[i];
    const arrow::RecordBatch& rows = l.data_source ? prepared.outputs.at(*l.data_source) : final_output_batch(prepared);
    for (const auto& [name, member, reads] :
         {std::tuple{"stroke_width", &spec::Encoding::stroke_width, "widths in pixels"},
          std::tuple{"stroke_opacity", &spec::Encoding::stroke_opacity, "opacities from 0 to 1"},
          std::tuple{"fill_opacity", &spec::Encoding::fill_opacity, "opacities from 0 to 1"},
          std::tuple{"angle", &spec::Encoding::angle, "angles in degrees"}}) {
      const spec::EncodingSlot& ch = l.encoding.*member;
      const auto column = ch && mark_draws(l.mark, name) ? rows.column_by_name(ch->field) : nullptr;
      if (!column || !arrow::is_text(column->type)) continue;
      const bool own = chart.layers && i < chart.layers->size() && (*chart.layers)[i].encoding.*member;
      const std::string where = own ? "layers[" + std::to_string(i) + "].encoding" : std::string("the chart's encoding");
      const std::string entry = "'" + std::string(name) + "' in " + where + " (kept but not read: " + name + " reads " +
                                reads + ", and column '" + json::echo_cut(ch->field) + "' holds texts)";
      if (std::find(w.entries.begin(), w.entries.end(), entry) == w.entries.end()) kept(entry);
    }
  }
  // A rule at a category of x and of y runs across the plot at y: its x is not read.
  for (std::size_t i = 0; i < prepared.layers.size(); ++i) {
    const PreparedLayer& l = prepared.layers[i];
    const spec::Encoding& e = l.encoding;
    if (l.mark != spec::MarkType::Rule || !e.x || !e.y || e.x2 || e.y2 || !prepared.scales.x.is_ordinal() ||
        !prepared.scales.y.is_ordinal())
      continue;
    // (named as the chart wrote it: under a flip the layer's x is the chart's y)
    const char* name = flipped ? "y" : "x";
    const bool own = chart.layers && i < chart.layers->size() && (*chart.layers)[i].encoding.*(flipped ? &spec::Encoding::y : &spec::Encoding::x);
    kept("'" + std::string(name) + "' in " + (own ? "layers[" + std::to_string(i) + "].encoding" : std::string("the chart's encoding")) +
         " (kept but not read: a rule on categories along both axes runs across the plot at " + (flipped ? "x" : "y") +
         "; a rule at each category from 0 to a value takes numbers along the other axis)");
  }
  // A render draws the one table it is given: a data set named otherwise is not there.
  if (chart.data.name != "default")
    kept("'data' in the chart (kept but not read: the chart draws the table given to the render, and '" +
         json::echo_cut(chart.data.name) +
         "' names no other; draw a named transform output with a layer's data_source)");
  for (const std::string& where : conditions)
    kept("'condition' in " + where +
         " (a channel's condition is kept but not drawn: give it to the chart's conditionals)");
  for (std::string& entry : other_channels) kept(std::move(entry));
  // Scale keys of the colour, size and opacity their scales do not draw: of the channels the
  // scales were resolved from (scale_encoding: the layer's own, else the chart's).
  if (!prepared.layers.empty()) {
    std::vector<std::string> scale_keys;
    const bool layered = chart.layers && !chart.layers->empty();
    const spec::Encoding scaled = scale_encoding(prepared.layers);
    // (where the chart wrote the channel: the layer's own, named by its place, else the chart's)
    auto written_at = [&](spec::EncodingSlot spec::Encoding::*member, spec::EncodingSlot spec::Encoding::*written) {
      const std::size_t i = scale_layer(prepared.layers, member);
      return layered && i < chart.layers->size() && (*chart.layers)[i].encoding.*written
                 ? "layers[" + std::to_string(i) + "].encoding."
                 : std::string();
    };
    for (const auto& [name, member] : {std::pair{"color", &spec::Encoding::color}, std::pair{"size", &spec::Encoding::size},
                                       std::pair{"opacity", &spec::Encoding::opacity}}) {
      if (const spec::EncodingSlot& ch = scaled.*member)
        note_unread_scale_keys(name, *ch, prepared.scales, written_at(member, member) + name, scale_keys);
      // (and those of each further field, of the first layer that draws it)
      for (const FieldScale& f : prepared.field_scales) {
        if (f.member != member || f.layers.empty()) continue;
        const std::size_t i = f.layers.front();
        const spec::EncodingSlot& ch = prepared.layers[i].encoding.*member;
        const bool own = layered && i < chart.layers->size() && (*chart.layers)[i].encoding.*member;
        if (ch)
          note_unread_scale_keys(name, *ch, f.scales, (own ? "layers[" + std::to_string(i) + "].encoding." : std::string()) + name,
                                 scale_keys);
      }
    }
    for (std::string& entry : scale_keys) kept(std::move(entry));
    // A request without a type listing texts on a position of numbers or instants: its own
    // scale is drawn (as the chart wrote them: under a flip, x is drawn along y).
    for (const auto& [name, written] : {std::pair{"x", &spec::Encoding::x}, std::pair{"y", &spec::Encoding::y}}) {
      const bool along_y = (written == &spec::Encoding::y) != flipped;
      spec::EncodingSlot spec::Encoding::*drawn = along_y ? &spec::Encoding::y : &spec::Encoding::x;
      const spec::EncodingSlot& ch = scaled.*drawn;
      const auto* texts = ch && ch->scale ? std::get_if<spec::scale::Ordinal>(&*ch->scale) : nullptr;
      if (!texts || !texts->untyped || (along_y ? prepared.scales.y : prepared.scales.x).is_ordinal()) continue;
      // (dates on an axis of times are its domain)
      if (std::holds_alternative<scale::TimeScale>((along_y ? prepared.scales.y : prepared.scales.x).v) &&
          date_domain(*texts))
        continue;
      kept("'scale' in " + written_at(drawn, written) + name + " (kept but not read: " + name +
           "'s values are numbers, which a domain and range of texts do not place)");
    }
  }
  // Mark-style keys no mark drawn with the style reads: a layer draws with its own style, or
  // else with the chart's.
  std::vector<std::string> styles, unread_style_keys;
  // (the prepared layer of each, when they stand one for one)
  auto prepared_layer = [&](std::size_t i) -> std::vector<const PreparedLayer*> {
    const std::size_t layers = chart.layers ? chart.layers->size() : 0;
    if (prepared.layers.size() != std::max<std::size_t>(layers, 1)) return {};
    return {&prepared.layers[i]};
  };
  if (!chart.layers || chart.layers->empty()) {
    if (chart.mark_style)
      note_unread_style_keys(*chart.mark_style, "mark_style", {chart.mark}, styles, unread_style_keys, prepared_layer(0),
                             prepared.scales);
  } else {
    std::vector<spec::MarkType> inheriting;
    std::vector<const PreparedLayer*> inheriting_layers;
    bool known = true;
    for (std::size_t i = 0; i < chart.layers->size(); ++i) {
      const spec::Layer& l = (*chart.layers)[i];
      const std::vector<const PreparedLayer*> own = prepared_layer(i);
      if (l.mark_style) {
        note_unread_style_keys(*l.mark_style, "layers[" + std::to_string(i) + "].mark_style", {l.mark}, styles,
                               unread_style_keys, own, prepared.scales);
      } else {
        inheriting.push_back(l.mark);
        known = known && !own.empty();
        if (!own.empty()) inheriting_layers.push_back(own.front());
      }
    }
    if (!known) inheriting_layers.clear();
    if (chart.mark_style && inheriting.empty())
      styles.push_back("'mark_style' in the chart (kept but not read: every layer draws with a mark_style of its own)");
    else if (chart.mark_style)
      note_unread_style_keys(*chart.mark_style, "mark_style", std::move(inheriting), styles, unread_style_keys,
                             inheriting_layers, prepared.scales);
  }
  for (std::string& entry : styles) kept(std::move(entry));
  // Keys a section keeps and nothing draws: an axis's label overlap, an arrow's curve other than
  // straight, an annotation's layer other than the front.
  const spec::ChartConfig& cc = request.chart_config;
  for (const auto& [name, axis] :
       {std::pair{"axis", &cc.axis}, std::pair{"axis_x", &cc.axis_x}, std::pair{"axis_y", &cc.axis_y}})
  {
    if (*axis && (*axis)->label_overlap)
      kept(std::string("'label_overlap' in chart_config.") + name +
           " (kept but not read: labels that would overlap are thinned or turned by the layout)");
    // An axis shows the domain of its channel's scale, which is where these are given.
    if (!*axis) continue;
    const spec::AxisConfigSpec& a = **axis;
    // (the one section of both axes: its format labels those it applies to)
    if (const auto& format = a.label_format_raw ? a.label_format_raw : a.label_format;
        std::string_view(name) == "axis" && format && !format->empty())
      for (const auto& [along, scale] : {std::pair{"x", &prepared.scales.x}, std::pair{"y", &prepared.scales.y}})
        if (!configured_format_applies(*format, *scale))
          kept(std::string("'") + (a.label_format_raw ? "label_format_raw" : "label_format") +
               "' in chart_config.axis (kept but not read on the " + along + " axis: '" + json::echo_cut(*format) +
               (shows_time_axis(*scale) ? "' is a number format, and that axis shows times)"
                                        : "' is a time format, and that axis shows no times)"));
    for (const auto& [key, given, example] :
         {std::tuple{"domain_min", a.domain_min.has_value(), "\"domain\": [0, 50]"},
          std::tuple{"domain_max", a.domain_max.has_value(), "\"domain\": [0, 50]"},
          std::tuple{"zero", a.zero.has_value(), "\"zero\": true"},
          std::tuple{"nice", a.nice.has_value(), "\"nice\": true"}})
      if (given)
        kept(std::string("'") + key + "' in chart_config." + name +
             " (kept but not read: an axis shows its channel's scale; give it there, as EncodingSpec(field, "
             "scale={\"type\": \"linear\", " + example + "}))");
  }
  if (cc.legend) {
    const spec::LegendConfigSpec& l = *cc.legend;
    for (const auto& [key, given] : {std::pair{"symbol_size", l.symbol_size.has_value()},
                                     std::pair{"offset", l.offset.has_value()},
                                     std::pair{"padding", l.padding.has_value()}})
      if (given)
        kept(std::string("'") + key +
             "' in chart_config.legend (kept but not read: the layout places and sizes the legend and its symbols)");
    // (a length is a colour bar's, which only a continuous colour has)
    if (l.gradient_length && !legend.colorbar)
      kept("'gradient_length' in chart_config.legend (kept but not read: the chart has no colour bar, which only a "
           "continuous colour has)");
    static constexpr std::string_view kSymbols[] = {"circle", "square", "rect", "line"};
    const bool symbol = l.symbol_type && std::find(std::begin(kSymbols), std::end(kSymbols), *l.symbol_type) !=
                                             std::end(kSymbols);
    // (a chart without a legend reads none of its keys; a colour bar has no columns)
    const bool any_legend = !legend.entries.empty() || legend.colorbar || !legend.aux_legends.empty();
    for (const auto& [key, given] : {std::pair{"orient", l.orient.has_value()},
                                     std::pair{"direction", l.direction.has_value()},
                                     std::pair{"columns", l.columns.has_value()},
                                     std::pair{"title_font_size", l.title_font_size.has_value()},
                                     std::pair{"label_font_size", l.label_font_size.has_value()},
                                     std::pair{"symbol_type", symbol}})
      if (given && !any_legend)
        kept(std::string("'") + key + "' in chart_config.legend (kept but not read: the chart draws no legend)");
    if (l.columns && legend.colorbar && legend.entries.empty() && legend.aux_legends.empty())
      kept("'columns' in chart_config.legend (kept but not read: the legend is a colour bar, laid along the side it "
           "stands on; entries of categories are laid out in columns)");
    if (l.symbol_type &&
        std::find(std::begin(kSymbols), std::end(kSymbols), *l.symbol_type) == std::end(kSymbols))
      kept("'symbol_type' in chart_config.legend (kept but not read: '" + json::echo_cut(*l.symbol_type) +
           "' is no legend symbol; one of circle, square, rect, line sets every entry's)");
  }
  // The colour section's keys the colour scale does not draw (scale_keys: note_unread_colour_section).
  if (cc.color) {
    bool reads_sequential = false;  // (an image or a polygon colours numbers without a colour scale)
    for (const PreparedLayer& l : prepared.layers)
      reads_sequential = reads_sequential || l.mark == spec::MarkType::Image || l.mark == spec::MarkType::Polygon;
    const bool reads_palette = std::any_of(cc.structural.begin(), cc.structural.end(), [](const spec::StructuralSpec& s) {
      return std::holds_alternative<spec::SecondaryYSpec>(s);
    });
    const spec::Encoding scaled = prepared.layers.empty() ? chart.encoding : scale_encoding(prepared.layers);
    const bool as_request = prepared.scales.color && prepared.scales.color->is_categorical() &&
                            colour_section_request(cc.color, scaled.color).has_value();
    std::vector<std::string> section;
    note_unread_colour_section(*cc.color, scaled.color, prepared.scales, request.effective_theme,
                               chart_polygon_cmap(chart), reads_sequential, reads_palette, as_request, section);
    for (std::string& entry : section) kept(std::move(entry));
  }
  // The colour legend's options, given by the chart's colour channel or a layer's of the field
  // it shows (guide_channel), of the other kind of legend: a colour bar's on a legend of
  // categories, and a list's layout on a colour bar. And a legend of categories writes each as
  // its text: the colour's own format labels only a colour bar.
  auto colour_options = [&](const spec::EncodingSlot& colour, const std::string& where) {
    if (!colour || !legend.shown.color || colour->field != legend.shown.color->field) return;
    const bool bar = legend.colorbar.has_value(), list = !legend.entries.empty() && !bar;
    if (colour->legend)
      for (const auto& [key, value] : colour->legend->entries) {
        static constexpr std::string_view kBars[] = {"gradientLength", "gradient_length", "gradientThickness",
                                                      "gradient_thickness", "tickCount", "tick_count",
                                                      "values", "tickLabels", "tick_labels", "format"};
        static constexpr std::string_view kLists[] = {"columns", "direction"};
        if (list && std::find(std::begin(kBars), std::end(kBars), key) != std::end(kBars))
          kept("'" + json::echo_cut(key) + "' in " + where +
               ".legend (kept but not read: the chart has no colour bar, which only a continuous colour has; "
               "its legend lists the categories)");
        if (bar && std::find(std::begin(kLists), std::end(kLists), key) != std::end(kLists))
          kept("'" + json::echo_cut(key) + "' in " + where +
               ".legend (kept but not read: the legend is a colour bar, laid along the side it stands on; "
               "entries of categories are laid out in columns and a direction)");
      }
    if (colour->format && list)
      kept("'format' in " + where +
           " (kept but not read: the legend lists the categories, each as its text; a format labels the values of a "
           "colour bar)");
  };
  // A legend of a channel shows each field a layer draws it with (guide_channel's, and the further
  // fields'): the title and legend options of a channel of another field are not drawn.
  if (chart.layers && !chart.layers->empty())
    for (const auto& [name, member] : {std::pair{"color", &spec::Encoding::color}, std::pair{"size", &spec::Encoding::size},
                                       std::pair{"shape", &spec::Encoding::shape},
                                       std::pair{"stroke_dash", &spec::Encoding::stroke_dash},
                                       std::pair{"opacity", &spec::Encoding::opacity},
                                       std::pair{"stroke_width", &spec::Encoding::stroke_width}}) {
      std::vector<std::string> shown;
      if (const spec::EncodingSlot& first = legend.shown.*member) shown.push_back(first->field);
      for (const FieldScale& f : prepared.field_scales)
        if (f.member == member && !f.layers.empty())
          if (const spec::EncodingSlot& ch = prepared.layers[f.layers.front()].encoding.*member) shown.push_back(ch->field);
      auto note = [&](const spec::EncodingSlot& ch, const std::string& where) {
        if (!ch || std::find(shown.begin(), shown.end(), ch->field) != shown.end()) return;
        const std::string why = "no " + std::string(name) + " legend is drawn of the field '" + json::echo_cut(ch->field) + "'";
        if (ch->title) kept("'title' in " + where + " (kept but not read: " + why + ")");
        if (ch->legend) kept("'legend' in " + where + " (kept but not read: " + why + ")");
      };
      note(chart.encoding.*member, name);
      for (std::size_t i = 0; i < chart.layers->size(); ++i)
        note((*chart.layers)[i].encoding.*member, "layers[" + std::to_string(i) + "].encoding." + name);
    }
  colour_options(chart.encoding.color, "color");
  if (chart.layers)
    for (std::size_t i = 0; i < chart.layers->size(); ++i)
      colour_options((*chart.layers)[i].encoding.color, "layers[" + std::to_string(i) + "].encoding.color");
  if (cc.padding && cc.padding->auto_)
    kept("'auto' in chart_config.padding (kept but not read: the layout fits the chart to the canvas inside the "
         "padding)");
  for (std::size_t i = 0; i < cc.annotations.size(); ++i) {
    const std::string at = "chart_config.annotations[" + std::to_string(i) + "]";
    if (const auto* a = std::get_if<spec::AnnotationSpec::Arrow>(&cc.annotations[i]); a && a->curve != "straight")
      kept("'curve' in " + at + " (kept but not read: an arrow is drawn straight)");
    if (const auto* t = std::get_if<spec::AnnotationSpec::Text>(&cc.annotations[i]); t && t->z != "front")
      kept("'z' in " + at + " (kept but not read: annotations are drawn in front of the marks)");
  }
  // A polar chart has no straight axis: what stands along one (a second y axis, a broken axis, a
  // span) is not drawn on it, and its names are written level around its circle.
  if (chart.coord && std::holds_alternative<spec::coord::Polar>(*chart.coord)) {
    for (std::size_t i = 0; i < cc.structural.size(); ++i) {
      const std::string at = "chart_config.structural[" + std::to_string(i) + "]";
      if (std::holds_alternative<spec::SecondaryYSpec>(cc.structural[i].base()))
        kept("'secondary_y' in " + at + " (kept but not drawn: a polar chart has no straight side to stand a second "
             "y axis on)");
      if (std::holds_alternative<spec::BreakAxisSpec>(cc.structural[i].base()))
        kept("'break_axis' in " + at + " (kept but not drawn: a polar chart's angle and radius are not broken)");
    }
    for (std::size_t i = 0; i < cc.annotations.size(); ++i)
      if (std::holds_alternative<spec::AnnotationSpec::Span>(cc.annotations[i]))
        kept("'span' in chart_config.annotations[" + std::to_string(i) +
             "] (kept but not drawn: a span is a band along a straight axis, which a polar chart has not)");
    const std::string level = " (kept but not read: a polar chart writes its names level around its circle)";
    for (const auto& [name, axis] :
         {std::pair{"axis", &cc.axis}, std::pair{"axis_x", &cc.axis_x}, std::pair{"axis_y", &cc.axis_y}})
      if (*axis && (*axis)->label_angle) kept(std::string("'label_angle' in chart_config.") + name + level);
    for (const auto& [name, ch] : {std::pair{"x", &chart.encoding.x}, std::pair{"y", &chart.encoding.y}})
      if (lookup_either(axis_options(*ch), "labelAngle", "label_angle"))
        kept(std::string("'label_angle' in ") + name + ".axis" + level);
  }
  if (chart.layers)
    for (std::size_t i = 0; i < chart.layers->size(); ++i) {
      if ((*chart.layers)[i].transforms.empty()) continue;
      ++w.count;
      if (w.entries.size() < limits::kWarningKeys)
        w.entries.push_back("'transforms' in layers[" + std::to_string(i) +
                            "] (a layer runs no transforms of its own: give them to the chart, and draw their "
                            "named output with the layer's data_source" +
                            spec::layer_output_form((*chart.layers)[i].mark) + ")");
    }
  // Words a stored chart holds that its sets do not (its constructor refuses them): drawn as
  // their fallbacks.
  // (a word of a key no mark drawn with it reads is named with the key alone)
  for (spec::StrayWord& stray : spec::stray_words(chart))
    if (std::none_of(unread_style_keys.begin(), unread_style_keys.end(), [&](const std::string& path) {
          return stray.entry.find("' in " + path + " (") != std::string::npos;
        }))
      kept(std::move(stray.entry));
  // A palette's name on a colour whose values make it continuous (only the data tell): the
  // default continuous scheme colours it.
  if (prepared.scales.color && prepared.scales.color->is_continuous() && !prepared.layers.empty())
    if (const spec::EncodingSlot& colour = prepared.layers.front().encoding.color)
      if (auto name = spec::colour_scheme_name(*colour);
          name && color::is_categorical_palette_name(*name) && !color::colormap_from_name(*name)) {
        const spec::EncodingSlot& own = chart.encoding.color;
        const bool chart_s = own && spec::colour_scheme_name(*own) == name;
        kept("'" + json::echo_cut(*name) + "' in " + (chart_s ? "encoding" : "layers[0].encoding") + ".color." +
             (colour->scheme ? "scheme" : "scale.scheme") +
             " (a palette of categories: the colour's values are continuous, drawn in the default scheme)");
      }
  if (w.count == 0) return std::nullopt;
  // A key named as kept but not read at a place is no key read there: the lists of the keys read
  // at that place leave it out.
  for (std::string& entry : w.entries) {
    const std::size_t open = entry.find(" (keys read there: ");
    if (open == std::string::npos || entry.back() != ')') continue;
    const std::size_t in = entry.find("' in ");
    if (in == std::string::npos || in > open) continue;
    const std::string place = entry.substr(in + 5, open - in - 5);
    std::string list = entry.substr(open + 19, entry.size() - open - 20), kept_list;
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(", ", at);
      if (end == std::string::npos) end = list.size();
      const std::string name = list.substr(at, end - at);  // "'padding'"
      const std::string unread = name + " in " + place + " (kept but not read";
      bool named = false;
      for (const std::string& other : w.entries) named = named || other.rfind(unread, 0) == 0;
      if (!named) kept_list += (kept_list.empty() ? "" : ", ") + name;
      at = end + 2;
    }
    if (!kept_list.empty()) entry = entry.substr(0, open) + " (keys read there: " + kept_list + ")";
  }
  return RenderWarning{std::move(w)};
}

}  // namespace

namespace {

RenderResult<PreparedChart> prepare_and_layout_given(const spec::ChartSpec& chart, const arrow::RecordBatch& given,
                                                     const RenderRequest& request);

}  // namespace

RenderResult<PreparedChart> prepare_and_layout(const spec::ChartSpec& chart, const arrow::RecordBatch& given,
                                               const RenderRequest& request) {
  auto p = prepare_and_layout_given(chart, given, request);
  if (p.ok()) return p;
  // (the keys the readers noted: the chart's, the configuration's and the config's)
  RenderError e = std::move(p).error();
  json::UnreadKeys all;
  all.add_all(chart.unread);
  all.add_all(request.chart_config.unread);
  all.add_all(request.config.unread);
  for (const json::UnreadKey& k : all.keys) e.unread.push_back(unread_entry(k));
  return err(std::move(e));
}

namespace {

RenderResult<PreparedChart> prepare_and_layout_given(const spec::ChartSpec& chart, const arrow::RecordBatch& given,
                                                     const RenderRequest& request) {
  // Decimals (a database's sums and numeric literals) are read as the numbers they stand for,
  // and pandas periods as the times they start, by every channel, transform and category alike.
  auto periods = arrow::with_periods_as_timestamps(given);
  if (!periods.ok())
    return err(RenderError{error_kind::UnsupportedDtype{periods.error().column, periods.error().why, nullptr}});
  const arrow::RecordBatch batch = arrow::with_decimals_as_float64(periods.value());
  const arrow::CategoryMemo categories;  // (the render's own when it makes a scene)
  const spec::ChartConfig& config = request.chart_config;
  // What layout would refuse whatever the data: refused before the transforms, scales and axes
  // are built.
  const layout::ChartLayoutFacts facts = layout_chart_facts(chart);
  if (auto refused = layout::check_layout_request(facts, request.effective_theme, request.width, request.height);
      !refused.ok())
    return err(RenderError{error_kind::LayoutFailed{refused.error().text()}});
  if (auto fault = unreadable_label_format(chart, config, batch)) return err(context_error("invalid label format", std::move(*fault)));
  PreparedChart p;
  TVX_TRY_ASSIGN(p.inputs, prepare_render_inputs(chart, batch, request.effective_theme, request.plot_size, config));
  if (auto refused = date_off_time_axis(chart, config, p.inputs.scales, p.inputs.flipped)) return err(std::move(*refused));
  if (chart.facet && p.inputs.facet_groups.count == 0) {
    // (the facet's groups are those of the rows the transforms left: none)
    p.unfaceted = chart;
    p.unfaceted->facet.reset();
  }
  const spec::ChartSpec& drawn = p.drawn(chart);
  if (auto unread = unread_keys_warning(chart, request, p.inputs))
    p.inputs.warnings.insert(p.inputs.warnings.begin(), *unread);
  p.warnings = p.inputs.warnings;
  overlay_chart_config(p.inputs, drawn, config);
  p.theme = request.effective_theme;
  // The colour channel's own legend options lay the legend out as the configuration's do, over them.
  const LegendOptions& own = p.inputs.legend.options;
  if (own.orient) p.theme.legend_orient = *own.orient;
  if (own.columns) p.theme.legend_columns = own.columns;
  if (own.title_font_size) p.theme.legend_title_font_size = *own.title_font_size;
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  // (a polar chart draws no second y axis: no room is kept for one)
  const bool polar = drawn.coord && std::holds_alternative<spec::coord::Polar>(*drawn.coord);
  if (!config.structural.empty() && !polar)
    reserve_secondary_axis(p.inputs, p.theme, config, fm.metrics());
  TVX_TRY_ASSIGN(p.layout, lay_out(p, p.unfaceted ? layout_chart_facts(drawn) : facts, request, fm.metrics(),
                                    p.warnings, p.warnings.size()));
  return p;
}

}  // namespace

RenderResult<SceneRender> render_spec_to_scene(const spec::ChartSpec& stored, const arrow::RecordBatch& batch,
                                               const RenderRequest& request) {
  // A stored type of no set that its time format read as temporal, over a column of texts,
  // reads as its column instead (so the stored chart draws), with its format unread.
  const std::optional<spec::ChartSpec> agreed = spec::time_formats_over_texts_unread(
      stored, [&](const std::string& field) {
        const auto column = batch.column_by_name(field);
        return column && arrow::is_text(column->type);
      });
  const spec::ChartSpec& chart = agreed ? *agreed : stored;
  // Channels, scales and legends that name one category column read it once.
  const arrow::CategoryMemo categories;
  TVX_TRY_ASSIGN(PreparedChart p, prepare_and_layout(chart, batch, request));
  const std::size_t prepared = p.inputs.warnings.size();  // the preparation's come first
  const std::optional<spec::ChartSpec> unfaceted = std::move(p.unfaceted);
  const spec::ChartSpec& drawn = unfaceted ? *unfaceted : chart;
  SceneRender out;
  out.warnings = std::move(p.warnings);
  TVX_TRY_ASSIGN(out.scene, build_scene(drawn, p.inputs, p.layout, p.theme, request.config.background,
                                        out.warnings, request.chart_config));
  // Text marks are not clipped to the plot: a text that would run past the canvas (or into a
  // legend beside the plot) has the plot narrowed by what it reaches past, and the chart laid
  // out and built again (a few times at most: a text inside the plot moves by part of it).
  // Above the plot, a text that would print over a title, a legend or a strip title (or run
  // past the canvas's top) has the plot lowered so, in facets too.
  if (!drawn.coord) {
    const layout::FontMetrics fm{&layout::load_builtin_font()};
    layout::ChartLayoutFacts facts = layout_chart_facts(drawn);
    for (int pass = 0; pass < 3; ++pass) {
      auto [left, right, top] = text_marks_reach(out.scene, p.layout, fm.metrics());
      if (drawn.facet) left = right = 0;
      if (!(left > 0.5 || right > 0.5 || top > 0.5)) break;
      facts.mark_text_left += std::max(left, 0.0);
      facts.mark_text_right += std::max(right, 0.0);
      facts.mark_text_top += std::max(top, 0.0);
      TVX_TRY_ASSIGN(p.layout, lay_out(p, facts, request, fm.metrics(), out.warnings, prepared));
      TVX_TRY_ASSIGN(out.scene, build_scene(drawn, p.inputs, p.layout, p.theme, request.config.background,
                                            out.warnings, request.chart_config));
    }
  }
  out.layout = std::move(p.layout);
  return out;
}

}  // namespace tvx::render
