// Decoding a snapshot: our decoder, against simdjson's parse alone and nlohmann::json.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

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
      (a.upcoming && !std::equal(a.upcoming->begin(), a.upcoming->end(), b.upcoming->begin(),
                                 b.upcoming->end(), [&](const auto& x, const auto& y) {
                                   return upcomingTie(x) == upcomingTie(y);
                                 }))) {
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

// `floorBytes` is what the floors parse: the document itself, or for a document whose numbers
// simdjson cannot hold, the same records with numbers it holds. The floors get it in a padded
// buffer made once; the decoder gets the document as the loader gives it, in a string with room
// for the reader's padding. The fresh-parser floor is measured in a benchmark of its own: paired
// here, its fresh pages would leave the caches cold for the next iteration of ours.
void decodeTazu(benchmark::State& state, const Document& document, const std::string& floorBytes) {
  const simdjson::padded_string padded{floorBytes};
  PairedFloor floor(state);
  for (auto _ : state) {
    floor.pair(
        [&] {
          auto result = tazu::decodeSnapshot(document.bytes);
          benchmark::DoNotOptimize(result);
        },
        [&] {
          bool parsed = parseReused(padded);
          benchmark::DoNotOptimize(parsed);
        });
  }
  floor.report();
  setBytes(state, document);
}

void decodeFloor(benchmark::State& state, const Document& document, const std::string& floorBytes,
                 bool (*parse)(const simdjson::padded_string&)) {
  const simdjson::padded_string padded{floorBytes};
  if (!parse(padded)) state.SkipWithError("simdjson rejects the document");
  for (auto _ : state) {
    bool parsed = parse(padded);
    benchmark::DoNotOptimize(parsed);
  }
  setBytes(state, document);
}

// `bytes` with every number written as an integer given a fraction: 3 becomes 3.0. Each is then
// a whole double, which the decoder reads from its text.
std::string withWholeDoubles(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    out.push_back(c);
    if (inString) {
      if (c == '\\') {
        out.push_back(bytes[++i]);
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if ((c >= '0' && c <= '9') &&
               (i + 1 == bytes.size() || bytes[i + 1] < '0' || bytes[i + 1] > '9')) {
      out += ".0";
    }
  }
  return out;
}

// The decoder's slower roads, on the 100 KB document: every number a whole double, whose texts
// the decoder looks up, and one number simdjson refuses (under a key no record lists), which
// makes the decoder read the document twice. The floor is simdjson's parse of the first, and of
// the document the second was made from.
struct NumberVariant {
  std::string name;
  Document document;
  std::string floorBytes;
};

const std::vector<NumberVariant>& numberVariants() {
  static const std::vector<NumberVariant> variants = [] {
    std::vector<NumberVariant> all;
    for (const Document& base : snapshotDocuments()) {
      if (base.name != "100KB") continue;
      std::string doubles = withWholeDoubles(base.bytes);
      all.push_back(
          {base.name + "+doubles", {base.name + "+doubles", asTheLoaderReadsIt(doubles)}, doubles});
      std::string big = base.bytes;
      big.insert(1, R"("recordId":123456789012345678901234567890,)");
      all.push_back(
          {base.name + "+bignum", {base.name + "+bignum", asTheLoaderReadsIt(big)}, base.bytes});
    }
    return all;
  }();
  return variants;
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
                 .secondFloor = "simdjson_fresh",
                 .alternative = "nlohmann",
                 .note = "floor = simdjson DOM parse alone of a padded buffer, the parser reused; "
                         "second floor = the same with a fresh parser per parse (its own run); "
                         "alternative = the same records through nlohmann::json"});
  using Run = void (*)(benchmark::State&, const Document&, const std::string&);
  const Run tazu = [](benchmark::State& state, const Document& d, const std::string& floorBytes) {
    decodeTazu(state, d, floorBytes);
  };
  const Run reused = [](benchmark::State& state, const Document& d, const std::string& floorBytes) {
    decodeFloor(state, d, floorBytes, parseReused);
  };
  const Run fresh = [](benchmark::State& state, const Document& d, const std::string& floorBytes) {
    decodeFloor(state, d, floorBytes, parseFresh);
  };
  const Run nlohmann = [](benchmark::State& state, const Document& d, const std::string&) {
    decodeNlohmann(state, d);
  };
  const auto add = [&](const Document& document, const std::string& floorBytes, bool alternative) {
    for (const auto& [variant, run] : {std::pair<const char*, Run>{"tazu", tazu},
                                       std::pair<const char*, Run>{"simdjson_dom", reused},
                                       std::pair<const char*, Run>{"simdjson_fresh", fresh},
                                       std::pair<const char*, Run>{"nlohmann", nlohmann}}) {
      if (!alternative && run == nlohmann) continue;
      registerBenchmark("decode/" + std::string{variant} + "/" + document.name,
                        [&document, &floorBytes, run = run](benchmark::State& state) {
                          run(state, document, floorBytes);
                        });
    }
  };
  for (const Document& document : snapshotDocuments()) add(document, document.bytes, true);
  for (const NumberVariant& v : numberVariants()) add(v.document, v.floorBytes, false);
}

}  // namespace bench
