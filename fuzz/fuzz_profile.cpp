// Fuzzes the signing-profile reader: any bytes in, a team identifier and groups out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/app_group.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tazu::SigningProfile profile = tazu::readSigningProfile(bytes);
  // What the resolver then does with it, with and without an Info.plist list.
  const auto none =
      tazu::candidateGroups(profile, std::nullopt, "vn.tazu.tazu.TazuWidget", "vn.tazu.tazu");
  if (none.candidates.empty()) __builtin_trap();  // the default group is always a candidate
  (void)tazu::candidateGroups(profile, profile.groups, std::nullopt, "vn.tazu.tazu");
  return 0;
}
