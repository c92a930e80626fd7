/*
 * Turns the text of SVG attributes into numbers, lengths, colours, matrices and path segments. The
 * readers move a cursor p towards end; scan_number is the step the numeric ones rest on, and
 * skip_separator carries them from one value to the next. Bad text makes the single-value, colour
 * and transform parsers return nullopt, while a number list keeps the entries before it. Path data
 * returns false, with the segments before the bad command already added to the output, and arcs
 * are turned into cubics on the way.
 */
#include "raster/svg_values.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvx::raster::svg {

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_wsp(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_wsp(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// A number of digits and at most one point, without an exponent, read as from_chars reads it
// when that takes no more than two exact doubles: the digits as a whole number below 2^53 and
// a power of ten of at most 22, whose quotient (one rounding) is the nearest double to the
// decimal. False, with nothing read, for any other text from q on.
bool scan_plain_number(const char*& q, const char* end, bool negative, double& out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Works on a copy of the cursor, so a refusal leaves q untouched. For "12.50" the digits give m
  // = 1250 with decimals = 2, and 1250 / 100 is 12.5.
  const char* c = q;
  std::uint64_t m = 0;
  int digits = 0, decimals = 0;
  for (; c < end && *c >= '0' && *c <= '9'; ++c, ++digits) m = m * 10 + static_cast<std::uint64_t>(*c - '0');
  if (c < end && *c == '.') {
    ++c;
    for (; c < end && *c >= '0' && *c <= '9'; ++c, ++digits, ++decimals)
      m = m * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  // Nineteen digits fit in 64 bits, so m can have wrapped only when the digit count is above 19,
  // which is refused here. Leading zeros count as digits too.
  if (digits == 0 || digits > 19 || decimals > 22 || m > (std::uint64_t{1} << 53)) return false;
  // An e may begin an exponent or a unit, and from_chars settles which: "2e3" becomes 2000, while
  // "2em" gives 2 and leaves "em" for parse_length.
  if (c < end && (*c == 'e' || *c == 'E')) return false;
  const double v = static_cast<double>(m) / kPowers[decimals];
  out = negative ? -v : v;
  q = c;
  return true;
}

}  // namespace

// Stops at the first character that cannot continue the number, so packed text splits by itself:
// "1.5.5" gives 1.5 and then .5, "3-4" gives 3 and then -4. Leading blanks stay consumed even when
// it fails.
bool scan_number(const char*& p, const char* end, double& out) {
  while (p < end && is_wsp(*p)) ++p;
  if (p >= end) return false;
  const char* s = p;
  // from_chars takes no plus sign, so it is stepped over here; a second sign, as in "+-5", is
  // refused.
  if (*s == '+') {
    ++s;
    if (s >= end || *s == '-' || *s == '+') return false;
  }
  // from_chars would take "inf" and "nan"; SVG numbers start with a digit or a point.
  const char* q = s;
  if (q < end && *q == '-') ++q;
  if (q >= end || !((*q >= '0' && *q <= '9') || *q == '.')) return false;
  // (the plain numbers a writer writes, without from_chars)
  if (scan_plain_number(q, end, q != s, out)) {
    p = q;
    return true;
  }
  auto r = std::from_chars(s, end, out, std::chars_format::general);
  // from_chars leaves out unset in this case, hence the explicit value; p still moves past the
  // number so that the caller can go on.
  if (r.ec == std::errc::result_out_of_range) {
    out = 0;  // beyond the range of a double: treated as an unusable value
    p = r.ptr;
    return true;
  }
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

// A second comma stays in the text, so "5,,3" makes the next scan_number fail.
void skip_separator(const char*& p, const char* end) {
  while (p < end && is_wsp(*p)) ++p;
  if (p < end && *p == ',') {
    ++p;
    while (p < end && is_wsp(*p)) ++p;
  }
}

std::optional<double> parse_number(std::string_view s) {
  s = trim(s);
  const char* p = s.data();
  const char* end = p + s.size();
  double v;
  // Blanks at the end are already trimmed, so whatever remains at p is foreign: "12px" and "1 2"
  // both give nullopt.
  if (!scan_number(p, end, v) || p != end) return std::nullopt;
  return v;
}

std::optional<Length> parse_length(std::string_view s) {
  s = trim(s);
  const char* p = s.data();
  const char* end = p + s.size();
  Length l;
  if (!scan_number(p, end, l.value)) return std::nullopt;
  // The unit must follow at once and in lower case: "12px" is accepted, "12 px" and "12PX" are
  // not.
  std::string_view unit(p, static_cast<std::size_t>(end - p));
  if (unit.empty()) l.unit = Unit::None;
  else if (unit == "px") l.unit = Unit::Px;
  else if (unit == "%") l.unit = Unit::Percent;
  else if (unit == "pt") l.unit = Unit::Pt;
  else if (unit == "pc") l.unit = Unit::Pc;
  else if (unit == "mm") l.unit = Unit::Mm;
  else if (unit == "cm") l.unit = Unit::Cm;
  else if (unit == "in") l.unit = Unit::In;
  else if (unit == "em") l.unit = Unit::Em;
  else if (unit == "ex") l.unit = Unit::Ex;
  else return std::nullopt;
  return l;
}

// Stops at the first entry that is not a number and returns those before it: "4,2,x" gives {4, 2}.
// Each round consumes at least one character, so the loop ends.
std::vector<double> parse_number_list(std::string_view s) {
  std::vector<double> out;
  const char* p = s.data();
  const char* end = p + s.size();
  for (;;) {
    double v;
    if (!scan_number(p, end, v)) break;
    // A unit after a list entry (dash arrays in px) is skipped.
    while (p < end && ((*p >= 'a' && *p <= 'z') || *p == '%')) ++p;
    out.push_back(v);
    skip_separator(p, end);
  }
  return out;
}

bool dash_pattern_usable(const std::vector<double>& dash, double offset) {
  if (dash.empty() || !std::isfinite(offset)) return false;
  double total = 0;
  for (double d : dash) {
    // The negated comparison refuses a NaN as well as a negative entry.
    if (!(d >= 0)) return false;
    total += d;
  }
  // With an odd count, dashes and gaps swap roles on the second turn, so {5} is 5 on and 5 off, a
  // length of 10.
  if (dash.size() % 2) total *= 2;
  if (!(total > 0) || !std::isfinite(total)) return false;
  // (the reduction and the walk the stroker makes; each entry once an odd count's turn is taken)
  offset = std::fmod(offset, total);
  // fmod keeps the sign of the offset, so -1 into {4, 2} becomes 5. The walk then passes the 4, is
  // left with 1 and stops inside the 2.
  if (offset < 0) offset += total;
  const std::size_t most = 2 * dash.size() + 1;
  std::size_t i = 0;
  for (std::size_t steps = 0; offset > 0 && offset >= dash[i]; ++steps) {
    if (steps == most) return false;
    offset -= dash[i];
    if (++i == dash.size()) i = 0;
  }
  return true;
}

// ---------------------------------------------------------------- colours

namespace {

// Folds the ASCII capitals of a alone, so b must be given in lower case.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

std::uint8_t clamp_byte(double v) {
  // The negated test sends a NaN to 0 along with the negatives. What passes both limits rounds to
  // a value that fits a byte, 127.5 to 128.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// Arguments of rgb()/rgba()/hsl()/hsla(): numbers or percentages, commas or blanks, "/" alpha.
bool color_args(std::string_view inner, double v[4], bool pct[4], int& n) {
  const char* p = inner.data();
  const char* end = p + inner.size();
  n = 0;
  // A run of blanks, commas and slashes counts as one separator, so "255 0 0 / 50%" and
  // "255,0,0,50%" both give four values. A fifth value leaves p short of end and fails the last
  // test.
  while (n < 4) {
    while (p < end && (is_wsp(*p) || *p == ',' || *p == '/')) ++p;
    if (p >= end) break;
    double x;
    if (!scan_number(p, end, x)) return false;
    // The percent sign is noted, not applied, because its meaning depends on the function and the
    // position. "deg" is dropped; another unit fails the parse.
    pct[n] = p < end && *p == '%';
    if (pct[n]) ++p;
    else if (end - p >= 3 && std::string_view(p, 3) == "deg") p += 3;
    v[n++] = x;
  }
  while (p < end && is_wsp(*p)) ++p;
  return p == end && n >= 3;
}

// h is in turns and may lie up to a third outside 0 to 1, as the caller shifts it for red and
// blue. The channel climbs from m1 to m2 over the first sixth, holds m2 until one half, falls back
// by two thirds and then stays at m1.
double hue_to_rgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

}  // namespace

// Text with a "(" that ends in ")" is settled here, so an unknown function name gives nullopt
// without reaching color::parse_color.
std::optional<color::Color> parse_svg_color(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s.size() == 7 && s[0] == '#') {  // the common form, read directly
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    int v[6];
    bool ok = true;
    // A character that is no hex digit gives -1 and clears ok, and the text goes on to the later
    // forms.
    for (int i = 0; i < 6; ++i) ok &= (v[i] = hex(s[i + 1])) >= 0;
    if (ok)
      return color::Color{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                          static_cast<std::uint8_t>(v[4] * 16 + v[5]), 255};
  }
  if (ieq(s, "transparent")) return color::Color{0, 0, 0, 0};
  std::size_t open = s.find('(');
  if (open != std::string_view::npos && s.back() == ')') {
    std::string_view fn = trim(s.substr(0, open));
    // open lies before the closing parenthesis, so this length cannot drop below 0.
    std::string_view inner = s.substr(open + 1, s.size() - open - 2);
    double v[4] = {0, 0, 0, 1};
    bool pct[4] = {false, false, false, false};
    int n = 0;
    if (!color_args(inner, v, pct, n)) return std::nullopt;
    // "0.5" and "50%" both give 0.5, which clamp_byte stores as 128.
    double alpha = n == 4 ? (pct[3] ? v[3] / 100 : v[3]) : 1.0;
    color::Color c;
    c.a = clamp_byte(alpha * 255);
    if (ieq(fn, "rgb") || ieq(fn, "rgba")) {
      c.r = clamp_byte(pct[0] ? v[0] * 255 / 100 : v[0]);
      c.g = clamp_byte(pct[1] ? v[1] * 255 / 100 : v[1]);
      c.b = clamp_byte(pct[2] ? v[2] * 255 / 100 : v[2]);
      return c;
    }
    if (ieq(fn, "hsl") || ieq(fn, "hsla")) {
      // fmod keeps the sign, so a hue of -120 gives -1/3 and is lifted to 2/3 of a turn.
      double h = std::fmod(v[0], 360.0) / 360.0;
      if (h < 0) h += 1;
      double sat = std::clamp(v[1] / 100, 0.0, 1.0), l = std::clamp(v[2] / 100, 0.0, 1.0);
      // For hsl(120, 100%, 50%) h is 1/3, m2 is 1 and m1 is 0: green gets m2, red and blue get m1,
      // which makes 0, 255, 0.
      double m2 = l <= 0.5 ? l * (sat + 1) : l + sat - l * sat;
      double m1 = l * 2 - m2;
      c.r = clamp_byte(hue_to_rgb(m1, m2, h + 1.0 / 3) * 255);
      c.g = clamp_byte(hue_to_rgb(m1, m2, h) * 255);
      c.b = clamp_byte(hue_to_rgb(m1, m2, h - 1.0 / 3) * 255);
      return c;
    }
    return std::nullopt;
  }
  auto c = color::parse_color(s);
  if (!c.ok()) return std::nullopt;
  return c.value();
}

// ---------------------------------------------------------------- transforms

Transform Transform::then(const Transform& o) const {
  // Apply this, then o: o * this.
  return Transform{o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d,
                   o.b * c + o.d * d, o.a * e + o.c * f + o.e, o.b * e + o.d * f + o.f};
}

// Composes while reading: "translate(10) scale(2)" takes x = 3 to 6 and then to 16. An unknown
// name, a wrong argument count or stray text discards the whole list.
std::optional<Transform> parse_transform(std::string_view s) {
  Transform t;
  const char* p = s.data();
  const char* end = p + s.size();
  for (;;) {
    while (p < end && (is_wsp(*p) || *p == ',')) ++p;
    if (p >= end) break;
    const char* name = p;
    while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) ++p;
    std::string_view fn(name, static_cast<std::size_t>(p - name));
    while (p < end && is_wsp(*p)) ++p;
    if (p >= end || *p != '(' || fn.empty()) return std::nullopt;
    ++p;
    double v[6];
    int n = 0;
    for (;;) {
      while (p < end && is_wsp(*p)) ++p;
      if (p < end && *p == ')') {
        ++p;
        break;
      }
      // The count is tested before the scan, so a seventh number is refused before it could be
      // written past v.
      if (n == 6 || !scan_number(p, end, v[n])) return std::nullopt;
      ++n;
      skip_separator(p, end);
    }
    Transform m;
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    if (fn == "matrix" && n == 6) {
      m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (fn == "translate" && (n == 1 || n == 2)) {
      m = Transform::translate(v[0], n == 2 ? v[1] : 0);
    } else if (fn == "scale" && (n == 1 || n == 2)) {
      // A missing second factor repeats the first, whereas a missing second shift is 0.
      m = Transform::scale(v[0], n == 2 ? v[1] : v[0]);
    } else if (fn == "rotate" && (n == 1 || n == 3)) {
      double a = v[0] * kDeg, cs = std::cos(a), sn = std::sin(a);
      m = {cs, sn, -sn, cs, 0, 0};
      // Moves the pivot to the origin, turns, and moves back, so the pivot itself stays in place.
      if (n == 3) m = Transform::translate(-v[1], -v[2]).then(m).then(Transform::translate(v[1], v[2]));
    } else if (fn == "skewX" && n == 1) {
      m = {1, 0, std::tan(v[0] * kDeg), 1, 0, 0};
    } else if (fn == "skewY" && n == 1) {
      m = {1, std::tan(v[0] * kDeg), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // The list applies right to left: the rightmost transform acts first.
    t = m.then(t);
  }
  return t;
}

// ---------------------------------------------------------------- path data

namespace {

// Finds the centre and the swept angle in a frame where the ellipse is unrotated and the chord's
// midpoint is the origin, then emits one cubic per quarter turn or less. Equal end points add
// nothing, and unusable radii give a straight line.
void arc_to_cubics(PathData& out, double x0, double y0, double rx, double ry, double angle, bool large, bool sweep,
                   double x, double y) {
  if (x0 == x && y0 == y) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // Kept for the PathArc record, since rx and ry may be enlarged below.
  const double rx0 = rx, ry0 = ry;
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    out.line(x, y);
    return;
  }
  constexpr double kPi = 3.14159265358979323846;
  double phi = angle * kPi / 180.0, cp = std::cos(phi), sp = std::sin(phi);
  double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
  double x1p = cp * dx2 + sp * dy2, y1p = -sp * dx2 + cp * dy2;
  // Above 1 the ellipse is too small to reach both end points. From (0, 0) to (10, 0) with radii
  // of 3, x1p is -5 and lambda 25/9, so the radii grow by 5/3 to 5 and the centre falls on (5, 0).
  double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Rounding can push num just below 0 when the radii barely fit, so it is held at 0 before the
  // root.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two centres fit, one on each side of the chord; the flags choose between them through this
  // sign.
  if (large == sweep) coef = -coef;
  double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  double cx = cp * cxp - sp * cyp + (x0 + x) / 2, cy = sp * cxp + cp * cyp + (y0 + y) / 2;
  auto ang = [](double ux, double uy, double vx, double vy) {
    double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  double t1 = ang(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dt = ang((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 gives an angle within half a turn either way; a full turn is added or taken off where
  // its sign disagrees with sweep.
  if (!sweep && dt > 0) dt -= 2 * kPi;
  if (sweep && dt < 0) dt += 2 * kPi;
  if (!std::isfinite(dt + t1)) {  // radii or end points too large for the arithmetic
    out.line(x, y);
    return;
  }
  // The small slack keeps an exact quarter turn from being split in two by rounding; half a turn
  // gives 2 segments.
  int segs = static_cast<int>(std::ceil(std::abs(dt) / (kPi / 2) - 1e-9));
  if (segs < 1) segs = 1;
  // Recorded before the cubics are added, so the stored index is the verb count at which they
  // begin.
  out.arcs.push_back(PathArc{static_cast<std::uint32_t>(out.verbs.size()), static_cast<std::uint32_t>(segs),
                             rx0, ry0, angle, large, sweep, x, y, std::max(rx, ry)});
  double step = dt / segs;
  // Handle length for an arc of angle step on the unit circle, about 0.5523 for a quarter turn; it
  // turns negative with step, which keeps the handles pointing along the path.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double px = x0, py = y0;
  for (int i = 0; i < segs; ++i) {
    double a1 = t1 + step * i, a2 = a1 + step;
    double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
    // Unit-circle control points, then scale, rotate, translate.
    double q[6] = {c1 - k * s1, s1 + k * c1, c2 + k * s2, s2 - k * c2, c2, s2};
    double r[6];
    for (int j = 0; j < 3; ++j) {
      double ux = q[2 * j] * rx, uy = q[2 * j + 1] * ry;
      r[2 * j] = cp * ux - sp * uy + cx;
      r[2 * j + 1] = sp * ux + cp * uy + cy;
    }
    // The last point is set to the given end point exactly, so rounding leaves no gap to the next
    // segment.
    if (i == segs - 1) r[4] = x, r[5] = y;
    out.cubic(r[0], r[1], r[2], r[3], r[4], r[5]);
    px = r[4];
    py = r[5];
  }
  (void)px;
  (void)py;
}

// Takes a single character, because flags may be packed: in "0110" the flags are 0 and 1 and the
// next number is 10, where scan_number would read 110.
bool scan_flag(const char*& p, const char* end, bool& out) {
  while (p < end && is_wsp(*p)) ++p;
  if (p >= end || (*p != '0' && *p != '1')) return false;
  out = *p == '1';
  ++p;
  return true;
}

}  // namespace

bool parse_path_data(std::string_view d, PathData& out) {
  const char* p = d.data();
  const char* end = p + d.size();
  double cx = 0, cy = 0;        // current point
  double sx = 0, sy = 0;        // subpath start
  // Holds a control point that S may use after C or S, and T after Q or T; last tells which
  // applies.
  double lcx = 0, lcy = 0;      // last control point (for S and T)
  char last = 0;
  char cmd = 0;
  bool have_move = false;
  for (;;) {
    while (p < end && (is_wsp(*p) || *p == ',')) ++p;
    if (p >= end) return true;
    char c = *p;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      cmd = c;
      ++p;
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
      return false;
    }
    // An implicit repeat of a move is a line.
    char op = cmd;
    bool rel = op >= 'a' && op <= 'z';
    char up = rel ? static_cast<char>(op - 'a' + 'A') : op;
    // Data must open with a move; after a close, drawing may go on without one.
    if (!have_move && up != 'M') return false;
    double v[7];
    auto nums = [&](int n) {
      for (int i = 0; i < n; ++i) {
        if (i > 0) skip_separator(p, end);
        if (!scan_number(p, end, v[i])) return false;
      }
      skip_separator(p, end);
      return true;
    };
    switch (up) {
      case 'M': {
        if (!nums(2)) return false;
        double x = v[0] + (rel ? cx : 0), y = v[1] + (rel ? cy : 0);
        out.move(x, y);
        cx = sx = x;
        cy = sy = y;
        have_move = true;
        // Further pairs become lines of the same kind: "m 1 1 2 0" moves to (1, 1) and draws to
        // (3, 1).
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        if (!nums(2)) return false;
        cx = v[0] + (rel ? cx : 0);
        cy = v[1] + (rel ? cy : 0);
        out.line(cx, cy);
        break;
      }
      case 'H': {
        if (!nums(1)) return false;
        cx = v[0] + (rel ? cx : 0);
        out.line(cx, cy);
        break;
      }
      case 'V': {
        if (!nums(1)) return false;
        cy = v[0] + (rel ? cy : 0);
        out.line(cx, cy);
        break;
      }
      case 'C': {
        if (!nums(6)) return false;
        // Taken before the current point changes, as each pair of a relative curve counts from the
        // segment's start.
        double ox = rel ? cx : 0, oy = rel ? cy : 0;
        out.cubic(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy);
        lcx = v[2] + ox;
        lcy = v[3] + oy;
        cx = v[4] + ox;
        cy = v[5] + oy;
        break;
      }
      case 'S': {
        if (!nums(4)) return false;
        double ox = rel ? cx : 0, oy = rel ? cy : 0;
        char lu = last >= 'a' ? static_cast<char>(last - 'a' + 'A') : last;
        double c1x = cx, c1y = cy;
        // Mirrors the last control point through the current point: at (10, 0) with control (8, 3)
        // it gives (12, -3). After another command the current point serves as the control.
        if (lu == 'C' || lu == 'S') c1x = 2 * cx - lcx, c1y = 2 * cy - lcy;
        out.cubic(c1x, c1y, v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
        lcx = v[0] + ox;
        lcy = v[1] + oy;
        cx = v[2] + ox;
        cy = v[3] + oy;
        break;
      }
      case 'Q': {
        if (!nums(4)) return false;
        double ox = rel ? cx : 0, oy = rel ? cy : 0;
        double qx = v[0] + ox, qy = v[1] + oy, x = v[2] + ox, y = v[3] + oy;
        out.quad(cx, cy, qx, qy, x, y);
        lcx = qx;
        lcy = qy;
        cx = x;
        cy = y;
        break;
      }
      case 'T': {
        if (!nums(2)) return false;
        double ox = rel ? cx : 0, oy = rel ? cy : 0;
        char lu = last >= 'a' ? static_cast<char>(last - 'a' + 'A') : last;
        double qx = cx, qy = cy;
        if (lu == 'Q' || lu == 'T') qx = 2 * cx - lcx, qy = 2 * cy - lcy;
        double x = v[0] + ox, y = v[1] + oy;
        out.quad(cx, cy, qx, qy, x, y);
        lcx = qx;
        lcy = qy;
        cx = x;
        cy = y;
        break;
      }
      case 'A': {
        // Arc arguments are read one by one because the flags need scan_flag.
        bool large, sweep;
        if (!scan_number(p, end, v[0])) return false;
        skip_separator(p, end);
        if (!scan_number(p, end, v[1])) return false;
        skip_separator(p, end);
        if (!scan_number(p, end, v[2])) return false;
        skip_separator(p, end);
        if (!scan_flag(p, end, large)) return false;
        skip_separator(p, end);
        if (!scan_flag(p, end, sweep)) return false;
        skip_separator(p, end);
        if (!scan_number(p, end, v[3])) return false;
        skip_separator(p, end);
        if (!scan_number(p, end, v[4])) return false;
        skip_separator(p, end);
        double x = v[3] + (rel ? cx : 0), y = v[4] + (rel ? cy : 0);
        arc_to_cubics(out, cx, cy, v[0], v[1], v[2], large, sweep, x, y);
        cx = x;
        cy = y;
        break;
      }
      case 'Z': {
        out.close();
        // A relative command after the close starts from the subpath's start. cmd stays Z, so bare
        // numbers next are refused.
        cx = sx;
        cy = sy;
        break;
      }
      default:
        return false;
    }
    last = op;
    if (up == 'M') last = 'M';
  }
}

}  // namespace tvx::raster::svg
