// The web page's HTML as the page view handles it: its nesting bounded (a refused page lays
// out to nothing), parsed, laid out at the screen's width, drawn, asked for its title, pictures
// and the link under a few points; and the input as an address resolved against the page,
// which may only give http or https.
#include <cairo.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "web/WebPageDocument.h"

namespace {

bool isWebAddress(const std::string& url) {
  std::string head = url.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string base = "http://127.0.0.1/page/index.html";

  const std::string resolved = zr::WebPageDocument::resolveWebURL(base, text);
  if (!resolved.empty() && !isWebAddress(resolved)) std::abort();

  zr::WebPageDocument page(text, base);
  const double height = page.layout(375, 667);
  if (!(height >= 0)) std::abort();
  if (!page.refusal().empty() && (height != 0 || !page.imageURLs().empty())) std::abort();
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  cairo_t* cr = cairo_create(surface);
  page.draw(cr, 0, 0, 200, 200);
  cairo_destroy(cr);
  (void)page.title();
  for (const std::string& url : page.imageURLs())
    if (url.empty()) std::abort();
  for (double y : {5.0, 40.0, 150.0})
    for (double x : {5.0, 100.0, 300.0}) {
      const std::string link = page.linkAt(x, y);
      if (!link.empty() && !isWebAddress(link)) std::abort();
    }
  return 0;
}
