#include "render/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "arrow/types.hpp"
#include "layout/format.hpp"
#include "spec/layer.hpp"

namespace tvx::render {

namespace {

// Whether the channel shows times: of the temporal type, or of a time column whatever its type
// (its categories are times too).
bool shows_times(const spec::EncodingSpec& ch, const arrow::RecordBatch& batch) {
  if (ch.type && *ch.type == spec::FieldType::Temporal) return true;
  if (!batch.schema) return false;
  const auto pos = batch.schema->find(ch.field);
  return pos && arrow::is_temporal(batch.schema->fields[*pos].type.id);
}

// Whether the channel labels numbers on its axis: of the quantitative type, or of a column of
// numbers when the data decide.
bool shows_numbers(const spec::EncodingSpec& ch, const arrow::RecordBatch& batch) {
  if (ch.type) return *ch.type == spec::FieldType::Quantitative;
  if (!batch.schema) return false;
  const auto pos = batch.schema->find(ch.field);
  return pos && arrow::is_numeric(batch.schema->fields[*pos].type.id);
}

// The message refusing a label format of the named source that labels numbers and does not
// read, else none. A format labels times when its format type is "time", or when it holds a '%'
// where times are shown.
std::optional<std::string> unreadable_format(std::string_view source, const std::optional<std::string>& format,
                                             const std::optional<std::string>& type, bool times) {
  if (!format || format->empty()) return std::nullopt;
  const bool time_pattern = (type && *type == "time") || (times && format->find('%') != std::string::npos);
  if (time_pattern) {
    const std::optional<std::string> unknown = layout::unknown_time_directive(*format);
    if (!unknown) return std::nullopt;
    return std::string(source) + ": '" + *format + "' is not a time format: '" + *unknown +
           "' names no part of a time; a time format reads like '%b %Y' (month and year) or '%Y-%m-%d'";
  }
  if (layout::NumberFormatSpec::read(*format)) return std::nullopt;
  if (times)
    return std::string(source) + ": '" + *format +
           "' is not a time format; a time format reads like '%b %Y' (month and year) or '%Y-%m-%d'";
  return std::string(source) + ": " + layout::unreadable_number_format_message(*format);
}

// The first format of the channel that labels numbers and does not read: the message, else none.
std::optional<std::string> unreadable_channel_format(std::string_view key, const spec::EncodingSpec& ch,
                                                     const arrow::RecordBatch& batch) {
  const bool time_channel = shows_times(ch, batch);
  const std::string source = "channel '" + std::string(key) + "'";
  auto fault = [&](const std::optional<std::string>& format,
                   const std::optional<std::string>& type) -> std::optional<std::string> {
    return unreadable_format(source, format, type, time_channel);
  };
  if (auto f = fault(ch.format, ch.format_type)) return f;
  for (const spec::JsonObject* options : {ch.axis ? &ch.axis->entries : nullptr, ch.legend ? &ch.legend->entries : nullptr}) {
    const spec::JsonValue* f = lookup_either(options, "label_format", "labelFormat");
    const auto* text = f ? std::get_if<std::string>(&f->v) : nullptr;
    if (!text) continue;
    std::optional<std::string> type;
    if (const auto* t = lookup_either(options, "label_format_type", "labelFormatType"))
      if (const auto* tt = std::get_if<std::string>(&t->v)) type = *tt;
    if (auto m = fault(*text, type)) return m;
  }
  return std::nullopt;
}

// Whether a channel reads a format: the labels of x, y, color and size, the texts of text, tooltip
// and description. A format on another channel is named unread (driver), never read, so never judged.
bool reads_format(std::string_view key) {
  for (std::string_view k : {"x", "y", "color", "size", "text", "tooltip", "description"})
    if (key == k) return true;
  return false;
}

std::optional<std::string> unreadable_encoding_format(const spec::Encoding& e, const arrow::RecordBatch& batch) {
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = e.*slot.member; ch && reads_format(slot.key))
      if (auto m = unreadable_channel_format(slot.key, *ch, batch)) return m;
  if (e.tooltip_fields)
    for (const spec::EncodingSpec& ch : *e.tooltip_fields)
      if (auto m = unreadable_channel_format("tooltip", ch, batch)) return m;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unreadable_label_format(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                   const arrow::RecordBatch& batch) {
  if (auto m = unreadable_encoding_format(chart.encoding, batch)) return m;
  if (chart.layers)
    for (const spec::Layer& layer : *chart.layers)
      if (auto m = unreadable_encoding_format(layer.encoding, batch)) return m;
  // The axis sections: "axis_x" sets the axis of the channel x (whichever side a flip puts it
  // on), "axis_y" that of y, "axis" both. A '%' pattern is read as a number format only on an
  // axis of numbers (no channel drawn on it shows times): a pattern on an axis of times or of
  // categories labels no number.
  auto any_on = [&](spec::EncodingSlot spec::Encoding::*member, bool (*shows)(const spec::EncodingSpec&,
                                                                              const arrow::RecordBatch&)) {
    auto on = [&](const spec::Encoding& e) { return (e.*member) && shows(*(e.*member), batch); };
    if (on(chart.encoding)) return true;
    if (chart.layers)
      for (const spec::Layer& layer : *chart.layers)
        if (on(layer.encoding)) return true;
    return false;
  };
  auto numbers_on = [&](spec::EncodingSlot spec::Encoding::*member) {
    return any_on(member, shows_numbers) && !any_on(member, shows_times);
  };
  const bool x_no_numbers = !numbers_on(&spec::Encoding::x), y_no_numbers = !numbers_on(&spec::Encoding::y);
  const std::pair<const char*, const std::optional<spec::AxisConfigSpec>*> sections[] = {
      {"axis", &config.axis}, {"axis_x", &config.axis_x}, {"axis_y", &config.axis_y}};
  for (const auto& [name, section] : sections) {
    if (!*section) continue;
    const spec::AxisConfigSpec& s = **section;
    const std::string_view key = name;
    // (the one section of both axes reads a '%' pattern as times where either shows times: it
    // labels that axis, and is named on the other)
    const bool x_times = any_on(&spec::Encoding::x, shows_times), y_times = any_on(&spec::Encoding::y, shows_times);
    const bool times =
        key == "axis" ? (x_no_numbers && y_no_numbers) || x_times || y_times : key == "axis_x" ? x_no_numbers : y_no_numbers;
    const std::string source = "chart_config '" + std::string(key) + "'";
    const std::optional<std::string>& format = s.label_format_raw ? s.label_format_raw : s.label_format;
    if (auto m = unreadable_format(source, format, std::nullopt, times)) return m;
    // (a number format where every axis the section concerns shows times labels none of them)
    const bool all_times = key == "axis" ? x_times && y_times : key == "axis_x" ? x_times : y_times;
    if (all_times && format && !format->empty() && format->find('%') == std::string::npos)
      return source + ": '" + *format + "' is a number format, and the " +
             (key == "axis" ? std::string("axes show") : std::string(key.substr(5)) + " axis shows") +
             " times; a time format reads like '%b %Y' (month and year) or '%Y-%m-%d'";
  }
  return std::nullopt;
}

const spec::JsonValue* lookup(const spec::JsonObject* obj, std::string_view key) {
  if (!obj) return nullptr;
  auto it = obj->find(std::string(key));
  return it == obj->end() ? nullptr : &it->second;
}

const spec::JsonValue* lookup_either(const spec::JsonObject* obj, std::string_view first, std::string_view second) {
  if (const auto* v = lookup(obj, first)) return v;
  return lookup(obj, second);
}

int parse_legend_orient(std::string_view t) {
  if (t == "right") return 0;
  if (t == "left") return 1;
  if (t == "top") return 2;
  if (t == "bottom") return 3;
  return 4;
}

int parse_legend_direction(std::string_view t) {
  if (t == "vertical") return 0;
  if (t == "horizontal") return 1;
  return 2;
}

std::vector<std::string> string_entries(const spec::JsonArray& a) {
  std::vector<std::string> out;
  for (const auto& e : a)
    if (const auto* s = std::get_if<std::string>(&e.v)) out.push_back(*s);
  return out;
}

std::optional<double> json_number(const spec::JsonValue* v) {
  if (!v) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v->v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v->v)) return *d;
  return std::nullopt;
}

namespace {

std::string value_number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    return std::string(buf, r.ptr);
  }
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

std::vector<std::string> value_texts(const spec::JsonArray& a) {
  std::vector<std::string> out;
  out.reserve(a.size());
  for (const auto& e : a) {
    if (const auto* s = std::get_if<std::string>(&e.v)) {
      out.push_back(*s);
    } else if (auto n = json_number(&e)) {
      out.push_back(value_number_text(*n));
    } else {
      std::string t;
      spec::write_json_value(t, e);
      out.push_back(std::move(t));
    }
  }
  return out;
}

std::optional<std::uint64_t> read_tick_count(const spec::JsonObject* obj) {
  const spec::JsonValue* v = lookup_either(obj, "tick_count", "tickCount");
  if (!v) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) return *u;
  return std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>> read_label_format_keys(
    const spec::EncodingSpec* ch, const spec::JsonObject* options) {
  if (!ch) return {std::nullopt, std::nullopt};
  const spec::JsonValue* f = lookup_either(options, "label_format", "labelFormat");
  if (f)
    if (const auto* text = std::get_if<std::string>(&f->v)) {
      std::optional<std::string> type;
      if (const auto* t = lookup_either(options, "label_format_type", "labelFormatType"))
        if (const auto* tt = std::get_if<std::string>(&t->v)) type = *tt;
      return {*text, type};
    }
  return {ch->format, ch->format_type};
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); });
}

std::optional<std::string> legend_title(const spec::EncodingSpec& ch) {
  if (ch.legend)
    if (const auto* v = lookup(&ch.legend->entries, "title"))
      if (const auto* s = std::get_if<std::string>(&v->v)) return *s;
  if (ch.title) return blank(*ch.title) ? std::nullopt : ch.title;
  return ch.field;
}

std::optional<std::string> legend_format(const spec::EncodingSpec& ch) {
  if (ch.legend)
    for (const char* key : {"format", "label_format", "labelFormat"})
      if (const auto* v = lookup(&ch.legend->entries, key))
        if (const auto* s = std::get_if<std::string>(&v->v)) return *s;
  const bool time = ch.format_type && *ch.format_type == "time";
  if (ch.format && !ch.format->empty() && !time) return ch.format;
  return std::nullopt;
}

scale::TimeUnit time_format_unit(std::string_view pat) {
  using scale::TimeUnit;
  // (Millisecond: the pattern names parts of a second, or no part of a time at all)
  TimeUnit finest = TimeUnit::Year;
  bool named = false;
  auto take = [&](TimeUnit u) {
    named = true;
    finest = std::min(finest, u);
  };
  for (std::size_t i = 0; i < pat.size(); ++i) {
    if (pat[i] != '%' || i + 1 >= pat.size()) continue;
    ++i;
    if ((pat[i] == '-' || pat[i] == '_' || pat[i] == '0') && i + 1 < pat.size()) ++i;
    switch (pat[i]) {
      case 'Y': case 'C': case 'y': case 'G': case 'g': take(TimeUnit::Year); break;
      case 'm': case 'b': case 'h': case 'B': take(TimeUnit::Month); break;
      case 'U': case 'W': case 'V': take(TimeUnit::Week); break;
      case 'd': case 'e': case 'a': case 'A': case 'w': case 'u': case 'j':
      case 'D': case 'x': case 'F': case 'v': take(TimeUnit::Day); break;
      case 'H': case 'k': case 'I': case 'l': take(TimeUnit::Hour); break;
      case 'M': case 'R': take(TimeUnit::Minute); break;
      case 'S': case 's': case 'T': case 'X': case 'r': case 'c': take(TimeUnit::Second); break;
      case 'f': case '.': case '3': case '6': case '9': case '+': take(TimeUnit::Millisecond); break;
      case '%': break;
      default: break;
    }
  }
  return named ? finest : TimeUnit::Millisecond;
}

bool shows_time_axis(const ResolvedScale& scale) {
  return std::holds_alternative<scale::TimeScale>(scale.v) || (scale.is_ordinal() && scale.category_instants);
}

bool configured_format_applies(const std::string& format, const ResolvedScale& scale) {
  const bool pattern = format.find('%') != std::string::npos;
  if (shows_time_axis(scale)) return pattern;
  // (a '%' of a number format is its percent sign; a time pattern labels no number)
  return !pattern || layout::NumberFormatSpec::read(format).has_value();
}

std::pair<std::vector<std::string>, std::optional<std::string>> format_axis_tick_labels(
    std::vector<std::string> texts, std::optional<std::string> format, const std::optional<std::string>& format_type,
    const ResolvedScale& scale, std::uint64_t count, bool reverse) {
  if (!format) return {std::move(texts), std::nullopt};
  if (format->find('%') == std::string::npos) return {std::move(texts), std::move(format)};
  if (format_type && *format_type != "time") return {std::move(texts), std::move(format)};
  if (scale.is_ordinal() && scale.category_instants) {
    // Categories of dates or timestamps: each labelled by its instant in the time format.
    for (std::string& t : texts)
      if (const auto at = scale.category_instants->find(t); at != scale.category_instants->end())
        t = layout::format_time_strftime(trunc_i64(at->second), *format);
    return {std::move(texts), std::nullopt};
  }
  if (std::holds_alternative<scale::TimeScale>(scale.v)) {
    std::vector<double> ticks = scale.tick_values(count);
    if (reverse && ticks.size() >= 2) std::reverse(ticks.begin(), ticks.end());
    if (ticks.size() == texts.size()) {
      std::vector<std::string> out;
      out.reserve(ticks.size());
      for (double v : ticks) out.push_back(layout::format_time_strftime(trunc_i64(v), *format));
      return {std::move(out), std::nullopt};
    }
  }
  return {layout::apply_label_format(std::move(texts), format, format_type), std::nullopt};
}

}  // namespace tvx::render
