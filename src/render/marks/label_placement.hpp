// Where each label of a label mark goes: eight candidate positions around its point, tried in
// order; of those whose box lies within the bounds clear of the marks labels keep off, the
// first that overlaps no label placed before it wins (a label with no such place is left out:
// labels never print over each other nor over those marks). Placed boxes are kept in a grid
// so that each try looks only at its neighbours, counts a grid row whose boxes it spans in
// height from the row's counts of left and right edges, the cells it covers whole at once
// (and, in the cells it cuts, the boxes of one width whose rows it meets), and is counted out
// only while it can still win. With more than one thread, labels go in blocks: the counts
// against the labels before a block are taken for all of its labels at once on the worker
// pool, those against the block's own labels one by one.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tvx::render {

// One label: its point in pixels (finite) and the width of its text.
struct LabelRequest {
  double px = 0, py = 0, width = 0;
};

// The candidate offset (dx, dy) of label text around its point, for text of `width` pixels
// and lines of `line` pixels (k in 0..7).
struct LabelOffset {
  double dx = 0, dy = 0;
};
LabelOffset label_candidate(double width, double line, int k);

// The rectangle the boxes of placed labels lie within (the plot); all of the plane by default.
struct LabelBounds {
  double left = -std::numeric_limits<double>::infinity(), top = -std::numeric_limits<double>::infinity();
  double right = std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
};
// The boxes of the marks that labels keep off (the points drawn in a panel), indexed once on a
// uniform grid of cells keyed by each box's top-left corner: a query looks only at the cells
// its rectangle, widened by the largest box, spans. Boxes with a coordinate that is not finite
// are not drawn and are left out.
class LabelObstacles {
 public:
  struct Box {
    double left, top, right, bottom;
  };
  explicit LabelObstacles(std::vector<Box> boxes);
  bool empty() const { return boxes_.empty(); }
  // Whether a box overlaps the rectangle (open rectangles: boxes that only touch do not
  // overlap; one with a NaN edge overlaps nothing). Boxes that hold the point (own_x, own_y),
  // the labelled point's own marker and those under it, are not counted.
  bool hit(double left, double right, double top, double bottom, double own_x = std::nan(""),
           double own_y = std::nan("")) const;

 private:
  std::size_t cell_x(double x) const;
  std::size_t cell_y(double y) const;
  double x0_ = 0, y0_ = 0, cell_w_ = 1, cell_h_ = 1, max_w_ = 0, max_h_ = 0;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_;  // per cell, where its boxes begin in boxes_ (one more entry)
  std::vector<Box> boxes_;          // cell by cell
};

// The choice of a label none of whose candidates lies within the bounds clear of the labels
// placed before it: it is left out, and placed labels do not count it.
inline constexpr std::uint8_t kLabelLeftOut = 8;

// The candidate chosen for each label, in order; labels are placed one after another and
// each sees only the ones before it. Labels are counted in blocks of `first_block` labels and
// more (the choice does not depend on it, nor on the number of threads).
inline constexpr std::size_t kFirstLabelBlock = 256;
// The marks labels keep off, and the ink of each label: its text's measured width, centred
// on the candidate's x, from `above` over its baseline (the candidate's y) to `below` under it.
struct LabelKeepOff {
  const LabelObstacles* marks = nullptr;
  std::vector<double> widths;  // one per label
  double above = 0, below = 0;
};

// With `keep_off`, a candidate whose ink overlaps one of those marks is no place for the label
// either.
std::vector<std::uint8_t> place_labels(const std::vector<LabelRequest>& labels, double line,
                                       std::size_t first_block = kFirstLabelBlock, const LabelBounds& within = {},
                                       const LabelKeepOff* keep_off = nullptr);

}  // namespace tvx::render
