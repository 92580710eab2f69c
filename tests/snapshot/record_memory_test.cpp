// Where decoded records live: the arena's lists, the reader's adopted strings, the blocks kept
// between decodes, and references dropped on other threads.
#include "snapshot/record_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "snapshot/decode.h"

namespace {

using tazu::RecordVector;
using tazu::SharedString;

// Joins texts (instead of operator+, on which GCC 12 warns falsely).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// A document of `count` deadlines whose texts all name `tag`.
std::string deadlines(const std::string& tag, int count) {
  std::string json = R"({"upcoming":[)";
  for (int i = 0; i < count; ++i) {
    if (i) json += ',';
    json += cat(R"({"code":")", tag, "-", std::to_string(i), R"(","title":"Hồ sơ )", tag,
                R"(","daysLeft":)", std::to_string(i), R"(,"date":"2025-03-0)",
                std::to_string(i % 9 + 1), R"(","severity":"urgent"})");
  }
  json += R"(],"days":{)";
  for (int i = 0; i < count; ++i) {
    if (i) json += ',';
    json += cat(R"(")", tag, std::to_string(i), R"(":{"severity":")", tag, R"(","count":1})");
  }
  return json + "}}";
}

tazu::WidgetSnapshot decoded(const std::string& json) {
  auto result = tazu::decodeSnapshot(json);
  EXPECT_TRUE(std::holds_alternative<tazu::WidgetSnapshot>(result));
  return std::get<tazu::WidgetSnapshot>(std::move(result));
}

void expectTagged(const tazu::WidgetSnapshot& s, const std::string& tag, int count) {
  ASSERT_TRUE(s.upcoming);
  ASSERT_EQ(s.upcoming->size(), static_cast<std::size_t>(count)) << tag;
  for (int i = 0; i < count; ++i) {
    const auto& item = (*s.upcoming)[static_cast<std::size_t>(i)];
    EXPECT_EQ(item.code, cat(tag, "-", std::to_string(i)));
    EXPECT_EQ(item.title, cat("Hồ sơ ", tag));
  }
  ASSERT_TRUE(s.days);
  ASSERT_EQ(s.days->size(), static_cast<std::size_t>(count)) << tag;
  for (const auto& [key, day] : *s.days) {
    EXPECT_EQ(key.view().substr(0, tag.size()), tag);
    EXPECT_EQ(day.severity, tag);
  }
}

// Each decode's strings lie in the buffer its reader wrote: a later decode on the same thread
// writes elsewhere, whatever the earlier snapshots still hold, and the memory of the ones
// dropped is written again.
TEST(RecordMemory, SnapshotsKeepTheirTextsThroughLaterDecodes) {
  std::vector<tazu::WidgetSnapshot> kept;
  for (int round = 0; round < 6; ++round) {
    const std::string tag = cat("r", std::to_string(round));
    const int count = 100 + 400 * round;  // growing: the reader's buffers grow too
    auto s = decoded(deadlines(tag, count));
    expectTagged(s, tag, count);
    if (round % 2 == 0) kept.push_back(std::move(s));  // the others are dropped at once
  }
  for (int round = 0; round < 6; round += 2) {
    expectTagged(kept[static_cast<std::size_t>(round / 2)], cat("r", std::to_string(round)),
                 100 + 400 * round);
  }
}

// Parts of snapshots dropped on other threads, while this one decodes more.
TEST(RecordMemory, PartsDroppedOnOtherThreadsWhileDecodesGoOn) {
  std::vector<std::thread> threads;
  for (int round = 0; round < 8; ++round) {
    const std::string tag = cat("t", std::to_string(round));
    auto s = decoded(deadlines(tag, 300));
    RecordVector<tazu::WidgetUpcoming> list = *s.upcoming;  // a copy, outside any decode
    threads.emplace_back([tag, s = std::move(s), list = std::move(list)]() mutable {
      expectTagged(s, tag, 300);
      const SharedString title = list.back().title;
      s = {};
      list.clear();
      EXPECT_EQ(title, cat("Hồ sơ ", tag));
    });
  }
  for (auto& thread : threads) thread.join();
  // And a thread that made lists of its own but never decoded.
  std::thread([] {
    RecordVector<SharedString> texts;
    for (int i = 0; i < 1000; ++i) texts.emplace_back(cat("văn bản ", std::to_string(i)));
    EXPECT_EQ(texts[999], "văn bản 999");
  }).join();
}

// Lists made during a decode come from its arena; lists made outside from operator new; either
// kind copies, moves, grows and frees like any vector, in both directions.
TEST(RecordMemory, ListsFromTheArenaAndFromOperatorNewMix) {
  auto s = decoded(deadlines("m", 50));
  RecordVector<tazu::WidgetUpcoming> outside{(*s.upcoming)[0], (*s.upcoming)[1]};
  RecordVector<tazu::WidgetUpcoming> fromArena = std::move(*s.upcoming);
  s = {};
  fromArena.insert(fromArena.end(), outside.begin(), outside.end());  // grows outside the arena
  outside = fromArena;
  ASSERT_EQ(outside.size(), 52u);
  EXPECT_EQ(outside[49].code, "m-49");
  EXPECT_EQ(outside[51].code, "m-1");
  fromArena.swap(outside);
  fromArena.clear();
  EXPECT_EQ(outside[50].title, "Hồ sơ m");
}

}  // namespace
