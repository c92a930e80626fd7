#include "render/row_ledger.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "render/position.hpp"
#include "render/scene.hpp"
#include "spec/layer.hpp"

namespace tvx::render {

namespace {

// The chart's name of a layer's channel: under a flip the layer's y is the chart's x.
std::string chart_channel(std::string_view channel, bool flipped) {
  if (!flipped) return std::string(channel);
  if (channel == "x") return "y";
  if (channel == "y") return "x";
  if (channel == "x2") return "y2";
  if (channel == "y2") return "x2";
  return std::string(channel);
}

bool on_axis(std::string_view channel) {
  return channel == "x" || channel == "y" || channel == "x2" || channel == "y2";
}

// Why a mark's own shape leaves a row out, in the words of its warning (the reasons that read
// no scale: each the same for every channel and field).
std::string mark_reason(LeftOutWhy why, spec::MarkType mark, const std::string& detail) {
  using spec::MarkType;
  switch (why) {
    case LeftOutWhy::NoBar:
      return mark == MarkType::Arc
                 ? "an arc reaches out from the centre by its value: a negative, null, NaN or infinite value has no arc"
                 : "a polar bar reaches out from the centre by its value: a negative, null, NaN or infinite value has "
                   "no bar";
    case LeftOutWhy::LoneAreaRow:
      return mark == MarkType::Ribbon ? "a ribbon spans the rows of its series: a series of one row has no ribbon"
                                      : "an area spans the rows of its series: a series of one row has no area";
    case LeftOutWhy::LoneRunRow:
      return mark == MarkType::Ribbon
                 ? "a ribbon breaks at a row without a place and spans the placed rows between: a placed row without a "
                   "placed neighbour has no ribbon"
                 : "an area breaks at a row without a place and spans the placed rows between: a placed row without a "
                   "placed neighbour has no area";
    case LeftOutWhy::PaddedAway:
      return "the pad angle parts the sectors: a sector no wider than the pad angle has no room left";
    case LeftOutWhy::NoSweep:
      return "a sector sweeps from its angle to a larger end angle: one that ends where it starts, or before, has no "
             "sweep";
    case LeftOutWhy::NoPolygonId:
      return "a polygon is drawn through the rows of one identifier: a row without an identifier belongs to no "
             "polygon";
    case LeftOutWhy::FewCorners:
      return "a polygon is drawn through three placed corners at least: the rows of a polygon of fewer have no "
             "polygon";
    case LeftOutWhy::NoGeometry: return "a row without a geometry has nothing to draw";
    case LeftOutWhy::NotGeometry:
      return "a geometry is a bare GeoJSON geometry (Point, MultiPoint, LineString, MultiLineString, Polygon, "
             "MultiPolygon or GeometryCollection): another text, a Feature among them, has nothing to draw";
    case LeftOutWhy::Unprojected:
      return "the map projection leaves no part of the geometry to draw: its points lie on the far side of the globe, "
             "its positions lack two numbers, or its lines keep fewer than two points";
    case LeftOutWhy::OtherCoord:
      if (mark == MarkType::Arc && !detail.empty())
        return "an arc is drawn in a polar chart: give the chart coord={\"kind\": \"polar\", \"theta\": \"" + detail +
               "\"}, its angles from " + detail;
      return mark == MarkType::Arc ? "an arc is drawn in a polar chart: give the chart coord={\"kind\": \"polar\"}"
             : mark == MarkType::Geoshape
                 ? "a geographic shape is drawn in a geographic chart: give the chart coord={\"kind\": \"geo\"}"
                 : "an image stands on cartesian axes: a polar or geographic chart has no place for it";
    case LeftOutWhy::NoSecondEnd:
      return mark == MarkType::Ribbon ? "a ribbon spans each row from its y to its y2: without y2 it has nothing to draw"
                                      : "a segment runs from (x, y) to (x2, y2): without x2 or y2 it has nothing to draw";
    default: return {};
  }
}

// A channel the rows of a mark are read on, with the scale that places it (none: its value
// alone, a text).
struct Read {
  const char* name;
  const spec::EncodingSlot* slot;
  const ResolvedScale* scale;
};

// The reason row `i` of a column shows for having no place on `scale`; none when it has one.
struct ColumnReasons {
  std::optional<arrow::CategoryCodes> codes;  // an ordinal scale's categories
  std::vector<char> known;                    // per label: in the scale's domain
  bool null_known = false;
  std::optional<arrow::OptF64s> values;  // a continuous scale's numbers, or a text's presence
  std::optional<arrow::OptStrings> texts;
  bool categories = false;          // `texts` are the categories of a column on a continuous axis
  bool no_other_than_zero = false;  // a log scale's column of no finite value but 0

  std::optional<LeftOutWhy> at(std::size_t i, const ResolvedScale* scale, bool axis) const {
    if (codes) {
      if (i >= codes->size()) return std::nullopt;
      const std::int32_t c = codes->codes[i];
      // (off an axis, a category the scale lacks has no size or opacity, as a missing one)
      const LeftOutWhy why = axis ? LeftOutWhy::OutsideDomain : LeftOutWhy::NoValue;
      if (c == arrow::CategoryCodes::kNull) return null_known ? std::nullopt : std::optional(why);
      return known[static_cast<std::size_t>(c)] ? std::nullopt : std::optional(why);
    }
    if (texts) {
      if (i < texts->size() && (*texts)[i]) return categories ? std::optional(LeftOutWhy::CategoryOffNumbers) : std::nullopt;
      return LeftOutWhy::NoValue;
    }
    if (!values || i >= values->size()) return std::nullopt;
    const auto& v = (*values)[i];
    const bool log = scale && std::holds_alternative<scale::LogScale>(scale->v);
    if (!v) return LeftOutWhy::NoValue;
    // (on an axis a log scale has no place for NaN or infinity either: its warning names them)
    if (!std::isfinite(*v)) return log && axis ? LeftOutWhy::OffLogScale : LeftOutWhy::NoValue;
    if (scale && scale->off_log_domain(*v))
      return no_other_than_zero && !axis ? LeftOutWhy::OffLogNothingElse : LeftOutWhy::OffLogScale;
    // (on an axis, a value outside the domain given to it)
    if (const auto d = axis && scale ? scale->domain() : std::nullopt;
        d && (*v < std::fmin(d->first, d->second) || *v > std::fmax(d->first, d->second)))
      return LeftOutWhy::OutsideDomain;
    return std::nullopt;
  }
};

// `batch` holds the rows looked at; `whole` every row of the layer's panel (a log scale's
// column of no value but 0 is judged over them all).
ColumnReasons read_reasons(const arrow::RecordBatch& batch, const arrow::RecordBatch& whole, const Read& r) {
  ColumnReasons out;
  const std::string& field = (*r.slot)->field;
  if (!r.scale) {
    if (auto t = arrow::column_as_strings(batch, field); t.ok()) out.texts = std::move(t.value());
    return out;
  }
  if (r.scale->is_ordinal()) {
    auto codes = arrow::column_as_category_codes(batch, field);
    if (!codes.ok()) return out;
    out.codes = std::move(codes.value());
    // (a band's place on an axis; a size's or an opacity's value off it)
    const auto known = [&](std::string_view label) {
      return on_axis(r.name) ? r.scale->category_position(label).has_value() : r.scale->map_category(label).has_value();
    };
    for (const std::string& label : out.codes->labels) out.known.push_back(known(label) ? 1 : 0);
    out.null_known = known(arrow::kNullCategory);
    return out;
  }
  if (auto v = arrow::column_as_f64(batch, field); v.ok()) {
    out.values = std::move(v.value());
  } else if (on_axis(r.name)) {
    // (a column of categories on an axis of numbers or times: none of them has a place there)
    if (auto t = arrow::column_as_strings(batch, field); t.ok()) out.texts = std::move(t.value()), out.categories = true;
  }
  if (out.values && std::holds_alternative<scale::LogScale>(r.scale->v) && !on_axis(r.name)) {
    const auto other = [](const auto& v) { return v && std::isfinite(*v) && *v != 0; };
    if (&batch == &whole) {
      out.no_other_than_zero = std::none_of(out.values->begin(), out.values->end(), other);
    } else if (auto all = arrow::column_as_f64(whole, field); all.ok()) {
      out.no_other_than_zero = std::none_of(all.value().begin(), all.value().end(), other);
    }
  }
  return out;
}

// Marks at one place along one side of their boxes: `at` (sorted by where the marks begin
// there) cut into runs of marks each meeting a mark before it: a stretch that reaches past
// where the next begins, or a point on the point before it (a stretch and a point meet where
// the point lies within the stretch, not on its end).
constexpr double kPlaceSlack = 1e-6;  // pixels: boxes that only touch do not meet
// The marks `at` in their order along the axis (`order`), and where each run of them that meets
// ends in it (`ends`).
struct Runs {
  std::vector<std::size_t> order, ends;
};
Runs runs_along(std::span<const std::size_t> at, bool along_x, const std::vector<MarkBox>& boxes) {
  // (each mark's extent along the axis worked out once, and sorted with it)
  struct Along {
    double lo, hi;
    std::size_t i;
  };
  std::vector<Along> keys;
  keys.reserve(at.size());
  for (std::size_t i : at) {
    const MarkBox& m = boxes[i];
    keys.push_back(along_x ? Along{std::fmin(m.x0, m.x1), std::fmax(m.x0, m.x1), i}
                           : Along{std::fmin(m.y0, m.y1), std::fmax(m.y0, m.y1), i});
  }
  std::sort(keys.begin(), keys.end(), [](const Along& a, const Along& b) {
    return a.lo < b.lo || (a.lo == b.lo && (a.hi < b.hi || (a.hi == b.hi && a.i < b.i)));
  });
  Runs runs;
  runs.order.reserve(keys.size());
  double reach = -INFINITY, point = NAN;
  for (const auto& [a, b, i] : keys) {
    const bool is_point = !(b - a > kPlaceSlack);
    const bool meets = !runs.order.empty() && (a < reach - kPlaceSlack || (is_point && std::fabs(a - point) <= kPlaceSlack));
    if (!meets) {
      if (!runs.order.empty()) runs.ends.push_back(runs.order.size());
      reach = -INFINITY, point = NAN;
    }
    runs.order.push_back(i);
    reach = std::max(reach, b);
    if (is_point) point = a;
  }
  if (!runs.order.empty()) runs.ends.push_back(runs.order.size());
  return runs;
}

// Calls `f` with each run of two marks or more.
template <class F>
void each_run(const Runs& runs, F&& f) {
  std::size_t from = 0;
  for (std::size_t end : runs.ends) {
    if (end - from >= 2) f(std::span<const std::size_t>(runs.order.data() + from, end - from));
    from = end;
  }
}

// The marks a layer's group draws over each other at one place (marks_over_others), read from
// its boxes: a rectangle's, a line's, or the sectors its arm told.
std::uint64_t group_marks_over_others(const SceneMarkGroup& g, const std::vector<MarkBox>& sectors) {
  if (g.rects) {
    const RectColumns& c = *g.rects;
    return marks_over_others(
        c.size(), [&](std::size_t i) { return MarkBox{c.x[i], c.x[i] + c.w[i], c.y[i], c.y[i] + c.h[i]}; },
        [&](std::size_t a, std::size_t b) { return c.style[a] == c.style[b] || c.styles[c.style[a]] == c.styles[c.style[b]]; });
  }
  if (g.lines) {
    const LineColumns& c = *g.lines;
    return marks_over_others(
        c.size(), [&](std::size_t i) { return MarkBox{c.x1[i], c.x2[i], c.y1[i], c.y2[i]}; },
        [&](std::size_t a, std::size_t b) { return c.style[a] == c.style[b] || c.styles[c.style[a]] == c.styles[c.style[b]]; });
  }
  if (!sectors.empty() && sectors.size() == g.nodes.size()) {
    const auto style = [&](std::size_t i) -> const ShapeStyle* {
      const auto* p = std::get_if<PathNode>(&g.nodes[i].v);
      return p ? &p->style : nullptr;
    };
    return marks_over_others(
        sectors.size(), [&](std::size_t i) { return sectors[i]; },
        [&](std::size_t a, std::size_t b) { return style(a) && style(b) && *style(a) == *style(b); });
  }
  return 0;
}

// Whether the marks of a layer are looked at for standing over each other: bars, heat-map cells,
// sectors and ticks at a place their rows set (not given both their ends, as ranges and spans
// are, nor asked to stand where they are or jittered).
bool places_looked_at(spec::MarkType mark, const spec::Encoding& e, const std::optional<spec::PositionAdjust>& position) {
  using spec::MarkType;
  if (mark != MarkType::Bar && mark != MarkType::Rect && mark != MarkType::Arc && mark != MarkType::Tick) return false;
  if (e.x2 || e.y2) return false;
  return !position || !(std::holds_alternative<spec::position::Identity>(*position) ||
                        std::holds_alternative<spec::position::Jitter>(*position));
}

// The advice of marks of one place drawn over each other, for the mark and whether a dodge set
// the layer's groups side by side.
std::string drawn_over_advice(spec::MarkType mark, bool dodged) {
  using spec::MarkType;
  if (dodged)
    return "a dodge sets the groups of a band side by side, and the rows of one group stand over each other in its "
           "slot, which reads as the one on top: aggregate them (Aggregate), or dodge by a field that tells them apart "
           "(position={\"type\": \"dodge\", \"by\": ...})";
  switch (mark) {
    case MarkType::Rect:
      return "the rows of a cell stand as cells of their own, over each other, and the cell reads as the one drawn "
             "last: aggregate them (Aggregate)";
    case MarkType::Arc:
      return "the rows of a sector's slot stand as sectors of their own from the centre, over each other, and the "
             "slot reads as its largest: aggregate them (Aggregate)";
    case MarkType::Tick:
      return "the rows of a place stand as ticks of their own, over each other, and the place reads as the one drawn "
             "last: aggregate them (Aggregate), or dodge them by a field that tells them apart "
             "(position={\"type\": \"dodge\", \"by\": ...})";
    default:
      return "the rows of a band stand as bars of their own from 0, over each other, and the band reads as its "
             "largest: aggregate them (Aggregate), or stack them by a series (position={\"type\": \"stack\"} with a "
             "colour or \"by\")";
  }
}

}  // namespace

std::uint64_t marks_over_others(std::size_t n, const std::function<MarkBox(std::size_t)>& box,
                                const std::function<bool(std::size_t, std::size_t)>& alike) {
  if (n < 2) return 0;
  std::vector<MarkBox> boxes(n);
  for (std::size_t i = 0; i < n; ++i) boxes[i] = box(i);
  // The places: marks meeting along x, then along y, then along x again within those (boxes that
  // meet on both sides stand at one place; the last cut parts those joined only through others).
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  std::uint64_t over = 0;
  each_run(runs_along(all, true, boxes), [&](std::span<const std::size_t> along_x) {
    each_run(runs_along(along_x, false, boxes), [&](std::span<const std::size_t> along_y) {
      each_run(runs_along(along_y, true, boxes), [&](std::span<const std::size_t> place) {
        // (marks of drawing order: the first drawn stands under the others)
        const std::size_t first = *std::min_element(place.begin(), place.end());
        const bool differ = std::any_of(place.begin(), place.end(), [&](std::size_t i) {
          return !(boxes[i] == boxes[first]) || !alike(i, first);
        });
        if (differ) over += place.size() - 1;
      });
    });
  });
  return over;
}

void PanelRows::left_out(std::size_t row, LeftOutWhy why, std::string_view channel, std::string_view field,
                         std::string_view detail) {
  if (row >= rows_ || state()[row] != kPending) return;
  LeftOutReason r{why, chart_channel(channel, flipped_), std::string(field), std::string(detail)};
  auto it = std::find(reasons_.begin(), reasons_.end(), r);
  if (it == reasons_.end()) it = reasons_.insert(reasons_.end(), std::move(r));
  state_[row] = static_cast<std::uint16_t>(2 + (it - reasons_.begin()));
}

void RowLedger::settle(PanelRows& rows, const SceneMarkGroup& group, spec::MarkType mark,
                       const spec::Encoding& e, const ResolvedScales& scales, const arrow::RecordBatch& batch,
                       const std::optional<spec::PositionAdjust>& position) {
  for (std::size_t k = 0; k < kDrawnOverWhys; ++k) over_[k] += rows.over_[k];
  labels_ += rows.labels_;
  if (rows.none_read_) return;
  // Marks of one place over each other (stacked spans of other ends are told apart by their arm).
  if (places_looked_at(mark, e, position) && rows.over_[static_cast<std::size_t>(DrawnOverWhy::OtherEdges)] == 0) {
    dodged_ = dodged_ || (position && std::holds_alternative<spec::position::Dodge>(*position));
    over_[static_cast<std::size_t>(DrawnOverWhy::OnePlace)] += group_marks_over_others(group, rows.sectors_);
  }
  const std::size_t n = rows.size();
  // (every row drawn, in order, and none told: nothing to look at)
  if (rows.state_.empty() && group.data_indices && group.data_indices->size() == n) {
    const std::vector<std::uint64_t>& d = *group.data_indices;
    std::size_t k = 0;
    while (k < n && d[k] == k) ++k;
    if (k == n) {
      read_ += n;
      drawn_ += n;
      return;
    }
  }
  if (n > 0) rows.state();
  if (group.data_indices)
    for (std::uint64_t i : *group.data_indices) rows.drawn(static_cast<std::size_t>(i));
  std::size_t pending = 0;
  for (std::size_t i = 0; i < n; ++i) pending += rows.told(i) ? 0 : 1;
  // The parts of a normalised stack that are no share of their category's total (the stack
  // marked them).
  if (pending > 0 && batch.column_by_name(STACK_NO_SHARE_COLUMN)) {
    const bool on_x = stack_value_on_x(batch, e, rows.flipped_);
    const spec::EncodingSlot& value = on_x ? e.x : e.y;
    if (auto marked = arrow::column_as_f64(batch, STACK_NO_SHARE_COLUMN); marked.ok() && value)
      for (std::size_t i = 0; i < n && i < marked.value().size(); ++i)
        if (!rows.told(i) && marked.value()[i].value_or(0) != 0) {
          rows.left_out(i, LeftOutWhy::NoShare, on_x ? "x" : "y", value->field);
          --pending;
        }
  }
  if (pending > 0) {
    // The channels a row is read on, in the order a reason is looked for: its place, its text,
    // then the scales without a value for a missing one.
    using spec::MarkType;
    const bool texts = mark == MarkType::Text || mark == MarkType::Label;
    const Read reads[] = {
        {"x", &e.x, &scales.x},
        {"y", &e.y, &scales.y},
        {"x2", &e.x2, &scales.x},
        {"y2", &e.y2, &scales.y},
        {"text", texts ? &e.text : nullptr, nullptr},
        {"size", mark == MarkType::Point && scales.size ? &e.size : nullptr,
         scales.size ? &*scales.size : nullptr},
        {"opacity", scales.opacity ? &e.opacity : nullptr, scales.opacity ? &*scales.opacity : nullptr},
    };
    // (a few rows of many: their values alone are read, gathered once)
    std::vector<std::int64_t> at;
    at.reserve(pending);
    for (std::size_t i = 0; i < n; ++i)
      if (!rows.told(i)) at.push_back(static_cast<std::int64_t>(i));
    std::optional<arrow::RecordBatch> few;
    if (at.size() * 4 < n)
      if (auto taken = arrow::take_batch_rows(batch, at); taken.ok()) few = std::move(taken.value());
    const arrow::RecordBatch& looked = few ? *few : batch;
    for (const Read& r : reads) {
      if (pending == 0) break;
      if (!r.slot || !*r.slot) continue;
      const ColumnReasons reasons = read_reasons(looked, batch, r);
      const bool axis = on_axis(r.name);
      for (std::size_t k = 0; k < at.size(); ++k) {
        const auto i = static_cast<std::size_t>(at[k]);
        if (rows.told(i)) continue;
        if (auto why = reasons.at(few ? k : i, r.scale, axis)) {
          rows.left_out(i, *why, r.name, (*r.slot)->field);
          --pending;
        }
      }
    }
    // (a row whose values all have a place, which the mark still cannot reach: beyond the
    // reach of the plot, or where its slot has no room)
    for (std::size_t i = 0; i < n && pending > 0; ++i)
      if (!rows.told(i)) rows.left_out(i, LeftOutWhy::OutsideDomain), --pending;
  }
  read_ += n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t s = rows.state_[i];
    if (s == PanelRows::kDrawn) {
      ++drawn_;
      continue;
    }
    const LeftOutReason& r = rows.reasons_[s - 2];
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& c) { return c.first == r; });
    if (it == counts_.end()) it = counts_.insert(counts_.end(), {r, 0});
    ++it->second;
  }
}

void RowLedger::say(std::vector<RenderWarning>& out, std::size_t layer, spec::MarkType mark,
                    const ResolvedScales& scales, bool flipped, const std::vector<std::string>& said_empty) const {
  namespace wk = warning_kind;
  const std::string name(spec::mark_type_name(mark));
  // (the chart's scale of an axis channel, as the chart names it)
  const auto axis_scale = [&](const std::string& channel) -> const ResolvedScale& {
    return (channel[0] == 'x') != flipped ? scales.x : scales.y;
  };
  if (std::find(said_empty.begin(), said_empty.end(), "*") != said_empty.end()) return;
  for (const auto& [r, count] : counts_) {
    const bool axis = on_axis(r.channel);
    if (axis && (r.why == LeftOutWhy::NoValue || r.why == LeftOutWhy::OffLogScale) &&
        std::find(said_empty.begin(), said_empty.end(), r.field) != said_empty.end())
      continue;
    switch (r.why) {
      case LeftOutWhy::NoValue:
        if (r.channel == "size")
          out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
              r.channel, r.field, count, "a size scale has no size for a missing value: any size would read as a value"}});
        else if (r.channel == "opacity")
          out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
              r.channel, r.field, count,
              "an opacity scale has no opacity for a missing value: any opacity would read as a value"}});
        else if (r.channel == "text")
          out.push_back(RenderWarning{
              wk::MissingValueRowsLeftOut{r.channel, r.field, count, "a row without a text has no text to print"}});
        else if (!axis)
          out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
              r.channel, r.field, count, "a row without a value of the channel has nothing to draw"}});
        else
          out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
              r.channel, r.field, count, "a null, NaN or infinite value has no place on the axis"}});
        break;
      case LeftOutWhy::OffLogScale: {
        const ResolvedScale* s = r.channel == "size"      ? (scales.size ? &*scales.size : nullptr)
                                 : r.channel == "opacity" ? (scales.opacity ? &*scales.opacity : nullptr)
                                 : nullptr;
        // (an axis's scale: the chart's x or y, as the channel names it)
        if (axis) s = &axis_scale(r.channel);
        const auto d = s ? s->domain() : std::nullopt;
        const bool positive = !d || d->first > 0 || d->second > 0;
        std::string reason = positive ? "a log scale of positive values has no place for 0"
                                      : "a log scale of negative values has no place for 0";
        reason += axis ? (positive ? ", negative, NaN or infinite values" : ", positive, NaN or infinite values")
                       : (positive ? " or negative values" : " or positive values");
        out.push_back(RenderWarning{wk::LogScaleRowsLeftOut{r.channel, r.field, count, std::move(reason)}});
        break;
      }
      case LeftOutWhy::OffLogNothingElse:
        out.push_back(RenderWarning{wk::LogScaleRowsLeftOut{
            r.channel, r.field, count,
            "a log scale has no place for 0, and the column holds no other value: give the channel a linear scale, "
            "as scale={\"type\": \"linear\"}"}});
        break;
      case LeftOutWhy::OutsideDomain:
      case LeftOutWhy::CategoryOffNumbers: {
        // Why the rows have no place: the axis's, or (no channel) the mark's own reach.
        std::string reason;
        if (r.why == LeftOutWhy::CategoryOffNumbers) {
          const bool times = axis && std::holds_alternative<scale::TimeScale>(axis_scale(r.channel).v);
          reason = times ? "the axis places times, and a category has no place on it"
                         : "the axis places numbers, and a category has no place on it";
        } else if (!axis) {
          reason = "the mark cannot reach its place: it lies beyond the plot, or its slot has no room";
        } else if (axis_scale(r.channel).is_ordinal()) {
          reason = "the category lies outside the axis's domain, the categories given to it";
        } else {
          reason = "the value lies outside the axis's domain, the range given to it";
        }
        out.push_back(RenderWarning{wk::OutOfDomainRows{name, count, layer, r.channel, r.field, std::move(reason)}});
        break;
      }
      case LeftOutWhy::NoShare:
        out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
            r.channel, r.field, count,
            "a normalised stack piles the shares of its category's total: a negative, null, NaN or infinite value has "
            "no share"}});
        break;
      case LeftOutWhy::NoSlice:
      case LeftOutWhy::NoZeroSlice: {
        // One warning for the values of a channel without a slice; it names 0 when a zero is
        // among them.
        const LeftOutWhy other = r.why == LeftOutWhy::NoSlice ? LeftOutWhy::NoZeroSlice : LeftOutWhy::NoSlice;
        std::uint64_t total = count;
        bool zero = r.why == LeftOutWhy::NoZeroSlice, first = true;
        for (const auto& [o, n] : counts_) {
          if (o.why != other || o.channel != r.channel || o.field != r.field) continue;
          total += n;
          zero = true;
          first = &r < &o;
        }
        if (!first) break;  // (said with the first of the two)
        out.push_back(RenderWarning{wk::MissingValueRowsLeftOut{
            r.channel, r.field, total,
            zero ? "a pie's slices are shares of the positive total of its values: a zero, negative, null, NaN or "
                   "infinite value has no slice"
                 : "a pie's slices are shares of the positive total of its values: a negative, null, NaN or infinite "
                   "value has no slice"}});
        break;
      }
      case LeftOutWhy::NoBar:
      case LeftOutWhy::LoneAreaRow:
      case LeftOutWhy::LoneRunRow:
      case LeftOutWhy::PaddedAway:
      case LeftOutWhy::NoSweep:
      case LeftOutWhy::NoPolygonId:
      case LeftOutWhy::FewCorners:
      case LeftOutWhy::NoGeometry:
      case LeftOutWhy::NotGeometry:
      case LeftOutWhy::Unprojected:
      case LeftOutWhy::OtherCoord:
      case LeftOutWhy::NoSecondEnd:
        out.push_back(
            RenderWarning{wk::MissingValueRowsLeftOut{r.channel, r.field, count, mark_reason(r.why, mark, r.detail)}});
        break;
      case LeftOutWhy::NoLabelPlace:
        out.push_back(RenderWarning{wk::LabelsLeftOut{
            count, std::string(spec::mark_type_name(mark)),
            mark == spec::MarkType::Label ? "labels with no place around their points inside the plot"
                                          : "texts without room in their band, segment or sector"}});
        break;
      case LeftOutWhy::SaidApart:
        break;
    }
  }
  // (the labels of drawn marks left out: a heat map's cell labels, kept or left out for the whole grid)
  if (labels_ > 0)
    out.push_back(RenderWarning{wk::LabelsLeftOut{labels_, name, "cell labels without room in their cells at a readable size"}});
  if (const std::uint64_t n = over_[static_cast<std::size_t>(DrawnOverWhy::OnePlace)])
    out.push_back(RenderWarning{wk::MarksDrawnOver{name, n, drawn_over_advice(mark, dodged_)}});
  if (const std::uint64_t n = over_[static_cast<std::size_t>(DrawnOverWhy::OtherEdges)])
    out.push_back(RenderWarning{wk::MarksDrawnOver{
        name, n,
        "a stack piles bars of equal ends, and stacked bars of other ends stand over each other: give the groups' "
        "bins the same edges (Bin with shared_extent=True)"}});
}

void say_ledgers(const std::vector<RowLedger>& ledgers, const std::vector<spec::MarkType>& marks,
                 const ResolvedScales& scales, bool flipped,
                 const std::vector<std::vector<std::string>>& said_empty, std::vector<RenderWarning>& out) {
  static const std::vector<std::string> kNone;
  std::vector<RenderWarning> said;
  for (std::size_t k = 0; k < ledgers.size(); ++k) {
    std::vector<RenderWarning> own;
    ledgers[k].say(own, k, marks[k], scales, flipped, k < said_empty.size() ? said_empty[k] : kNone);
    for (RenderWarning& w : own) {
      // (the same reason in another layer: one warning, the rows of both counted)
      auto count_of = [](RenderWarning& x) -> std::uint64_t* {
        return std::visit(
            [](auto& v) -> std::uint64_t* {
              if constexpr (requires { v.count; }) return &v.count;
              return nullptr;
            },
            x.kind);
      };
      auto text_without_count = [&](RenderWarning x) {
        if (std::uint64_t* c = count_of(x)) *c = 0;
        return x.debug_text();
      };
      const std::string key = text_without_count(w);
      auto it = std::find_if(said.begin(), said.end(), [&](const RenderWarning& s) { return text_without_count(s) == key; });
      if (it != said.end()) {
        *count_of(*it) += *count_of(w);
        continue;
      }
      said.push_back(std::move(w));
    }
  }
  for (RenderWarning& w : said) out.push_back(std::move(w));
}

}  // namespace tvx::render
