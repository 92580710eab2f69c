// The device stand-in under the loader: property lists, trimming, finding the bundle.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/unicode_trim.h"
#include "support/device.h"

namespace {

using platform::PropertyList;
using platform::PropertyListFormat;

// Checks property lists, whitespace trimming and the search for an extension's bundle, each
// against input built on the spot. Trees made in memory are written out and parsed back, then
// queried by key. The bundle tests use that same writer to put Info.plist files into a temporary
// device folder and then search the folder, so a failure in the property list tests can also
// explain one there. Each bundle scenario makes its own folder tree and shares nothing with the
// others.
TEST(PropertyList, XmlAndBinaryReadTheSameTree) {
  auto dict = PropertyList::makeDictionary();
  dict.set("text", PropertyList::makeText("Kế hoạch tuần"));
  // The empty second element must survive the round trip in both formats, not be dropped.
  dict.set("texts", PropertyList::makeTextArray({"a", ""}));
  dict.set("mixed",
           PropertyList::makeArray({PropertyList::makeText("a"), PropertyList::makeInteger(-3)}));
  dict.set("flag", PropertyList::makeBoolean(true));
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    const auto parsed = platform::parsePropertyList(platform::writePropertyList(dict, format));
    ASSERT_TRUE(parsed && parsed->isDictionary());
    const PropertyList* text = parsed->find("text");
    const PropertyList* texts = parsed->find("texts");
    const PropertyList* mixed = parsed->find("mixed");
    const PropertyList* flag = parsed->find("flag");
    // find gives a null pointer for a missing key, so all four are checked before being
    // dereferenced below.
    ASSERT_TRUE(text && texts && mixed && flag);
    ASSERT_TRUE(text->text());
    EXPECT_EQ(*text->text(), "Kế hoạch tuần");
    EXPECT_EQ(texts->textList(), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(mixed->textList(), std::nullopt);  // one element is not text
    // text() signals a value of another kind with a null pointer and does not convert the boolean
    // to text.
    EXPECT_EQ(flag->text(), nullptr);
    EXPECT_EQ(parsed->find("absent"), nullptr);
    EXPECT_EQ(texts->find("a"), nullptr);  // not a dictionary
  }
}

TEST(PropertyList, HandWrittenXml) {
  // This XML does not come from the writer, so the parser is tested here on its own.
  struct Row {
    const char* name;
    std::string xml;
    std::optional<std::string>
        value;  // the text under "k", or none when the list fails or lacks it
  };
  const std::vector<Row> rows = {
      {"plain", "<plist><dict><key>k</key><string>v</string></dict></plist>", "v"},
      {"entities", "<plist><dict><key>k</key><string>a&amp;b&lt;</string></dict></plist>", "a&b<"},
      {"last repeated key wins",
       "<plist><dict><key>k</key><string>1</string><key>k</key><string>2</string></dict></plist>",
       "2"},
      {"empty", "", std::nullopt},
      {"garbage", "this is not a property list", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto parsed = platform::parsePropertyList(row.xml);
    // A failed parse and a list without the key both end up as no value, so a row expecting none
    // does not tell which of the two happened.
    const PropertyList* k = parsed ? parsed->find("k") : nullptr;
    const std::optional<std::string> got =
        k && k->text() ? std::optional<std::string>(*k->text()) : std::nullopt;
    EXPECT_EQ(got, row.value) << row.name;
  }
}

TEST(PropertyList, TooDeepATreeFails) {
  std::string xml = "<plist>";
  // The arrays are properly closed, so depth is the only reason to refuse them. Going two past the
  // limit leaves the exact boundary unpinned.
  for (int i = 0; i < platform::maxPropertyListDepth + 2; ++i) xml += "<array>";
  for (int i = 0; i < platform::maxPropertyListDepth + 2; ++i) xml += "</array>";
  xml += "</plist>";
  EXPECT_FALSE(platform::parsePropertyList(xml));
}

TEST(Trim, ExactlyTheTwentySixCodePoints) {
  // Each entry holds the UTF-8 bytes of one code point, so a multi-byte one has to be matched as a
  // whole sequence.
  const std::vector<std::string> trimmed = {"\t",           "\n",           "\v",
                                            "\f",           "\r",           " ",
                                            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                            "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                            "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                            "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                            "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\x8B",
                                            "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                            "\xE2\x81\x9F", "\xE3\x80\x80"};
  // Catches an entry lost or added when the list is edited, which the loop below would not notice.
  ASSERT_EQ(trimmed.size(), 26u);
  for (const auto& ws : trimmed)
    EXPECT_EQ(platform::trimWhitespaceAndNewlines(ws + "a" + ws + ws), "a") << ws;

  // Neighbours and look-alikes that stay: U+200C, U+2060, U+FEFF, U+180E, U+001F, U+0084, a NUL,
  // and a broken sequence.
  const std::vector<std::string> kept = {"\xE2\x80\x8C",       "\xE2\x81\xA0", "\xEF\xBB\xBF",
                                         "\xE1\xA0\x8E",       "\x1F",         "\xC2\x84",
                                         std::string(1, '\0'), "\xE2\x80"};
  // The NUL entry is built from a count and a character because a "\0" literal would convert to an
  // empty string and test nothing.
  for (const auto& other : kept) {
    // The spaces added outside must go, and trimming must then stop at the character next to them,
    // on both sides.
    const std::string text = other + "a" + other;
    EXPECT_EQ(platform::trimWhitespaceAndNewlines(" " + text + " "), text) << other;
  }
  // Text made only of trimmed characters becomes empty, while in the next check a run between two
  // letters stays as it is.
  EXPECT_EQ(platform::trimWhitespaceAndNewlines(" \xE3\x80\x80 "), "");
  EXPECT_EQ(platform::trimWhitespaceAndNewlines("a \xC2\xA0 b"), "a \xC2\xA0 b");
}

TEST(Bundle, FoundInTheDeviceInOrder) {
  // An installed app's plug-ins, as in a simulator's data folder.
  auto plugin = [](const support::DeviceTree& d, const std::string& app, const std::string& name,
                   const std::optional<std::string>& id) {
    const auto folder =
        d.root() / "Containers" / "Bundle" / "Application" / app / "Tazu.app" / "PlugIns" / name;
    std::filesystem::create_directories(folder);
    // Without an identifier the folder is left with no Info.plist, and the search has to pass over
    // it without failing.
    if (id) {
      auto info = PropertyList::makeDictionary();
      info.set("CFBundleIdentifier", PropertyList::makeText(*id));
      d.writePlist(folder / "Info.plist", info, PropertyListFormat::binary);
    }
    return folder;
  };
  {
    support::DeviceTree d;
    plugin(d, "AAAA", "Share.appex", "vn.tazu.tazu.Share");
    plugin(d, "AAAA", "Broken.appex", std::nullopt);
    // The plug-in expected second is created first, so creation order cannot produce the right
    // answer. BBBB comes before CCCC although Z.appex sorts after W.appex, so the application
    // folder counts before the plug-in's own name.
    const auto second = plugin(d, "CCCC", "W.appex", "vn.tazu.tazu.TazuWidget");
    const auto first = plugin(d, "BBBB", "Z.appex", "com.other.TazuWidget");
    EXPECT_EQ(platform::findExtensionBundle(d.root(), support::extensionBundle), first);
    // With the first match gone, the same search must move on to the next one.
    std::filesystem::remove_all(first);
    EXPECT_EQ(platform::findExtensionBundle(d.root(), support::extensionBundle), second);
    d.info(
        support::infoSpec("anything"));  // DEVICE/TazuWidget.appex comes first, whatever it holds
    EXPECT_EQ(platform::findExtensionBundle(d.root(), support::extensionBundle), d.bundle());
  }
  {
    support::DeviceTree d;
    // Differs from the identifier found above only in letter case, so the comparison must be
    // case-sensitive.
    plugin(d, "AAAA", "W.appex", "vn.tazu.tazu.tazuwidget");
    EXPECT_EQ(platform::findExtensionBundle(d.root(), support::extensionBundle), std::nullopt);
  }
}

TEST(Bundle, ResourcesAndInfo) {
  support::DeviceTree d;
  d.info(support::infoSpec("vn.tazu.tazu.TazuWidget", std::nullopt, PropertyListFormat::binary));
  d.profile("bytes");
  const auto bundle = platform::Bundle::at(d.bundle());
  EXPECT_EQ(bundle.bundleIdentifier(), "vn.tazu.tazu.TazuWidget");
  EXPECT_EQ(bundle.urlForResource("embedded", "mobileprovision"),
            d.bundle() / "embedded.mobileprovision");
  // A URL is given only for a file that is there; no such file was put into this bundle.
  EXPECT_EQ(bundle.urlForResource("archived-expanded-entitlements", "xcent"), std::nullopt);
  // The path leads back to the profile that was just found, yet a resource name that climbs out of
  // the bundle is refused.
  EXPECT_EQ(bundle.urlForResource("../TazuWidget.appex/embedded", "mobileprovision"), std::nullopt);
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("ALTAppGroups"), nullptr);

  // A new Bundle is made after Info.plist is replaced, so the check does not depend on whether the
  // earlier one keeps what it read.
  d.write(d.bundle() / "Info.plist", "<plist><array/></plist>");  // not a dictionary
  EXPECT_EQ(platform::Bundle::at(d.bundle()).bundleIdentifier(), std::nullopt);
  // A default-constructed Bundle has no folder behind it and must answer with no value.
  EXPECT_EQ(platform::Bundle().urlForResource("embedded", "mobileprovision"), std::nullopt);
}

}  // namespace
