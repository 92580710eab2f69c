// The JSON the commands print: the platform's writer (platform/foundation/json_writer.h), whose
// rules every command's output follows, under the program's name for it.
//
//   app::json::Writer w;
//   w.beginObject().field("widget", "TazuCalendarWidget").field("count", 3);
//   w.key("url").null().endObject();
//   std::cout << w.str() << "\n";  // {"widget":"TazuCalendarWidget","count":3,"url":null}
#pragma once

#include "platform/foundation/json_writer.h"

namespace app::json {

using platform::json::quote;
using platform::json::Writer;

}  // namespace app::json
