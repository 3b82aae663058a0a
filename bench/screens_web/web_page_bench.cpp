// The web page's parse (with its nesting checks) and first layout at the screen's width, the
// work the view does off the main thread: pages nested far past the bound (refused), a page at
// the bound, a long ordinary page, and pages whose unclosed tags the parser closes itself; and
// the nesting scan over a page of many comments.
#include <benchmark/benchmark.h>

#include <string>

#include "web/WebPageDocument.h"
#include "web/WebPageNesting.h"

namespace {

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

void parseAndLayOut(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    zr::WebPageDocument page(html, "http://127.0.0.1/page.html");
    benchmark::DoNotOptimize(page.layout(375, 623));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_NestedDivs(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  parseAndLayOut(state, repeat("<div>", levels) + "deep" + repeat("</div>", levels));
}
BENCHMARK(BM_NestedDivs)->Arg(250)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_NestedTables(benchmark::State& state) {
  parseAndLayOut(state, repeat("<table><tr><td>", static_cast<int>(state.range(0))) + "x");
}
BENCHMARK(BM_NestedTables)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_LongPage(benchmark::State& state) {
  std::string html = "<html><body>";
  for (int i = 0; i < 2000; ++i)
    html +=
        "<h2>Section " + std::to_string(i) + "</h2><p>Portraits by our models, <b>with</b> the looks they used.</p>";
  parseAndLayOut(state, html + "</body></html>");
}
BENCHMARK(BM_LongPage)->Unit(benchmark::kMillisecond);

void BM_UnclosedTags(benchmark::State& state) {
  parseAndLayOut(state, "<ul>" + repeat("<li>item<p>paragraph", 3000) + "</ul><table>" +
                            repeat("<tr><td>a<td>b", 2000) + "</table>");
}
BENCHMARK(BM_UnclosedTags)->Unit(benchmark::kMillisecond);

// The nesting scan alone over a page of many small comments (a scan that rescanned the rest of
// the page per comment would grow with the square of its size).
void BM_ManyComments(benchmark::State& state) {
  const std::string html = "<body>" + repeat("<!-- note --><p>text</p>", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zr::estimatedNesting(html, zr::WebPageDocument::kMaxNesting));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ManyComments)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
