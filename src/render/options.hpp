// Readers of the free-form axis and legend option objects of a channel (snake_case and
// camelCase keys), and the axis tick label texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"
#include "spec/encoding.hpp"

namespace tvx::render {

// The value under an exact key, or none (also for no object).
const spec::JsonValue* lookup(const spec::JsonObject* obj, std::string_view key);
// The value under the first key when present (whatever its type), else under the second.
const spec::JsonValue* lookup_either(const spec::JsonObject* obj, std::string_view first, std::string_view second);

inline const spec::JsonObject* axis_options(const spec::EncodingSlot& ch) {
  return ch && ch->axis ? &ch->axis->entries : nullptr;
}
inline const spec::JsonObject* legend_options(const spec::EncodingSlot& ch) {
  return ch && ch->legend ? &ch->legend->entries : nullptr;
}

// The message refusing the first label format of the channels (the chart's, then each layer's;
// a channel's own format, then those of its axis and legend options; then the label formats of
// the configuration's axis sections) that labels numbers and that the number format language
// does not read (layout::NumberFormatSpec::read); none when there is none. A format labels times
// instead when its format type is "time", or when it holds a '%' on a channel of times: of the
// temporal type, or of a time column when the data decide (for a section, a channel its axis shows).
std::optional<std::string> unreadable_label_format(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                   const arrow::RecordBatch& batch);

// Orientation codes: right 0, left 1, top 2, bottom 3, unknown 4.
int parse_legend_orient(std::string_view text);
// Direction codes: vertical 0, horizontal 1, unknown 2.
int parse_legend_direction(std::string_view text);

// The text entries of an array, in order.
std::vector<std::string> string_entries(const spec::JsonArray& a);
// One text per entry: texts copied, numbers as integers or with up to four decimals, other
// values as compact JSON.
std::vector<std::string> value_texts(const spec::JsonArray& a);

// "tick_count", else "tickCount": an unsigned integer, or none.
std::optional<std::uint64_t> read_tick_count(const spec::JsonObject* obj);
// (format, format type) from the option object's label format keys, else the channel's own.
std::pair<std::optional<std::string>, std::optional<std::string>> read_label_format_keys(
    const spec::EncodingSpec* ch, const spec::JsonObject* options);
// Whether a text is empty or white space alone.
bool blank(const std::string& s);
// The legend object's "title" text, else the channel's title (none when blank), else the field name.
std::optional<std::string> legend_title(const spec::EncodingSpec& ch);
// The number format of a legend's labels: the legend object's "format" text, else the channel's
// own format when it is one of numbers (not empty, its type not "time").
std::optional<std::string> legend_format(const spec::EncodingSpec& ch);

// A JSON number as f64 (any of the three kinds); none for another value.
std::optional<double> json_number(const spec::JsonValue* v);
inline bool json_true(const spec::JsonValue* v) {
  const bool* b = v ? std::get_if<bool>(&v->v) : nullptr;
  return b && *b;
}

// The finest unit of time a time pattern names (a month for "%b %Y"); Millisecond when it
// names parts of a second or no part of a time.
scale::TimeUnit time_format_unit(std::string_view pattern);

// Whether an axis of the scale shows times: a time scale, or categories of dates or timestamps.
bool shows_time_axis(const ResolvedScale& scale);
// Whether a label format the chart configuration gives applies to an axis of the scale: on an
// axis of times a time format (a '%' pattern), on another any format.
bool configured_format_applies(const std::string& format, const ResolvedScale& scale);

// The label texts of an axis after its label format: time patterns are applied now (to fresh
// calendar ticks of a time scale when they match in number, to the instants of the categories
// of dates or timestamps on a band or point scale), other formats are kept.
std::pair<std::vector<std::string>, std::optional<std::string>> format_axis_tick_labels(
    std::vector<std::string> texts, std::optional<std::string> format, const std::optional<std::string>& format_type,
    const ResolvedScale& scale, std::uint64_t count, bool reverse);

}  // namespace tvx::render
