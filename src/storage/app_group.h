// Finding the app group the host app and the extension share, even after the extension was
// re-signed (SideStore, iLoader): candidates from the signing profile, the Info.plist, the bundle
// identifier and the signing team, ordered and deduplicated; the first with a shared container
// wins. The result is resolved once per process.
//
// B is the host app's base bundle identifier (the build setting TAZU_BASE_BUNDLE_ID, replaced for
// one process by ProcessOptions::baseBundleId), W its last dot-separated label, and the default
// group identifier "group." + B.
//
// Candidate order (each append through `appendUnique`):
//   1. the profile's entitlement groups, in `sortedGroups` order;
//   2. the Info.plist's "ALTAppGroups", when a list of text, in `sortedGroups` order;
//   3. from the bundle identifier: "group." + it without ".TazuWidget" when it ends so, else
//      "group." + everything before its last "." when it has one, else nothing;
//   4. with a non-empty team identifier T: "group." + B + "." + T, then "group." + T + "." + B;
//   5. the default group identifier.
// The first candidate with a container is the result; with none, the default.
//
//   const std::string& group = tazu::appGroupId(process);  // resolved on first use
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"

namespace platform {
class ExtensionProcess;
}

namespace tazu {

// The suffix of the extension's bundle identifier after B.
inline constexpr std::string_view extensionBundleSuffix = ".TazuWidget";
// The extension's bundle folder, as a device keeps it at its top.
inline constexpr std::string_view extensionBundleFolder = "TazuWidget.appex";

// How the platform finds this extension's bundle on a device (ProcessOptions::extensionBundle).
inline platform::ExtensionBundleName extensionBundleName() {
  return {std::string(extensionBundleFolder), std::string(extensionBundleSuffix)};
}

// B as built (TAZU_BASE_BUNDLE_ID).
std::string_view builtInBaseBundleId() noexcept;
// B for a process: its override, else the built-in one.
std::string baseBundleId(const platform::ExtensionProcess& process);
// "group." + B.
std::string defaultGroupId(std::string_view base);

// What the signing profile contributes.
struct SigningProfile {
  std::optional<std::string> teamIdentifier;       // possibly empty
  std::optional<std::vector<std::string>> groups;  // the entitlement's list of text
  bool parsed = false;  // a property list was found between the markers and is a dictionary
};

// Reads a signing profile's bytes: the property list from the first "<?xml" (else "<plist")
// through the first "</plist>" after it, a dictionary, is parsed; the envelope around it is
// neither parsed nor verified.
//   - team identifier: the first element of "TeamIdentifier" when that is a non-empty list of
//     text (an empty first element counts); else "com.apple.developer.team-identifier" of
//     "Entitlements" when that is text;
//   - groups: "com.apple.security.application-groups" of "Entitlements" when a list of text.
// Damaged or unexpected input contributes nothing. Pure; never throws.
//
//   auto profile = tazu::readSigningProfile(bytes);  // {"ABCDE12345", {"group.x"}}
SigningProfile readSigningProfile(std::string_view bytes) noexcept;
// The profile of the process's bundle (resource "embedded.mobileprovision", read up to 4 MiB),
// as the resolution reads it; nothing when there is none.
SigningProfile readSigningProfile(const platform::ExtensionProcess& process);

// Where a candidate came from.
enum class CandidateSource { profile, infoPlist, bundleId, team, defaultGroup };
// "profile", "info-plist", "bundle-id", "team", "default".
std::string_view name(CandidateSource source) noexcept;

struct Candidate {
  std::string id;
  CandidateSource source;
};

// Appends a candidate: an absent one is ignored; white space and line breaks are trimmed from
// both ends; an empty result, one containing "*", or one already listed is ignored.
void appendUnique(std::vector<Candidate>& list, std::optional<std::string_view> candidate,
                  CandidateSource source);

// Groups reordered by preference, stably by tier: 0 holds W and is not the default; 1 lacks W;
// 2 is exactly the default.
//
//   sortedGroups({"group.other", "group.vn.tazu.tazu", "group.vn.tazu.tazu.X"}, "vn.tazu.tazu")
//     // {"group.vn.tazu.tazu.X", "group.other", "group.vn.tazu.tazu"}
std::vector<std::string> sortedGroups(std::vector<std::string> groups, std::string_view base);

// The ordered candidates of one resolution, with the team identifier it found.
struct AppGroupCandidates {
  std::vector<Candidate> candidates;
  std::optional<std::string> teamIdentifier;
};

// Candidates from a profile, an Info.plist value and a bundle identifier (steps 1 to 5 above).
AppGroupCandidates candidateGroups(const SigningProfile& profile,
                                   const std::optional<std::vector<std::string>>& infoGroups,
                                   const std::optional<std::string>& bundleIdentifier,
                                   std::string_view base);
// The same, read from the process's bundle.
AppGroupCandidates candidateGroups(const platform::ExtensionProcess& process);

// Resolves the app group afresh: the first candidate the platform grants a container, else the
// default. Never fails.
std::string resolveWidgetAppGroupId(const platform::ExtensionProcess& process);

// The process-wide app group: resolved by the first call, under a one-time barrier; every
// later call, on any thread, returns the same value.
const std::string& appGroupId(const platform::ExtensionProcess& process);

}  // namespace tazu
