// Points, sizes, rectangles, insets and 2-D affine transforms of the view layer (in points).
#pragma once

#include <algorithm>
#include <cmath>

namespace kit {

// Value types in points for the view layer. A Rect keeps its origin and size exactly as given, so
// a size may be negative. The minX/maxX/minY/maxY accessors put the edges in order, and
// containment, intersection and union are built on them, so those also work for flipped rects.
// isEmpty reads the raw size instead. AffineTransform maps points by x' = a x + c y + tx, y' = b x
// + d y + ty. concat applies this transform first and then its argument, while
// translated/scaled/rotated put the new step before this one. applyToRect returns the axis-aligned
// box around the four mapped corners.
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
  Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  bool operator==(const Rect&) const = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // The min/max accessors put the edges in order when a size is negative. For example,
  // Rect(10,0,-4,2) has minX 6 and maxX 10.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  // Works on the raw size, not the ordered edges, so Rect(10,0,-4,2) counts as empty here even
  // though its min/max span 4 points.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  // Half-open: Rect(0,0,10,10) contains (0,0) but not (10,5), so two rects that share an edge
  // never both claim a point.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool containsRect(const Rect& r) const {
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  bool intersects(const Rect& r) const {
    // The comparisons are strict, so rects that only touch along an edge or at a corner do not
    // intersect.
    return r.minX() < maxX() && r.maxX() > minX() && r.minY() < maxY() && r.maxY() > minY();
  }
  Rect intersection(const Rect& r) const {
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // When there is no overlap, or the rects only touch, the result is the default Rect at (0,0)
    // with zero size, not a zero-size rect at the touching edge.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  Rect unionWith(const Rect& r) const {
    // An empty operand is ignored, even if its origin lies far away, so it never stretches the
    // union toward its origin.
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
  }
  Rect insetBy(double dx, double dy) const {
    // Shrinks each side by dx and dy, so the width drops by 2*dx. Negative values grow the rect.
    // Large values can leave a negative size, which isEmpty then reports as empty.
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  Rect inset(const EdgeInsets& e) const {
    return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
  }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
};

// x' = a x + c y + tx ; y' = b x + d y + ty
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    // A positive angle turns the x axis toward the y axis: rotation(pi/2) maps (1,0) to (0,1).
    return {c, s, -s, c, 0, 0};
  }
  bool isIdentity() const { return *this == AffineTransform{}; }
  // this, then t
  AffineTransform concat(const AffineTransform& t) const {
    // Row-vector product this·t, so this transform acts first. For example,
    // translation(5,0).concat(scale(2,2)) maps (1,0) to (1+5)*2 = (12,0).
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // The new step runs before this transform. For example, scale(2,2).translated(5,0) maps (1,0)
  // first to (6,0) and then to (12,0).
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotated(double r) const { return rotation(r).concat(*this); }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  double determinant() const { return a * d - b * c; }
  AffineTransform inverted() const {
    double det = determinant();
    // A near-singular transform is returned unchanged rather than divided by a tiny determinant,
    // so callers get a finite result but not a true inverse.
    if (std::fabs(det) < 1e-12) return *this;
    AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // The inverse translation is the inverted linear part applied to the negated translation, so
    // that inverted().apply(apply(p)) gives back p.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
  }
  Rect applyToRect(const Rect& rc) const {
    // All four corners are mapped because a rotation or shear can send any corner to an extreme of
    // the box.
    Point p[4] = {apply({rc.minX(), rc.minY()}), apply({rc.maxX(), rc.minY()}), apply({rc.minX(), rc.maxY()}),
                  apply({rc.maxX(), rc.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // Decomposition used by the "transform.*" key paths (rotation, then scale, then translation).
  double rotationAngle() const { return std::atan2(b, a); }
  // The length of the first column; for rotation(r) followed by scale(sx,sy) this gives |sx|.
  // Shear mixes into both scales.
  double scaleX() const { return std::sqrt(a * a + b * b); }
  double scaleY() const { return std::sqrt(c * c + d * d); }
};

// The tolerance is absolute, not relative, so for large coordinates the default 1e-6 is very
// tight.
inline bool nearlyEqual(double a, double b, double eps = 1e-6) { return std::fabs(a - b) <= eps; }

}  // namespace kit
