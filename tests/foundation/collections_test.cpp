/*
 * Exercises the generic list helpers, the construct-then-configure helper, and the parsing and
 * printing of hexadecimal colours. Each case uses fixed inputs, so the expectations record how
 * empty lists, missing answers and malformed text are handled.
 */
#include <gtest/gtest.h>

#include "kit/Collections.h"
#include "kit/Color.h"

using namespace kit;

namespace {

TEST(Collections, ListHelpers) {
  const std::vector<int> v{1, 2, 3, 4};
  std::vector<std::pair<int, size_t>> seen;
  eachWithIndex(v, [&](int x, size_t i) { seen.emplace_back(x, i); });
  EXPECT_EQ(seen, (std::vector<std::pair<int, size_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
  int sum = 0;
  each(v, [&](int x) { sum += x; });
  EXPECT_EQ(sum, 10);

  // map keeps the length; "no answer" stays in place for filter to drop.
  auto halves = map(v, [](int x) { return x % 2 ? std::nullopt : std::optional<int>(x / 2); });
  // Odd numbers answer nothing, so halves is nullopt, 1, nullopt, 2, and filter then keeps two
  // entries.
  ASSERT_EQ(halves.size(), 4u);
  EXPECT_EQ(halves[0], std::nullopt);
  EXPECT_EQ(halves[1], 1);
  auto present = filter(halves, [](const std::optional<int>& x) { return x.has_value(); });
  EXPECT_EQ(present.size(), 2u);

  EXPECT_EQ(filter(v, [](int x) { return x > 2; }), (std::vector<int>{3, 4}));
  EXPECT_EQ(reject(v, [](int x) { return x > 2; }), (std::vector<int>{1, 2}));

  int calls = 0;
  // 1 fails and 2 matches, so detect returns 2 without trying 3 or 4.
  EXPECT_EQ(detect(v,
                   [&](int x) {
                     ++calls;
                     return x >= 2;
                   }),
            2);
  EXPECT_EQ(calls, 2);  // stops at the first match
  EXPECT_EQ(detect(v, [](int x) { return x > 9; }), std::nullopt);
  EXPECT_EQ(detect(std::vector<int>{}, [](int) { return true; }), std::nullopt);
}

TEST(Collections, ReduceSeedsEmptyAccumulatorFromNextElement) {
  const std::vector<int> v{1, 2, 3, 4};
  EXPECT_EQ(reduce(v, [](int a, int x) { return a + x; }), 10);
  // The seed is the first accumulator: 100 + 1 + 2 + 3 + 4 = 110.
  EXPECT_EQ(reduce(v, std::optional<int>(100), [](int a, int x) { return a + x; }), 110);
  EXPECT_EQ(reduce(std::vector<int>{}, std::optional<int>(5), [](int a, int x) { return a + x; }), 5);
  EXPECT_EQ(reduce(std::vector<int>{}, [](int a, int x) { return a + x; }), std::nullopt);
  // A closure that answers nothing in the middle makes the next element the accumulator.
  auto r = reduce(v, [](int a, int x) -> std::optional<int> {
    if (x == 2) return std::nullopt;
    return a * 10 + x;
  });
  // Trace: the accumulator starts as 1, x = 2 empties it, 3 takes its place, then 3 * 10 + 4 = 34.
  EXPECT_EQ(r, 34);
}

TEST(Collections, CreateWithBlock) {
  struct Label {
    std::string text;
    int lines = 1;
  };
  // The closure fills in the newly made object before it is handed back.
  auto label = createWithBlock<Label>([](Label& l) {
    l.text = "Save";
    l.lines = 2;
  });
  EXPECT_EQ(label->text, "Save");
  EXPECT_EQ(label->lines, 2);
}

TEST(Color, FromHexString) {
  struct Case {
    const char* text;
    int r, g, b;
  };
  // Alpha is always expected as 1. Reading "#12zz" stops at the first non-hex character, which
  // leaves 0x12 in blue. For "#ff112233", only the low three bytes become the colour.
  const Case cases[] = {
      {"#f66481", 0xf6, 0x64, 0x81},
      {"#EEEEEE", 0xee, 0xee, 0xee},
      {"f66481", 0x06, 0x64, 0x81},  // first character skipped whatever it is
      {"#ff112233", 0x11, 0x22, 0x33},
      {"#0x5c5c5c", 0x5c, 0x5c, 0x5c},
      {"#  12ab34", 0x12, 0xab, 0x34},
      {"#12zz", 0x00, 0x00, 0x12},
      {"#", 0, 0, 0},
      {"#zz", 0, 0, 0},
      {"", 0, 0, 0},
      {"#0x", 0, 0, 0},
      {"#123456789abc", 0xff, 0xff, 0xff},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    Color col = colorFromHexString(c.text);
    EXPECT_EQ(col, Color::rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0)) << c.text;
  }
  // hexString puts alpha first, behind an uppercase 0X prefix.
  EXPECT_EQ(hexString(Color::rgba(1, 0, 0)), "0XFFFF0000");
  EXPECT_EQ(hexString(colorFromHexString("#5c5c5c")), "0XFF5C5C5C");
}

}  // namespace
