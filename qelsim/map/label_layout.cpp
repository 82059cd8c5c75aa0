// Label placement for the map: candidates around each anchor, tested against the
// marks and labels already down (which no label may cover) and the lines and
// outlines (which a label may cross when nothing better is left).
#include "qelsim/map/label_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelsim/base/geo.h"

namespace qel::sim {

namespace {

// How far beyond the frame things are filed in cells of their own.
constexpr double kWindowReach = 1500;
// Between a label and its anchor's marks.
constexpr double kGap = 3;
// Between a label and the frame's edge.
constexpr double kInset = 2;
// The rings a label moves out to, with a leader, before it looks anywhere else.
constexpr double kRings[] = {12, 26, 44, 68, 100, 140};

// What a place costs, in drawing units of distance from the anchor: a label
// would rather go this much farther than cross the track, a range circle's
// outline or another leader, or than need a leader at all.
constexpr double kOverTrack = 40;
constexpr double kOverOutline = 12;
constexpr double kLeadersCrossing = 25;
constexpr double kLeaderCost = 10;
// A place outside the frame, which grows it, is taken only when every free place
// inside lies this much farther off: a short leader beats a wider map.
constexpr double kGrowthCost = 60;

// Bounds on the work for a map of thousands of labels on one spot, so that it is
// drawn in seconds: how many free places a crowded label tries for a leader
// that crosses nothing, and how many places may be tried for crowded labels over
// the whole map before the rest are stacked beside the frame without looking.
constexpr int kMostLeaderTries = 400;
constexpr long kCrowdedWork = 4'000'000;

bool OutlineMeets(Point c, double radius, const Rect& r) {
  // Some point of the box within the radius, and some point beyond it.
  double nx = std::clamp(c.x, r.left, r.right) - c.x;
  double ny = std::clamp(c.y, r.top, r.bottom) - c.y;
  double fx = std::max(std::fabs(c.x - r.left), std::fabs(c.x - r.right));
  double fy = std::max(std::fabs(c.y - r.top), std::fabs(c.y - r.bottom));
  return nx * nx + ny * ny <= radius * radius && fx * fx + fy * fy >= radius * radius;
}

// Whether two segments cross, touching ends apart.
bool SegmentsCross(Point a, Point b, Point c, Point d) {
  auto side = [](Point p, Point q, Point r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

Rect Around(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

Point Centre(const Rect& r) {
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

double Distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The leader from the edge of the anchor's marks to the nearest point of the box.
std::pair<Point, Point> Leader(Point anchor, double clearance, const Rect& box) {
  Point to{std::clamp(anchor.x, box.left, box.right), std::clamp(anchor.y, box.top, box.bottom)};
  double length = Distance(anchor, to);
  double t = length > 0 ? std::min(1.0, clearance / length) : 0;
  Point from{anchor.x + (to.x - anchor.x) * t, anchor.y + (to.y - anchor.y) * t};
  return {from, to};
}

}  // namespace

bool SegmentMeets(Point a, Point b, const Rect& r) {
  // Liang-Barsky: clip the segment's parameter range to each side in turn.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      double t = q[i] / p[i];
      if (p[i] < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
      if (t0 > t1) return false;
    }
  }
  return true;
}

CellIndex::CellIndex(const Rect& window)
    : window_(window),
      columns_(static_cast<int>(std::ceil(window.width() / kCellSize))),
      rows_(static_cast<int>(std::ceil(window.height() / kCellSize))),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

CellIndex::Cells CellIndex::CellsOf(const Rect& area) const {
  auto cell = [](double at, double origin, int count) {
    double index = std::floor((at - origin) / kCellSize);
    return static_cast<int>(std::clamp(index, 0.0, count - 1.0));
  };
  return {cell(area.left, window_.left, columns_), cell(area.top, window_.top, rows_),
          cell(area.right, window_.left, columns_), cell(area.bottom, window_.top, rows_)};
}

std::vector<std::size_t> CellIndex::CellsAlong(Point a, Point b) const {
  std::vector<std::size_t> cells;
  const Rect box = Around(a, b);
  auto whole_box = [&] {
    cells.clear();
    Cells all = CellsOf(box);
    for (int y = all.y0; y <= all.y1; ++y) {
      for (int x = all.x0; x <= all.x1; ++x) cells.push_back(Index(x, y));
    }
    return cells;
  };
  // Beyond the window things are filed by clamped cells: only the box finds them.
  if (!box.Within(window_.Grown(-kCellSize))) return whole_box();
  // From cell to cell along the segment, crossing one cell side at a time; t
  // runs from 0 at a to 1 at b.
  const Cells first = CellsOf({a.x, a.y, a.x, a.y}), last = CellsOf({b.x, b.y, b.x, b.y});
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double never = std::numeric_limits<double>::infinity();
  int x = first.x0, y = first.y0;
  double next_x = dx == 0 ? never : (window_.left + (x + (dx > 0)) * kCellSize - a.x) / dx;
  double next_y = dy == 0 ? never : (window_.top + (y + (dy > 0)) * kCellSize - a.y) / dy;
  const double per_x = dx == 0 ? never : kCellSize / std::fabs(dx);
  const double per_y = dy == 0 ? never : kCellSize / std::fabs(dy);
  const std::size_t most = static_cast<std::size_t>(std::abs(last.x0 - x) + std::abs(last.y0 - y));
  for (;;) {
    cells.push_back(Index(x, y));
    if (x == last.x0 && y == last.y0) return cells;
    // Rounding may step past the end cell: then all of the box's cells.
    if (std::min(next_x, next_y) > 1 + 1e-9 || cells.size() > most) return whole_box();
    if (next_x < next_y) {
      x += dx > 0 ? 1 : -1, next_x += per_x;
    } else {
      y += dy > 0 ? 1 : -1, next_y += per_y;
    }
  }
}

void CellIndex::Insert(const Rect& extent, std::uint32_t id) {
  Cells cells = CellsOf(extent);
  for (int y = cells.y0; y <= cells.y1; ++y) {
    for (int x = cells.x0; x <= cells.x1; ++x) cells_[Index(x, y)].push_back(id);
  }
}

LabelLayout::LabelLayout(const Rect& frame)
    : frame_(frame),
      window_(frame.Grown(kWindowReach)),
      solid_cells_(window_),
      line_cells_(window_),
      leader_cells_(window_),
      outline_cells_(window_) {}

void LabelLayout::AddMark(const Rect& box) {
  // A mark inside another adds nothing a label could meet: a thousand ports on
  // one spot are one mark to look at.
  bool inside = !solid_cells_.ForEach(Rect{box.left, box.top, box.left, box.top},
                                      [&](std::uint32_t id) { return !box.Within(solid_[id]); });
  if (inside) return;
  solid_cells_.Insert(box, static_cast<std::uint32_t>(solid_.size()));
  solid_.push_back(box);
}

double LabelLayout::Clearance(Point at, double at_least) const {
  double clearance = at_least;
  solid_cells_.ForEach(Rect{at.x, at.y, at.x, at.y}, [&](std::uint32_t id) {
    const Rect& m = solid_[id];
    if (m.Holds(at)) {
      clearance =
          std::max({clearance, m.right - at.x, at.x - m.left, m.bottom - at.y, at.y - m.top});
    }
    return true;
  });
  return clearance;
}

void LabelLayout::AddLine(Point a, Point b) {
  line_cells_.Insert(Around(a, b), static_cast<std::uint32_t>(lines_.size()));
  lines_.emplace_back(a, b);
  seen_.push_back(0);
}

void LabelLayout::AddOutline(Point centre, double radius) {
  // An outline that stays clear of the window can never meet a label.
  Rect extent{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
  if (!(radius > 0) || !extent.Meets(window_)) return;
  // Filed only where the outline passes, not in every cell of its disc: where
  // many ports overlap, a label then meets just the outlines near it.
  const auto id = static_cast<std::uint32_t>(outlines_.size());
  outlines_.emplace_back(centre, radius);
  outline_seen_.push_back(0);
  outline_cells_.InsertWhere(extent, id,
                             [&](const Rect& cell) { return OutlineMeets(centre, radius, cell); });
}

bool LabelLayout::Free(const Rect& box, bool framed) const {
  ++work_;
  if (framed && !box.Within(frame_.Grown(-kInset))) return false;
  return solid_cells_.ForEach(box, [&](std::uint32_t id) { return !solid_[id].Meets(box); }) &&
         leader_cells_.ForEach(box, [&](std::uint32_t id) {
           return !SegmentMeets(leaders_[id].first, leaders_[id].second, box);
         });
}

bool LabelLayout::LeaderClear(const Candidate& candidate, Point anchor, double clearance) const {
  if (!candidate.leader) return true;
  // A leader over another label or mark would seem to point at it.
  // Named, not bound: clang before 16 takes no structured binding into a lambda.
  const std::pair<Point, Point> leader = Leader(anchor, clearance, candidate.box);
  const Point from = leader.first, to = leader.second;
  return solid_cells_.ForEachAlong(from, to, [&](std::uint32_t id) {
    const Rect& solid = solid_[id];
    return solid.Holds(anchor) || !SegmentMeets(from, to, solid);
  });
}

double LabelLayout::Crossings(const Candidate& candidate, Point anchor, double clearance) const {
  double crossings = 0;
  // Each counted once, though filed in several cells.
  auto once = [this](std::vector<std::uint32_t>& seen, std::uint32_t id) {
    if (seen[id] == query_) return false;
    seen[id] = query_;
    return true;
  };
  ++query_;
  line_cells_.ForEach(candidate.box, [&](std::uint32_t id) {
    if (once(seen_, id) && SegmentMeets(lines_[id].first, lines_[id].second, candidate.box)) {
      crossings += kOverTrack;
    }
    return true;
  });
  outline_cells_.ForEach(candidate.box, [&](std::uint32_t id) {
    const auto& [centre, radius] = outlines_[id];
    if (once(outline_seen_, id) && OutlineMeets(centre, radius, candidate.box)) {
      crossings += kOverOutline;
    }
    return true;
  });
  if (candidate.leader) {
    const std::pair<Point, Point> leader = Leader(anchor, clearance, candidate.box);
    const Point from = leader.first, to = leader.second;
    leader_cells_.ForEachAlong(from, to, [&](std::uint32_t id) {
      if (once(leader_seen_, id) &&
          SegmentsCross(from, to, leaders_[id].first, leaders_[id].second)) {
        crossings += kLeadersCrossing;
      }
      return true;
    });
  }
  return crossings;
}

std::vector<LabelLayout::Candidate> LabelLayout::Near(Point a, double clearance, double w, double h,
                                                      Side side) const {
  std::vector<Candidate> near;
  const double c = clearance + kGap;
  const Rect above{a.x - w / 2, a.y - c - h, a.x + w / 2, a.y - c};
  const Rect below{a.x - w / 2, a.y + c, a.x + w / 2, a.y + c + h};
  const Rect right{a.x + c, a.y - h / 2, a.x + c + w, a.y + h / 2};
  const Rect left{a.x - c - w, a.y - h / 2, a.x - c, a.y + h / 2};
  // Beside the marks, in order of preference; then at their corners.
  if (side == Side::kAbove) {
    near = {{above, false, 0}, {right, false, 1}, {left, false, 2}, {below, false, 3}};
  } else {
    near = {{right, false, 0}, {left, false, 1}, {above, false, 2}, {below, false, 3}};
  }
  near.push_back({{a.x + c, a.y - c - h, a.x + c + w, a.y - c}, false, 4});
  near.push_back({{a.x - c - w, a.y - c - h, a.x - c, a.y - c}, false, 5});
  near.push_back({{a.x + c, a.y + c, a.x + c + w, a.y + c + h}, false, 6});
  near.push_back({{a.x - c - w, a.y + c, a.x - c, a.y + c + h}, false, 7});

  // Farther off, turning from the preferred direction both ways.
  const double first = side == Side::kAbove ? kPi / 2 : 0;
  for (double ring : kRings) {
    double d = c + ring;
    for (int step = 0; step < 16; ++step) {
      int turn = (step + 1) / 2 * (step % 2 == 0 ? -1 : 1);
      double angle = first + kPi / 8 * turn;
      double east = std::cos(angle), north = std::sin(angle);
      Point p{a.x + d * east, a.y - d * north};
      // The box hangs off the point on the side facing away from the anchor.
      double box_left = east > 0.38 ? p.x : east < -0.38 ? p.x - w : p.x - w / 2;
      double box_top = north > 0.38 ? p.y - h : north < -0.38 ? p.y : p.y - h / 2;
      near.push_back(
          {{box_left, box_top, box_left + w, box_top + h}, true, ring + kLeaderCost + step * 0.1});
    }
  }
  return near;
}

std::optional<Rect> LabelLayout::OutsideTheFrame(Point a, double clearance, double w, double h,
                                                 bool clear_leader) const {
  // Just beyond an edge, sliding along it from the anchor's side both ways.
  const Rect f = frame_;
  // Level with the anchor where the edge is long enough, else from its start.
  auto level = [](double at, double low, double high) { return std::max(low, std::min(at, high)); };
  auto beyond = [&](int edge, double out, int turn) -> Rect {
    if (edge < 2) {  // left, right
      double top = level(a.y - h / 2, f.top + kInset, f.bottom - kInset - h);
      top += turn * (h + kGap);
      double left = edge == 1 ? f.right + out : f.left - out - w;
      return {left, top, left + w, top + h};
    }
    double left = level(a.x - w / 2, f.left + kInset, f.right - kInset - w);
    left += turn * (w / 4 + kGap);
    double top = edge == 3 ? f.bottom + out : f.top - out - h;
    return {left, top, left + w, top + h};
  };
  if (clear_leader) {
    // The nearest place along any edge whose leader passes over nothing.
    std::vector<std::pair<double, Rect>> places;
    for (int edge = 0; edge < 4; ++edge) {
      double along = edge < 2 ? f.height() / (h + kGap) : f.width() / (w / 4 + kGap);
      int steps = 2 * static_cast<int>(std::min(along, 1000.0)) + 3;
      for (int step = 0; step < steps; ++step) {
        Rect box = beyond(edge, kInset, (step + 1) / 2 * (step % 2 == 0 ? -1 : 1));
        places.emplace_back(Distance(a, Centre(box)), box);
      }
    }
    std::sort(places.begin(), places.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    int tries = 0;
    for (const auto& [distance, box] : places) {
      if (!Free(box, false)) continue;
      if (LeaderClear({box, true}, a, clearance)) return box;
      if (++tries == kMostLeaderTries) break;
    }
    return std::nullopt;
  }
  // Beyond the nearest edge, farther out when an edge is full; there is always
  // room, since there are only so many labels.
  const double to_edge[4] = {a.x - f.left, f.right - a.x, a.y - f.top, f.bottom - a.y};
  const int edge = static_cast<int>(std::min_element(to_edge, to_edge + 4) - to_edge);
  for (double out = kInset;; out += std::max(w, h)) {
    for (int step = 0; step < 100000; ++step) {
      Rect box = beyond(edge, out, (step + 1) / 2 * (step % 2 == 0 ? -1 : 1));
      if (Free(box, false)) return box;
    }
  }
}

std::optional<Rect> LabelLayout::NearestInside(Point anchor, double clearance, double width,
                                               double height, double limit,
                                               bool clear_leader) const {
  // Square rings of places around the anchor, each ring nearest first.
  const Rect inner = frame_.Grown(-kInset);
  const double step = std::max(4.0, height / 2);
  const double reach = std::max({anchor.x - inner.left, inner.right - anchor.x,
                                 anchor.y - inner.top, inner.bottom - anchor.y}) +
                       width + height;
  int tries = 0;
  for (int ring = 0; ring * step <= std::min(limit, reach); ++ring) {
    std::vector<std::pair<double, Rect>> places;
    for (int i = -ring; i <= ring; ++i) {
      for (int j = -ring; j <= ring; ++j) {
        if (std::max(std::abs(i), std::abs(j)) != ring) continue;
        Point centre{anchor.x + i * step, anchor.y + j * step};
        Rect box{centre.x - width / 2, centre.y - height / 2, centre.x + width / 2,
                 centre.y + height / 2};
        if (box.Within(inner)) places.emplace_back(Distance(anchor, centre), box);
      }
    }
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, box] : places) {
      if (distance > limit || !Free(box, true)) continue;
      if (!clear_leader || LeaderClear({box, true}, anchor, clearance)) return box;
      if (++tries == kMostLeaderTries) return std::nullopt;
    }
  }
  return std::nullopt;
}

PlacedLabel LabelLayout::Take(const Candidate& candidate, Point anchor, double clearance) {
  PlacedLabel placed;
  placed.box = candidate.box;
  AddMark(candidate.box);
  if (candidate.leader) {
    auto [from, to] = Leader(anchor, clearance, candidate.box);
    placed.leader = true, placed.from = from, placed.to = to;
    leader_cells_.Insert(Around(from, to), static_cast<std::uint32_t>(leaders_.size()));
    leaders_.emplace_back(from, to);
    leader_seen_.push_back(0);
  }
  if (!candidate.box.Within(frame_.Grown(-kInset))) {
    frame_ = Union(frame_, candidate.box.Grown(kInset));
  }
  return placed;
}

PlacedLabel LabelLayout::Place(Point anchor, double clearance, double width, double height,
                               Side side) {
  // The cheapest free place near the anchor; candidates come nearest first, so
  // the search ends once a place costs no more than the next one's distance.
  std::vector<Candidate> near = Near(anchor, clearance, width, height, side);
  const Candidate* best = nullptr;
  double best_cost = 0;
  for (const Candidate& candidate : near) {
    if (best != nullptr && best_cost <= candidate.cost) break;
    if (!Free(candidate.box, true) || !LeaderClear(candidate, anchor, clearance)) continue;
    double cost = candidate.cost + Crossings(candidate, anchor, clearance);
    if (best == nullptr || cost < best_cost) best = &candidate, best_cost = cost;
  }
  if (best != nullptr) return Take(*best, anchor, clearance);

  // Crowded: farther off, anywhere in the frame or just outside it, which grows
  // the frame, but only for a place much nearer than any inside: first a place
  // whose leader passes over no other label or mark, else any free place.
  if (work_ < kCrowdedWork) {
    for (bool clear_leader : {true, false}) {
      std::optional<Rect> outside = OutsideTheFrame(anchor, clearance, width, height, clear_leader);
      double limit = outside ? Distance(anchor, Centre(*outside)) + kGrowthCost
                             : std::numeric_limits<double>::infinity();
      std::optional<Rect> inside =
          NearestInside(anchor, clearance, width, height, limit, clear_leader);
      if (inside) return Take({*inside, true}, anchor, clearance);
      if (outside) return Take({*outside, true}, anchor, clearance);
    }
  }
  return Take({InGutter(width, height), true}, anchor, clearance);
}

Rect LabelLayout::InGutter(double width, double height) {
  const double top = frame_.top + kInset, bottom = frame_.bottom - kInset;
  if (!gutter_open_) gutter_open_ = true, gutter_left_ = frame_.right, gutter_top_ = top;
  for (;;) {
    if (gutter_top_ > top && gutter_top_ + height > bottom) {
      gutter_left_ += gutter_width_ + kGap, gutter_top_ = top, gutter_width_ = 0;
    }
    Rect box{gutter_left_ + kInset, gutter_top_, gutter_left_ + kInset + width,
             gutter_top_ + height};
    gutter_top_ += height + kGap;
    if (Free(box, false)) {
      gutter_width_ = std::max(gutter_width_, width + kInset);
      return box;
    }
  }
}

}  // namespace qel::sim
