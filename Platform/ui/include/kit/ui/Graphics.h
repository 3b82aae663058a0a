// Paths, fonts, text measuring and bitmap drawing contexts (Cairo and Pango underneath).
#pragma once

#include <kit/Image.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ColorSupport.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo cairo_t;                  // NOLINT(bugprone-reserved-identifier): cairo's own struct tag
typedef struct _cairo_surface cairo_surface_t;  // NOLINT(bugprone-reserved-identifier): cairo's own struct tag
typedef struct _cairo_pattern cairo_pattern_t;  // NOLINT(bugprone-reserved-identifier): cairo's own struct tag

namespace kit {

// A vector path in points.
class Path {
 public:
  enum class Op { Move, Line, Curve, Close };
  struct Element {
    Op op;
    Point p[3];
  };

  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  static Path oval(const Rect& r);
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void close();
  void append(const Path& other);
  Path transformed(const AffineTransform& t) const;
  Rect boundingBox() const;
  bool isEmpty() const { return elements_.empty(); }
  bool contains(Point p) const;  // non-zero winding
  const std::vector<Element>& elements() const { return elements_; }
  // Element-wise interpolation; paths of different structure jump at the half-way point.
  static Path interpolate(const Path& a, const Path& b, double t);
  void addToCairo(cairo_t* cr) const;
  bool operator==(const Path& o) const;

  double lineWidth = 1;

 private:
  std::vector<Element> elements_;
};

// A font of the view layer. The system font is DejaVu Sans. The bundle's fonts (its "fonts"
// folder) are installed families too: "lum", the tips' icon font, draws its icons (U+E800) and
// its text in DejaVu Sans Mono, which stands in for it when the bundle lacks it.
class Font {
 public:
  static std::shared_ptr<const Font> systemFont(double size);
  static std::shared_ptr<const Font> boldSystemFont(double size);
  // nullptr when no installed family matches the name.
  static std::shared_ptr<const Font> fontWithName(const std::string& name, double size);
  static std::vector<std::string> familyNames();

  Font(std::string family, double size, bool bold) : family_(std::move(family)), size_(size), bold_(bold) {}
  const std::string& familyName() const { return family_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  std::shared_ptr<const Font> withSize(double size) const { return std::make_shared<Font>(family_, size, bold_); }
  double lineHeight() const;

 private:
  std::string family_;
  double size_;
  bool bold_;
};
using FontPtr = std::shared_ptr<const Font>;

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextStyle {
  FontPtr font;
  Color color = Color{0, 0, 0, 1};
  TextAlignment alignment = TextAlignment::Left;
  int numberOfLines = 1;  // 0 = unlimited
  LineBreakMode lineBreak = LineBreakMode::TruncateTail;
  std::optional<Color> shadowColor;
  Size shadowOffset{0, -1};
  double shadowBlur = 0;
};

// Size of text laid out within maxWidth (<= 0: unlimited).
Size measureText(const std::string& text, const TextStyle& style, double maxWidth = 0);
// The number of characters of text that no font of the style's family list draws: each shows
// as a missing-glyph box.
int missingGlyphCount(const std::string& text, const TextStyle& style);
// Draws text in rect, vertically centred.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, const Rect& rect);

enum class BlendMode {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  SoftLight,
  HardLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
  Clear,
  Copy,
  SourceIn,
  SourceOut,
  SourceAtop,
  DestinationOver,
  DestinationIn,
  DestinationOut,
  DestinationAtop,
  Xor,
  PlusLighter
};

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};
// Where content of contentSize goes inside bounds for a content mode.
Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);

// Images: loading by name (name@2x.png, name.png, name as given; cached), stretchable
// images (cap insets kept beside the picture) and Cairo conversion.
ImagePtr imageNamed(const std::string& name);
void clearImageCache();
ImagePtr resizableImage(const ImagePtr& image, const EdgeInsets& capInsets);
ImagePtr stretchableImage(const ImagePtr& image, int leftCapWidth, int topCapHeight);
std::optional<EdgeInsets> capInsetsOf(const Image* image);
// A solid colour picture of size (points) at scale 1.
ImagePtr imageWithColor(const Color& color, Size size);
// A Cairo surface (premultiplied ARGB32) holding the picture's pixels.
cairo_surface_t* createCairoSurface(const Image& image);
ImagePtr imageFromCairoSurface(cairo_surface_t* surface, double scale);
// Draws the picture into rect (points), honouring cap insets when stretched.
void drawImage(cairo_t* cr, const Image& image, const Rect& rect, double alpha = 1.0,
               BlendMode blend = BlendMode::Normal);

// A drawing context on a Cairo target: what custom drawing and picture work draws with.
class GraphicsContext {
 public:
  explicit GraphicsContext(cairo_t* cr) : cr_(cr) {}
  cairo_t* cairo() const { return cr_; }
  void saveGState();
  void restoreGState();
  void translate(double x, double y);
  void scale(double sx, double sy);
  void rotate(double radians);
  void concat(const AffineTransform& t);
  void setBlendMode(BlendMode mode);
  void setAlpha(double alpha);
  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  void setLineWidth(double w);
  void fillRect(const Rect& r);
  void clearRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillPath(const Path& p);
  void strokePath(const Path& p);
  void fillEllipse(const Rect& r);
  void clipToRect(const Rect& r);
  void clipToPath(const Path& p);
  void drawImage(const Image& image, const Rect& r);
  void drawImage(const Image& image, const Rect& r, BlendMode mode, double alpha);
  void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  void drawRadialGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point center,
                          double radius);
  void drawText(const std::string& text, const Rect& r, const TextStyle& style);

 private:
  cairo_t* cr_;
  Color fill_{0, 0, 0, 1}, stroke_{0, 0, 0, 1};
  double alpha_ = 1;
  BlendMode blend_ = BlendMode::Normal;
};

// An offscreen bitmap for the application's own picture work (begin / draw / get image).
class ImageContext {
 public:
  // size in points; scale 0 means the screen's scale (2).
  ImageContext(Size size, bool opaque, double scale);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;
  bool valid() const { return cr_ != nullptr; }
  GraphicsContext& context() { return *gc_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  ImagePtr image() const;

 private:
  Size size_;
  double scale_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<GraphicsContext> gc_;
};

// Convenience: draws with fn into a new picture.
ImagePtr drawImageWith(Size size, bool opaque, double scale, const std::function<void(GraphicsContext&)>& fn);

// Screen scale used for new surfaces.
constexpr double kScreenScale = 2.0;

void applyBlendMode(cairo_t* cr, BlendMode mode);
void setCairoColor(cairo_t* cr, const Color& c, double alpha = 1.0);

}  // namespace kit
