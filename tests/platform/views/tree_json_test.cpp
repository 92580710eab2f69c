// The tree JSON is written by the program's one JSON writer: invalid UTF-8 there is U+FFFD too.
#include <gtest/gtest.h>

#include "platform/views/layout.h"
#include "platform/views/widget_host.h"

namespace {

TEST(TreeJson, ReplacesEachMaximalInvalidSubpartByUFFFD) {
  platform::LayoutNode node;
  node.type = platform::NodeType::widgetURL;
  node.frame = {0.5, 1.0 / 3, 10, 20};
  node.url = "tazu://\xE1\xBB/\x80\"";  // a cut "ệ", a stray continuation byte, a quote
  EXPECT_EQ(platform::nodeJson(node),
            R"({"type":"widgetURL","frame":{"x":0.5,"y":0.3333,"width":10,"height":20},)"
            R"("url":"tazu://)"
            "\uFFFD/\uFFFD"
            R"(\"","children":[]})");
}

}  // namespace
