#include "web/WebPageNesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gumbo.h>

namespace zr {
namespace {

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view n) {
  return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img", "input",
                   "keygen", "link", "meta", "param", "source", "track", "wbr"});
}
bool isFormatting(std::string_view n) {
  return oneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}
// Elements whose closing clears the formatting elements opened inside them.
bool isMarker(std::string_view n) {
  return oneOf(n, {"applet", "caption", "marquee", "object", "template", "td", "th"});
}
// Where the search for an end tag's element stops: the parser's scopes, widened (stopping more
// often only keeps more elements open in the model).
bool isScopeBoundary(std::string_view n) {
  return oneOf(n, {"applet", "button", "caption", "html", "marquee", "object", "ol", "select", "table", "td",
                   "template", "th", "ul"});
}
bool isTableBoundary(std::string_view n) { return oneOf(n, {"html", "table", "template"}); }
bool isHeading(std::string_view n) { return oneOf(n, {"h1", "h2", "h3", "h4", "h5", "h6"}); }
// Start tags that close an open p first.
bool closesParagraph(std::string_view n) {
  return isHeading(n) ||
         oneOf(n, {"address", "article", "aside",     "blockquote", "center",   "dd",         "details", "dialog",
                   "dir",     "div",     "dl",        "dt",         "fieldset", "figcaption", "figure",  "footer",
                   "header",  "hgroup",  "hr",        "li",         "listing",  "main",       "menu",    "nav",
                   "ol",      "p",       "plaintext", "pre",        "section",  "summary",    "ul",      "xmp"});
}
// Elements whose content the tokenizer reads as text up to their own end tag.
bool isRawText(std::string_view n) {
  return oneOf(n, {"iframe", "noembed", "noframes", "script", "style", "textarea", "title", "xmp"});
}
// Inside svg or math, these start tags leave the foreign content.
bool breaksOutOfForeign(std::string_view n) {
  return isHeading(n) ||
         oneOf(n, {"b",      "big",  "blockquote", "body",  "br",  "center", "code", "dd",    "div",     "dl",
                   "dt",     "em",   "embed",      "head",  "hr",  "i",      "img",  "li",    "listing", "menu",
                   "meta",   "nobr", "ol",         "p",     "pre", "ruby",   "s",    "small", "span",    "strike",
                   "strong", "sub",  "sup",        "table", "tt",  "u",      "ul",   "var"});
}
// Foreign elements whose children are HTML again.
bool isIntegrationPoint(std::string_view n) {
  return oneOf(n, {"desc", "foreignobject", "mi", "mn", "mo", "ms", "mtext", "title"});
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Tag {
  std::string name;
  bool selfClosing = false;
  bool fontAttributes = false;  // color, face or size: a font that leaves foreign content
};

// The model: the open elements, plus the formatting elements that were closed implicitly
// and that the parser opens again at the next text ("lingering").
class NestingScan {
 public:
  NestingScan(const std::string& html, int stopAbove) : html_(html), stopAbove_(stopAbove) {}

  int run() {
    const std::size_t n = html_.size();
    std::size_t i = 0;
    while (i < n && deepest_ <= stopAbove_) {
      const std::size_t lt = html_.find('<', i);
      if (lt == std::string::npos || lt + 1 >= n) break;
      i = lt + 1;
      const char c = html_[i];
      if (c == '!') {
        i = html_.compare(i, 3, "!--") == 0 ? commentEnd(i + 3) : after('>', i);
      } else if (c == '?') {
        i = after('>', i);
      } else if (c == '/') {
        ++i;
        if (i < n && isAlpha(html_[i])) {
          Tag tag;
          i = readTag(i, tag);
          if (i == std::string::npos) break;
          endTag(tag.name);
        } else {
          i = after('>', i);  // "</>" and bogus comments
        }
      } else if (isAlpha(c)) {
        Tag tag;
        i = readTag(i, tag);
        if (i == std::string::npos) break;
        const Content content = startTag(tag);
        if (content == Content::kPlainText) break;
        if (content == Content::kRawText) i = rawTextEnd(i, tag.name);
      }
    }
    return deepest_;
  }

 private:
  enum class Content { kMarkup, kRawText, kPlainText };
  struct Open {
    std::string name;
    bool foreign = false;
    std::size_t lingerMark = 0;  // lingering count when a marker opened
  };

  // Start tags -------------------------------------------------------------------------------
  Content startTag(const Tag& tag) {
    const std::string& name = tag.name;
    if (inForeign()) {
      if (!breaksOutOfForeign(name) && !(name == "font" && tag.fontAttributes)) {
        if (!tag.selfClosing) push(name, true);
        return Content::kMarkup;
      }
      // The parser pops back to HTML content here; the model keeps the foreign elements.
    }
    if (name == "svg" || name == "math") {
      if (!tag.selfClosing) push(name, true);
      return Content::kMarkup;
    }
    if (name == "html" || name == "head" || name == "body") return Content::kMarkup;
    bool select = inSelect();
    if (select && oneOf(name, {"input", "keygen", "select", "textarea"})) {
      closeSelect();
      select = false;
      if (name == "select") return Content::kMarkup;
    }
    if (closesParagraph(name)) closeInScope("p");
    if (isHeading(name) && !open_.empty() && isHeading(open_.back().name)) popFrom(open_.size() - 1, false);
    if (name == "li") closeListItem({"li"});
    if (name == "dd" || name == "dt") closeListItem({"dd", "dt"});
    if (name == "td" || name == "th") closeInTableScope({"td", "th"});
    if (name == "tr") closeInTableScope({"tr"});
    if (name == "tbody" || name == "thead" || name == "tfoot") closeInTableScope({"tbody", "thead", "tfoot"});
    if ((name == "option" || name == "optgroup") && top() == "option") popFrom(open_.size() - 1, false);
    if (name == "optgroup" && top() == "optgroup") popFrom(open_.size() - 1, false);
    if (isVoid(name)) return Content::kMarkup;
    push(name, false);
    if (name == "plaintext") return Content::kPlainText;
    if (isRawText(name) && (!select || name == "script" || name == "textarea")) return Content::kRawText;
    return Content::kMarkup;
  }

  // End tags ---------------------------------------------------------------------------------
  void endTag(const std::string& name) {
    if (open_.empty()) return;
    if (inForeign()) {
      if (open_.back().name == name) popFrom(open_.size() - 1, true);
      return;
    }
    if (isVoid(name) || name == "html" || name == "head" || name == "body") return;
    if (isFormatting(name)) {
      if (open_.back().name == name) {
        popFrom(open_.size() - 1, true);
      } else if (openCount(name) == 0) {
        auto it = std::find(lingering_.rbegin(), lingering_.rend(), name);
        if (it != lingering_.rend()) lingering_.erase(std::next(it).base());
      }
      // Misnested: the parser rebuilds the elements around it; the model keeps them open.
      return;
    }
    closeInScope(name, true);
  }

  // The model's stack ------------------------------------------------------------------------
  void push(const std::string& name, bool foreign) {
    open_.push_back({name, foreign, lingering_.size()});
    ++counts_[name];
    deepest_ = std::max(deepest_, static_cast<int>(open_.size() + lingering_.size()));
  }

  // Pops the elements from index up; `explicitEnd` when the one at index met its own end tag.
  void popFrom(std::size_t index, bool explicitEnd) {
    while (open_.size() > index) {
      Open o = std::move(open_.back());
      open_.pop_back();
      --counts_[o.name];
      const bool closedByItsTag = explicitEnd && open_.size() == index;
      if (isMarker(o.name) && !o.foreign)
        lingering_.resize(std::min(lingering_.size(), o.lingerMark));
      else if (isFormatting(o.name) && !o.foreign && !closedByItsTag)
        lingering_.push_back(o.name);
    }
  }

  void closeInScope(const std::string& name, bool explicitEnd = false) {
    if (openCount(name) == 0) return;
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == name && !open_[i].foreign) return popFrom(i, explicitEnd);
      if (open_[i].foreign || isScopeBoundary(open_[i].name)) return;
    }
  }
  void closeInTableScope(std::initializer_list<std::string_view> names) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].foreign || isTableBoundary(open_[i].name)) return;
      if (oneOf(open_[i].name, names)) return popFrom(i, false);
    }
  }
  void closeListItem(std::initializer_list<std::string_view> names) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].foreign) return;
      if (oneOf(open_[i].name, names)) return popFrom(i, false);
      if (!oneOf(open_[i].name, {"address", "div", "p"})) return;
    }
  }
  void closeSelect() {
    for (std::size_t i = open_.size(); i-- > 0;)
      if (open_[i].name == "select") return popFrom(i, false);
  }

  bool inForeign() const { return !open_.empty() && open_.back().foreign && !isIntegrationPoint(open_.back().name); }
  bool inSelect() const {
    if (openCount("select") == 0) return false;
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == "select") return true;
      if (open_[i].foreign || open_[i].name == "table" || open_[i].name == "template") return false;
    }
    return false;
  }
  int openCount(const std::string& name) const {
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }
  std::string_view top() const { return open_.empty() ? std::string_view() : std::string_view(open_.back().name); }

  // The tokenizer --------------------------------------------------------------------------
  // Past the next c at or after i (the end of the markup when there is none).
  std::size_t after(char c, std::size_t i) const {
    const std::size_t at = html_.find(c, i);
    return at == std::string::npos ? html_.size() : at + 1;
  }

  // i just after "<!--": past the comment's end ("-->", "--!>", or the abrupt "<!-->" and "<!--->").
  std::size_t commentEnd(std::size_t i) const {
    const std::size_t n = html_.size();
    if (i < n && html_[i] == '>') return i + 1;
    if (i + 1 < n && html_[i] == '-' && html_[i + 1] == '>') return i + 2;
    // One pass: searching for each ending separately would rescan the rest of a page that
    // lacks one, once per comment.
    for (std::size_t dashes = html_.find("--", i); dashes != std::string::npos; dashes = html_.find("--", dashes + 1)) {
      if (dashes + 2 < n && html_[dashes + 2] == '>') return dashes + 3;
      if (dashes + 3 < n && html_[dashes + 2] == '!' && html_[dashes + 3] == '>') return dashes + 4;
    }
    return n;
  }

  // A tag from its name at i, as the tokenizer reads it (quoted attribute values may hold '>'):
  // the position past its '>', npos when the markup ends inside it.
  std::size_t readTag(std::size_t i, Tag& tag) const {
    const std::size_t n = html_.size();
    while (i < n && !isSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') tag.name += lower(html_[i++]);
    while (i < n) {
      const char c = html_[i];
      if (isSpace(c)) {
        ++i;
      } else if (c == '>') {
        return i + 1;
      } else if (c == '/') {
        if (i + 1 < n && html_[i + 1] == '>') {
          tag.selfClosing = true;
          return i + 2;
        }
        ++i;
      } else {
        const std::size_t start = i++;  // a name may start with '='
        while (i < n && !isSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') ++i;
        std::string attribute;
        for (std::size_t k = start; k < i; ++k) attribute += lower(html_[k]);
        if (attribute == "color" || attribute == "face" || attribute == "size") tag.fontAttributes = true;
        while (i < n && isSpace(html_[i])) ++i;
        if (i < n && html_[i] == '=') {
          ++i;
          while (i < n && isSpace(html_[i])) ++i;
          if (i >= n) return std::string::npos;
          if (html_[i] == '"' || html_[i] == '\'') {
            const std::size_t close = html_.find(html_[i], i + 1);
            if (close == std::string::npos) return std::string::npos;
            i = close + 1;
          } else {
            while (i < n && !isSpace(html_[i]) && html_[i] != '>') ++i;
          }
        }
      }
    }
    return std::string::npos;
  }

  // The start of the raw text's end tag "</name" (any case), or the end of the markup.
  std::size_t rawTextEnd(std::size_t i, const std::string& name) const {
    const std::size_t n = html_.size();
    while ((i = html_.find("</", i)) != std::string::npos) {
      std::size_t k = 0;
      while (k < name.size() && i + 2 + k < n && lower(html_[i + 2 + k]) == name[k]) ++k;
      const std::size_t next = i + 2 + k;
      if (k == name.size() && (next >= n || isSpace(html_[next]) || html_[next] == '/' || html_[next] == '>')) return i;
      i += 2;
    }
    return n;
  }

  const std::string& html_;
  const int stopAbove_;
  std::vector<Open> open_;
  std::vector<std::string> lingering_;
  std::unordered_map<std::string, int> counts_;
  int deepest_ = 0;
};

// Every block the parser takes, in one list, so a tree of any depth is freed without walking it.
struct alignas(alignof(std::max_align_t)) Block {
  Block* prev;
  Block* next;
};

struct Blocks {
  Block head{&head, &head};
  ~Blocks() {
    while (head.next != &head) {
      Block* b = head.next;
      head.next = b->next;
      std::free(b);
    }
  }
  static void* take(void* user, std::size_t size) {
    auto* list = static_cast<Blocks*>(user);
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) std::abort();  // as the parser's own allocator does
    b->prev = &list->head;
    b->next = list->head.next;
    list->head.next->prev = b;
    list->head.next = b;
    return b + 1;
  }
  static void give(void*, void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
  }
};

}  // namespace

int estimatedNesting(const std::string& html, int stopAbove) { return NestingScan(html, stopAbove).run(); }

int parsedNesting(const std::string& html) {
  Blocks blocks;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Blocks::take;
  options.deallocator = &Blocks::give;
  options.userdata = &blocks;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (!output) return 0;
  int deepest = 0;
  std::vector<std::pair<const GumboNode*, int>> pending{{output->root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) continue;
    deepest = std::max(deepest, depth);
    const GumboVector& children = node->v.element.children;
    for (unsigned k = 0; k < children.length; ++k)
      pending.push_back({static_cast<const GumboNode*>(children.data[k]), depth + 1});
  }
  return deepest;  // the blocks go with `blocks`; the output is never walked to be freed
}

}  // namespace zr
