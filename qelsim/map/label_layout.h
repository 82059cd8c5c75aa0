// Where the map's labels go: each beside what it names, inside the frame, over no
// mark and no other label, off the track and the range circles where it can be;
// farther off with a leader line when the near places are taken, and the frame
// grown when no place inside it is free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qel::sim {

// In drawing units, y down.
struct Point {
  double x, y;
};

struct Rect {
  double left, top, right, bottom;
  // Whether the two share more than an edge.
  bool Meets(const Rect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  // Whether `p` lies inside or on an edge.
  bool Holds(Point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  bool Within(const Rect& outer) const {
    return left >= outer.left && right <= outer.right && top >= outer.top && bottom <= outer.bottom;
  }
  Rect Grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// Whether the segment a-b passes through the rectangle.
bool SegmentMeets(Point a, Point b, const Rect& r);

// Ids of things by the square cells of the drawing they reach into, so that a
// label looks only at what lies near it. Cells cover a window around the frame:
// a thing beyond it is filed in the window's edge cells, so a query still finds
// it, only with more company.
class CellIndex {
 public:
  explicit CellIndex(const Rect& window);
  void Insert(const Rect& extent, std::uint32_t id);
  // The same, in only those of the extent's cells that `wanted` takes.
  template <class Wanted>
  void InsertWhere(const Rect& extent, std::uint32_t id, Wanted wanted) {
    Cells cells = CellsOf(extent);
    for (int y = cells.y0; y <= cells.y1; ++y) {
      for (int x = cells.x0; x <= cells.x1; ++x) {
        if (Edge(x, y) || wanted(CellRect(x, y))) cells_[Index(x, y)].push_back(id);
      }
    }
  }
  // Calls `visit(id)` for every id filed in a cell the area reaches into (an id
  // may come more than once) until it returns false; false then.
  template <class Visit>
  bool ForEach(const Rect& area, Visit visit) const {
    Cells cells = CellsOf(area);
    for (int y = cells.y0; y <= cells.y1; ++y) {
      for (int x = cells.x0; x <= cells.x1; ++x) {
        for (std::uint32_t id : cells_[Index(x, y)]) {
          if (!visit(id)) return false;
        }
      }
    }
    return true;
  }
  // The same for the cells the segment a-b passes through (all of its box's cells
  // when it leaves the window).
  template <class Visit>
  bool ForEachAlong(Point a, Point b, Visit visit) const {
    for (std::size_t cell : CellsAlong(a, b)) {
      for (std::uint32_t id : cells_[cell]) {
        if (!visit(id)) return false;
      }
    }
    return true;
  }

 private:
  struct Cells {
    int x0, y0, x1, y1;
  };
  static constexpr double kCellSize = 32;
  Cells CellsOf(const Rect& area) const;
  std::vector<std::size_t> CellsAlong(Point a, Point b) const;
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(x);
  }
  bool Edge(int x, int y) const { return x == 0 || y == 0 || x == columns_ - 1 || y == rows_ - 1; }
  Rect CellRect(int x, int y) const {
    return {window_.left + x * kCellSize, window_.top + y * kCellSize,
            window_.left + (x + 1) * kCellSize, window_.top + (y + 1) * kCellSize};
  }
  Rect window_;
  int columns_, rows_;
  std::vector<std::vector<std::uint32_t>> cells_;
};

// Where a label went: its box (the text's with room for its halo) and, when it
// had to move off, the leader line from its anchor's marks to it.
struct PlacedLabel {
  Rect box;
  bool leader = false;
  Point from{0, 0}, to{0, 0};
};

class LabelLayout {
 public:
  explicit LabelLayout(const Rect& frame);

  // A mark no label may cover: a port's dot, a diamond, a switch's mark, the
  // start and end marks.
  void AddMark(const Rect& box);
  // How far from `at` the marks on it reach, at least `at_least`.
  double Clearance(Point at, double at_least) const;
  // Lines and circle outlines labels keep off where they can.
  void AddLine(Point a, Point b);
  void AddOutline(Point centre, double radius);

  // Places a label of the given size beside `anchor`, whose marks reach
  // `clearance` from it: the nearest free place, preferring the side named first
  // (above, or to the right), else a free place farther off with a leader, else
  // one outside the frame, which then grows to hold it. The label becomes an
  // obstacle for those placed after it.
  enum class Side { kAbove, kRight };
  PlacedLabel Place(Point anchor, double clearance, double width, double height, Side side);

  // The frame with what it grew by.
  const Rect& frame() const { return frame_; }

 private:
  struct Candidate {
    Rect box;
    bool leader;
    double cost = 0;  // how far it moves off, in drawing units, before what it crosses
  };
  // Whether a box is free of marks, labels and leaders, and inside the frame when
  // `framed`.
  bool Free(const Rect& box, bool framed) const;
  // Whether a candidate's leader keeps off every mark and label but its anchor's.
  bool LeaderClear(const Candidate& candidate, Point anchor, double clearance) const;
  // What the lines and outlines a box crosses, and the other leaders its leader
  // crosses, cost it, in drawing units.
  double Crossings(const Candidate& candidate, Point anchor, double clearance) const;
  PlacedLabel Take(const Candidate& candidate, Point anchor, double clearance);
  std::vector<Candidate> Near(Point anchor, double clearance, double width, double height,
                              Side side) const;
  // The nearest free place just beyond the frame, with its leader clear when
  // `clear_leader` (none such may exist); without, always one.
  std::optional<Rect> OutsideTheFrame(Point anchor, double clearance, double width, double height,
                                      bool clear_leader) const;
  // The next free place in columns right of the frame, for when the work of
  // looking for better ones has run out.
  Rect InGutter(double width, double height);
  // The nearest free place inside the frame no farther than `limit`, if any.
  std::optional<Rect> NearestInside(Point anchor, double clearance, double width, double height,
                                    double limit, bool clear_leader) const;

  Rect frame_;
  Rect window_;
  std::vector<Rect> solid_;  // marks and labels
  CellIndex solid_cells_;
  std::vector<std::pair<Point, Point>> lines_;  // the track
  CellIndex line_cells_;
  std::vector<std::pair<Point, Point>> leaders_;
  CellIndex leader_cells_;
  std::vector<std::pair<Point, double>> outlines_;
  CellIndex outline_cells_;
  // Per line, leader and outline: the query that last counted it.
  mutable std::vector<std::uint32_t> seen_, leader_seen_, outline_seen_;
  mutable std::uint32_t query_ = 0;
  mutable long work_ = 0;  // places tried
  bool gutter_open_ = false;
  double gutter_left_ = 0, gutter_top_ = 0, gutter_width_ = 0;
};

}  // namespace qel::sim
