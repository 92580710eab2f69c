// JSON Pointer tokens for the decoder's findings.
#include "snapshot/diagnostics.h"

namespace tazu {

void appendPointerToken(std::string& pointer, std::string_view token) {
  pointer.push_back('/');
  for (const char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
}

}  // namespace tazu
