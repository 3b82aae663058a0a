// How deeply a page's elements nest, measured before the page is laid out: the layout engine
// walks its element tree recursively, so a page nested thousands of levels deep would run it
// out of stack. Any thread; no state.
#pragma once

#include <string>

namespace zr {

// A scan of the markup as the HTML tokenizer reads it (tags, comments, raw text), keeping a
// model of the open elements that the parser's implied closes reduce and that never falls
// below the parser's own: the deepest nesting seen, or a value above `stopAbove` as soon as it
// passes it. Linear in the size of the page; cheap enough to run before any parse.
int estimatedNesting(const std::string& html, int stopAbove);

// The nesting of the element tree the HTML parser builds from html (the tree the layout engine
// gets), measured without recursion. Call it only on markup whose estimate is bounded: the
// parser's own work grows with the depth.
int parsedNesting(const std::string& html);

}  // namespace zr
