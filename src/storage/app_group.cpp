// App group resolution: the signing profile, the candidate list and the once-per-process value.
#include "storage/app_group.h"

#include <algorithm>

#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/unicode_trim.h"

#ifndef TAZU_BASE_BUNDLE_ID
#error "TAZU_BASE_BUNDLE_ID must be defined by the build"
#endif

namespace tazu {
namespace {

// Real profiles are a few kilobytes; a larger file is treated as unreadable.
constexpr std::size_t maxProfileBytes = std::size_t{4} << 20;

// The last dot-separated label, so "vn.tazu.tazu" gives "tazu"; a base without a dot is returned
// whole. The result is a view into `base` and must not outlive it.
std::string_view productWord(std::string_view base) {
  const auto dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(dot + 1);
}

}  // namespace

std::string_view builtInBaseBundleId() noexcept { return TAZU_BASE_BUNDLE_ID; }

// A present override is used as it stands, even when empty; only an absent one gives way to the
// built-in identifier.
std::string baseBundleId(const platform::ExtensionProcess& process) {
  const auto& replaced = process.baseBundleIdOverride();
  return replaced ? *replaced : std::string(builtInBaseBundleId());
}

std::string defaultGroupId(std::string_view base) { return "group." + std::string(base); }

SigningProfile readSigningProfile(std::string_view bytes) noexcept {
  try {
    // The XML declaration is tried first so that it stays part of the slice handed to the parser.
    auto start = bytes.find("<?xml");
    if (start == std::string_view::npos) start = bytes.find("<plist");
    if (start == std::string_view::npos) return {};
    constexpr std::string_view endMarker = "</plist>";
    // Searching from `start` skips a closing marker that happens to occur in the envelope before
    // the property list.
    const auto end = bytes.find(endMarker, start);
    if (end == std::string_view::npos) return {};
    // The length runs through the closing tag, which is 8 characters: with `start` 60 and `end`
    // 500 the slice is 500 + 8 - 60 = 448 bytes.
    const auto root =
        platform::parsePropertyList(bytes.substr(start, end + endMarker.size() - start));
    if (!root || !root->isDictionary()) return {};

    SigningProfile profile;
    // Set before any key is looked up, so a dictionary without entitlements still counts as
    // parsed.
    profile.parsed = true;
    if (const auto* teams = root->find("TeamIdentifier")) {
      // An empty first element still sets the optional. That blocks the entitlements fallback
      // below, and `candidateGroups` then adds no team candidates.
      if (auto list = teams->textList(); list && !list->empty())
        profile.teamIdentifier = list->front();
    }
    const auto* entitlements = root->find("Entitlements");
    if (entitlements == nullptr || !entitlements->isDictionary()) return profile;
    if (!profile.teamIdentifier) {
      if (const auto* team = entitlements->find("com.apple.developer.team-identifier");
          team && team->text())
        profile.teamIdentifier = *team->text();
    }
    if (const auto* groups = entitlements->find("com.apple.security.application-groups"))
      profile.groups = groups->textList();
    return profile;
  } catch (...) {  // an allocation failure contributes nothing
    // An exception leaving this noexcept function would end the process. Whatever had been filled
    // in is dropped, so callers never see half a profile.
    return {};
  }
}

std::string_view name(CandidateSource source) noexcept {
  switch (source) {
    case CandidateSource::profile: return "profile";
    case CandidateSource::infoPlist: return "info-plist";
    case CandidateSource::bundleId: return "bundle-id";
    case CandidateSource::team: return "team";
    case CandidateSource::defaultGroup: return "default";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, which lets a
  // compiler warn when a new source is added without a name.
  return "default";
}

void appendUnique(std::vector<Candidate>& list, std::optional<std::string_view> candidate,
                  CandidateSource source) {
  if (!candidate) return;
  // The view points into the caller's text, often a temporary string that dies when the call ends,
  // so the identifier is copied when it is stored.
  const std::string_view trimmed = platform::trimWhitespaceAndNewlines(*candidate);
  if (trimmed.empty() || trimmed.find('*') != std::string_view::npos) return;
  // The comparison uses the trimmed text, and the earlier entry keeps its place and source: a
  // group in both the profile and the Info.plist stays listed as `profile`.
  if (std::any_of(list.begin(), list.end(), [&](const Candidate& c) { return c.id == trimmed; }))
    return;
  list.push_back({std::string(trimmed), source});
}

std::vector<std::string> sortedGroups(std::vector<std::string> groups, std::string_view base) {
  const std::string fallback = defaultGroupId(base);
  const std::string_view word = productWord(base);
  auto tier = [&](const std::string& id) {
    // The default must be tested first because it contains the product word itself:
    // "group.vn.tazu.tazu" holds "tazu" and would otherwise land in tier 0.
    if (id == fallback) return 2;
    return id.find(word) != std::string::npos ? 0 : 1;
  };
  // Stability matters because the first group with a container wins: within a tier, the order in
  // which the groups were listed decides.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const std::string& a, const std::string& b) { return tier(a) < tier(b); });
  return groups;
}

AppGroupCandidates candidateGroups(const SigningProfile& profile,
                                   const std::optional<std::vector<std::string>>& infoGroups,
                                   const std::optional<std::string>& bundleIdentifier,
                                   std::string_view base) {
  AppGroupCandidates result;
  auto& list = result.candidates;
  if (profile.groups)
    for (const auto& id : sortedGroups(*profile.groups, base))
      appendUnique(list, id, CandidateSource::profile);
  if (infoGroups)
    for (const auto& id : sortedGroups(*infoGroups, base))
      appendUnique(list, id, CandidateSource::infoPlist);
  if (bundleIdentifier && !bundleIdentifier->empty()) {
    const std::string_view id = *bundleIdentifier;
    // "vn.tazu.tazu.ABC.TazuWidget" gives "group.vn.tazu.tazu.ABC", keeping a label inserted
    // before the suffix. Without the suffix only the last label goes: "vn.tazu.tazu.Other" gives
    // "group.vn.tazu.tazu".
    if (id.ends_with(extensionBundleSuffix)) {
      appendUnique(list,
                   "group." + std::string(id.substr(0, id.size() - extensionBundleSuffix.size())),
                   CandidateSource::bundleId);
    } else if (const auto dot = id.rfind('.'); dot != std::string_view::npos) {
      appendUnique(list, "group." + std::string(id.substr(0, dot)), CandidateSource::bundleId);
    }
  }
  result.teamIdentifier = profile.teamIdentifier;
  // An empty team would produce malformed identifiers such as "group.vn.tazu.tazu." with nothing
  // after the last dot.
  if (profile.teamIdentifier && !profile.teamIdentifier->empty()) {
    const std::string& team = *profile.teamIdentifier;
    appendUnique(list, "group." + std::string(base) + "." + team, CandidateSource::team);
    appendUnique(list, "group." + team + "." + std::string(base), CandidateSource::team);
  }
  // If an earlier step already listed the default, this adds nothing and the entry keeps its
  // earlier position and source.
  appendUnique(list, defaultGroupId(base), CandidateSource::defaultGroup);
  return result;
}

SigningProfile readSigningProfile(const platform::ExtensionProcess& process) {
  if (const auto location = process.mainBundle().urlForResource("embedded", "mobileprovision"))
    if (const auto bytes = process.mainBundle().contentsOf(*location, maxProfileBytes))
      return readSigningProfile(*bytes);
  return {};
}

AppGroupCandidates candidateGroups(const platform::ExtensionProcess& process) {
  const platform::Bundle& bundle = process.mainBundle();
  const SigningProfile profile = readSigningProfile(process);
  std::optional<std::vector<std::string>> infoGroups;
  if (const auto* value = bundle.objectForInfoDictionaryKey("ALTAppGroups"))
    infoGroups = value->textList();
  return candidateGroups(profile, infoGroups, bundle.bundleIdentifier(), baseBundleId(process));
}

std::string resolveWidgetAppGroupId(const platform::ExtensionProcess& process) {
  try {
    const auto found = candidateGroups(process);
    for (const auto& candidate : found.candidates)
      if (process.containerURL(candidate.id)) return candidate.id;
  } catch (...) {  // resolution never fails: the default stands
  }
  // Reached when no candidate has a container and also when an exception cut the search short, so
  // callers must still check that the returned group has one.
  return defaultGroupId(baseBundleId(process));
}

const std::string& appGroupId(const platform::ExtensionProcess& process) {
  return process.statics().appGroupId.get([&] { return resolveWidgetAppGroupId(process); });
}

}  // namespace tazu
