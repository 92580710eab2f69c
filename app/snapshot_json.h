// The decoded snapshot written back as JSON: what `decode` prints and `timeline` embeds.
#pragma once

#include <string>

#include "app/json.h"
#include "snapshot/snapshot.h"

namespace app {

// One compact JSON object, no trailing newline. Keys are the records' own, in declared order;
// an absent optional field is left out; every present field carries its decoded value, defaults
// applied, integers as JSON integers; each element of "upcoming" also carries its computed
// identity under "id", after its own keys. `days` members are in key order.
//
//   app::snapshotToJson(tazu::WidgetSnapshot{});  // "{}"
std::string snapshotToJson(const tazu::WidgetSnapshot& snapshot);

// The same object, as the next value of `w`.
void writeSnapshot(json::Writer& w, const tazu::WidgetSnapshot& snapshot);

}  // namespace app
