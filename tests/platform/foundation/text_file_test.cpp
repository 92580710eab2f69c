// The snapshot's bytes on their way in: the UTF-8 file read and the random identities of rows.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/data_file.h"
#include "platform/foundation/text_file.h"
#include "platform/foundation/uuid.h"

namespace {

namespace fs = std::filesystem;
using platform::ReadFailure;

// Checks the readers that turn a file into text or bytes, and the makers of row identities. The
// UTF-8 check, the path rule and the identities are tested on values in memory; the fixture's
// tests put real files, links and a pipe in a folder of their own and compare each read with an
// expected text or failure kind. Most tests walk a table whose rows carry the expectation, an
// absent failure meaning that the read succeeds. Reads confined to a folder first need that folder
// resolved, since the resolved form is what they are handed as the boundary.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, WellFormedOnly) {
  // The rows sit on the edges of the encoding: the valid row holds the smallest or largest
  // character of its length (U+0080, U+0800, U+FFFF, U+10000, U+10FFFF), and F4 90 80 80 is the
  // first sequence past the last of them. Long runs of ASCII matter too, because a bad byte after
  // sixteen plain ones must still be found.
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ASCII", "hello, world 0123456789 with a longer run of plain bytes", true},
      {"NUL is a character", std::string("a\0b", 3), true},
      {"Vietnamese", "Không có việc đột xuất", true},
      {"two, three and four bytes",
       "\xC2\x80 \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "a\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"FF byte", "\xFF", false},
      {"truncated at the end", "ab\xE1\xBB", false},
      {"truncated before ASCII",
       "\xE1\xBB"
       "abcdefgh",
       false},
      {"bad continuation after a long ASCII run", "0123456789abcdef\xC3\x28", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << c.name;
}

class ReadUtf8Text : public ::testing::Test {
 protected:
  fs::path dir_;
  void SetUp() override {
    // The process id and a random number keep test processes running at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("tazu-text-file-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test gets the path. Binary mode keeps the bytes as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
};

TEST_F(ReadUtf8Text, TextWithoutOneLeadingByteOrderMark) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"{}", "{}"},
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // only one is stripped
      {"\xEF\xBB\xBF", ""},
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},  // a BOM elsewhere is text
  };
  for (const auto& c : cases) {
    const auto read = platform::readUtf8Text(write("t.json", c.bytes));
    // A failure must stop the test here: std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.bytes;
    EXPECT_EQ(std::get<std::string>(read), c.text);
  }
}

TEST_F(ReadUtf8Text, FailuresByKind) {
  write("bad.json", "{\"a\":\"\xFF\"}");
  // One byte over the cap of 100 used in the table, while fits.json fills it exactly.
  write("big.json", std::string(101, 'x'));
  write("fits.json", std::string(100, 'x'));
  fs::create_directory(dir_ / "folder");
  // Nobody ever writes to this pipe, so a plain blocking open for reading would wait forever and
  // hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  // The two links point at each other, so resolving either never ends at a file. That is expected
  // as unreadable, unlike the dangling link, whose target is simply missing.
  fs::create_symlink(dir_ / "loop2", dir_ / "loop1");
  fs::create_symlink(dir_ / "loop1", dir_ / "loop2");
  fs::create_symlink(dir_ / "fits.json", dir_ / "link.json");

  struct Case {
    const char* name;
    std::size_t maxBytes;
    std::optional<ReadFailure> failure;  // absent: read
  };
  // "fits.json/inside" uses a regular file as a folder and counts as missing. fits.json appears
  // with caps of 100 and 99 to pin the limit as inclusive.
  const Case cases[] = {
      {"missing.json", 100, ReadFailure::missing},
      {"fits.json/inside", 100, ReadFailure::missing},
      {"dangling", 100, ReadFailure::missing},
      {"loop1", 100, ReadFailure::unreadable},
      {"folder", 100, ReadFailure::notRegular},
      {"fifo", 100, ReadFailure::notRegular},  // and it does not block
      {"bad.json", 100, ReadFailure::invalidUtf8},
      {"big.json", 100, ReadFailure::tooLarge},
      {"fits.json", 100, std::nullopt},  // exactly the cap
      {"link.json", 100, std::nullopt},
      {"fits.json", 99, ReadFailure::tooLarge},
  };
  // The same by path and inside the folder: every file here lies inside it.
  const auto root = platform::resolvedFolder(dir_);
  ASSERT_TRUE(root);
  for (const auto& c : cases) {
    // Both reads finish before the first check, and both must return the same type for the braced
    // list to compile.
    for (const auto& read : {platform::readUtf8Text(dir_ / c.name, c.maxBytes),
                             platform::readUtf8TextInside(dir_ / c.name, *root, c.maxBytes)}) {
      if (c.failure) {
        ASSERT_TRUE(std::holds_alternative<ReadFailure>(read)) << c.name;
        EXPECT_EQ(std::get<ReadFailure>(read), *c.failure) << c.name;
        EXPECT_FALSE(platform::describe(*c.failure).empty());
      } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
        EXPECT_EQ(std::get<std::string>(read).size(), 100u);
      }
    }
  }
}

// Inside a folder, a file is read only where its links lead inside it; the bytes reader and the
// text reader agree on every path, and so do a path written from the resolved folder (which the
// kernel resolves beneath it) and one written through a link to the folder (checked by where it
// leads).
TEST_F(ReadUtf8Text, InsideAFolderOnlyWhereItsLinksLead) {
  const fs::path box = dir_ / "box";
  const fs::path away = dir_ / "away";
  fs::create_directories(box / "Library");
  fs::create_directories(away);
  std::ofstream(box / "Library" / "in.json") << "{\"in\":1}";
  std::ofstream(away / "out.json") << "{\"out\":1}";
  // A relative target is resolved from the folder holding the link, here box.
  fs::create_symlink(fs::path("Library") / "in.json", box / "relative.json");
  fs::create_symlink(box / "Library" / "in.json", box / "absolute.json");
  // This one climbs out of box and comes back; it is still read, because only the place where it
  // ends counts.
  fs::create_symlink(fs::path("..") / "box" / "Library" / "in.json", box / "out-and-back.json");
  fs::create_symlink(away / "out.json", box / "out.json");
  fs::create_symlink(away, box / "Linked");  // a folder on the way that leads out
  // An endless device: reading it to the end would never finish.
  fs::create_symlink("/dev/zero", box / "zero.json");
  fs::create_symlink(box, box / "self");

  struct Case {
    const char* name;                    // under box/
    std::optional<ReadFailure> failure;  // absent: read
  };
  const Case cases[] = {
      {"Library/in.json", std::nullopt},
      {"relative.json", std::nullopt},
      {"absolute.json", std::nullopt},
      {"out-and-back.json", std::nullopt},
      {"out.json", ReadFailure::unreadable},
      {"Linked/out.json", ReadFailure::unreadable},
      {"zero.json", ReadFailure::unreadable},  // never opened for reading
      {"self", ReadFailure::unreadable},       // the folder itself
      {".", ReadFailure::unreadable},
      {"Library", ReadFailure::notRegular},
      {"gone.json", ReadFailure::missing},
      {"Library/../relative.json", std::nullopt},
      {"Library/../../away/out.json", ReadFailure::unreadable},
      {"./Library/./in.json", std::nullopt},
  };
  const auto root = platform::resolvedFolder(box);
  ASSERT_TRUE(root);
  const fs::path via = dir_ / "via";
  fs::create_symlink(box, via);
  for (const fs::path& folder : {*root, via}) {
    for (const auto& c : cases) {
      const auto text = platform::readUtf8TextInside(folder / c.name, *root);
      // The cap of 1024 bytes is far above the 8 bytes of in.json, so size never decides a case
      // here.
      const auto bytes = platform::readFileBytesInside(folder / c.name, *root, 1 << 10);
      if (c.failure) {
        ASSERT_TRUE(std::holds_alternative<ReadFailure>(text)) << folder << " " << c.name;
        EXPECT_EQ(std::get<ReadFailure>(text), *c.failure) << folder << " " << c.name;
        // The bytes reader gives no reason for a failure, only an empty result.
        EXPECT_FALSE(bytes) << folder << " " << c.name;
      } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(text)) << folder << " " << c.name;
        // Every readable row leads to the same in.json. The file outside holds other text, so a
        // read that strayed there would show.
        EXPECT_EQ(std::get<std::string>(text), "{\"in\":1}") << folder << " " << c.name;
        EXPECT_EQ(bytes, "{\"in\":1}") << folder << " " << c.name;
      }
    }
  }
  // A folder that does not resolve holds nothing.
  EXPECT_FALSE(platform::resolvedFolder(dir_ / "nowhere"));
}

TEST(PathBeneath, OnlyAPathWrittenInsideTheFolder) {
  struct Case {
    const char* path;
    const char* folder;
    std::optional<fs::path> beneath;
  };
  // The comparison goes by path components: "." and doubled slashes vanish, and /a/boxes is not
  // inside /a/box although its text begins with it.
  const Case cases[] = {
      {"/a/box/x.json", "/a/box", "x.json"},
      {"/a/box/Library/./x.plist", "/a/box", "Library/x.plist"},
      {"/a/box//x.json", "/a/box", "x.json"},
      {"/a/box/", "/a/box", std::nullopt},  // the folder itself
      {"/a/box/.", "/a/box", std::nullopt},
      {"/a/box", "/a/box", std::nullopt},
      {"/a/box/../box/x.json", "/a/box", std::nullopt},  // ".." is left to the kernel's check
      {"/a/boxes/x.json", "/a/box", std::nullopt},
      {"/a/x.json", "/a/box", std::nullopt},
      {"box/x.json", "/a/box", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::detail::pathBeneath(c.path, c.folder), c.beneath) << c.path;
  }
}

TEST_F(ReadUtf8Text, PermissionDeniedIsUnreadable) {
  // Permission bits do not stop root, so the read would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto file = write("secret.json", "{}");
  // Clean-up still works, since removing a file needs write permission on its folder, not on the
  // file.
  fs::permissions(file, fs::perms::none);
  const auto read = platform::readUtf8Text(file);
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
  EXPECT_EQ(std::get<ReadFailure>(read), ReadFailure::unreadable);
}

TEST(Uuid, Version4InUpperCaseText) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = platform::randomUuidString();
    ASSERT_TRUE(platform::isUuidString(id)) << id;
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen: the first digit of the third
    // group, which holds the version.
    EXPECT_EQ(id[14], '4') << id;
    // Index 19 starts the fourth group. The variant fixes its top two bits to 10, leaving 8, 9, A
    // or B.
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
  }
  std::array<std::uint8_t, 16> bytes{};
  // 17 is 0x11, so byte i repeats its digit: 1 gives 11, 10 gives AA and 15 gives 255, FF, which
  // still fits a byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(platform::uuidString(bytes), "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_FALSE(platform::isUuidString("00112233-4455-6677-8899-aabbccddeeff"));
  EXPECT_FALSE(platform::isUuidString("0011223344556677-8899-AABBCCDDEEFF"));
}

TEST(Uuid, DistinctAcrossThreads) {
  // All eight lists exist before a thread starts and the outer vector never grows, so the
  // references stay valid. Each thread appends to its own list and needs no lock.
  std::vector<std::vector<std::string>> perThread(8);
  std::vector<std::thread> threads;
  for (auto& ids : perThread) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 500; ++i) ids.push_back(platform::randomUuidString());
    });
  }
  // The lists may be read only once every thread has ended.
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : perThread) all.insert(ids.begin(), ids.end());
  // The set drops repeats, so a single identity drawn twice would leave fewer than 4000.
  EXPECT_EQ(all.size(), 8u * 500u);
}

}  // namespace
