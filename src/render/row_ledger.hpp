// The rows of a layer, each drawn or left out for one reason: every mark arm reports the rows it
// draws and the rows it leaves out into the ledger of its layer, a row left out without a word is
// given the reason its values show, and the ledger says each reason once with the number of rows
// it left out (the rows a layer reads = the rows its marks draw + the rows its warnings count).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

// Why a row is left out of its layer's marks.
enum class LeftOutWhy : std::uint8_t {
  NoValue,        // null, NaN or infinite on a channel that has no place for a missing value
  OffLogScale,    // a value a log scale has no place for (0, the other sign; on an axis NaN and infinity too)
  OffLogNothingElse,  // 0 off an axis on a log scale whose column holds no other value
  OutsideDomain,  // a category the scale's domain does not hold, a value outside its domain, or a place
                  // the mark cannot reach (without a channel)
  CategoryOffNumbers,  // a category on an axis of numbers or times
  NoShare,        // a part of a normalised stack that is no share of its category's total (negative, missing)
  NoSlice,        // a pie's value that is no share of its positive total (negative or missing)
  NoZeroSlice,    // a pie's value of 0: a share of nothing (said with the others' NoSlice)
  NoBar,          // a polar bar's length that is negative or missing
  NoLabelPlace,   // a placed label without a place around its point within the plot
  LoneAreaRow,    // the one row of an area's or a ribbon's series: it spans two rows at least
  LoneRunRow,     // a row of an area or a ribbon whose neighbours in its series have no place
  PaddedAway,     // a sector no wider than the polar pad angle that parts the sectors
  NoSweep,        // an explicit sector whose end angle is not past its start angle
  NoPolygonId,    // a polygon's row without an identifier: it belongs to no polygon
  FewCorners,     // the rows of a polygon of fewer than three placed corners
  NoGeometry,     // a geographic row without a geometry
  NotGeometry,    // a geographic row whose text is not a bare GeoJSON geometry
  Unprojected,    // a geometry of which the map projection places no part
  OtherCoord,     // a mark that is not drawn in the chart's coordinate system (an arc off polar, ...)
  NoSecondEnd,    // a ribbon without y2, a segment without x2 and y2: no second end to draw to
  SaidApart,      // said by a warning of its own (an image source refused, a raster too large)
};

// Why marks of a layer stand over each other where their rows would read apart.
enum class DrawnOverWhy : std::uint8_t {
  OnePlace,    // marks of one place (a band, a slot, a cell, a number) over each other
  OtherEdges,  // stacked bars whose ends differ: a stack piles bars of equal ends only
};
inline constexpr std::size_t kDrawnOverWhys = 2;

// The box a mark covers, as the rule of marks drawn over each other reads it: x0..x1 by y0..y1
// in pixels (a sector's angles by its radii); a side of no length is a line or a point.
struct MarkBox {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool operator==(const MarkBox&) const = default;
};

// One reason, as the chart names the channel (the chart's x under a flip, not the layer's y).
struct LeftOutReason {
  LeftOutWhy why = LeftOutWhy::OutsideDomain;
  std::string channel;
  std::string field;
  std::string detail;  // what its words name besides (the theta a polar chart would take)
  bool operator==(const LeftOutReason&) const = default;
};

// One panel's rows of a layer, as its mark arm met them: each drawn, left out for a reason, or
// not yet told.
class PanelRows {
 public:
  explicit PanelRows(std::size_t rows, bool flipped) : rows_(rows), flipped_(flipped) {}
  std::size_t size() const { return rows_; }
  // A row drawn stays drawn; a row left out keeps its first reason.
  void drawn(std::size_t row) {
    if (row < rows_) state()[row] = kDrawn;
  }
  // `channel` is the layer's channel ("x", "y", "x2", "y2", "size", ...): under a flip the
  // ledger names it as the chart wrote it.
  void left_out(std::size_t row, LeftOutWhy why, std::string_view channel = {}, std::string_view field = {},
                std::string_view detail = {});
  // The arm read no row of its table as data: a table its mark cannot read as its input at all
  // (a raster record of another shape, a picture's url column that is not text) draws nothing,
  // and none of its rows is drawn or counted.
  void none_read() { none_read_ = true; }
  // `count` of the marks drawn stand over another of the layer's marks, for `why`.
  void drawn_over(DrawnOverWhy why, std::uint64_t count) { over_[static_cast<std::size_t>(why)] += count; }
  // The box of the sector just drawn (its angles by its radii), in the order of its group's nodes:
  // sectors of one place are told over each other as other marks are (a group of rectangles or
  // lines shows its boxes itself).
  void sector(const MarkBox& box) { sectors_.push_back(box); }
  // `count` labels of marks drawn (the cell labels of a heat map) are left out for want of room:
  // said with the labels left out (LabelsLeftOut), though their rows are drawn.
  void labels_left_out(std::uint64_t count) { labels_ += count; }
  bool told(std::size_t row) const { return row < state_.size() && state_[row] != kPending; }
  bool is_drawn(std::size_t row) const { return row < state_.size() && state_[row] == kDrawn; }

 private:
  friend class RowLedger;
  static constexpr std::uint16_t kPending = 0, kDrawn = 1;
  // (made when a row is first told: a layer whose marks draw every row in order needs none)
  std::vector<std::uint16_t>& state() {
    if (state_.size() != rows_) state_.assign(rows_, kPending);
    return state_;
  }
  std::size_t rows_;
  std::vector<std::uint16_t> state_;  // kPending, kDrawn, or 2 + the index of its reason
  std::vector<LeftOutReason> reasons_;
  bool flipped_;
  bool none_read_ = false;
  std::array<std::uint64_t, kDrawnOverWhys> over_{};
  std::vector<MarkBox> sectors_;
  std::uint64_t labels_ = 0;
};

// How many of `n` marks stand over another where their rows would read apart: marks whose boxes
// overlap stand at one place, and at a place whose marks differ (in their box or their paint,
// `alike`) every mark after the first stands over another (marks all alike read as one).
std::uint64_t marks_over_others(std::size_t n, const std::function<MarkBox(std::size_t)>& box,
                                const std::function<bool(std::size_t, std::size_t)>& alike);

// The ledger of one layer over every panel of a render.
class RowLedger {
 public:
  // A panel's rows after its arm has built its marks (`group` the marks: its row list names the
  // rows drawn): the rows not told are given the reason their values show, then counted.
  // The marks of one place drawn over each other are counted there (`position` the layer's: its
  // marks stand as a dodge, a stack or none set them; asked to stand as they are, or jittered,
  // they are not looked at).
  void settle(PanelRows& rows, const SceneMarkGroup& group, spec::MarkType mark, const spec::Encoding& encoding,
              const ResolvedScales& scales, const arrow::RecordBatch& batch,
              const std::optional<spec::PositionAdjust>& position = std::nullopt);
  // One warning per reason, in the order the reasons were first met, naming the layer (its
  // index) where a reason reads the layer's place. `said_empty` holds the fields of position
  // channels said to hold no value at all (EmptyResult): not said again.
  void say(std::vector<RenderWarning>& out, std::size_t layer, spec::MarkType mark, const ResolvedScales& scales,
           bool flipped, const std::vector<std::string>& said_empty) const;
  std::uint64_t read() const { return read_; }
  std::uint64_t drawn() const { return drawn_; }

 private:
  std::uint64_t read_ = 0, drawn_ = 0;
  std::vector<std::pair<LeftOutReason, std::uint64_t>> counts_;
  std::array<std::uint64_t, kDrawnOverWhys> over_{};
  bool dodged_ = false;  // the marks a dodge set side by side
  std::uint64_t labels_ = 0;  // (labels of drawn marks left out)
};

// The warnings of every layer's ledger, layer after layer, a warning whose text another layer
// already gave joined to it (its count the sum).
void say_ledgers(const std::vector<RowLedger>& ledgers, const std::vector<spec::MarkType>& marks,
                 const ResolvedScales& scales, bool flipped,
                 const std::vector<std::vector<std::string>>& said_empty, std::vector<RenderWarning>& out);

}  // namespace tvx::render
