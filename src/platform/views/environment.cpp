// Parsing of the host's environment values from their command-line spellings.
#include "platform/views/environment.h"

#include <charconv>

namespace platform {

namespace {
// One decimal component of at most three digits; advances `text` past it.
std::optional<int> component(std::string_view& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  auto used = static_cast<std::size_t>(end - text.data());
  if (ec != std::errc{} || used == 0 || used > 3 || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  text.remove_prefix(used);
  return value;
}
}  // namespace

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
  SystemVersion version{0, 0};
  auto major = component(text);
  if (!major) return std::nullopt;
  version.major = *major;
  for (int part = 1; !text.empty(); ++part) {
    if (text.front() != '.' || part > 2) return std::nullopt;
    text.remove_prefix(1);
    auto next = component(text);
    if (!next) return std::nullopt;
    if (part == 1) version.minor = *next;
  }
  return version;
}

std::string SystemVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace platform
