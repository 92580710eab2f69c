// SharedString: value semantics, the decoder's arena, and records that outlive their snapshot.
#include "snapshot/shared_string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "snapshot/decode.h"

namespace {

using tazu::SharedString;

TEST(SharedString, ReadsComparesAndCopiesLikeAnImmutableString) {
  const SharedString empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_NE(empty.data(), nullptr);
  EXPECT_EQ(empty, "");

  const SharedString title = std::string{"Báo cáo quý"};
  const SharedString copy = title;  // shares the bytes
  EXPECT_EQ(copy.data(), title.data());
  EXPECT_EQ(copy, title);
  EXPECT_EQ(copy, "Báo cáo quý");
  EXPECT_EQ(std::string{"Báo cáo quý"}, copy);
  EXPECT_EQ(std::string{copy}, "Báo cáo quý");
  EXPECT_EQ(title.str() + "!", "Báo cáo quý!");
  EXPECT_EQ(std::string{"« "} + title, "« Báo cáo quý");

  // Byte order, unsigned, as std::string orders: "Z" < "a" < "á" (0xC3 ...).
  const std::vector<SharedString> ordered{"Z", "a", "ab", "á"};
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(ordered[i - 1], ordered[i]) << i;
    EXPECT_LT(std::string{ordered[i - 1]}, std::string{ordered[i]}) << i;
  }

  std::ostringstream out;
  out << title;
  EXPECT_EQ(out.str(), "Báo cáo quý");

  std::map<std::string, int, std::less<>> byName{{"Báo cáo quý", 1}};
  EXPECT_EQ(byName.find(title.view())->second, 1);  // usable wherever a string_view is
}

TEST(SharedString, MovesLeaveAnEmptyStringAndAssignmentsReplace) {
  SharedString a = "một";
  SharedString b = std::move(a);
  EXPECT_EQ(b, "một");
  EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is specified

  SharedString c = "hai";
  c = b;
  EXPECT_EQ(c, "một");
  c = c;  // self-assignment keeps the value
  EXPECT_EQ(c, "một");
  c = SharedString::fromStatic("ba");
  EXPECT_EQ(c, "ba");
  EXPECT_EQ(b, "một");

  std::optional<SharedString> sub;
  sub = SharedString{"bốn"};
  EXPECT_EQ(sub, "bốn");
}

TEST(SharedString, FromStaticViewsTheLiteralItself) {
  static constexpr const char* normal = "normal";
  const auto word = SharedString::fromStatic(normal);
  EXPECT_EQ(word.data(), normal);
  const SharedString copy = word;
  EXPECT_EQ(copy.data(), normal);
}

TEST(RecordArena, StringsSpanBlocksAndOutliveTheArena) {
  // A small first block, then strings that fill several blocks, one larger than any block.
  std::vector<SharedString> kept;
  std::vector<std::string> expected;
  {
    tazu::detail::RecordArena arena{64};
    for (int i = 0; i < 20000; ++i) {
      expected.push_back("hồ sơ số " + std::to_string(i));
      kept.push_back(arena.copy(expected.back()));
    }
    expected.emplace_back(std::size_t{1} << 20, 'x');
    kept.push_back(arena.copy(expected.back()));
    kept.push_back(arena.copy(""));
    expected.emplace_back();
  }
  ASSERT_EQ(kept.size(), expected.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], expected[i]) << i;
  // Dropping all but one string keeps that one's bytes.
  SharedString last = kept[kept.size() - 3];
  kept.clear();
  EXPECT_EQ(last, expected[expected.size() - 3]);
}

// The reference count of the blocks `text` views into. Only for a string at the start of its
// first block (one made from a text, or an arena's first string): the bytes follow the header.
const std::atomic<std::size_t>& referencesOf(const SharedString& text) {
  return (reinterpret_cast<const tazu::detail::SharedBlock*>(text.data()) - 1)->references;
}

// Copies of `strings` made and dropped on eight threads at once, a thousand times each.
std::vector<std::thread> copyOnThreads(const std::vector<SharedString>& strings) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([copies = strings]() mutable {
      for (int round = 0; round < 1000; ++round) {
        std::vector<SharedString> more = copies;
        copies.swap(more);
      }
    });
  }
  return threads;
}

TEST(RecordArena, CopiesDroppedOnManyThreadsAtOnce) {
  std::vector<SharedString> strings;
  {
    tazu::detail::RecordArena arena{1024};
    for (int i = 0; i < 100; ++i) strings.push_back(arena.copy("kế hoạch " + std::to_string(i)));
  }
  // One reference for each string, in whichever block it lies; the arena's own is gone with it.
  const auto& references = referencesOf(strings.front());
  ASSERT_EQ(references.load(), strings.size());

  for (auto& thread : copyOnThreads(strings)) thread.join();
  // Every copy the threads made is counted off again, and no byte has changed.
  EXPECT_EQ(references.load(), strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i)
    EXPECT_EQ(strings[i], "kế hoạch " + std::to_string(i)) << i;

  // Again, with the threads' copies holding the blocks alone: the last one dropped frees them.
  auto threads = copyOnThreads(strings);
  strings.clear();
  for (auto& thread : threads) thread.join();
}

// Parts of a decoded snapshot stay valid after the snapshot is gone, wherever they were copied
// or moved to.
TEST(RecordArena, RecordsOutliveTheirSnapshot) {
  tazu::RecordVector<tazu::WidgetUpcoming> upcoming;
  std::optional<tazu::PlanWeek> week;
  SharedString generatedAt;
  {
    auto result = tazu::decodeSnapshot(
        R"({"generatedAt":"2025-03-05T08:15:42Z","upcoming":[{"code":"HS-1","title":"Tờ trình)"
        R"( về việc phê duyệt kế hoạch","date":"2025-03-06","severity":"urgent"}],)"
        R"("plans":{"week":{"periodLabel":"Tuần 10","rows":[{"id":"w1","title":"Họp giao ban)"
        R"( đầu tuần","sub":"Phòng họp số 2"}]}}})");
    auto& snapshot = std::get<tazu::WidgetSnapshot>(result);
    upcoming = std::move(*snapshot.upcoming);
    week = snapshot.plans->week;
    generatedAt = *snapshot.generatedAt;
  }
  ASSERT_EQ(upcoming.size(), 1u);
  EXPECT_EQ(upcoming[0].title, "Tờ trình về việc phê duyệt kế hoạch");
  EXPECT_EQ(upcoming[0].id(), "HS-1|2025-03-06|Tờ trình về việc phê duyệt kế hoạch");
  EXPECT_EQ(upcoming[0].severity, "urgent");
  ASSERT_TRUE(week);
  EXPECT_EQ(week->periodLabel, "Tuần 10");
  EXPECT_EQ(week->rows.at(0).sub, "Phòng họp số 2");
  EXPECT_EQ(week->emptyText, "Không có kế hoạch tuần");
  EXPECT_EQ(generatedAt, "2025-03-05T08:15:42Z");
}

}  // namespace
