// Names the suites share: the status messages by what they say, and the names of table rows.
//
//   EXPECT_EQ(loaded.statusMessage, support::noData);
//   INSTANTIATE_TEST_SUITE_P(Devices, HostileDevice, testing::ValuesIn(rows), support::caseName);
#pragma once

#include <string>

namespace support {

// The three status messages, as the widgets show them and the command line prints them. Written
// out rather than taken from storage/snapshot_loader.h, so that a suite checks the texts
// themselves and any layer's suite may use them.
inline const std::string noAppGroup =
    "Chưa có quyền App Group (khi ký bằng iLoader/SideStore cần bật giữ Extension & App Group)";
inline const std::string noData = "Mở app Tazu để cập nhật dữ liệu";
inline const std::string badFormat = "Lỗi định dạng dữ liệu đồng bộ";

// Names a parameterised test's row by its `name` field, every character other than a letter or
// a digit made '_' ("calendar-small-dark-16.4" becomes "calendar_small_dark_16_4"), as
// GoogleTest requires.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& row) const {
    std::string name(row.param.name);
    for (char& c : name) {
      const bool letterOrDigit =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit) c = '_';
    }
    return name;
  }
};
inline constexpr CaseName caseName{};

}  // namespace support
