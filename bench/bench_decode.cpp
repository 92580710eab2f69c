// Decoding a snapshot: our decoder, against simdjson's parse alone and nlohmann::json.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "bench/benchmarks.h"
#include "bench/documents.h"
#include "bench/nlohmann_decode.h"
#include "bench/ratio_reporter.h"
#include "platform/foundation/uuid.h"
#include "snapshot/decode.h"

namespace bench {
namespace {

// Whether two decodes of one document agree, random identities aside.
bool sameRecords(const tazu::WidgetSnapshot& a, const tazu::WidgetSnapshot& b) {
  const auto id = [](std::string_view text) {
    return platform::isUuidString(text) ? std::string_view{"<uuid>"} : text;
  };
  const auto sameSection = [&](const auto& x, const auto& y) {
    if (x.has_value() != y.has_value()) return false;
    if (!x) return true;
    if (std::tie(x->periodLabel, x->overflow, x->doneCount, x->total, x->pct, x->emptyText) !=
            std::tie(y->periodLabel, y->overflow, y->doneCount, y->total, y->pct, y->emptyText) ||
        x->rows.size() != y->rows.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x->rows.size(); ++i) {
      const auto& r = x->rows[i];
      const auto& s = y->rows[i];
      if (id(r.id) != id(s.id) || r.title != s.title || r.done != s.done) return false;
      if constexpr (requires { r.sub; }) {
        if (r.sub != s.sub) return false;
      }
      if constexpr (requires { r.progress; }) {
        if (r.progress != s.progress) return false;
      }
      if constexpr (requires { r.time; }) {
        if (r.time != s.time) return false;
      }
    }
    return true;
  };
  const auto dayTie = [](const tazu::WidgetDayInfo& d) { return std::tie(d.severity, d.count); };
  const auto upcomingTie = [](const tazu::WidgetUpcoming& u) {
    return std::tie(u.code, u.title, u.daysLeft, u.date, u.severity);
  };
  if (std::tie(a.generatedAt, a.theme, a.overdueCount) !=
      std::tie(b.generatedAt, b.theme, b.overdueCount)) {
    return false;
  }
  if (a.days.has_value() != b.days.has_value() ||
      (a.days && !std::equal(a.days->begin(), a.days->end(), b.days->begin(), b.days->end(),
                             [&](const auto& x, const auto& y) {
                               return x.first == y.first && dayTie(x.second) == dayTie(y.second);
                             }))) {
    return false;
  }
  if (a.nearest.has_value() != b.nearest.has_value() ||
      (a.nearest && std::tie(a.nearest->code, a.nearest->daysLeft, a.nearest->date) !=
                        std::tie(b.nearest->code, b.nearest->daysLeft, b.nearest->date))) {
    return false;
  }
  if (a.upcoming.has_value() != b.upcoming.has_value() ||
      (a.upcoming &&
       !std::equal(a.upcoming->begin(), a.upcoming->end(), b.upcoming->begin(), b.upcoming->end(),
                   [&](const auto& x, const auto& y) { return upcomingTie(x) == upcomingTie(y); }))) {
    return false;
  }
  if (a.plans.has_value() != b.plans.has_value()) return false;
  return !a.plans || (sameSection(a.plans->week, b.plans->week) &&
                      sameSection(a.plans->month, b.plans->month) &&
                      sameSection(a.plans->sudden, b.plans->sudden));
}

void setBytes(benchmark::State& state, const Document& document) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.bytes.size()));
  state.SetLabel(std::to_string(document.bytes.size()) + " bytes");
}

void decodeTazu(benchmark::State& state, const Document& document) {
  PairedFloor floor(state);
  for (auto _ : state) {
    auto result = tazu::decodeSnapshot(document.bytes);
    benchmark::DoNotOptimize(result);
    floor.measure([&] {
      bool parsed = parseOnly(document.bytes);
      benchmark::DoNotOptimize(parsed);
    });
  }
  floor.report();
  setBytes(state, document);
}

void decodeFloor(benchmark::State& state, const Document& document) {
  if (!parseOnly(document.bytes)) state.SkipWithError("simdjson rejects the document");
  for (auto _ : state) {
    bool parsed = parseOnly(document.bytes);
    benchmark::DoNotOptimize(parsed);
  }
  setBytes(state, document);
}

void decodeNlohmann(benchmark::State& state, const Document& document) {
  // The comparison means something only while both decoders give the same records.
  const auto ours = tazu::decodeSnapshot(document.bytes);
  const auto theirs = decodeWithNlohmann(document.bytes);
  if (!std::holds_alternative<tazu::WidgetSnapshot>(ours) || !theirs ||
      !sameRecords(std::get<tazu::WidgetSnapshot>(ours), *theirs)) {
    state.SkipWithError("the nlohmann decode differs from ours");
  }
  for (auto _ : state) {
    auto result = decodeWithNlohmann(document.bytes);
    benchmark::DoNotOptimize(result);
  }
  setBytes(state, document);
}

}  // namespace

void registerDecodeBenchmarks() {
  addComparison({.group = "decode",
                 .ours = "tazu",
                 .floor = "simdjson_dom",
                 .alternative = "nlohmann",
                 .note = "floor = simdjson DOM parse alone; alternative = the same records "
                         "through nlohmann::json"});
  for (const Document& document : snapshotDocuments()) {
    using Run = void (*)(benchmark::State&, const Document&);
    for (const auto& [variant, run] : {std::pair<const char*, Run>{"tazu", decodeTazu},
                                       std::pair<const char*, Run>{"simdjson_dom", decodeFloor},
                                       std::pair<const char*, Run>{"nlohmann", decodeNlohmann}}) {
      registerBenchmark("decode/" + std::string{variant} + "/" + document.name,
                        [&document, run = run](benchmark::State& state) {
                          run(state, document);
                        });
    }
  }
}

}  // namespace bench
