// One HTML page laid out by litehtml and drawn with Cairo and Pango: text, CSS boxes
// (backgrounds, borders, radii), list markers, images handed in by the owner, and links.
// Scripts are never run; external style sheets are not fetched (a page's own <style> and
// style attributes apply). One CSS pixel is one point. A page may be built (parsed and laid
// out) on any thread; from then on one thread at a time uses it, the main thread once shown.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kit/Image.h>

typedef struct _cairo cairo_t;  // NOLINT(bugprone-reserved-identifier): cairo's own struct tag

namespace zr {

class WebPageContainer;

class WebPageDocument {
 public:
  // Elements nested deeper than this refuse the page: the layout engine recurses per level.
  static constexpr int kMaxNesting = 256;
  // Tables nested deeper than this refuse the page: each level multiplies the layout's work.
  static constexpr int kMaxTableNesting = 8;

  // Parses utf8Html; relative addresses resolve against baseURL (a page's <base> wins). NUL
  // bytes are ignored, as an HTML parser ignores them in text. A page nested deeper than
  // kMaxNesting is refused before it is parsed, one with tables nested deeper than
  // kMaxTableNesting once parsed: it stays empty, with refusal() saying why.
  WebPageDocument(const std::string& utf8Html, const std::string& baseURL);
  ~WebPageDocument();
  WebPageDocument(const WebPageDocument&) = delete;
  WebPageDocument& operator=(const WebPageDocument&) = delete;

  // Lays the page out for a viewport; answers the page height in points.
  double layout(double width, double viewportHeight);
  double width() const;
  double height() const;

  // Draws the part of the page inside clip (page coordinates) at the current Cairo origin.
  void draw(cairo_t* cr, double clipX, double clipY, double clipWidth, double clipHeight);

  // A tap at a page point: the absolute address of the link under it, empty when none.
  std::string linkAt(double x, double y);

  // Absolute addresses of the images the page asked for, in the order asked.
  std::vector<std::string> imageURLs() const;
  // Hands over a loaded picture for one of imageURLs(); lay out again afterwards.
  void setImage(const std::string& url, kit::ImagePtr image);

  std::string title() const;
  const std::string& baseURL() const;
  // Why the page was refused; empty when it was parsed.
  const std::string& refusal() const { return refusal_; }

  // An address resolved against base; empty when the result is not http or https.
  static std::string resolveWebURL(const std::string& base, const std::string& reference);

 private:
  std::unique_ptr<WebPageContainer> container_;
  std::shared_ptr<void> document_;  // litehtml::document
  std::string refusal_;
};

}  // namespace zr
