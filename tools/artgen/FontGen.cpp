/*
 * Turns a folder of SVG glyph drawings into TrueType font bytes. writeIconFont lists the <HEX>.svg
 * files. glyphOfSvg reads each file with regular expressions, and addCircle and addPath feed an
 * OutlineBuilder that maps view box coordinates into font units. buildIconFont sorts the glyphs by
 * code point and writes the glyf, loca, hmtx, cmap, head, hhea, maxp, OS/2, name and post tables
 * big-endian through Bytes. The table directory and the whole-file checksum come last, because
 * head's adjustment field depends on every other byte.
 */
#include "FontGen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <stdexcept>

#include "ArtGen.h"

namespace fs = std::filesystem;

namespace artgen {
namespace {

// ---------------------------------------------------------------------------------------
// Reading the drawings

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;  // the height is one em
};

// Maps each name="value" or name='value' pair in a tag's text to its value. A name written twice
// keeps its last value. An unquoted value is not matched, so it reads as missing.
std::map<std::string, std::string> attributesOf(const std::string& text) {
  static const std::regex attribute(R"re(([A-Za-z_:][-\w:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it)
    out[(*it)[1]] = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
  return out;
}

// Numbers of an attribute or path data, with the SVG grammar's separators ("1-2", ".5.5").
class NumberReader {
 public:
  // Holds a reference, not a copy, so the string must outlive the reader, as the callers' locals
  // and map entries do.
  explicit NumberReader(const std::string& text) : text_(text) {}
  void skipSeparators() {
    while (pos_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ',')) ++pos_;
  }
  bool atEnd() {
    skipSeparators();
    return pos_ >= text_.size();
  }
  // True when the next character after separators could start a number: a digit, a sign or a
  // point. Anything else is left for command().
  bool atNumber() {
    skipSeparators();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  // Callers reach this only after atEnd() returned false, so pos_ is in range.
  char command() { return text_[pos_++]; }
  // strtod stops where a number can no longer go on, which splits "1-2" into 1 and -2 and ".5.5"
  // into 0.5 and 0.5. An overflow or a value such as "-inf" is refused by the isfinite check.
  double number(const std::string& origin) {
    if (!atNumber()) throw std::runtime_error(origin + ": a number is missing at \"" + text_.substr(pos_, 12) + "\"");
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start || !std::isfinite(v)) throw std::runtime_error(origin + ": bad number at \"" + start + "\"");
    pos_ += static_cast<std::size_t>(end - start);
    return v;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

// The whole attribute must be one number: "5px" reads 5, then atEnd() stops at 'p' and this
// throws. Only <circle> attributes come here, hence the wording of the missing-attribute error.
double numberAttribute(const std::map<std::string, std::string>& attributes, const std::string& name,
                       const std::string& origin) {
  auto it = attributes.find(name);
  if (it == attributes.end()) throw std::runtime_error(origin + ": <circle> without " + name);
  NumberReader r(it->second);
  const double v = r.number(origin + " (" + name + ")");
  if (!r.atEnd()) throw std::runtime_error(origin + ": " + name + " is not a plain number");
  return v;
}

// Contours in the drawing's own coordinates, mapped into font units when finished.
class OutlineBuilder {
 public:
  // Appends each finished contour to the caller's list. moveTo finishes the previous contour
  // first, so an unclosed subpath is still kept when the next one starts.
  OutlineBuilder(const ViewBox& box, std::vector<Contour>& out) : box_(box), out_(out) {}
  void moveTo(double x, double y) {
    finish();
    current_.push_back(map(x, y, true));
  }
  void lineTo(double x, double y) { current_.push_back(map(x, y, true)); }
  void quadTo(double cx, double cy, double x, double y) {
    current_.push_back(map(cx, cy, false));
    current_.push_back(map(x, y, true));
  }
  // A contour closes by itself; the point that repeats its start goes.
  void finish() {
    // The comparison runs after rounding to font units, so a closing point off only by
    // floating-point noise, as a circle's last point is, goes too. A contour left with fewer than
    // three points encloses nothing and is dropped without an error.
    if (current_.size() > 1 && current_.back().onCurve && current_.back().x == current_.front().x &&
        current_.back().y == current_.front().y)
      current_.pop_back();
    if (current_.size() >= 3) out_.push_back(std::move(current_));
    current_.clear();
  }

 private:
  // Scales by one em over the view box height and flips y. With viewBox 0 0 24 24, the bottom-edge
  // point (12, 24) becomes (500, -150) and the top point (12, 0) becomes (500, 850). Rounding here
  // makes every stored coordinate a whole number.
  OutlinePoint map(double x, double y, bool onCurve) const {
    const double unit = kUnitsPerEm / box_.height;
    return {std::round((x - box_.x) * unit), std::round((box_.y + box_.height - y) * unit) - kDescent, onCurve};
  }
  ViewBox box_;
  std::vector<Contour>& out_;
  Contour current_;
};

// Starts at the rightmost point and steps 45° per arc toward larger SVG y, so the contour runs
// clockwise as seen. For r = 10, each control point lies about 10.82 from the center, midway in
// angle between two on-curve points. The last end point repeats the start, and finish() removes
// it, leaving 16 points.
void addCircle(const std::map<std::string, std::string>& a, OutlineBuilder& outline, const std::string& origin) {
  const double cx = numberAttribute(a, "cx", origin), cy = numberAttribute(a, "cy", origin);
  const double r = numberAttribute(a, "r", origin);
  if (!(r > 0)) throw std::runtime_error(origin + ": <circle> with a radius that is not positive");
  // Eight quadratic arcs: the control points lie r / cos(22.5°) out, 0.4 % at most off the circle.
  const double step = std::numbers::pi / 4, reach = r / std::cos(step / 2);
  outline.moveTo(cx + r, cy);
  for (int k = 0; k < 8; ++k) {
    const double mid = (k + 0.5) * step, end = (k + 1) * step;
    outline.quadTo(cx + reach * std::cos(mid), cy + reach * std::sin(mid), cx + r * std::cos(end),
                   cy + r * std::sin(end));
  }
  outline.finish();
}

// A non-number token becomes the new command, and a number repeats the current command, as SVG
// allows. x and y are the current point; startX and startY are the subpath start that Z returns
// to. Example: "M10 10 h5 v5 z" gives the contour (10,10), (15,10), (15,15) and leaves the current
// point at (10,10).
void addPath(const std::string& data, OutlineBuilder& outline, const std::string& origin) {
  NumberReader in(data);
  double x = 0, y = 0, startX = 0, startY = 0;
  char command = 0;
  bool open = false;  // a contour is being drawn
  while (!in.atEnd()) {
    // Any non-number character is taken as the command, so an unknown letter reaches the default
    // case and throws. Bare numbers at the start or after Z have nothing to repeat and are
    // refused.
    if (!in.atNumber()) {
      command = in.command();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      throw std::runtime_error(origin + ": path data \"" + data.substr(0, 24) + "\" has numbers without a command");
    }
    const bool relative = std::islower(static_cast<unsigned char>(command));
    // Relative offsets come from the current point before this segment, so a relative Q measures
    // its control point and its end point from the same start.
    const double ox = relative ? x : 0, oy = relative ? y : 0;
    // L, H, V or Q with no open contour, at the start or after Z, opens one at the current point.
    auto ensureOpen = [&] {
      if (!open) outline.moveTo(x, y);
      open = true;
    };
    switch (std::toupper(static_cast<unsigned char>(command))) {
      case 'M':
        x = ox + in.number(origin);
        y = oy + in.number(origin);
        outline.moveTo(x, y);
        open = true;
        startX = x;
        startY = y;
        // Coordinate pairs after a moveto are implicit linetos, so the command is rewritten for
        // the loop's next pass.
        command = relative ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        ensureOpen();
        x = ox + in.number(origin);
        y = oy + in.number(origin);
        outline.lineTo(x, y);
        break;
      case 'H':
        ensureOpen();
        x = ox + in.number(origin);
        outline.lineTo(x, y);
        break;
      case 'V':
        ensureOpen();
        y = oy + in.number(origin);
        outline.lineTo(x, y);
        break;
      case 'Q': {
        ensureOpen();
        const double cx = ox + in.number(origin), cy = oy + in.number(origin);
        x = ox + in.number(origin);
        y = oy + in.number(origin);
        outline.quadTo(cx, cy, x, y);
        break;
      }
      case 'Z':
        // Closing is done by finishing the contour, so any later segment needs a new contour; the
        // current point goes back to the subpath's start.
        outline.finish();
        open = false;
        x = startX;
        y = startY;
        break;
      default:
        throw std::runtime_error(origin + ": path command '" + std::string(1, command) +
                                 "' (a glyph's paths use M, L, H, V, Q and Z only)");
    }
  }
  // A path that ends without Z still keeps its last contour.
  outline.finish();
}

// ---------------------------------------------------------------------------------------
// Writing the font

class Bytes {
 public:
  // Every multi-byte value goes out big-endian, as TrueType stores it; u8 keeps only the low 8
  // bits.
  void u8(unsigned v) { b_.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v >> 8 & 0xff);
    u8(v & 0xff);
  }
  // Negative values are stored in two's complement by masking: -150 becomes 0xFF6A.
  void i16(int v) { u16(static_cast<unsigned>(v) & 0xffff); }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xffff);
  }
  void i64(std::int64_t v) {
    u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
    u32(static_cast<std::uint32_t>(v));
  }
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(t[i]));
  }
  void append(const std::vector<std::uint8_t>& more) { b_.insert(b_.end(), more.begin(), more.end()); }
  void padTo4() {
    while (b_.size() % 4) u8(0);
  }
  std::size_t size() const { return b_.size(); }
  // Returns the buffer itself, so callers can move it out or patch bytes in place, as the checksum
  // adjustment does.
  std::vector<std::uint8_t>& data() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

struct Box {
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// With no contours, the result is the starting extremes; callers use the box only for glyphs that
// have contours. Points are already whole numbers, so the casts lose nothing.
Box boxOf(const std::vector<Contour>& contours) {
  Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
        std::numeric_limits<int>::min()};
  for (const auto& c : contours)
    for (const auto& p : c) {
      b.xMin = std::min(b.xMin, static_cast<int>(p.x));
      b.yMin = std::min(b.yMin, static_cast<int>(p.y));
      b.xMax = std::max(b.xMax, static_cast<int>(p.x));
      b.yMax = std::max(b.yMax, static_cast<int>(p.y));
    }
  return b;
}

// One simple glyph: no instructions, every coordinate a 16-bit step from the one before.
std::vector<std::uint8_t> glyphData(const std::vector<Contour>& contours, const Box& box) {
  Bytes g;
  // An empty glyph is zero bytes, which gives it equal start and end offsets in loca, so it has no
  // outline.
  if (contours.empty()) return {};
  g.i16(static_cast<int>(contours.size()));
  g.i16(box.xMin);
  g.i16(box.yMin);
  g.i16(box.xMax);
  g.i16(box.yMax);
  // End point indices accumulate over the contours: contours of 16 and 4 points end at 15 and 19.
  // An instruction length of 0 follows.
  unsigned last = 0;
  for (const auto& c : contours) {
    last += static_cast<unsigned>(c.size());
    g.u16(last - 1);
  }
  g.u16(0);
  // The flag is 1 for on-curve or 0 otherwise, with the short-vector and same-as-before bits
  // clear, which makes every x and y below a full signed 16-bit value.
  for (const auto& c : contours)
    for (const auto& p : c) g.u8(p.onCurve ? 1 : 0);
  // Coordinates are stored as differences, the first one from 0: x values 100, 300, 250 are
  // written as 100, 200, -50. All x values come before all y values.
  int previous = 0;
  for (const auto& c : contours)
    for (const auto& p : c) {
      g.i16(static_cast<int>(p.x) - previous);
      previous = static_cast<int>(p.x);
    }
  previous = 0;
  for (const auto& c : contours)
    for (const auto& p : c) {
      g.i16(static_cast<int>(p.y) - previous);
      previous = static_cast<int>(p.y);
    }
  // Padding keeps every glyph's offset in loca a multiple of four.
  g.padTo4();
  return std::move(g.data());
}

// The binary-search fields that head a sorted table of `count` entries of `unit` bytes: the
// search range (unit times the largest power of two not above count), its log2, and the rest.
void searchFields(Bytes& out, unsigned count, unsigned unit) {
  // For 10 directory records of 16 bytes, range doubles 16, 32, 64, 128 and stops because 256 >
  // 160, giving 128, 3 and 32. For three cmap segments of 2 bytes, it gives 4, 1 and 2.
  unsigned range = unit, selector = 0;
  while (range * 2 <= count * unit) {
    range *= 2;
    ++selector;
  }
  out.u16(range);
  out.u16(selector);
  out.u16(count * unit - range);
}

std::vector<std::uint8_t> cmapTable(const std::vector<IconGlyph>& glyphs) {
  // Format 4, one segment a glyph and the closing 0xFFFF one; under Unicode and Windows BMP.
  const unsigned segments = static_cast<unsigned>(glyphs.size()) + 1;
  Bytes sub;
  // Length is 14 header bytes, a 2-byte pad and four arrays of one word per segment. End codes,
  // the pad, start codes, deltas and range offsets follow in that order. Segments must rise by
  // code point, which buildIconFont's sort ensures.
  sub.u16(4);
  sub.u16(16 + 8 * segments);
  sub.u16(0);
  sub.u16(segments * 2);
  searchFields(sub, segments, 2);
  for (const auto& g : glyphs) sub.u16(g.codePoint);
  sub.u16(0xffff);
  sub.u16(0);
  for (const auto& g : glyphs) sub.u16(g.codePoint);
  sub.u16(0xffff);
  // Glyph ids follow the sorted order with .notdef at 0, so entry i has id i + 1, and the delta is
  // that id minus the code point, mod 65536. For U+E800 as id 1 the delta is 0x1801, and 0xE800 +
  // 0x1801 wraps to 1.
  for (std::size_t i = 0; i < glyphs.size(); ++i) sub.u16((i + 1 - glyphs[i].codePoint) & 0xffff);
  // The closing segment's delta of 1 wraps 0xFFFF to 0, which is .notdef. Every range offset is 0,
  // so each lookup uses the delta alone.
  sub.u16(1);
  for (unsigned i = 0; i < segments; ++i) sub.u16(0);
  Bytes t;
  t.u16(0);
  t.u16(2);
  // Both encoding records point at the one subtable, 20 bytes in: after the 4-byte header and two
  // 8-byte records.
  for (auto [platform, encoding] : {std::pair{0u, 3u}, std::pair{3u, 1u}}) {
    t.u16(platform);
    t.u16(encoding);
    t.u32(4 + 8 * 2);
  }
  t.append(sub.data());
  return std::move(t.data());
}

std::vector<std::uint8_t> nameTable(const std::string& family) {
  // Name ids 1 to 6 are family, subfamily, unique id, full name, version and PostScript name.
  const std::vector<std::pair<unsigned, std::string>> names = {
      {1, family}, {2, "Regular"}, {3, "zorvi-artgen: " + family}, {4, family}, {5, "Version 1.0"}, {6, family}};
  Bytes records, strings;
  for (const auto& [id, text] : names) {
    Bytes s;
    // Each byte is widened to one UTF-16BE unit.
    for (unsigned char c : text) s.u16(c);  // the names are ASCII
    // Platform 3, encoding 1, language 0x409 (English, United States). Each offset counts from the
    // start of the string storage.
    records.u16(3);
    records.u16(1);
    records.u16(0x409);
    records.u16(id);
    records.u16(static_cast<unsigned>(s.size()));
    records.u16(static_cast<unsigned>(strings.size()));
    strings.append(s.data());
  }
  Bytes t;
  t.u16(0);
  t.u16(static_cast<unsigned>(names.size()));
  // String storage starts after the 6-byte header and the 12-byte records.
  t.u16(static_cast<unsigned>(6 + records.size()));
  t.append(records.data());
  t.append(strings.data());
  return std::move(t.data());
}

// Sums the bytes as big-endian 32-bit words, wrapping mod 2^32. A short tail counts as if
// zero-padded, so a table's sum is the same padded or not.
std::uint32_t checksum(const std::vector<std::uint8_t>& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < b.size() ? b[i + k] : 0);
    sum += word;
  }
  return sum;
}

}  // namespace

IconGlyph glyphOfSvg(const std::string& svgText, const std::string& origin) {
  // Comments are removed first so that elements inside them are not read.
  static const std::regex comment(R"(<!--[\s\S]*?-->)");
  // Only opening and self-closing tags match. Closing tags, <?xml ...?> and <!DOCTYPE> fail the
  // name pattern and are passed over, and text between tags is never read.
  static const std::regex element(R"(<\s*([A-Za-z][-\w:]*)([^>]*)>)");
  const std::string svg = std::regex_replace(svgText, comment, "");
  std::vector<Contour> contours;
  std::optional<ViewBox> box;
  std::optional<OutlineBuilder> outline;
  for (std::sregex_iterator it(svg.begin(), svg.end(), element), end; it != end; ++it) {
    const std::string name = (*it)[1];
    const auto attributes = attributesOf((*it)[2]);
    if (name == "title" || name == "desc") continue;
    // Each <svg> sets the view box and restarts the builder on the same contour list, so shapes
    // must come after one.
    if (name == "svg") {
      auto vb = attributes.find("viewBox");
      if (vb == attributes.end()) throw std::runtime_error(origin + ": <svg> without a viewBox");
      NumberReader r(vb->second);
      ViewBox b;
      // The numbers are read in the order min-x, min-y, width, height; any numbers after the
      // fourth are not read.
      b.x = r.number(origin);
      b.y = r.number(origin);
      b.width = r.number(origin);
      b.height = r.number(origin);
      if (!(b.width > 0 && b.height > 0)) throw std::runtime_error(origin + ": an empty viewBox");
      box = b;
      outline.emplace(*box, contours);
      continue;
    }
    std::string where = origin;
    where.append(": <").append(name).append(">");
    // Everything other than <svg>, <title>, <desc>, <circle> and <path> is refused, <g> and <defs>
    // included.
    if (name != "circle" && name != "path")
      throw std::runtime_error(where + " (a glyph is drawn with <circle> and <path> only)");
    if (!outline) throw std::runtime_error(where + " outside an <svg> element");
    if (attributes.count("transform")) throw std::runtime_error(where + " with a transform");
    auto stroke = attributes.find("stroke");
    if (stroke != attributes.end() && stroke->second != "none")
      throw std::runtime_error(where + " with a stroke (a glyph is filled shapes)");
    // Only the nonzero rule is accepted, matching how TrueType fills contours; an absent fill-rule
    // counts as nonzero.
    auto fill = attributes.find("fill-rule");
    if (fill != attributes.end() && fill->second != "nonzero")
      throw std::runtime_error(where.append(" with fill-rule ").append(fill->second));
    if (name == "circle") {
      addCircle(attributes, *outline, origin);
    } else {
      auto d = attributes.find("d");
      if (d == attributes.end()) throw std::runtime_error(origin + ": <path> without d");
      addPath(d->second, *outline, origin);
    }
  }
  if (!box) throw std::runtime_error(origin + " is not an SVG document");
  // The advance is the view box width in ems: viewBox 0 0 18 24 gives 750 units. The code point
  // stays 0 for the caller to set.
  return {0, static_cast<int>(std::round(box->width * kUnitsPerEm / box->height)), std::move(contours)};
}

std::vector<std::uint8_t> buildIconFont(const std::string& family, std::vector<IconGlyph> glyphs) {
  // Sorting comes first because cmap needs rising segments and OS/2 takes the first and last
  // character from the ends. After sorting, a duplicate sits next to its twin.
  std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; });
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    // U+FFFF is kept for cmap's closing segment.
    if (glyphs[i].codePoint < 0x20 || glyphs[i].codePoint > 0xfffe)
      throw std::invalid_argument(family + ": a code point outside U+0020 to U+FFFE");
    if (i && glyphs[i].codePoint == glyphs[i - 1].codePoint)
      throw std::invalid_argument(family + ": a code point given twice");
  }
  constexpr int kAscent = kUnitsPerEm - kDescent;
  const unsigned count = static_cast<unsigned>(glyphs.size()) + 1;  // .notdef first

  Bytes glyf, loca, hmtx;
  Box all{0, 0, 0, 0};
  // maxAdvance and the advance total start from .notdef's one em and include every glyph. The box
  // and bearing extremes gather only glyphs with contours, and stay 0 if none has any.
  int minLeft = 0, minRight = 0, maxExtent = 0, maxAdvance = kUnitsPerEm, advances = kUnitsPerEm;
  unsigned maxPoints = 0, maxContours = 0;
  bool first = true;
  // .notdef: no outline.
  loca.u32(0);
  loca.u32(0);
  hmtx.u16(kUnitsPerEm);
  hmtx.i16(0);
  for (const auto& g : glyphs) {
    const Box b = boxOf(g.contours);
    glyf.append(glyphData(g.contours, b));
    loca.u32(static_cast<std::uint32_t>(glyf.size()));
    hmtx.u16(static_cast<unsigned>(g.advance));
    // The left side bearing is the glyph's xMin, so outlines stay where the drawing placed them.
    hmtx.i16(g.contours.empty() ? 0 : b.xMin);
    maxAdvance = std::max(maxAdvance, g.advance);
    advances += g.advance;
    if (g.contours.empty()) continue;
    unsigned points = 0;
    for (const auto& c : g.contours) points += static_cast<unsigned>(c.size());
    maxPoints = std::max(maxPoints, points);
    maxContours = std::max(maxContours, static_cast<unsigned>(g.contours.size()));
    all = first ? b
                : Box{std::min(all.xMin, b.xMin), std::min(all.yMin, b.yMin), std::max(all.xMax, b.xMax),
                      std::max(all.yMax, b.yMax)};
    minLeft = first ? b.xMin : std::min(minLeft, b.xMin);
    // The right bearing is the advance minus xMax. The extent, left bearing plus width, equals
    // xMax.
    minRight = first ? g.advance - b.xMax : std::min(minRight, g.advance - b.xMax);
    maxExtent = std::max(maxExtent, b.xMax);
    first = false;
  }

  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);  // checkSumAdjustment, filled in last
  head.u32(0x5F0F3CF5);
  head.u16(0x0001);  // baseline at y = 0
  head.u16(kUnitsPerEm);
  head.i64(0);  // created and modified: none, so that a build is byte for byte the same
  head.i64(0);
  head.i16(all.xMin);
  head.i16(all.yMin);
  head.i16(all.xMax);
  head.i16(all.yMax);
  // macStyle none, smallest readable size 6 pixels, font direction hint 2.
  head.u16(0);
  head.u16(6);
  head.i16(2);
  head.i16(1);  // long offsets in loca
  head.i16(0);

  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.i16(kAscent);
  hhea.i16(-kDescent);
  hhea.i16(0);
  hhea.u16(static_cast<unsigned>(maxAdvance));
  hhea.i16(minLeft);
  hhea.i16(minRight);
  hhea.i16(maxExtent);
  hhea.i16(1);
  hhea.i16(0);
  hhea.i16(0);
  for (int i = 0; i < 4; ++i) hhea.i16(0);
  hhea.i16(0);
  // Every glyph has its own advance in hmtx, so the count of long metrics equals the glyph count.
  hhea.u16(count);

  Bytes maxp;
  // maxp version 1.0 holds the simple-glyph maxima, no composites and two zones. Every hinting
  // limit is zero because no glyph has instructions.
  maxp.u32(0x00010000);
  maxp.u16(count);
  maxp.u16(maxPoints);
  maxp.u16(maxContours);
  maxp.u16(0);
  maxp.u16(0);
  maxp.u16(2);
  for (int i = 0; i < 8; ++i) maxp.u16(0);

  auto holds = [&](char32_t from, char32_t to) {
    return std::any_of(glyphs.begin(), glyphs.end(),
                       [&](const auto& g) { return g.codePoint >= from && g.codePoint <= to; });
  };
  Bytes os2;
  os2.u16(4);
  // Integer average over all advances, .notdef's included: glyphs of 1000 and 750 give (1000 +
  // 1000 + 750) / 3 = 916.
  os2.i16(advances / static_cast<int>(count));  // xAvgCharWidth
  os2.u16(400);
  os2.u16(5);
  os2.u16(0);
  for (int v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250}) os2.i16(v);  // sub/superscripts, strikeout
  os2.i16(0);
  for (int i = 0; i < 10; ++i) os2.u8(0);         // PANOSE
  os2.u32(holds(0x20, 0x7e) ? 1 : 0);             // bit 0: Basic Latin
  os2.u32(holds(0xe000, 0xf8ff) ? 1u << 28 : 0);  // bit 60: the Private Use Area
  os2.u32(0);
  os2.u32(0);
  os2.tag("ZRVI");
  os2.u16(0x40 | 0x80);  // regular; the typographic metrics are the line's
  os2.u16(glyphs.empty() ? 0 : glyphs.front().codePoint);
  os2.u16(glyphs.empty() ? 0 : glyphs.back().codePoint);
  // Typographic and Windows ascent and descent all come from the em split, so a line is one em
  // tall with no gap.
  os2.i16(kAscent);
  os2.i16(-kDescent);
  os2.i16(0);
  os2.u16(kAscent);
  os2.u16(kDescent);
  os2.u32(0);
  os2.u32(0);
  os2.i16(0);
  os2.i16(0);
  os2.u16(0);
  os2.u16(0x20);
  os2.u16(0);

  Bytes post;
  post.u32(0x00030000);  // no glyph names
  post.u32(0);
  // The underline sits 75 units below the baseline and is 50 thick; the fixed-pitch and memory
  // fields are 0.
  post.i16(-75);
  post.i16(50);
  for (int i = 0; i < 5; ++i) post.u32(0);

  // In the order of their tags, as the table directory wants them.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> tables = {
      {"OS/2", os2.data()},        {"cmap", cmapTable(glyphs)}, {"glyf", glyf.data()}, {"head", head.data()},
      {"hhea", hhea.data()},       {"hmtx", hmtx.data()},       {"loca", loca.data()}, {"maxp", maxp.data()},
      {"name", nameTable(family)}, {"post", post.data()}};
  const unsigned n = static_cast<unsigned>(tables.size());
  Bytes font;
  font.u32(0x00010000);
  font.u16(n);
  searchFields(font, n, 16);
  // Tables start after the 12-byte header and the directory. Each record stores the unpadded
  // length, while offsets advance by the length rounded up to four, matching padTo4 below.
  std::size_t offset = 12 + 16 * tables.size(), headOffset = 0;
  for (const auto& [tag, data] : tables) {
    font.tag(tag);
    // Each checksum is taken while head's adjustment is still 0.
    font.u32(checksum(data));
    font.u32(static_cast<std::uint32_t>(offset));
    font.u32(static_cast<std::uint32_t>(data.size()));
    if (std::string(tag) == "head") headOffset = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& table : tables) {
    font.append(table.second);
    font.padTo4();
  }
  std::vector<std::uint8_t>& out = font.data();
  // The adjustment makes the whole file's checksum equal the fixed TrueType constant. It is
  // written 8 bytes into head, big-endian.
  const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
  for (int k = 0; k < 4; ++k) out[headOffset + 8 + k] = static_cast<std::uint8_t>(adjustment >> (24 - 8 * k));
  return std::move(out);
}

// Only the folder's own entries ending in lowercase .svg are read. They are sorted so that work
// and errors come in a fixed order.
void writeIconFont(const fs::path& glyphDir, const fs::path& out) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(glyphDir))
    if (e.path().extension() == ".svg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error(glyphDir.string() + " holds no glyph drawings");
  std::vector<IconGlyph> glyphs;
  // Exactly four hex digits, so a code point is at most U+FFFF; buildIconFont then refuses U+FFFF
  // and anything below U+0020.
  static const std::regex hex("[0-9A-Fa-f]{4}");
  for (const auto& file : files) {
    const std::string stem = file.stem().string();
    if (!std::regex_match(stem, hex))
      throw std::runtime_error(file.string() + ": the file name is not a code point (E800.svg)");
    IconGlyph glyph = glyphOfSvg(readText(file), file.string());
    glyph.codePoint = static_cast<char32_t>(std::stoul(stem, nullptr, 16));
    glyphs.push_back(std::move(glyph));
  }
  const auto font = buildIconFont(glyphDir.filename().string(), std::move(glyphs));
  fs::create_directories(out.parent_path());
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
  // A failure to open or to write shows up in this single check after the write.
  if (!file) throw std::runtime_error("cannot write " + out.string());
}

}  // namespace artgen
