/*
 * Turns numbers and instants into label text, and reads numeric labels back. A number format is
 * parsed into a NumberFormatSpec that format_number applies to one value; a run of ticks goes
 * through number_tick_form instead, which tries more and more digits until labels_state_values,
 * reading the labels back with parse_float_label, accepts them. Time text starts at civil, which
 * splits UTC milliseconds into the calendar fields that both the tick labels and the strftime
 * writer use. apply_label_format joins the two sides by rewriting labels that are already text. No
 * state is kept between calls.
 */
#include "layout/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/clamped.hpp"
#include "layout/text_metrics.hpp"
#include "scale/calendar.hpp"

namespace tvx::layout {

namespace {

// Correctly rounded fixed-point text with `decimals` digits after the point.
std::string fixed(double v, std::uint64_t decimals) {
  // The cap bounds the buffer as well as the digits. The largest double has 309 digits before the
  // point, so 400 spare characters hold them with the sign and the point, and to_chars does not
  // run out of room.
  int p = static_cast<int>(std::min(decimals, kMaxFormatPrecision + 16));
  std::string buf(static_cast<std::size_t>(p) + 400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, p);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

// Mantissa with `decimals` digits, then letter, exponent sign and digits without leading zeros.
std::string exponent_form(double v, std::uint64_t decimals, char letter) {
  int p = static_cast<int>(std::min(decimals, kMaxFormatPrecision + 16));
  std::string buf(static_cast<std::size_t>(p) + 64, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, p);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  // to_chars writes an exponent of at least two digits, so 1.5 at two decimals arrives as
  // "1.50e+00". The zeros in front are cut, and when nothing but zeros is there a single one is
  // kept: "1.50e+0".
  std::size_t e = buf.find('e');
  std::string mant = buf.substr(0, e);
  char sign = buf[e + 1];
  std::string digits = buf.substr(e + 2);
  std::size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  return mant + letter + sign + digits;
}

// Drop trailing zeros (and then a trailing point) of the part before any exponent letter.
std::string trim_zeros(const std::string& s) {
  std::size_t e = s.find_first_of("eE");
  std::string part = s.substr(0, e), rest = e == std::string::npos ? "" : s.substr(e);
  // Without a point the zeros are significant: "100" stays as it is, while "2.00" becomes "2" and
  // "1.50e+3" becomes "1.5e+3".
  if (part.find('.') != std::string::npos) {
    while (!part.empty() && part.back() == '0') part.pop_back();
    if (!part.empty() && part.back() == '.') part.pop_back();
  }
  return part + rest;
}

// Puts a comma before each integer digit that has a multiple of three digits from itself to the
// point: "1234567.5" gives "1,234,567.5". A minus would be counted as a digit ("-123456" would
// give "-,123,456"), so callers pass magnitudes and add the sign later.
std::string group(const std::string& s) {
  std::size_t dot = s.find('.');
  std::string ip = s.substr(0, dot), rest = dot == std::string::npos ? "" : s.substr(dot);
  std::string out;
  for (std::size_t i = 0; i < ip.size(); ++i) {
    std::size_t right = ip.size() - i;
    if (i > 0 && right % 3 == 0) out += ',';
    out += ip[i];
  }
  return out + rest;
}

std::uint64_t to_u64_sat(double v) { return clamped<std::uint64_t>(v); }
std::int64_t to_i64_sat(double v) { return clamped<std::int64_t>(v); }

// Collects digits from the lowest up and then reverses them: 10 in base 2 yields 0, 1, 0, 1 and
// reads "1010". Zero is answered apart because the loop would leave it empty.
std::string in_base(std::uint64_t v, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (v == 0) return "0";
  std::string out;
  while (v) {
    out += digits[v % static_cast<std::uint64_t>(base)];
    v /= static_cast<std::uint64_t>(base);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Writes one to four bytes by the size of the code point: U+00E9 takes the second branch and gives
// C3 A9. Surrogates and values past 0x10FFFF are not filtered here; the 'c' format tests for them
// before it calls.
void append_utf8(std::string& out, char32_t c) {
  auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so that padding to a width
// treats a two-byte micro sign or a multi-byte fill as one character.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// P significant digits in g style (trailing zeros always dropped).
std::string g_body(double m, std::uint64_t P, bool comma, char letter) {
  // Zero goes first because its logarithm is minus infinity. With k the decimal exponent, fixed
  // notation needs P - 1 - k decimals: 1234.5 at P = 6 has k = 3, so two decimals, "1234.50",
  // trimmed to "1234.5". 1234567 has k = 6, which is not below P, and reads "1.23457e+6". P must
  // be at least 1, or P - 1 wraps around.
  if (m == 0) return "0";
  double k = std::floor(std::log10(m));
  if (k >= -4 && k < static_cast<double>(P)) {
    std::string s = trim_zeros(fixed(m, static_cast<std::uint64_t>(static_cast<double>(P) - 1 - k)));
    return comma ? group(s) : s;
  }
  return trim_zeros(exponent_form(m, P - 1, letter));
}

std::string r_body(double m, std::uint64_t P, bool comma) {
  if (m == 0) return "0";
  double k = std::floor(std::log10(m)) - static_cast<double>(P);
  double q = std::pow(10.0, k + 1);
  double v = q * std::round(m / q);
  // Far beyond a double's digits the quantum underflows: the value itself is exact enough.
  if (!(q > 0) || !std::isfinite(v)) v = m;
  std::string s = fixed(v, static_cast<std::uint64_t>(std::max(0.0, -k - 1)));
  return comma ? group(s) : s;
}

// Knows the multiples of three from -24 to 24 and gives an empty text for anything else, 0
// included. Callers clamp the exponent to that range first, so a value is not scaled by a power
// that then goes unnamed.
const char* si_symbol(int e) {
  switch (e) {
    case 24: return "Y";
    case 21: return "Z";
    case 18: return "E";
    case 15: return "P";
    case 12: return "T";
    case 9: return "G";
    case 6: return "M";
    case 3: return "k";
    case -3: return "m";
    case -6: return "\xC2\xB5";
    case -9: return "n";
    case -12: return "p";
    case -15: return "f";
    case -18: return "a";
    case -21: return "z";
    case -24: return "y";
    default: return "";
  }
}

}  // namespace

namespace {

// The format read from the start of the text, and how many of its characters that read.
NumberFormatSpec parse_number_format(std::string_view text, std::size_t& used, std::size_t& total);

}  // namespace

// The lenient reading: characters left over after the type are ignored, and any character is taken
// as a type. ".2fxyz" therefore gives the same spec as ".2f".
NumberFormatSpec NumberFormatSpec::parse(std::string_view text) {
  std::size_t used = 0, total = 0;
  return parse_number_format(text, used, total);
}

// The strict reading: the whole text must be used up and the type must be one of those listed.
// ".2f%" fails because only three of its four characters are used, ".2q" fails on its type. Empty
// text passes, as a spec with nothing set.
std::optional<NumberFormatSpec> NumberFormatSpec::read(std::string_view text) {
  std::size_t used = 0, total = 0;
  NumberFormatSpec s = parse_number_format(text, used, total);
  if (used != total) return std::nullopt;
  if (s.type && std::u32string_view(U"cfF%eEgGrpsdnboxX").find(*s.type) == std::u32string_view::npos)
    return std::nullopt;
  return s;
}

std::string unreadable_number_format_message(std::string_view text) {
  std::string m = "'" + std::string(text) + "' is not a number format; a number format reads like ',.2f' or '.1%'";
  // The hint appears when dropping a leading '%' leaves a readable format: '%.2f' is answered with
  // '.2f'. The size test matters because read accepts empty text, so a bare '%' would otherwise be
  // told to try ''.
  if (text.size() > 1 && text[0] == '%' && NumberFormatSpec::read(text.substr(1)))
    m += " (perhaps '" + std::string(text.substr(1)) + "')";
  return m;
}

namespace {

// Walks once over the characters in a fixed order: fill and align, sign, symbol, zero, width,
// comma, precision, '~', type. Each part may be absent, and i does not move back. A part out of
// its place is therefore taken as the type and ends the reading: ".1,f" stops at the comma with
// used = 3 and total = 4, which is how read notices it.
NumberFormatSpec parse_number_format(std::string_view text, std::size_t& used, std::size_t& total) {
  using Align = NumberFormatSpec::Align;
  using Sign = NumberFormatSpec::Sign;
  // Decoded to code points first, so that a fill of several bytes is a single element and cs[1] is
  // the character after it.
  std::vector<char32_t> cs;
  for (std::size_t i = 0; i < text.size();) cs.push_back(utf8_next(text.data(), text.size(), i));
  NumberFormatSpec s;
  std::size_t i = 0;
  auto align_of = [](char32_t c) -> std::optional<Align> {
    switch (c) {
      case U'<': return Align::Left;
      case U'>': return Align::Right;
      case U'^': return Align::Center;
      case U'=': return Align::AfterSign;
      default: return std::nullopt;
    }
  };
  // The form with a fill is tried first, since a fill may itself be an align character: "<>5"
  // means fill '<' and align right, not align left followed by something unreadable.
  if (cs.size() >= 2 && align_of(cs[1])) {
    s.fill = cs[0];
    s.align = *align_of(cs[1]);
    i = 2;
  } else if (!cs.empty() && align_of(cs[0])) {
    s.align = *align_of(cs[0]);
    i = 1;
  }
  auto at = [&](char32_t c) { return i < cs.size() && cs[i] == c; };
  if (at(U'-')) s.sign = Sign::Minus, ++i;
  else if (at(U'+')) s.sign = Sign::Plus, ++i;
  else if (at(U' ')) s.sign = Sign::Space, ++i;
  if (at(U'#') || at(U'$')) s.symbol = cs[i++];
  // A zero before the width overrides a fill and align given earlier: "*<05d" ends up with fill
  // '0' after the sign and writes -7 as "-0007".
  if (at(U'0')) {
    s.zero = true;
    s.fill = U'0';
    s.align = Align::AfterSign;
    ++i;
  }
  auto digits = [&]() -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    bool overflow = false;
    while (i < cs.size() && cs[i] >= U'0' && cs[i] <= U'9') {
      std::uint64_t d = cs[i] - U'0';
      // The bound is tested before multiplying, so v does not wrap. Digits past an overflow are
      // still consumed, which keeps the parts after them readable, and the number then counts as
      // not given.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else v = v * 10 + d;
      ++i;
    }
    if (overflow) return std::nullopt;
    return v;
  };
  // digits() returns 0 when it finds no digit, so the width is read only if one is there;
  // otherwise a missing width would become a width of 0. After a point that 0 is wanted: ".f"
  // means no decimals.
  if (i < cs.size() && cs[i] >= U'0' && cs[i] <= U'9') s.width = digits();
  if (at(U',')) s.comma = true, ++i;
  if (at(U'.')) {
    ++i;
    s.precision = digits();
  }
  if (at(U'~')) s.trim = true, ++i;
  if (i < cs.size()) s.type = cs[i++];
  used = i;
  total = cs.size();
  return s;
}

}  // namespace

// Exponent form from a million up and below a thousandth, with at most three decimals and no plus:
// 1234567 gives "1.235e6" and 0.00012 gives "1.2e-4". In between, whole numbers are written in
// full and others with at most four decimals. Values that are not finite give an empty label.
std::string format_number_default(double x) {
  if (!std::isfinite(x)) return "";
  if (x == 0) return "0";
  double a = std::fabs(x);
  if (a >= 1000000.0 || a < 0.001) {
    std::string s = exponent_form(x, 3, 'e');
    std::size_t e = s.find('e');
    std::string mant = trim_zeros(s.substr(0, e));
    std::string exp = s.substr(e + 1);
    if (exp[0] == '+') exp = exp.substr(1);
    return mant + "e" + exp;
  }
  if (x == std::trunc(x)) return fixed(x, 0);
  return trim_zeros(fixed(x, 4));
}

namespace {

// A hundredth of the distance to the nearest neighbour: a label closer than that to its value
// reads as that value.
constexpr double kLabelSlack = 0.01;
// The most decimals and mantissa digits a run of tick labels is given.
constexpr int kMostTickDecimals = 24, kMostTickDigits = 16;

// "-0", "-0.00": a label of zero carries no sign.
std::string without_negative_zero(std::string text) {
  if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

std::size_t longest(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n = std::max(n, t.size());
  return n;
}

}  // namespace

// Each label is read back and must lie close to its value, measured by the distance to the nearest
// neighbour with another value. For 0.25 next to 0.5 the distance is 0.25 and the slack 0.0025, so
// "0.3" fails and "0.25" passes. Two neighbours of different value may not share a text either.
// Values that are not finite are skipped.
bool labels_state_values(const std::vector<std::string>& labels, const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (labels.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    double gap = std::numeric_limits<double>::infinity();
    // At i = 0 the subtraction wraps to the largest size_t, which the j >= n test rejects just as
    // it does i + 1 past the end. Equal neighbours are passed over, because they would make the
    // gap zero and no rounding acceptable.
    for (std::size_t j : {i - 1, i + 1}) {
      if (j >= n || !std::isfinite(values[j]) || values[j] == v) continue;
      if (labels[j] == labels[i]) return false;
      gap = std::min(gap, std::fabs(values[j] - v));
    }
    // Without a different finite neighbour there is no distance to measure against, so the label
    // is accepted unread.
    if (!std::isfinite(gap)) continue;
    const std::optional<double> read = parse_float_label(labels[i]);
    // Written as a negated <= so that a label reading as NaN fails; with > it would pass.
    if (!read || !(std::fabs(*read - v) <= kLabelSlack * gap)) return false;
  }
  return true;
}

namespace {

// A tick this share of the way from zero to its nearest neighbour, or closer, stands at zero by
// the rounding of its step (0.1 x 3 - 0.3, a domain end snapped to 1e-20): it reads "0".
constexpr double kZeroRounding = 1e-6;
// Labels of at most this many characters (a sign aside) are written in fixed notation whatever
// the exponent form would take: "0.0012" rather than "1.2e-3", "250000" rather than "2.5e5".
constexpr std::size_t kPlainChars = 6;

// 10^e, exactly for the powers a double holds exactly.
double power_of_ten(int e) { return std::pow(10.0, static_cast<double>(e)); }

// v / 10^e, computed so that the powers a double holds exactly are divided by exactly.
double over_power(double v, int e) { return e >= 0 ? v / power_of_ten(e) : v * power_of_ten(-e); }

// The exponent of |v| (v finite and not zero): floor(log10 |v|), kept honest at the powers.
int exponent_of(double v) {
  const double a = std::fabs(v);
  // log10 may land just beside a whole number at a power of ten. If it gave a little under 3 for
  // 1000, e would be 2, 1000 / 100 reaches 10, and the first correction restores 3; the second
  // handles the opposite case.
  int e = static_cast<int>(std::floor(std::log10(a)));
  if (over_power(a, e) >= 10) ++e;
  if (over_power(a, e) < 1) --e;
  return e;
}

// Which ticks stand at zero, or at zero within the rounding of their step (their nearest
// neighbour's distance): those read "0" in every form.
std::vector<bool> at_zero(const std::vector<double>& ticks) {
  std::vector<bool> zero(ticks.size(), false);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double v = ticks[i];
    if (!std::isfinite(v)) continue;
    double gap = std::numeric_limits<double>::infinity();
    for (std::size_t j : {i - 1, i + 1})
      if (j < ticks.size() && std::isfinite(ticks[j]) && ticks[j] != v) gap = std::min(gap, std::fabs(ticks[j] - v));
    // An exact zero counts even when it has no neighbour to compare with. In a run stepped by 0.1,
    // whatever lies within 1e-7 of zero counts too.
    zero[i] = v == 0 || (std::isfinite(gap) && std::fabs(v) <= kZeroRounding * gap);
  }
  return zero;
}

// A leading minus is not counted, so a run from -250000 to 250000 is measured by its six digits.
std::size_t longest_unsigned(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n = std::max(n, t.size() - (!t.empty() && t[0] == '-' ? 1 : 0));
  return n;
}

}  // namespace

// Looks for the shortest fixed run and the shortest exponent run that state the values, then
// chooses between them. For 0, 0.25, 0.5 no decimals gives three zeros and one decimal gives
// "0.2", which is too far off; two decimals pass, and at four characters the fixed run wins at
// once. The default form is returned for fewer than two finite ticks, when they are all zero, or
// when neither search succeeds.
NumberTickForm number_tick_form(const std::vector<double>& ticks) {
  NumberTickForm form;
  std::vector<double> finite;
  for (double t : ticks)
    if (std::isfinite(t)) finite.push_back(t);
  if (finite.size() < 2) return form;
  // Evenly stepped (within the rounding of the step): the ticks of a linear, time or pow run.
  const double step = finite[1] - finite[0];
  // even later decides whether trailing zeros stay, so that evenly stepped labels show the same
  // number of decimals. Two equal ticks at the start give a step of zero and count as uneven.
  form.even = step != 0;
  for (std::size_t i = 2; i < finite.size() && form.even; ++i)
    form.even = std::fabs((finite[i] - finite[i - 1]) - step) <= 1e-6 * std::fabs(step);
  double largest = 0;
  for (double t : finite) largest = std::max(largest, std::fabs(t));
  if (!(largest > 0)) return form;
  const std::vector<bool> zero = at_zero(ticks);
  // Writes the run just as format_number_ticks will, zeros and empty labels included, so the texts
  // tested are the texts shown.
  auto run = [&](const NumberTickForm& f) {
    std::vector<std::string> texts;
    texts.reserve(ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i)
      texts.push_back(!std::isfinite(ticks[i]) ? std::string() : zero[i] ? std::string("0") : f.text(ticks[i]));
    return texts;
  };
  // (the fewest decimals, and the fewest mantissa digits, that state the values; the latter
  // always do by 16, which tell any two doubles apart)
  std::optional<std::pair<NumberTickForm, std::vector<std::string>>> fixed_run, exponent_run;
  // The search can end empty-handed: ticks of 1e-30 and 2e-30 still read as zeros at 24 decimals,
  // which leaves the exponent run as the only candidate.
  for (int d = 0; d <= kMostTickDecimals && !fixed_run; ++d) {
    NumberTickForm f = form;
    f.kind = NumberTickForm::Kind::Fixed;
    f.decimals = d;
    if (auto texts = run(f); labels_state_values(texts, ticks)) fixed_run.emplace(f, std::move(texts));
  }
  for (int k = 0; k <= kMostTickDigits && !exponent_run; ++k) {
    NumberTickForm f = form;
    f.kind = NumberTickForm::Kind::Exponent;
    f.digits = k;
    if (auto texts = run(f); labels_state_values(texts, ticks)) exponent_run.emplace(f, std::move(texts));
  }
  // Uneven ticks, such as those of a log scale, may mix the forms: 1, 1000, 1000000 become "1",
  // "1000", "1e6", since the last one needs seven plain characters and the limit is six.
  if (!form.even && fixed_run && exponent_run) {
    // (each label in one of two forms that state every value: together they state them too)
    form.kind = NumberTickForm::Kind::PlainWhileShort;
    form.decimals = fixed_run->first.decimals;
    form.digits = exponent_run->first.digits;
    return form;
  }
  // Fixed notation wins when it is short, when nothing else works, or when it is no longer than
  // the exponent run. Even ticks of 1000000, 2000000, 3000000 take seven characters against the
  // three of "1e6", so they go to exponents.
  if (fixed_run && (longest_unsigned(fixed_run->second) <= kPlainChars || !exponent_run ||
                    longest(fixed_run->second) <= longest(exponent_run->second)))
    return fixed_run->first;
  if (exponent_run) return exponent_run->first;
  return form;
}

std::string NumberTickForm::text(double v) const {
  if (!std::isfinite(v)) return "";
  if (v == 0) return "0";
  auto plain = [&] {
    const std::string s = fixed(v, static_cast<std::uint64_t>(decimals));
    return without_negative_zero(even ? s : trim_zeros(s));
  };
  auto powered = [&] {
    // (the mantissa of the value's own exponent, from 1 up to 10 as it rounds: 9.96e5 at one
    // decimal is 1.0e6; an exponent of 0 is left out)
    std::string s = exponent_form(v, static_cast<std::uint64_t>(digits), 'e');
    // exponent_form always writes a sign, so the plus is taken out first; only then does an
    // exponent of zero end in "e0" and can be cut: "5.0e+0" becomes "5.0e0" and then "5.0".
    if (const std::size_t plus = s.find("e+"); plus != std::string::npos) s.erase(plus + 1, 1);
    if (s.ends_with("e0")) s.resize(s.size() - 2);
    return even ? s : trim_zeros(s);
  };
  switch (kind) {
    case Kind::Default: return format_number_default(v);
    case Kind::Fixed: return plain();
    case Kind::Exponent: return powered();
    case Kind::PlainWhileShort: {
      std::string s = plain();
      // The minus is left out of the length so that a value and its negative take the same form.
      return s.size() - (s[0] == '-' ? 1 : 0) <= kPlainChars ? s : powered();
    }
  }
  return format_number_default(v);
}

std::vector<std::string> format_number_ticks(const std::vector<double>& ticks) {
  const NumberTickForm form = number_tick_form(ticks);
  std::vector<std::string> out;
  out.reserve(ticks.size());
  if (form.kind == NumberTickForm::Kind::Default) {
    for (double t : ticks) out.push_back(format_number_default(t));
    return out;
  }
  // A tick that is zero but for rounding can only be told from its neighbours, which form.text
  // does not see, so it is replaced here.
  const std::vector<bool> zero = at_zero(ticks);
  for (std::size_t i = 0; i < ticks.size(); ++i) out.push_back(zero[i] ? std::string("0") : form.text(ticks[i]));
  return out;
}

// Gives the whole run one SI prefix, chosen from its largest magnitude, with the fewest decimals
// that state the values: 500000, 1000000, 1500000 become "0.5M", "1.0M", "1.5M". The result is
// empty for fewer than two ticks, when no finite tick differs from zero, or when 16 decimals are
// not enough; callers must handle that.
std::vector<std::string> format_number_ticks_si(const std::vector<double>& ticks) {
  double largest = 0;
  for (double t : ticks)
    if (std::isfinite(t)) largest = std::max(largest, std::fabs(t));
  if (!(largest > 0) || ticks.size() < 2) return {};
  // Divided as a double and floored, because integer division would round negative exponents up:
  // 0.0002 has exponent -4 and must go to -6 (200 micro), not to -3.
  const int prefix = std::clamp(3 * static_cast<int>(std::floor(exponent_of(largest) / 3.0)), -24, 24);
  for (int k = 0; k <= kMostTickDigits; ++k) {
    std::vector<std::string> texts, stated;  // (the values they state, in exponent form)
    for (double t : ticks) {
      const std::string m = !std::isfinite(t) ? std::string() : t == 0 ? std::string("0")
                                                : without_negative_zero(fixed(over_power(t, prefix), static_cast<std::uint64_t>(k)));
      texts.push_back(m.empty() || m == "0" ? m : m + si_symbol(prefix));
      // parse_float_label knows no SI letters, so the check gets the same mantissa with the prefix
      // as an exponent: "1.5e6" stands in for "1.5M".
      stated.push_back(m.empty() || m == "0" ? m : m + "e" + std::to_string(prefix));
    }
    if (labels_state_values(stated, ticks)) return texts;
  }
  return {};
}

// Builds the body from the magnitude, puts sign and symbol in front, then pads to the width. With
// "$,.2f", -1234.5 goes from "1234.50" to "1,234.50" to "-$1,234.50". A value that is not finite
// gives an empty text without padding.
std::string format_number(const NumberFormatSpec& spec, double x) {
  if (!std::isfinite(x)) return "";
  std::string sign_prefix, body, suffix;
  std::optional<std::uint64_t> p;
  if (spec.precision) p = std::min(*spec.precision, kMaxFormatPrecision);
  const char32_t type = spec.type.value_or(U'\0');
  if (type == U'c') {
    double t = std::trunc(x);
    // The range is tested before the cast, since converting a double outside the target's range is
    // undefined. What is not above zero becomes code 0; a surrogate or a code past 0x10FFFF leaves
    // the body empty. This type takes neither sign nor symbol.
    std::uint32_t u = !(t > 0) ? 0 : t >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(t);
    if (u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF)) append_utf8(body, static_cast<char32_t>(u));
  } else {
    const double m = std::fabs(x);
    const std::uint64_t P = std::max<std::uint64_t>(p.value_or(6), 1);
    switch (type) {
      case U'\0':
        // Without a type, a precision means significant digits in g style, and no precision means
        // the default form.
        if (p) {
          body = g_body(m, std::max<std::uint64_t>(*p, 1), spec.comma, 'e');
        } else if (!spec.comma) {
          body = format_number_default(m);
        } else if (m == std::trunc(m)) {
          // With a comma, whole numbers are written in full: 1234567 gives "1,234,567" and not the
          // default form's "1.235e6".
          body = group(std::to_string(to_u64_sat(m)));
        } else {
          body = format_number_default(m);
          // Exponent text is kept out of group, which would count its letters as digits: "1e-4"
          // has four characters and no point, and would become "1,e-4".
          if (body.find_first_of("eE") == std::string::npos) body = group(body);
        }
        break;
      case U'f':
      case U'F':
        body = fixed(m, p.value_or(6));
        if (spec.comma) body = group(body);
        break;
      case U'%':
        body = fixed(m * 100, p.value_or(6));
        if (spec.comma) body = group(body);
        suffix = "%";
        break;
      case U'e':
      case U'E':
        body = exponent_form(m, p.value_or(6), type == U'e' ? 'e' : 'E');
        break;
      case U'g':
      case U'G':
        body = g_body(m, P, spec.comma, type == U'g' ? 'e' : 'E');
        break;
      case U'r':
        body = r_body(m, P, spec.comma);
        break;
      case U'p':
        body = r_body(m * 100, P, spec.comma);
        suffix = "%";
        break;
      case U's': {
        if (m == 0) {
          body = fixed(0.0, P - 1);
          break;
        }
        // The exponent is floored to a multiple of three, and the decimals fill up to P
        // significant digits: 1500 at P = 3 scales to 1.5, gets two decimals and reads "1.50k".
        double k = std::floor(std::log10(m));
        int e = static_cast<int>(3 * std::floor(k / 3));
        e = std::clamp(e, -24, 24);
        double scaled = m / std::pow(10.0, e);
        double dec = std::max(0.0, static_cast<double>(P) - 1 - std::floor(std::log10(scaled)));
        body = fixed(scaled, static_cast<std::uint64_t>(dec));
        // Trimmed before the letter is added, since trim_zeros stops at the last character: in
        // "1.50k" it would find a 'k'. The general trim further down skips this type for the same
        // reason.
        if (spec.trim) body = trim_zeros(body);
        body += si_symbol(e);
        break;
      }
      case U'd':
      case U'n': {
        body = std::to_string(to_u64_sat(std::round(m)));
        if (spec.comma || type == U'n') body = group(body);
        break;
      }
      case U'b':
      case U'o':
      case U'x':
      case U'X': {
        auto v = static_cast<std::uint64_t>(to_i64_sat(std::round(m)));
        int base = type == U'b' ? 2 : type == U'o' ? 8 : 16;
        // The digits are those of the rounded magnitude and the sign is added below, so -5 as 'b'
        // reads "-101" and not a two's complement pattern.
        body = in_base(v, base, type == U'X');
        break;
      }
      // Reached by type letters that parse lets through and read refuses; they are written as if
      // no type were given.
      default:
        body = format_number_default(m);
    }
    if (spec.trim && type != U's') body = trim_zeros(body);
    if (spec.symbol == U'$') {
      sign_prefix = "$";
    } else if (spec.symbol == U'#') {
      if (type == U'b') sign_prefix = "0b";
      else if (type == U'o') sign_prefix = "0o";
      else if (type == U'x') sign_prefix = "0x";
      else if (type == U'X') sign_prefix = "0X";
    }
    std::string sign;
    if (x < 0) sign = "-";
    else if (spec.sign == NumberFormatSpec::Sign::Plus) sign = "+";
    else if (spec.sign == NumberFormatSpec::Sign::Space) sign = " ";
    sign_prefix = sign + sign_prefix;
  }
  std::string rest = body + suffix;
  if (!spec.width) return sign_prefix + rest;
  std::uint64_t width = std::min(*spec.width, kMaxFormatWidth);
  std::size_t len = count_chars(sign_prefix) + count_chars(rest);
  if (len >= width) return sign_prefix + rest;
  std::size_t n = static_cast<std::size_t>(width) - len;
  auto fill = [&](std::size_t k) {
    std::string f;
    for (std::size_t i = 0; i < k; ++i) append_utf8(f, spec.fill);
    return f;
  };
  switch (spec.align) {
    case NumberFormatSpec::Align::Right: return fill(n) + sign_prefix + rest;
    case NumberFormatSpec::Align::Left: return sign_prefix + rest + fill(n);
    // An odd remainder goes to the right: three fills are split into one before and two after.
    case NumberFormatSpec::Align::Center: return fill(n / 2) + sign_prefix + rest + fill(n - n / 2);
    case NumberFormatSpec::Align::AfterSign: return sign_prefix + fill(n) + rest;
  }
  return sign_prefix + rest;
}

// ---------------------------------------------------------------- label formats

std::optional<double> parse_float_label(std::string_view s) {
  // Checks the grammar by hand before from_chars sees the text, because from_chars stops quietly
  // at the first character it cannot use and does not take a plus. The sign is stripped here and
  // applied at the end. "5.", ".5" and "1.5e3" are read; "1e", "1,000" and anything with spaces
  // are not.
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::string_view body = s.substr(i);
  auto lower_eq = [&](std::string_view w) {
    if (body.size() != w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(body[k])) != w[k]) return false;
    return true;
  };
  if (lower_eq("inf") || lower_eq("infinity"))
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower_eq("nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t digits = 0, j = 0;
  auto isd = [&](std::size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
  while (isd(j)) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (isd(j)) ++j, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (!isd(j)) return std::nullopt;
    while (isd(j)) ++j;
  }
  if (j != body.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide by the decimal magnitude of the literal.
    std::size_t mant_end = std::min(body.find_first_of("eE"), body.size());
    // from_chars reports both overflow and underflow as out of range and leaves v alone, so the
    // side is worked out from the place of the first nonzero digit plus the exponent. "1e400"
    // gives 1 + 400, above zero, hence infinity; "0.001e-400" gives -2 - 400, hence 0.
    std::string_view mant = body.substr(0, mant_end);
    std::size_t first = mant.find_first_of("123456789");
    std::size_t dot = std::min(mant.find('.'), mant.size());
    if (first == std::string_view::npos) {
      v = 0.0;
    } else {
      long long mag = first < dot ? static_cast<long long>(dot - first)
                                  : -static_cast<long long>(first - dot - 1);
      long long ex = 0;
      if (mant_end < body.size()) {
        std::string_view es = body.substr(mant_end + 1);
        bool en = !es.empty() && es[0] == '-';
        if (!es.empty() && (es[0] == '+' || es[0] == '-')) es.remove_prefix(1);
        // The cap keeps ex from overflowing on a long row of exponent digits.
        for (char c : es) ex = std::min<long long>(ex * 10 + (c - '0'), 100000000);
        if (en) ex = -ex;
      }
      v = mag + ex > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

namespace {

std::optional<std::int64_t> parse_i64_label(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  // The digits were read unsigned because the smallest int64 has a magnitude one above the
  // largest; it is returned apart, as that magnitude cannot be cast and then negated.
  if (neg) {
    if (v > 9223372036854775808ULL) return std::nullopt;
    return v == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(v);
  }
  if (v > 9223372036854775807ULL) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

// Rewrites the labels it can read as numbers and leaves the others as they are, so category names
// pass through. For time the label is taken as epoch milliseconds. With no format and a type other
// than time, nothing changes.
std::vector<std::string> apply_label_format(std::vector<std::string> labels,
                                            const std::optional<std::string>& format,
                                            const std::optional<std::string>& format_type) {
  const bool time = format_type && *format_type == "time";
  if (!format && !time) return labels;
  std::optional<std::string> pattern;
  if (format && format->find('%') != std::string::npos) pattern = *format;
  // This is the lenient parse, so a format that read would refuse still yields a spec. The time
  // branch does not use it.
  NumberFormatSpec spec = NumberFormatSpec::parse(format.value_or(""));
  for (auto& l : labels) {
    if (time) {
      // Tried as an integer first, because going through a double loses exactness beyond 2^53.
      // Text such as "1.5e3" takes the second way and becomes 1500.
      std::optional<std::int64_t> t = parse_i64_label(l);
      if (!t) {
        auto f = parse_float_label(l);
        if (!f) continue;
        t = to_i64_sat(std::trunc(*f));
      }
      // Without a '%' in the format the label is that of a tick stepped by one day (86400000 ms),
      // such as "2024-02-25".
      l = pattern ? format_time_strftime(*t, *pattern) : format_time_tick_label(*t, 86400000);
    } else {
      auto f = parse_float_label(l);
      if (!f) continue;
      l = format_number(spec, *f);
    }
  }
  return labels;
}

// ---------------------------------------------------------------- time labels

namespace {

// Outside these years civil gives nothing, and the time labels come out empty.
constexpr std::int64_t kMinYear = -262143, kMaxYear = 262142;

// One UTC instant split into fields. days and epoch_seconds are rounded down, not towards zero, so
// the clock fields and millis stay non-negative before 1970 too.
struct Civil {
  std::int64_t year;
  unsigned month, day;          // 1-based
  unsigned hour, minute, second;
  std::uint32_t millis;
  std::int64_t days;            // since 1970-01-01
  std::int64_t epoch_seconds;
};

// C++ division rounds towards zero, which would put -1 ms into second 0; rounding down gives
// second -1. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 -> proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // The shift moves day 0 to March 1 of year 0, so that the leap day falls at the end of the
  // counted year, and 146097 is the number of days in 400 years. Day 0 becomes 719468: era 4, day
  // 135080 of it, year 369, day 306 of that year, which is January 1, 1970.
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// The inverse of civil_from_days, with the same year beginning in March: January 1, 1970 counts as
// year 1969, day 306, and comes back as 0. Month and day are taken as valid, month from 1.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Each remainder is taken from a floored quotient, so the casts to unsigned get no negative
// number. For -1 ms: second -1, millis 999, day -1, rest 86399, which is 23:59:59.999 on December
// 31, 1969.
std::optional<Civil> civil(std::int64_t t_ms) {
  Civil c;
  c.epoch_seconds = floor_div(t_ms, 1000);
  c.millis = static_cast<std::uint32_t>(t_ms - c.epoch_seconds * 1000);
  c.days = floor_div(c.epoch_seconds, 86400);
  std::int64_t rest = c.epoch_seconds - c.days * 86400;
  c.hour = static_cast<unsigned>(rest / 3600);
  c.minute = static_cast<unsigned>(rest % 3600 / 60);
  c.second = static_cast<unsigned>(rest % 60);
  civil_from_days(c.days, c.year, c.month, c.day);
  if (c.year < kMinYear || c.year > kMaxYear) return std::nullopt;
  return c;
}

const auto& kMonths = scale::k_month_abbreviations;
const char* kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
// Starts on Sunday to match the index that weekday returns.
const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kDaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-padded signed decimal; the minus stays inside the width ("-044").
std::string pad(std::int64_t v, int width, char fill = '0') {
  // Negated as unsigned, since the smallest int64 has no positive counterpart.
  std::string digits = std::to_string(v < 0 ? -static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
  std::string sign = v < 0 ? "-" : "";
  int len = static_cast<int>(digits.size() + sign.size());
  if (len >= width) return sign + digits;
  std::string f(static_cast<std::size_t>(width - len), fill);
  return fill == '0' ? sign + f + digits : f + sign + digits;
}

unsigned weekday(std::int64_t days) {  // 0 = Sunday
  // Day 0 was a Thursday, hence the 4. Adding 7 lifts a negative remainder: day -1 gives (-1 + 7 +
  // 4) % 7 = 3, Wednesday.
  return static_cast<unsigned>(((days % 7) + 7 + 4) % 7);
}

unsigned day_of_year(const Civil& c) {
  return static_cast<unsigned>(c.days - days_from_civil(c.year, 1, 1)) + 1;
}

// ISO 8601 week-based year and week number.
void iso_week(const Civil& c, std::int64_t& iso_year, unsigned& week) {
  unsigned wd = (weekday(c.days) + 6) % 7;  // 0 = Monday
  // A week belongs to the year that holds its Thursday. January 1, 2021 is a Friday; its Thursday
  // is December 31, 2020, day 365 of that year counted from 0, so it reads as week 365 / 7 + 1 =
  // 53 of 2020.
  std::int64_t thursday = c.days - wd + 3;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(thursday, y, m, d);
  iso_year = y;
  week = static_cast<unsigned>((thursday - days_from_civil(y, 1, 1)) / 7 + 1);
}

}  // namespace

// The step, in milliseconds, sets the detail: the year from 365 days, month and year from 28 days,
// the date from one day, hours and minutes from one hour, else seconds, with milliseconds below
// one second. A step of zero or less gives the clock to the second.
std::string format_time_tick_label(std::int64_t t_ms, std::int64_t step) {
  auto c = civil(t_ms);
  if (!c) return "";
  if (step >= 31536000000LL) return std::to_string(c->year);
  if (step >= 2419200000LL) return std::string(kMonths[c->month - 1]) + " " + std::to_string(c->year);
  if (step >= 86400000LL) return pad(c->year, 4) + "-" + pad(c->month, 2) + "-" + pad(c->day, 2);
  if (step >= 3600000LL) return pad(c->hour, 2) + ":" + pad(c->minute, 2);
  std::string clock = pad(c->hour, 2) + ":" + pad(c->minute, 2) + ":" + pad(c->second, 2);
  if (step > 0 && step < 1000) clock += "." + pad(c->millis, 3);
  return clock;
}

namespace {

// The labels of a run of time ticks and the first of them that names a day (the year with it;
// the run's size when none does).
struct TimeRun {
  std::vector<std::string> labels;
  std::size_t first_day = 0;
};

// Converts all ticks first, since naming days depends on the tick before and on whether a midnight
// comes at all. With a six-hour step from 18:00 on February 25, 2024, the labels are "Feb 25 2024
// 18:00", "Feb 26", "06:00". A single tick, or a step of 28 days or more, is labelled tick by tick
// and names no first day.
TimeRun time_run(const std::vector<std::int64_t>& ticks, std::int64_t step, bool year_under_day) {
  TimeRun run;
  run.first_day = ticks.size();
  auto& out = run.labels;
  out.reserve(ticks.size());
  const bool dated = ticks.size() >= 2 && step < 2419200000LL;
  const bool by_days = step >= 86400000LL;
  std::vector<std::optional<Civil>> when;
  when.reserve(ticks.size());
  for (std::int64_t t : ticks) when.push_back(civil(t));
  auto at_midnight = [](const Civil& c) { return c.epoch_seconds == c.days * 86400 && c.millis == 0; };
  auto clock = [&](const Civil& c) {
    return step >= 3600000LL ? pad(c.hour, 2) + ":" + pad(c.minute, 2)
                             : pad(c.hour, 2) + ":" + pad(c.minute, 2) + ":" + pad(c.second, 2);
  };
  // Below a second, a tick reads its milliseconds (".250"), a whole second its clock, and the
  // tick that names the day its clock to the millisecond.
  const bool in_millis = step > 0 && step < 1000;
  auto millis = [&](const Civil& c) { return in_millis ? "." + pad(c.millis, 3) : std::string(); };
  // Below a day, the first tick names its day (and the day it begins, the first midnight of a
  // run that has one), and so does each tick that crosses into a new day. The first day named
  // names its year too, so that every axis below a year tells it.
  const bool any_midnight = std::any_of(when.begin(), when.end(), [&](const auto& c) { return c && at_midnight(*c); });
  bool named = false;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const auto& c = when[i];
    if (!dated || !c) {
      out.push_back(format_time_tick_label(ticks[i], step));
      continue;
    }
    // Null for the first tick and after a tick out of range; a tick without a known predecessor
    // names its year again.
    const Civil* before = i > 0 && when[i - 1] ? &*when[i - 1] : nullptr;
    std::string day = std::string(kMonths[c->month - 1]) + " " + std::to_string(c->day);
    const bool midnight = at_midnight(*c);
    // Every day tick names its day; below a day, a tick that begins one, and the first.
    const bool begins_day = by_days || (before ? before->days != c->days : midnight || !any_midnight);
    if (!begins_day && named) {
      out.push_back(in_millis && c->millis != 0 ? "." + pad(c->millis, 3) : clock(*c));
      continue;
    }
    const bool first = !named;
    named = true;
    const bool year = first || !before || before->year != c->year;
    if (begins_day && run.first_day == ticks.size()) run.first_day = i;
    if (year_under_day && !by_days && !midnight) {
      // "18:00" over "Feb 25 2024": the times stand in one line, the label as narrow as it can be
      if (year) day += " " + std::to_string(c->year);
      day = clock(*c) + millis(*c) + "\n" + day;
    } else if (year && year_under_day && !by_days) {
      // "Feb 25" over "2024": the label stays as narrow as the others
      day += "\n" + std::to_string(c->year);
    } else {
      if (year) day += " " + std::to_string(c->year);
      if (!by_days && !midnight) day += " " + clock(*c) + millis(*c);
    }
    out.push_back(std::move(day));
  }
  return run;
}

}  // namespace

std::vector<std::string> format_time_tick_labels(const std::vector<std::int64_t>& ticks, std::int64_t step,
                                                 bool year_under_day) {
  return time_run(ticks, step, year_under_day).labels;
}

std::size_t first_day_named(const std::vector<std::int64_t>& ticks, std::int64_t step) {
  // year_under_day changes the text only, not which tick begins a day, so either value gives the
  // same index.
  return time_run(ticks, step, false).first_day;
}

// Returns the first directive that format_time_strftime would copy instead of converting, as it
// stands in the pattern, or nothing when all are known. kLetters and the branches here must be
// kept in step with the switch there.
std::optional<std::string> unknown_time_directive(std::string_view pat) {
  static constexpr std::string_view kLetters = "YCymdebhBaAwuUWGgVjDxFvHkIlPpMSfRTXrc+sZztn%";
  for (std::size_t i = 0; i < pat.size();) {
    if (pat[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i < pat.size() && (pat[i] == '-' || pat[i] == '_' || pat[i] == '0')) ++i;
    if (i >= pat.size()) return std::string(pat.substr(start));
    const char k = pat[i++];
    if (k == ':') {
      if (i < pat.size() && pat[i] == 'z') {
        ++i;
        continue;
      }
      return std::string(pat.substr(start, i - start));
    }
    // Fraction directives: an optional point, a digit count of 3, 6 or 9 (optional after a point),
    // then 'f'. In "%3d" the 'f' is missing, so the text up to the 'd' is returned.
    if (k == '.' || k == '3' || k == '6' || k == '9') {
      std::size_t j = i;
      if (k == '.' && j < pat.size() && (pat[j] == '3' || pat[j] == '6' || pat[j] == '9')) ++j;
      if (j < pat.size() && pat[j] == 'f') {
        i = j + 1;
        continue;
      }
      return std::string(pat.substr(start, std::min(pat.size(), j + 1) - start));
    }
    if (k == ' ' || kLetters.find(k) == std::string_view::npos) {
      // (a character of several bytes shown whole)
      std::size_t end = i;
      while (end < pat.size() && (static_cast<unsigned char>(pat[end]) & 0xC0) == 0x80) ++end;
      return std::string(pat.substr(start, end - start));
    }
  }
  return std::nullopt;
}

// Copies plain text and replaces directives, in UTC. Composite ones such as %D or %c call this
// function again with a fixed pattern of simple directives, so the recursion goes one level deep,
// and a padding modifier on them has no effect.
std::string format_time_strftime(std::int64_t t_ms, std::string_view pat) {
  auto oc = civil(t_ms);
  if (!oc) return "";
  const Civil& c = *oc;
  std::string out;
  for (std::size_t i = 0; i < pat.size();) {
    if (pat[i] != '%') {
      out += pat[i++];
      continue;
    }
    std::size_t start = i++;
    // Optional padding modifier: '-' none, '_' spaces, '0' zeros.
    char modifier = 0;
    if (i < pat.size() && (pat[i] == '-' || pat[i] == '_' || pat[i] == '0')) modifier = pat[i++];
    // The modifier wins over the directive's own fill: for day 5, "%d" gives "05", "%-d" gives
    // "5", "%_d" gives " 5" and "%0e" gives "05".
    auto num = [&](std::int64_t v, int width, char def_fill = '0') {
      if (modifier == '-') return std::to_string(v);
      return pad(v, width, modifier == '_' ? ' ' : modifier == '0' ? '0' : def_fill);
    };
    // ISO 8601: years outside 0..9999 carry an explicit sign and at least four digits.
    auto iso_year_text = [&](std::int64_t y) {
      if (y >= 0 && y <= 9999) return num(y, 4);
      // The digits are padded without the sign, so year -44 reads "-0044" and 12345 reads
      // "+12345".
      std::string digits = pad(y < 0 ? -y : y, 4);
      return (y < 0 ? "-" : "+") + digits;
    };
    auto frac = [&](int digits) {
      // Milliseconds are scaled to nine digits and cut: 250 ms is "250000000", of which three
      // digits are "250".
      std::string ns = pad(static_cast<std::int64_t>(c.millis) * 1000000, 9);
      return ns.substr(0, static_cast<std::size_t>(digits));
    };
    // A '%' that ends the pattern, with or without a modifier, is copied.
    if (i >= pat.size()) {
      out += pat.substr(start);
      break;
    }
    char k = pat[i++];
    std::int64_t iso_y;
    unsigned iso_w;
    unsigned h12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    unsigned wd = weekday(c.days);
    switch (k) {
      case 'Y': out += iso_year_text(c.year); break;
      // Century and two-digit year both round down, so together they restore the year: -44 gives
      // century -1 and year 56, and -100 + 56 = -44.
      case 'C': out += num(floor_div(c.year, 100), 2); break;
      case 'y': out += num(((c.year % 100) + 100) % 100, 2); break;
      case 'm': out += num(c.month, 2); break;
      case 'd': out += num(c.day, 2); break;
      case 'e': out += num(c.day, 2, ' '); break;
      case 'b':
      case 'h': out += kMonths[c.month - 1]; break;
      case 'B': out += kMonthsLong[c.month - 1]; break;
      case 'a': out += kDays[wd]; break;
      case 'A': out += kDaysLong[wd]; break;
      case 'w': out += std::to_string(wd); break;
      case 'u': out += std::to_string(wd == 0 ? 7 : wd); break;
      // Weeks start on Sunday, and the days before the first one are week 0. January 1, 2024 is a
      // Monday: (1 + 6 - 1) / 7 = 0; Sunday the 7th gives 13 / 7 = 1. %W below does the same with
      // Monday as day 0.
      case 'U': out += num((day_of_year(c) + 6 - wd) / 7, 2); break;
      case 'W': out += num((day_of_year(c) + 6 - (wd + 6) % 7) / 7, 2); break;
      case 'G': iso_week(c, iso_y, iso_w); out += iso_year_text(iso_y); break;
      case 'g': iso_week(c, iso_y, iso_w); out += num(((iso_y % 100) + 100) % 100, 2); break;
      case 'V': iso_week(c, iso_y, iso_w); out += num(iso_w, 2); break;
      case 'j': out += num(day_of_year(c), 3); break;
      case 'D':
      case 'x': out += format_time_strftime(t_ms, "%m/%d/%y"); break;
      case 'F': out += format_time_strftime(t_ms, "%Y-%m-%d"); break;
      case 'v': out += format_time_strftime(t_ms, "%e-%b-%Y"); break;
      case 'H': out += num(c.hour, 2); break;
      case 'k': out += num(c.hour, 2, ' '); break;
      case 'I': out += num(h12, 2); break;
      case 'l': out += num(h12, 2, ' '); break;
      case 'P': out += c.hour < 12 ? "am" : "pm"; break;
      case 'p': out += c.hour < 12 ? "AM" : "PM"; break;
      case 'M': out += num(c.minute, 2); break;
      case 'S': out += num(c.second, 2); break;
      case 'f': out += frac(9); break;
      case 'R': out += format_time_strftime(t_ms, "%H:%M"); break;
      case 'T':
      case 'X': out += format_time_strftime(t_ms, "%H:%M:%S"); break;
      case 'r': out += format_time_strftime(t_ms, "%I:%M:%S %p"); break;
      case 'c': out += format_time_strftime(t_ms, "%a %b %e %H:%M:%S %Y"); break;
      case '+':
        out += format_time_strftime(t_ms, "%Y-%m-%dT%H:%M:%S");
        if (c.millis) out += "." + frac(3);
        out += "+00:00";
        break;
      case 's': out += std::to_string(c.epoch_seconds); break;
      case 'Z': out += "UTC"; break;
      case 'z': out += "+0000"; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case '%': out += '%'; break;
      case ':':
        if (i < pat.size() && pat[i] == 'z') {
          ++i;
          out += "+00:00";
        } else {
          out += pat.substr(start, i - start);
        }
        break;
      case '.':
      case '3':
      case '6':
      case '9': {
        // %.f (milliseconds when non-zero), %.3f %.6f %.9f, %3f %6f %9f
        std::size_t j = i;
        bool dot = k == '.';
        int digits = dot ? 0 : k - '0';
        if (dot && j < pat.size() && (pat[j] == '3' || pat[j] == '6' || pat[j] == '9')) digits = pat[j++] - '0';
        if (j < pat.size() && pat[j] == 'f') {
          i = j + 1;
          // Only the bare "%.f" drops a zero fraction; with a digit count the digits are written
          // even when they are zeros.
          if (dot && digits == 0) {
            if (c.millis) out += "." + frac(3);
          } else {
            out += (dot ? "." : "") + frac(digits);
          }
        } else {
          // i still stands just after k, so for "%.2f" this copies "%." and the loop then copies
          // "2f" as plain text.
          out += pat.substr(start, i - start);  // not a conversion: copied literally
        }
        break;
      }
      default:
        // Unknown conversion: written as it stands.
        out += pat.substr(start, i - start);
    }
  }
  return out;
}

}  // namespace tvx::layout
