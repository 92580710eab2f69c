// Writing a decoded snapshot as JSON, record by record in declared order.
#include "app/snapshot_json.h"

#include "app/json.h"

namespace app {
namespace {

// The three overloads differ in their optional fields and let writeSection handle any row type. An
// absent `sub` is left out rather than written as null.
void writeRow(json::Writer& w, const tazu::PlanRow& row) {
  w.beginObject().field("id", row.id).field("title", row.title).field("done", row.done);
  if (row.sub) w.field("sub", *row.sub);
  w.endObject();
}

void writeRow(json::Writer& w, const tazu::PlanMonthRow& row) {
  w.beginObject().field("id", row.id).field("title", row.title).field("done", row.done);
  if (row.progress) w.field("progress", *row.progress);
  if (row.sub) w.field("sub", *row.sub);
  w.endObject();
}

// `time` is declared between `title` and `done`, so the chain is split here to keep that order in
// the output.
void writeRow(json::Writer& w, const tazu::PlanSuddenRow& row) {
  w.beginObject().field("id", row.id).field("title", row.title);
  if (row.time) w.field("time", *row.time);
  w.field("done", row.done).endObject();
}

// The type of Row selects the matching writeRow at compile time. A new kind of row needs its own
// overload above this template.
template <typename Row>
void writeSection(json::Writer& w, const tazu::PlanSection<Row>& section) {
  w.beginObject().field("periodLabel", section.periodLabel);
  // An empty section still writes "rows":[], together with its counts and its text for the empty
  // case.
  w.key("rows").beginArray();
  for (const auto& row : section.rows) writeRow(w, row);
  w.endArray();
  w.field("overflow", section.overflow)
      .field("doneCount", section.doneCount)
      .field("total", section.total)
      .field("pct", section.pct)
      .field("emptyText", section.emptyText)
      .endObject();
}

}  // namespace

std::string snapshotToJson(const tazu::WidgetSnapshot& snapshot) {
  json::Writer w;
  writeSnapshot(w, snapshot);
  return std::move(w).str();
}

// Writes exactly one value, so `w` must be ready for one: at the start, after a key or inside an
// array. Each optional field is tested before it is read, and an empty snapshot gives "{}".
void writeSnapshot(json::Writer& w, const tazu::WidgetSnapshot& snapshot) {
  w.beginObject();
  if (snapshot.generatedAt) w.field("generatedAt", *snapshot.generatedAt);
  if (snapshot.theme) w.field("theme", *snapshot.theme);
  // Absent and empty differ: without `days` the key is missing, while an empty map gives
  // "days":{}. The same goes for `upcoming` and its array.
  if (snapshot.days) {
    w.key("days").beginObject();
    for (const auto& [key, day] : *snapshot.days) {
      w.key(key)
          .beginObject()
          .field("severity", day.severity)
          .field("count", day.count)
          .endObject();
    }
    w.endObject();
  }
  if (snapshot.overdueCount) w.field("overdueCount", *snapshot.overdueCount);
  // Binds a reference to the optional itself, so the test asks whether it holds a value and
  // nothing is copied. `plans` below is handled the same way.
  if (const auto& nearest = snapshot.nearest) {
    w.key("nearest").beginObject();
    w.field("code", nearest->code)
        .field("daysLeft", nearest->daysLeft)
        .field("date", nearest->date);
    w.endObject();
  }
  if (snapshot.upcoming) {
    w.key("upcoming").beginArray();
    for (const auto& item : *snapshot.upcoming) {
      w.beginObject()
          .field("code", item.code)
          .field("title", item.title)
          .field("daysLeft", item.daysLeft)
          .field("date", item.date)
          .field("severity", item.severity)
          .field("id", item.id())
          .endObject();
    }
    w.endArray();
  }
  if (const auto& plans = snapshot.plans) {
    w.key("plans").beginObject();
    // key() returns the writer, so the section becomes the value of the key just written. When
    // none of the three is present, the result is "plans":{}.
    if (plans->week) writeSection(w.key("week"), *plans->week);
    if (plans->month) writeSection(w.key("month"), *plans->month);
    if (plans->sudden) writeSection(w.key("sudden"), *plans->sudden);
    w.endObject();
  }
  w.endObject();
}

}  // namespace app
