// A text offered less height than its lines is drawn in the lines it was measured in: the lines
// of its frame, cut with "…", and no ink below them.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "platform/drawing/pango_text.h"
#include "platform/drawing/render.h"
#include "platform/views/layout.h"
#include "platform/views/view.h"

namespace {

using namespace platform;

TEST(SqueezedText, IsDrawnWithinItsFrame) {
  const PangoTextMeasurer measurer;
  // The text needs two lines of 12 points (28.6) and is left 15 below the box.
  const View view =
      VStack(Alignment::leading, 0,
             {
                 ColorView(Color::clear()).frame(120, 60),
                 Text("Báo cáo tình hình giải quyết hồ sơ tháng ba").font(12, FontWeight::semibold),
             });
  const LayoutNode root = layout(view, Rect{0, 0, 120, 75}, LayoutContext{measurer, 3});
  ASSERT_EQ(root.children.size(), 2u);
  const LayoutNode& text = root.children[1];
  EXPECT_TRUE(text.text.truncated);
  EXPECT_EQ(text.text.lines, 1);
  EXPECT_EQ(text.text.lineLimit, std::nullopt);  // as declared
  EXPECT_EQ(text.text.measuredLineLimit, 1);
  EXPECT_NEAR(text.frame.height, roundToPixel(12 * systemLineHeight, 3), 1e-9);

  auto drawn = renderBitmap(root, Size{120, 100}, {.pixelScale = 3, .cornerRadius = 0});
  ASSERT_TRUE(std::holds_alternative<Bitmap>(drawn));
  const Bitmap& bitmap = std::get<Bitmap>(drawn);
  int inkAbove = 0;
  int inkBelow = 0;
  const int bottom = static_cast<int>(std::ceil((text.frame.maxY() + 1) * 3));
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      if ((bitmap.pixel(x, y) >> 24) == 0) continue;
      (y < bottom ? inkAbove : inkBelow) += 1;
    }
  }
  EXPECT_GT(inkAbove, 0);
  EXPECT_EQ(inkBelow, 0);
}

}  // namespace
