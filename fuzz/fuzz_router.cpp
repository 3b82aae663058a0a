// URLs handed to the application: the own-URL entry (escapes replaced once, then opened by the
// router) and the router itself over the application's route table (ZRRouterHelper's patterns),
// plus a few patterns of other shapes so that literal-against-parameter choices are reached;
// and the helper's own URLs built around the input as an identifier, as the screens build them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Services/ZRRouterHelper.h"
#include "kit/Router.h"

namespace {

kit::Router& appRouter() {
  static kit::Router* router = [] {
    auto* r = new kit::Router();
    // Handlers read every parameter, as the screens do.
    auto check = [](const kit::Router::Params& params) {
      std::size_t total = 0;
      for (const auto& [k, v] : params) total += k.size() + v.size();
      if (total == SIZE_MAX) std::abort();  // keeps the reads
    };
    for (const std::string& route :
         {ZRRouterHelper::shopRouteURL(), ZRRouterHelper::cameraURL(), ZRRouterHelper::webViewURL()})
      if (!r->registerPattern(route, check)) std::abort();
    r->registerPattern("zararuzuro://camera/filter/:id/:mode", check);
    r->registerPattern("zararuzuro://camera/:setting/edit", check);
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  kit::Router& router = appRouter();
  (void)router.match(url);
  (void)router.open(url);
  // The application's entry for its own scheme replaces the escapes before routing.
  if (auto decoded = kit::Router::percentDecode(url)) (void)router.open(*decoded);
  // Identifiers go into the helper's URLs as they are; whatever they hold, routing stays safe.
  (void)router.open(ZRRouterHelper::useFilterURLWithID(url));
  (void)router.open(ZRRouterHelper::useCollageURLWithID(url));
  (void)router.open(ZRRouterHelper::shopRouteURLSelected(static_cast<long>(size) - 4));
  // Patterns come from code, but a malformed one must still be refused safely.
  kit::Router scratch;
  if (scratch.registerPattern(url, [](const kit::Router::Params&) {})) (void)scratch.open(url);
  return 0;
}
