// Parsing of the host's environment values.
#include "platform/views/environment.h"

#include <gtest/gtest.h>

namespace {

// Checks that a version text gives its first two numbers, a missing second one counting as 0 and a
// third being dropped, or nothing when it is malformed.
struct VersionCase {
  const char* text;
  std::optional<platform::SystemVersion> expected;
};

TEST(SystemVersion, Parse) {
  const VersionCase cases[] = {
      {"18.0", platform::SystemVersion{18, 0}},
      {"17", platform::SystemVersion{17, 0}},
      {"16.4", platform::SystemVersion{16, 4}},
      {"15.2.1", platform::SystemVersion{15, 2}},
      {"", std::nullopt},
      {"17.", std::nullopt},
      {"-1", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"abc", std::nullopt},
      {"1000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SystemVersion::parse(c.text), c.expected) << c.text;
  }
  // The first number decides: 16.4 comes before 17.0 although 4 is above 0.
  EXPECT_LT(platform::SystemVersion({16, 4}), platform::SystemVersion({17, 0}));
}

}  // namespace
