// App group resolution against device trees: candidate order, sources, team identifier, result.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/extension_process.h"
#include "platform/foundation/property_list.h"
#include "storage/app_group.h"
#include "support/device.h"
#include "support/names.h"

namespace {

using platform::PropertyList;
using tazu::CandidateSource;
using Expected = std::vector<std::pair<std::string, CandidateSource>>;

// One-letter aliases keep the expected lists below readable as pairs of group id and source.
constexpr auto P = CandidateSource::profile;
constexpr auto I = CandidateSource::infoPlist;
constexpr auto N = CandidateSource::bundleId;
constexpr auto T = CandidateSource::team;
constexpr auto D = CandidateSource::defaultGroup;

// Rows that leave `base` unset expect ids built from this text, so they hold only while the
// built-in base bundle id is the same string. It has to stay above `G` and `resolveCases`, which
// read it while they are initialised in order of definition.
const std::string B = "vn.tazu.tazu";
const std::string G = "group." + B;  // the default group

// One device and what resolving on it must give. `setup` fills an empty device tree; a file it
// does not write is simply absent from the device.
struct ResolveCase {
  const char* name;
  std::function<void(const support::DeviceTree&)> setup;
  // Compared as a whole, so order, sources and the absence of further candidates all count.
  Expected candidates;
  // nullopt means no team was found, while an empty text means the first listed team was itself
  // empty; the comparison tells the two apart.
  std::optional<std::string> team;
  std::string appGroupId;
  // The default lets a row end after `appGroupId`; only the last row sets a base.
  std::optional<std::string> base = std::nullopt;  // --base-bundle-id
};

// Both texts are raw XML value elements pasted into the profile. An empty one leaves its key out
// altogether, which is a different case from passing "<array/>", where the key is there with an
// empty list.
std::string profileWith(const std::string& entitlements, const std::string& teams = "",
                        bool declaration = true) {
  support::ProfileSpec desc;
  desc.xmlDeclaration = declaration;
  desc.entitlementsXml = entitlements;
  desc.teamIdentifierXml = teams;
  return support::profileBytes(desc);
}

const std::vector<ResolveCase> resolveCases = {
    {"EmptyBundleGivesOnlyTheDefault",
     [](const support::DeviceTree& d) { d.info(support::InfoSpec{}); },
     {{G, D}},
     std::nullopt,
     G},
    {"ProfileGroupsAreSortedByTierAndFollowedByTeamCandidates",
     [](const support::DeviceTree& d) {
       // Listed as other, default, `.S`, the groups come out as `.S`, other, default: ids with the
       // product word first, the default group last. The default is already present from the
       // profile, so it is not added again after the team candidates.
       d.profile(profileWith(
           support::entitlementsXml(std::vector<std::string>{"group.other.shared", G, G + ".S"}),
           support::textArrayXml({"ABCDE12345"})));
     },
     {{G + ".S", P},
      {"group.other.shared", P},
      {G, P},
      {G + ".ABCDE12345", T},
      {"group.ABCDE12345." + B, T}},
     "ABCDE12345",
     G + ".S"},
    {"ProfileWithoutXmlDeclarationStartsAtPlist",
     [](const support::DeviceTree& d) {
       // The DOCTYPE line is still written in front of <plist, so the payload does not begin at
       // the first readable byte.
       d.profile(
           profileWith(support::entitlementsXml(std::vector<std::string>{"group.x"}), "", false));
     },
     {{"group.x", P}, {G, D}},
     std::nullopt,
     "group.x"},
    {"PlistMarkerBeforeDeclarationStillStartsAtDeclaration",
     [](const support::DeviceTree& d) {
       // The head holds an earlier "<plist". Starting there would take in the junk and the
       // declaration after it, so the declaration has to win although it comes later.
       support::ProfileSpec desc;
       desc.head = "junk <plist junk";
       desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{"group.x"});
       d.profile(support::profileBytes(desc));
     },
     {{"group.x", P}, {G, D}},
     std::nullopt,
     "group.x"},
    {"ProfileWithoutClosingPlistContributesNothing",
     [](const support::DeviceTree& d) {
       // Both values are complete in the bytes, yet neither the team nor the group may be reported
       // once the end marker is absent.
       support::ProfileSpec desc;
       desc.closePlist = false;
       desc.teamIdentifierXml = support::textArrayXml({"ABCDE12345"});
       desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{"group.x"});
       d.profile(support::profileBytes(desc));
     },
     {{G, D}},
     std::nullopt,
     G},
    {"ClosingPlistOnlyBeforeTheStartDoesNotCount",
     [](const support::DeviceTree& d) {
       // The only closing marker stands before the declaration, so the search for the end must
       // begin after the start that was found.
       support::ProfileSpec desc;
       desc.head = "</plist>";
       desc.closePlist = false;
       desc.entitlementsXml = support::entitlementsXml(std::vector<std::string>{"group.x"});
       d.profile(support::profileBytes(desc));
     },
     {{G, D}},
     std::nullopt,
     G},
    {"ProfileWithoutAnyMarkerContributesNothing",
     [](const support::DeviceTree& d) { d.profile("\x30\x82 not a property list at all"); },
     {{G, D}},
     std::nullopt,
     G},
    {"UnparsablePayloadContributesNothing",
     [](const support::DeviceTree& d) {
       // Both markers are present here; it is the parse that fails, because <key> is not closed
       // before </dict>.
       d.profile("<?xml version=\"1.0\"?><plist><dict><key>x</dict></plist>");
     },
     {{G, D}},
     std::nullopt,
     G},
    {"TopLevelArrayContributesNothing",
     [](const support::DeviceTree& d) {
       // This parses well, but a root that is not a dictionary has no keys to look up.
       d.profile("<plist><array><string>group.x</string></array></plist>");
     },
     {{G, D}},
     std::nullopt,
     G},
    {"TeamIdentifierWithoutEntitlementsStillGivesTeamCandidates",
     [](const support::DeviceTree& d) {
       // Only the first team counts: T1 gives two ids, one with the team after the base and one
       // with it before, and T2 gives none.
       d.profile(profileWith("", support::textArrayXml({"T1", "T2"})));
     },
     {{G + ".T1", T}, {"group.T1." + B, T}, {G, D}},
     "T1",
     G},
    {"EntitlementsNotADictionaryKeepTheTeam",
     [](const support::DeviceTree& d) {
       // The two keys are read independently, so an unusable Entitlements value does not cost the
       // team.
       d.profile(
           profileWith("<array><string>group.x</string></array>", support::textArrayXml({"T1"})));
     },
     {{G + ".T1", T}, {"group.T1." + B, T}, {G, D}},
     "T1",
     G},
    {"EmptyTeamListFallsBackToTheEntitlement",
     [](const support::DeviceTree& d) {
       // The nullopt leaves the groups key out, so ENT9 is all that the entitlements offer.
       d.profile(profileWith(support::entitlementsXml(std::nullopt, "ENT9"), "<array/>"));
     },
     {{G + ".ENT9", T}, {"group.ENT9." + B, T}, {G, D}},
     "ENT9",
     G},
    {"TeamListWithANonTextElementFallsBackToTheEntitlement",
     [](const support::DeviceTree& d) {
       // One integer spoils the whole list: T1 is not salvaged from it, and the team comes from
       // the entitlement instead.
       d.profile(profileWith(support::entitlementsXml(std::nullopt, "ENT9"),
                             "<array><string>T1</string><integer>3</integer></array>"));
     },
     {{G + ".ENT9", T}, {"group.ENT9." + B, T}, {G, D}},
     "ENT9",
     G},
    {"EmptyFirstTeamBlocksTheFallbackAndGivesNoCandidates",
     [](const support::DeviceTree& d) {
       // Unlike the empty list, this one has a first element. Its empty text is taken as the team,
       // so ENT9 is not consulted, and an empty team forms no ids.
       d.profile(profileWith(support::entitlementsXml(std::nullopt, "ENT9"),
                             "<array><string></string></array>"));
     },
     {{G, D}},
     "",
     G},
    {"TeamIdentifierOfTheWrongTypeIsIgnored",
     [](const support::DeviceTree& d) { d.profile(profileWith("", "<string>T1</string>")); },
     {{G, D}},
     std::nullopt,
     G},
    {"GroupListWithANonTextElementContributesNoGroups",
     [](const support::DeviceTree& d) {
       // Written out by hand because `entitlementsXml` can only produce <string> elements. The
       // valid group.x is dropped along with the list.
       d.profile(
           profileWith("<dict><key>com.apple.security.application-groups</key>"
                       "<array><string>group.x</string><true/></array></dict>"));
     },
     {{G, D}},
     std::nullopt,
     G},
    {"WildcardsAreDroppedAndWhiteSpaceTrimmed",
     [](const support::DeviceTree& d) {
       // The escapes are UTF-8 white space: no-break space, ideographic space, line separator and
       // zero width space. The last entry trims to nothing and is dropped. None of the trimmed ids
       // is spelled exactly that way in the profile, and the expected result is the default.
       d.profile(profileWith(support::entitlementsXml(
           std::vector<std::string>{" group.a\n", "group.*", "\xC2\xA0\tgroup.b\xE3\x80\x80", "*",
                                    "group.c\xE2\x80\xA8", "\xE2\x80\x8B"})));
     },
     {{"group.a", P}, {"group.b", P}, {"group.c", P}, {G, D}},
     std::nullopt,
     G},
    {"InnerWhiteSpaceIsKept",
     [](const support::DeviceTree& d) {
       // Here the id matches the profile's own spelling, and it is the result.
       d.profile(profileWith(support::entitlementsXml(std::vector<std::string>{"group.a b"})));
     },
     {{"group.a b", P}, {G, D}},
     std::nullopt,
     "group.a b"},
    {"DuplicatesKeepTheirFirstPosition",
     [](const support::DeviceTree& d) {
       // The second entry equals the first once trimmed.
       d.profile(
           profileWith(support::entitlementsXml(std::vector<std::string>{"group.x", " group.x "})));
       // group.x is already known from the profile, so only group.y and the default are added. The
       // bundle id yields the default group too, but it keeps the source of its first appearance,
       // the Info.plist list.
       d.info(support::infoSpec("vn.tazu.tazu.TazuWidget",
                                PropertyList::makeTextArray({"group.y", "group.x", G})));
     },
     {{"group.x", P}, {"group.y", I}, {G, I}},
     std::nullopt,
     "group.x"},
    {"InfoPlistGroupsAreSortedByTier",
     [](const support::DeviceTree& d) {
       // The same tiers apply as for profile groups, and the binary format must read like the XML
       // one. Nothing on this device grants a group, so the result is the default and not the
       // first candidate.
       d.info(support::infoSpec(std::nullopt,
                                PropertyList::makeTextArray({G, "group.plain", "group.tazu.other"}),
                                platform::PropertyListFormat::binary));
     },
     {{"group.tazu.other", I}, {"group.plain", I}, {G, I}},
     std::nullopt,
     G},
    {"InfoPlistGroupsOfTheWrongTypeAreIgnored",
     [](const support::DeviceTree& d) {
       // `makeTextArray` takes only texts, so the mixed list is built element by element.
       auto mixed = PropertyList::makeArray(
           {PropertyList::makeText("group.x"), PropertyList::makeInteger(1)});
       d.info(support::infoSpec(std::nullopt, mixed));
     },
     {{G, D}},
     std::nullopt,
     G},
    {"InfoPlistGroupsAsOneTextAreIgnored",
     [](const support::DeviceTree& d) {
       // A single text is not taken as a list of one.
       d.info(support::infoSpec(std::nullopt, PropertyList::makeText("group.x")));
     },
     {{G, D}},
     std::nullopt,
     G},
    {"BundleIdWithTheWidgetSuffixGivesTheDefaultAtItsPosition",
     [](const support::DeviceTree& d) {
       // Removing ".TazuWidget" leaves the base id, so the default group enters as a bundle id
       // candidate ahead of the team ids and is not repeated at the end.
       d.info(support::infoSpec("vn.tazu.tazu.TazuWidget"));
       d.profile(profileWith("", support::textArrayXml({"T1"})));
     },
     {{G, N}, {G + ".T1", T}, {"group.T1." + B, T}},
     "T1",
     G},
    {"BundleIdOfAResignedExtension",
     [](const support::DeviceTree& d) {
       // Only the suffix is removed; the prefix stays, which gives an id different from the
       // default group.
       d.info(support::infoSpec("com.sidestore.ABCD.vn.tazu.tazu.TazuWidget"));
     },
     {{"group.com.sidestore.ABCD.vn.tazu.tazu", N}, {G, D}},
     std::nullopt,
     G},
    {"BundleIdWithoutTheSuffixDropsItsLastLabel",
     [](const support::DeviceTree& d) { d.info(support::infoSpec("com.example.app.Widgets")); },
     {{"group.com.example.app", N}, {G, D}},
     std::nullopt,
     G},
    {"SuffixIsCaseSensitive",
     [](const support::DeviceTree& d) { d.info(support::infoSpec("com.example.tazuwidget")); },
     {{"group.com.example", N}, {G, D}},
     std::nullopt,
     G},
    {"BundleIdWithoutADotGivesNothing",
     [](const support::DeviceTree& d) { d.info(support::infoSpec("TazuWidget")); },
     {{G, D}},
     std::nullopt,
     G},
    {"EmptyBundleIdGivesNothing",
     [](const support::DeviceTree& d) { d.info(support::infoSpec("")); },
     {{G, D}},
     std::nullopt,
     G},
    {"FirstGrantedCandidateWins",
     [](const support::DeviceTree& d) {
       // group.a leads the list but is not granted below. group.b is the first that is, and it
       // wins over the default, which is granted as well.
       d.info(support::infoSpec("vn.tazu.tazu.TazuWidget",
                                PropertyList::makeTextArray({"group.a", "group.b"})));
       d.entitle({"group.b", G});
     },
     {{"group.a", I}, {"group.b", I}, {G, N}},
     std::nullopt,
     "group.b"},
    {"GrantedGroupWithoutAFolderStillWins",
     [](const support::DeviceTree& d) {
       // No container folder is created: the grant alone decides.
       d.info(support::infoSpec(std::nullopt, PropertyList::makeTextArray({"group.nofolder"})));
       d.entitle({"group.nofolder"});
     },
     {{"group.nofolder", I}, {G, D}},
     std::nullopt,
     "group.nofolder"},
    {"NoContainerAtAllGivesTheDefault",
     [](const support::DeviceTree& d) {
       d.info(support::infoSpec(std::nullopt, PropertyList::makeTextArray({"group.a"})));
       d.container("group.a", "group.a");  // a folder alone grants nothing
     },
     {{"group.a", I}, {G, D}},
     std::nullopt,
     G},
    {"ProfileEntitlementsGrantWhenThereIsNoXcent",
     [](const support::DeviceTree& d) {
       // With no archived entitlements written, the profile both proposes the group and grants it.
       d.profile(profileWith(support::entitlementsXml(std::vector<std::string>{"group.other"})));
     },
     {{"group.other", P}, {G, D}},
     std::nullopt,
     "group.other"},
    {"BaseBundleIdOverrideChangesTheProductWord",
     [](const support::DeviceTree& d) {
       // Ranking, default group and team ids all follow com.acme.app: the beta id moves to the
       // front, group.com.acme.app goes last among the groups, and T1 is combined with the new
       // base.
       d.profile(profileWith(support::entitlementsXml(std::vector<std::string>{
                                 "group.com.acme.app", "group.x", "group.com.acme.app.beta"}),
                             support::textArrayXml({"T1"})));
     },
     {{"group.com.acme.app.beta", P},
      {"group.x", P},
      {"group.com.acme.app", P},
      {"group.com.acme.app.T1", T},
      {"group.T1.com.acme.app", T}},
     "T1",
     "group.com.acme.app.beta",
     "com.acme.app"},
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

// Each row gets a temporary device of its own, so no files carry over between rows.
TEST_P(ResolveTest, CandidatesAndResult) {
  const auto& c = GetParam();
  support::DeviceTree device;
  // The files have to be in place before the process is built on the device and asked for its
  // groups.
  c.setup(device);
  platform::ExtensionProcess process(support::processOptions(device, c.base));

  const auto found = tazu::candidateGroups(process);
  Expected got;
  // Reduced to id and source, so one comparison covers the whole list and a failure prints it in
  // full.
  for (const auto& candidate : found.candidates) got.emplace_back(candidate.id, candidate.source);
  EXPECT_EQ(got, c.candidates);
  EXPECT_EQ(found.teamIdentifier, c.team);
  // Both entry points must give the same id for the same process.
  EXPECT_EQ(tazu::resolveWidgetAppGroupId(process), c.appGroupId);
  EXPECT_EQ(tazu::appGroupId(process), c.appGroupId);
}

// A row added to `resolveCases` becomes a test without further registration.
INSTANTIATE_TEST_SUITE_P(Devices, ResolveTest, ::testing::ValuesIn(resolveCases),
                         support::caseName);

TEST(SortedGroups, TiersAreStableAndCaseSensitive) {
  // group.tazu.2 stays ahead of group.tazu.1 because ids within a tier keep their input order.
  // group.TAZU lands in the middle tier since the product word is matched by case.
  EXPECT_EQ(tazu::sortedGroups(
                {"group.b", G, "group.TAZU", "group.tazu.2", "group.a", "group.tazu.1"}, B),
            (std::vector<std::string>{"group.tazu.2", "group.tazu.1", "group.b", "group.TAZU",
                                      "group.a", G}));
  // Sorting adds nothing: the default group is not supplied for an empty list.
  EXPECT_EQ(tazu::sortedGroups({}, B), std::vector<std::string>{});
}

TEST(AppendUnique, IgnoresAbsentEmptyWildcardAndRepeated) {
  // The calls share this list, so the last one meets the entry left by the one before it.
  std::vector<tazu::Candidate> list;
  tazu::appendUnique(list, std::nullopt, P);
  tazu::appendUnique(list, " \n\t", P);
  // A star in the middle disqualifies an id just as one at the end does.
  tazu::appendUnique(list, "group.*.x", P);
  tazu::appendUnique(list, "\xE2\x80\x83group.a\xC2\x85", P);  // em space, next line
  // The repeat has another source, and the entry must keep the first.
  tazu::appendUnique(list, "group.a", I);
  // ASSERT stops the test here on a wrong size, so `list[0]` is not read from an empty list.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "group.a");
  EXPECT_EQ(list[0].source, P);
}

// The reader is a pure function of the bytes, also for what a fuzzer would hand it.
TEST(ReadSigningProfile, PayloadBoundsAreTheMarkers) {
  // nullopt in `groups` stands for no usable list, which is not the same as a list without
  // elements.
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> team;
    std::optional<std::vector<std::string>> groups;
  };
  // It has no XML declaration, so <plist is the start marker in these rows.
  const std::string payload =
      "<plist><dict><key>TeamIdentifier</key><array><string>T1</string></array>"
      "<key>Entitlements</key><dict><key>com.apple.security.application-groups</key>"
      "<array><string>group.x</string></array></dict></dict></plist>";
  // The envelope texts pass their length because a NUL byte would otherwise end them early.
  // Cutting three bytes leaves "</pli", so the truncated row has no end marker. With two plists,
  // the payload ends at the first </plist>.
  const std::vector<Row> rows = {
      {"bare", payload, "T1", std::vector<std::string>{"group.x"}},
      {"enveloped", std::string("\0\x01\x02", 3) + payload + std::string("\xff\0", 2), "T1",
       std::vector<std::string>{"group.x"}},
      {"second plist after the first is ignored", payload + "<plist><dict/></plist>", "T1",
       std::vector<std::string>{"group.x"}},
      {"empty", "", std::nullopt, std::nullopt},
      {"truncated", payload.substr(0, payload.size() - 3), std::nullopt, std::nullopt},
      {"no groups", "<plist><dict><key>Entitlements</key><dict/></dict></plist>", std::nullopt,
       std::nullopt},
  };
  for (const auto& row : rows) {
    const auto profile = tazu::readSigningProfile(row.bytes);
    EXPECT_EQ(profile.teamIdentifier, row.team) << row.name;
    EXPECT_EQ(profile.groups, row.groups) << row.name;
  }
}

TEST(BaseBundleId, BuiltInValueAndDefaultGroup) {
  // Compared with the build's macro and not a literal, so this line holds for whatever base id is
  // configured.
  EXPECT_EQ(tazu::builtInBaseBundleId(), TAZU_BASE_BUNDLE_ID);
  EXPECT_EQ(tazu::defaultGroupId("vn.tazu.tazu"), "group.vn.tazu.tazu");
}

}  // namespace
