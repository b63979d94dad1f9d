#include "collection/U_NaturalCompare.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

int Sgn(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

struct OrderCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(NaturalCompare, OrdersLikeAFileBrowser) {
  const OrderCase cases[] = {
      {"IMG1.jpg", "img2.jpg", -1},          // case ignored, numbers by value
      {"img2.jpg", "img10.jpg", -1},
      {"img10.jpg", "img9.jpg", 1},
      {"a", "a1", -1},                        // a prefix comes first
      {"x007", "x8", -1},                     // leading zeros do not add value
      {"x08", "x8", -1},                      // equal numbers: more zeros first
      {"file", "FILE", 1},                    // only case differs: still a total order
      {"file", "file", 0},
      {"été", "etf", -1},                     // accents rank after the base letter
      {"étà", "eta", 1},
      {"/p/a b/1.jpg", "/p/a/1.jpg", -1},
      // Digit runs far beyond 64 bits compare without overflow.
      {"n99999999999999999999999999999998", "n99999999999999999999999999999999", -1},
      {"n100000000000000000000000000000000", "n99999999999999999999999999999999", 1},
  };
  for (const auto& c : cases) {
    const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
    EXPECT_EQ(Sgn(NaturalCompare(a, b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(Sgn(NaturalCompare(b, a)), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
