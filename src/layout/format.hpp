// Label formatting: number format specifiers, the default number text, time labels.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.hpp"

namespace tvx::layout {

// Bounds that keep every format's output bounded: larger precisions and widths given by a
// chart are clamped to these (digits past a double's exact expansion are zeros anyway).
inline constexpr std::uint64_t kMaxFormatPrecision = limits::kFormatPrecision;
inline constexpr std::uint64_t kMaxFormatWidth = limits::kFormatWidth;

struct NumberFormatSpec {
  enum class Align : std::uint8_t { Right, Left, Center, AfterSign };
  enum class Sign : std::uint8_t { Minus, Plus, Space };
  char32_t fill = U' ';
  Align align = Align::Right;
  Sign sign = Sign::Minus;
  std::optional<char32_t> symbol;
  bool zero = false;
  std::optional<std::uint64_t> width;
  bool comma = false;
  std::optional<std::uint64_t> precision;
  bool trim = false;
  std::optional<char32_t> type;

  // The format of a text, read from its start; what follows the type is not looked at.
  static NumberFormatSpec parse(std::string_view text);
  // The format of the whole text, when the format language reads all of it and knows its
  // type; none otherwise ("%.2f", "xyz").
  static std::optional<NumberFormatSpec> read(std::string_view text);
  friend bool operator==(const NumberFormatSpec&, const NumberFormatSpec&) = default;
};

// The message refusing a text NumberFormatSpec::read does not read: "'%.2f' is not a number
// format; a number format reads like ',.2f' or '.1%' (perhaps '.2f')", the guess given when the
// text less a leading '%' is one.
std::string unreadable_number_format_message(std::string_view text);

std::string format_number(const NumberFormatSpec& spec, double x);
std::string format_number_default(double x);
// Whether texts state the values they label: neighbours of different values read differently,
// and each text reads as its value to within a hundredth of the distance to its nearest neighbour.
bool labels_state_values(const std::vector<std::string>& labels, const std::vector<double>& values);
// The form the labels of a run of number ticks take, with as few digits as state their values
// (tell each from its neighbours and read as it): an evenly stepped run in one form, plain
// numbers with the same decimals, or where those grow longer than a few characters and the
// exponent form is shorter, each value with its own exponent and a mantissa from 1 up to 10
// with the same decimals ("1.0e12 ... 1.4e13", never "0.1e13"); a run not evenly stepped (the
// powers of a log axis, bin edges) as a reader writes each value, plain while that is short and
// in the exponent form past it ("1, 10 ... 100000, 1e6"), the digits trimmed. The default text
// of each value for a run of fewer than two ticks.
struct NumberTickForm {
  enum class Kind : std::uint8_t { Default, Fixed, Exponent, PlainWhileShort } kind = Kind::Default;
  int decimals = 0;  // after the point of a plain number
  int digits = 0;    // after the point of the mantissa in the exponent form
  bool even = false;
  // A value in this form ("0" for zero): a run's own ticks, or another value read with them.
  std::string text(double v) const;
};
NumberTickForm number_tick_form(const std::vector<double>& ticks);
// The labels of a run of number ticks in axis order, in their form (number_tick_form); a tick
// that stands at zero within the rounding of its step reads "0".
std::vector<std::string> format_number_ticks(const std::vector<double>& ticks);
// The same ticks with one SI prefix (the largest value's: "0.5M", "1.0M", "1.5M") and the same
// decimals, as few as state the values; none when no such labels do.
std::vector<std::string> format_number_ticks_si(const std::vector<double>& ticks);

// Label rewriting by an axis label format and format type ("time" makes a time list).
std::vector<std::string> apply_label_format(std::vector<std::string> labels,
                                            const std::optional<std::string>& format,
                                            const std::optional<std::string>& format_type);

// Instants are epoch milliseconds, always UTC.
std::string format_time_tick_label(std::int64_t t_ms, std::int64_t step_ms);
// The labels of a run of calendar ticks (ascending) at a step below a month. A tick that
// crosses into a new day names the day ("Feb 25"), and one that crosses into a new year the
// year too; the first day named names the year as well ("Feb 5 2024"), so the year is always
// told. Below a day, the first tick names its day (with its time when it is no midnight), and
// the other ticks keep their time; with `year_under_day` (the labels of an x axis) a year named
// below a day stands on a line of its own under the day ("Feb 5" over "2024"), and a time that
// names its day stands over it ("18:00" over "Feb 5 2024"), so that the label is no wider than
// it must be. Other steps, and a single tick, as format_time_tick_label.
std::vector<std::string> format_time_tick_labels(const std::vector<std::int64_t>& ticks_ms, std::int64_t step_ms,
                                                 bool year_under_day = false);
// The tick of such a run that first begins a day it names: the first tick at day steps and
// more; below a day the first tick when it is a midnight or the run holds none, else the
// first midnight.
// The run's size when no label names a day (steps of a month and more, a single tick).
std::size_t first_day_named(const std::vector<std::int64_t>& ticks_ms, std::int64_t step_ms);
std::string format_time_strftime(std::int64_t t_ms, std::string_view pattern);
// The first conversion of a time pattern that names no part of a time ("%Q", a '%' at the
// end), which format_time_strftime would write as it stands; none when every one reads.
std::optional<std::string> unknown_time_directive(std::string_view pattern);

// The whole text as a decimal literal (or inf/infinity/nan in any case); nullopt otherwise.
std::optional<double> parse_float_label(std::string_view s);

}  // namespace tvx::layout
