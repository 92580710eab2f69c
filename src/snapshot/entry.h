// The one timeline entry every widget receives: a moment and the snapshot, or why there is none.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/calendar.h"
#include "snapshot/snapshot.h"

namespace tazu {

// Entries made from a load carry exactly one of `snapshot` and `statusMessage`; the
// placeholder carries neither.
struct TazuEntry {
  platform::Date date;  // when the entry was made; its day is "today"
  std::optional<WidgetSnapshot> snapshot;
  std::optional<std::string> statusMessage;  // one of the loader's three messages
};

}  // namespace tazu
