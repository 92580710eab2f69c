// Generation of realistic snapshot documents (see snapshot_generator.h).
#include "bench/snapshot_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// What the host app's one-stop records are about.
constexpr std::array<std::string_view, 20> kProcedures = {
    "Cấp giấy chứng nhận quyền sử dụng đất, quyền sở hữu nhà ở",
    "Đăng ký biến động đất đai do chuyển nhượng",
    "Cấp giấy phép xây dựng nhà ở riêng lẻ",
    "Chứng thực bản sao từ bản chính giấy tờ, văn bản",
    "Đăng ký khai sinh có yếu tố nước ngoài",
    "Đăng ký kết hôn",
    "Cấp phiếu lý lịch tư pháp số 1",
    "Thẩm định hồ sơ thiết kế cơ sở công trình",
    "Giải quyết khiếu nại lần đầu",
    "Đăng ký thành lập hộ kinh doanh",
    "Cấp đổi giấy phép lái xe",
    "Xác nhận tình trạng hôn nhân",
    "Thu hồi đất, bồi thường, hỗ trợ và tái định cư",
    "Phê duyệt dự toán kinh phí sửa chữa trụ sở",
    "Trả lời kiến nghị của cử tri trước kỳ họp",
    "Chuyển mục đích sử dụng đất nông nghiệp sang đất ở",
    "Cấp giấy chứng nhận đủ điều kiện an toàn thực phẩm",
    "Tách thửa, hợp thửa đất",
    "Đính chính giấy chứng nhận đã cấp",
    "Gia hạn thời gian sử dụng đất",
};

// Family, middle and given names are joined in that order by personName, giving 16 × 10 × 24 =
// 3840 names. The size in each pool's type must match its entries: with too few, the rest would be
// empty texts that pick can still draw.
constexpr std::array<std::string_view, 16> kFamilyNames = {
    "Nguyễn", "Trần", "Lê",  "Phạm", "Hoàng", "Huỳnh", "Phan",  "Vũ",
    "Võ",     "Đặng", "Bùi", "Đỗ",   "Hồ",    "Ngô",   "Dương", "Lý",
};
constexpr std::array<std::string_view, 10> kMiddleNames = {
    "Văn", "Thị", "Hữu", "Đức", "Minh", "Thanh", "Ngọc", "Quang", "Thu", "Xuân",
};
constexpr std::array<std::string_view, 24> kGivenNames = {
    "An",   "Bình",  "Cường", "Dũng", "Giang", "Hà",    "Hải",   "Hạnh",
    "Hùng", "Hương", "Khánh", "Lan",  "Linh",  "Long",  "Mai",   "Nam",
    "Nga",  "Phúc",  "Quân",  "Sơn",  "Thảo",  "Thắng", "Trang", "Tuấn",
};
constexpr std::array<std::string_view, 10> kWards = {
    "phường Bến Nghé", "xã Tân Phú",       "thị trấn Đông Anh", "phường Hòa Khánh Bắc",
    "xã Phước Kiển",   "phường Thảo Điền", "xã Vĩnh Lộc A",     "phường Láng Thượng",
    "thị trấn Củ Chi", "phường Đa Kao",
};
constexpr std::array<std::string_view, 8> kDistricts = {
    "quận 1",       "huyện Củ Chi", "thành phố Thủ Đức", "quận Hải Châu",
    "huyện Nhà Bè", "quận Đống Đa", "huyện Bình Chánh",  "quận Liên Chiểu",
};
constexpr std::array<std::string_view, 6> kDepartments = {
    "Phòng Tài nguyên và Môi trường", "Phòng Quản lý đô thị",       "Phòng Tư pháp",
    "Văn phòng HĐND và UBND",         "Phòng Tài chính – Kế hoạch", "Bộ phận Một cửa",
};

// One entry contains double quotes, so some weekly titles need escaping in the JSON.
constexpr std::array<std::string_view, 12> kWeekTasks = {
    "Họp giao ban đầu tuần với các phòng chuyên môn",
    "Rà soát hồ sơ tồn đọng quá hạn",
    "Báo cáo tình hình giải quyết thủ tục hành chính",
    "Tiếp công dân định kỳ",
    "Kiểm tra thực địa khu đất đề nghị cấp giấy chứng nhận",
    "Hoàn thiện dự thảo quyết định giao đất",
    "Trình ký văn bản trả lời \"Một cửa liên thông\"",
    "Cập nhật số liệu lên Cổng dịch vụ công",
    "Đối thoại với hộ dân bị ảnh hưởng dự án",
    "Chuẩn bị nội dung kỳ họp Hội đồng nhân dân",
    "Lấy ý kiến góp ý dự thảo quy chế phối hợp",
    "Tổng hợp kiến nghị của cử tri",
};
constexpr std::array<std::string_view, 8> kMonthGoals = {
    "Số hoá 100% hồ sơ tiếp nhận trong tháng", "Giải quyết đúng hạn trên 98% thủ tục hành chính",
    "Hoàn thành kế hoạch kiểm tra công vụ",    "Tổ chức tập huấn phần mềm quản lý văn bản",
    "Xử lý dứt điểm hồ sơ đất đai tồn đọng",   "Công khai bộ thủ tục hành chính mới",
    "Hoàn thành báo cáo sơ kết quý",           "Rà soát, chuẩn hoá quy trình nội bộ ISO 9001:2015",
};
constexpr std::array<std::string_view, 8> kSuddenTasks = {
    "Xử lý đơn kiến nghị khẩn của hộ dân",
    "Làm việc với đoàn thanh tra tỉnh",
    "Báo cáo nhanh vụ việc theo yêu cầu của UBND tỉnh",
    "Khắc phục sự cố hệ thống một cửa điện tử",
    "Cung cấp hồ sơ cho Toà án nhân dân",
    "Phối hợp giải toả lấn chiếm vỉa hè",
    "Tiếp đoàn công tác của Sở Nội vụ",
    "Trả lời phóng viên về dự án chậm tiến độ",
};

// Appends the JSON text straight to out_, drawing every choice from one random engine. Each draw
// moves the engine on, so adding, removing or reordering a draw changes everything generated after
// it for the same seed.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Meant for one document per object: out_ is cleared here, but overdue_, sequence_ and the
  // engine carry on from where they were. generateSnapshot makes a new Generator each time.
  std::string document(const SnapshotShape& shape) {
    out_.clear();
    // A rough estimate that saves regrowing the string; a low one costs only reallocations. The
    // 330 covers three rows, one in each plan section. Ten of everything reserves 480 + 2600 +
    // 3300 + 512 = 6892 bytes.
    out_.reserve(shape.days * 48 + shape.upcoming * 260 + shape.rowsPerSection * 330 + 512);
    out_ += "{\"generatedAt\":\"2025-03-05T08:15:42Z\",\"theme\":\"auto\"";
    writeDays(shape.days);
    // Must follow writeDays, which adds up overdue_ as it draws the days.
    out_ += ",\"overdueCount\":";
    out_ += std::to_string(overdue_);
    writeUpcoming(shape.upcoming);
    writePlans(shape.rowsPerSection);
    out_ += '}';
    // The explicit move is needed because out_ is a member, which a plain return would copy.
    return std::move(out_);
  }

 private:
  // A value from 0 to n - 1; n must not be 0. The modulo favours small values slightly, which does
  // not matter for an n this far below 2^64.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // Takes exactly one draw whatever the outcome: chance(75) is true for the remainders 0 to 74.
  bool chance(unsigned percent) { return rng_() % 100 < percent; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& pool) {
    return pool[below(N)];
  }

  // A JSON string as the platform's encoder writes it: raw UTF-8, "/" escaped.
  void string(std::string_view text) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so none can match a case and
    // they pass through whole. Control characters other than the newline are not escaped, so
    // callers must not pass them. "03/03" becomes "03\/03".
    out_ += '"';
    for (char c : text) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\n': out_ += "\\n"; break;
        default: out_ += c;
      }
    }
    out_ += '"';
  }
  // The name is written as it stands, so it must need no escaping.
  void key(std::string_view name) {
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  void number(std::int64_t value) { out_ += std::to_string(value); }

  static std::string dateKey(sys_days day) {
    const year_month_day ymd{day};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
  }
  // The boundaries are -1 for overdue, 0 to 3 for urgent and 4 upwards for normal, so a record due
  // today is urgent.
  static std::string_view severityFor(std::int64_t daysLeft) {
    if (daysLeft < 0) return "overdue";
    if (daysLeft <= 3) return "urgent";
    return "normal";
  }

  // "H29.22-250305-0012": authority, receipt date, sequence number.
  std::string recordCode(sys_days received) {
    // The first two numbers run from 10 to 89 and from 1 to 40. The sequence is raised before use,
    // so the first code ends in 0001; after 9999 it goes on at 0000.
    const year_month_day ymd{received};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "H%02zu.%02zu-%02d%02u%02u-%04zu", 10 + below(80),
                  1 + below(40), static_cast<int>(ymd.year()) % 100,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  ++sequence_ % 10000);
    return buffer;
  }
  std::string personName() {
    std::string name{pick(kFamilyNames)};
    name += ' ';
    name += pick(kMiddleNames);
    name += ' ';
    name += pick(kGivenNames);
    return name;
  }
  std::string recordTitle() {
    std::string title{pick(kProcedures)};
    title += chance(50) ? " – ông " : " – bà ";
    title += personName();
    title += ", ";
    title += pick(kWards);
    title += ", ";
    title += pick(kDistricts);
    // About one title in seven gets this longer ending, whose slash also has to be escaped.
    if (chance(15)) {
      title += " (theo Quyết định số ";
      title += std::to_string(1 + below(4000));
      title += "/QĐ-UBND)";
    }
    return title;
  }
  // Starts as 36 hyphens and overwrites all but positions 8, 13, 18 and 23 with hex digits, in the
  // 8-4-4-4-12 layout of a UUID. Position 14, the version digit, is then set to 4 over the digit
  // drawn for it.
  std::string rowId() {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string id(36, '-');
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) continue;
      id[i] = hex[rng_() & 15];
    }
    id[14] = '4';
    return id;
  }

  // About a quarter of the days carry no deadline; the past ones are overdue. The members come
  // in no particular order, as the platform's encoder writes a dictionary.
  void writeDays(std::size_t count) {
    struct Day {
      std::string key;
      std::string_view severity;
      std::int64_t count;
    };
    std::vector<Day> entries;
    entries.reserve(count);
    // Starts half the count before today so that past and future days both occur. The step is
    // added before the first use: with 10 days and steps of 1, the days run from -4 to +5.
    sys_days day = generatorToday - days{static_cast<int>(count / 2)};
    for (std::size_t i = 0; i < count; ++i) {
      // The step is at least one day, so the dates strictly increase and no key appears twice in
      // the map.
      day += days{chance(75) ? 1 : 2};
      const auto daysLeft = static_cast<std::int64_t>((day - generatorToday).count());
      // Four days in five carry 1 to 4 records, the others 1 to 30, which gives the counts a long
      // tail.
      const auto dayCount = static_cast<std::int64_t>(1 + below(chance(80) ? 4 : 30));
      // The draw is made only for days after today, because && stops early on the others. About a
      // tenth of those days become "plan" whatever their distance.
      const bool planned = daysLeft > 0 && chance(10);
      if (daysLeft < 0) overdue_ += dayCount;
      entries.push_back({dateKey(day), planned ? "plan" : severityFor(daysLeft), dayCount});
    }
    // A Fisher-Yates shuffle from the back: each step swaps the last open place with one of the
    // first i. It draws through below because the standard does not fix how std::shuffle uses an
    // engine, so its order could differ between libraries.
    for (std::size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[below(i)]);

    out_ += ",\"days\":{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out_ += ',';
      string(entries[i].key);
      out_ += ":{";
      key("severity");
      string(entries[i].severity);
      out_ += ',';
      key("count");
      number(entries[i].count);
      out_ += '}';
    }
    out_ += '}';
  }

  void writeUpcoming(std::size_t count) {
    // Due dates spread over the next year, in the host app's order (soonest first), with a
    // few overdue records at the head.
    std::vector<std::int64_t> offsets(count);
    // Offsets run from -14 to 365 days from today; the negative ones become the overdue records.
    for (auto& offset : offsets) offset = static_cast<std::int64_t>(below(380)) - 14;
    std::sort(offsets.begin(), offsets.end());

    // With no records there is no front() to read, so "nearest" is left out, while "upcoming" is
    // still written as an empty array.
    if (count > 0) {
      const sys_days due = generatorToday + days{offsets.front()};
      out_ += ",\"nearest\":{";
      key("code");
      string(recordCode(due - days{30}));
      out_ += ",";
      key("daysLeft");
      number(offsets.front());
      out_ += ",";
      key("date");
      string(dateKey(due));
      out_ += '}';
    }
    out_ += ",\"upcoming\":[";
    for (std::size_t i = 0; i < count; ++i) {
      const sys_days due = generatorToday + days{offsets[i]};
      if (i > 0) out_ += ',';
      out_ += '{';
      key("code");
      // The receipt date inside the code lies 10 to 59 days before the due date.
      string(recordCode(due - days{static_cast<int>(10 + below(50))}));
      out_ += ',';
      key("title");
      string(recordTitle());
      out_ += ',';
      key("daysLeft");
      number(offsets[i]);
      out_ += ',';
      key("date");
      string(dateKey(due));
      out_ += ',';
      key("severity");
      string(severityFor(offsets[i]));
      out_ += '}';
    }
    out_ += ']';
  }

  // The fields every section shares, after its rows.
  void sectionTail(std::size_t rows, std::size_t done, std::string_view emptyText) {
    // The overflow stands for rows that exist but are not listed, one for every eight written. 20
    // rows give an overflow of 2 and a total of 22.
    const std::size_t overflow = rows / 8;
    const std::size_t total = rows + overflow;
    out_ += ',';
    key("overflow");
    number(static_cast<std::int64_t>(overflow));
    out_ += ',';
    key("doneCount");
    number(static_cast<std::int64_t>(done));
    out_ += ',';
    key("total");
    number(static_cast<std::int64_t>(total));
    out_ += ',';
    key("pct");
    // Rounds down, and guards the division for a section without rows. With 9 done out of 22 it is
    // 900 / 22 = 40.
    number(total == 0 ? 0 : static_cast<std::int64_t>(done * 100 / total));
    // An empty text means the member is absent from the document, not present as "".
    if (!emptyText.empty()) {
      out_ += ',';
      key("emptyText");
      string(emptyText);
    }
    out_ += '}';
  }

  // Writes the three sections one after another. Each opens its own object and counts its finished
  // rows in done, then sectionTail writes the totals from that count and closes the object.
  void writePlans(std::size_t rows) {
    out_ += ",\"plans\":{\"week\":{";
    key("periodLabel");
    string("Tuần 10 (03/03 – 09/03/2025)");
    out_ += ",\"rows\":[";
    std::size_t done = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const bool isDone = chance(40);
      done += isDone;
      if (i > 0) out_ += ',';
      out_ += '{';
      key("id");
      string(rowId());
      out_ += ',';
      key("title");
      // The pieces are copied into std::string because two string_views cannot be joined with +.
      string(std::string{pick(kWeekTasks)} + " – " + std::string{pick(kWards)});
      out_ += ',';
      key("done");
      out_ += isDone ? "true" : "false";
      if (chance(60)) {
        out_ += ',';
        key("sub");
        // The number runs from 2 to 6, which in Vietnamese day names is Monday to Friday.
        string(std::string{pick(kDepartments)} + " · Thứ " + std::to_string(2 + below(5)));
      }
      out_ += '}';
    }
    out_ += ']';
    sectionTail(rows, done, "Không có kế hoạch tuần");

    out_ += ",\"month\":{";
    key("periodLabel");
    string("Tháng 3/2025");
    out_ += ",\"rows\":[";
    // Has to restart at 0 for each section, or the earlier section's finished rows would be
    // counted again.
    done = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      // A multiple of ten from 0 to 100. Only 100 counts as done, about one row in eleven.
      const auto progress = static_cast<std::int64_t>(below(11) * 10);
      done += progress == 100;
      if (i > 0) out_ += ',';
      out_ += '{';
      key("id");
      string(rowId());
      out_ += ',';
      key("title");
      string(std::string{pick(kMonthGoals)} + " tại " + std::string{pick(kDistricts)});
      out_ += ',';
      key("done");
      out_ += progress == 100 ? "true" : "false";
      // One row in five leaves the progress out, though done still follows the value drawn, so a
      // finished row may carry no progress.
      if (chance(80)) {
        out_ += ',';
        key("progress");
        number(progress);
      }
      if (chance(40)) {
        out_ += ',';
        key("sub");
        string(std::string{"Chủ trì: "} + std::string{pick(kDepartments)});
      }
      out_ += '}';
    }
    out_ += ']';
    sectionTail(rows, done, "");  // the host app leaves the default to the widget here

    out_ += ",\"sudden\":{";
    key("periodLabel");
    string("Việc đột xuất");
    out_ += ",\"rows\":[";
    done = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const bool isDone = chance(30);
      done += isDone;
      if (i > 0) out_ += ',';
      out_ += '{';
      key("id");
      string(rowId());
      out_ += ',';
      key("title");
      string(std::string{pick(kSuddenTasks)} + " " + personName());
      if (chance(70)) {
        char time[8];
        // Quarter hours from 07:00 to 17:45; the five characters and the terminator fit the 8-byte
        // buffer.
        std::snprintf(time, sizeof time, "%02zu:%02zu", 7 + below(11), below(4) * 15);
        out_ += ',';
        key("time");
        string(time);
      }
      out_ += ',';
      key("done");
      out_ += isDone ? "true" : "false";
      out_ += '}';
    }
    out_ += ']';
    sectionTail(rows, done, "Không có việc đột xuất");
    // Closes "plans"; the "sudden" object was closed by sectionTail.
    out_ += '}';
  }

  std::mt19937_64 rng_;
  std::string out_;
  // Sum of the record counts on days before today, complete once writeDays returns.
  std::int64_t overdue_ = 0;
  // Shared by all record codes of the document, the one in "nearest" included.
  std::size_t sequence_ = 0;
};

// The shape whose document comes to about `targetBytes`, from measured bytes per record.
SnapshotShape shapeFor(std::size_t targetBytes, double bytesPerDay, double bytesPerUpcoming,
                       double bytesPerRow) {
  // Rounds down but gives at least one record of each kind, so a very small target is overshot.
  const auto count = [](double budget, double per) {
    return static_cast<std::size_t>(std::max(1.0, budget / per));
  };
  const auto budget = static_cast<double>(targetBytes);
  // A fifth of the bytes goes to days, three fifths to upcoming records and a fifth to plan rows.
  // One more in rowsPerSection adds a row to all three sections, hence the factor 3. For 100,000
  // bytes at 300 per upcoming record that is 60,000 / 300 = 200 records.
  return SnapshotShape{.days = count(budget * 0.2, bytesPerDay),
                       .upcoming = count(budget * 0.6, bytesPerUpcoming),
                       .rowsPerSection = count(budget * 0.2, 3 * bytesPerRow)};
}

}  // namespace

std::string generateSnapshot(const SnapshotShape& shape, std::uint64_t seed) {
  return Generator{seed}.document(shape);
}

std::string generateSnapshotOfSize(std::size_t targetBytes, std::uint64_t seed) {
  // Measure what one record of each kind costs on a sample, then size the real document.
  constexpr std::size_t sample = 400;
  // Generates a whole document just to take its size, with the caller's seed, so the same
  // arguments lead to the same shape.
  const auto bytes = [seed](SnapshotShape s) {
    return static_cast<double>(generateSnapshot(s, seed).size());
  };
  // The size of the default shape's document, subtracted below so that the fixed text is not
  // charged to the records.
  const double base = bytes({});
  const double perDay = (bytes({.days = sample}) - base) / sample;
  const double perUpcoming = (bytes({.upcoming = sample}) - base) / sample;
  const double perRow = (bytes({.rowsPerSection = sample}) - base) / (3 * sample);
  // A target smaller than the fixed text would go negative, and converting a negative double to
  // size_t is undefined, so it stops at 0. The finished size comes near the target rather than
  // matching it, since the costs per record are averages.
  const double target = std::max(0.0, static_cast<double>(targetBytes) - base);
  return generateSnapshot(shapeFor(static_cast<std::size_t>(target), perDay, perUpcoming, perRow),
                          seed);
}

namespace {

// `head`, as many `element`s as fit in `capBytes` with `tail`, joined by commas.
std::string filled(std::string_view head, std::string_view element, std::string_view tail,
                   std::size_t capBytes) {
  std::string out{head};
  // Without this test the unsigned subtraction below would wrap to a huge room. The result here is
  // the bare head and tail, which is longer than the cap but still complete JSON.
  if (capBytes < head.size() + tail.size()) return out.append(tail);
  const std::size_t room = capBytes - head.size() - tail.size();
  // n elements need n - 1 commas, so n × (size + 1) - 1 must fit in the room. For "{}" and a room
  // of 8 that is 9 / 3 = 3, and "{},{},{}" takes exactly 8 bytes.
  const std::size_t count = room < element.size() ? 0 : (room + 1) / (element.size() + 1);
  out.reserve(capBytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  return out.append(tail);
}

// A days map of members with distinct keys as short as they come ("0", "1", …) and no fields.
std::string manyDays(std::size_t capBytes) {
  std::string out = R"({"days":{)";
  const std::string_view tail = "}}";
  // The keys grow with their digits, so the count cannot be had by one division as in filled; the
  // loop ends at the first member that would not fit.
  for (std::size_t i = 0;; ++i) {
    const std::string member = (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":{}";
    // Tested before appending and with the tail included, so there is always room left to close
    // the document.
    if (out.size() + member.size() + tail.size() > capBytes) break;
    out += member;
  }
  return out.append(tail);
}

// `head`, `unit` repeated as often as `capBytes` allows with `tail`, `tail`: one JSON string as
// long as the document when `head` opens it (`unit` as the JSON text writes it).
std::string longString(std::string_view head, std::string_view unit, std::string_view tail,
                       std::size_t capBytes) {
  // Adds whole units only, so neither a multi-byte character nor an escape is cut at the cap. The
  // unit must not be empty, or the loop that appends it would not end.
  std::string out{head};
  while (out.size() + unit.size() + tail.size() <= capBytes) out += unit;
  return out.append(tail);
}

// A weekly plan whose period label is `unit` repeated as often as `capBytes` allows.
std::string longLabel(std::string_view unit, std::size_t capBytes) {
  // The head ends inside the opened label string and the tail begins with its closing quote, so
  // the unit must already be valid inside a JSON string.
  return longString(R"({"plans":{"week":{"periodLabel":")", unit, R"(","rows":[]}}})", capBytes);
}

}  // namespace

// Each document spends the whole cap on one thing, either the number of records or the length of
// one string. An empty row costs 3 bytes with its comma, so a cap of 1,000,000 bytes holds about
// 333,000 of them. In the raw literals \n is a backslash and an n, the JSON escape, which a parser
// turns into one line break.
std::vector<WorstDocument> worstDocuments(std::size_t capBytes) {
  return {
      {"empty_week_rows", "{} weekly plan rows",
       filled(R"({"plans":{"week":{"rows":[)", "{}", "]}}}", capBytes)},
      {"empty_month_rows", "{} monthly plan rows",
       filled(R"({"plans":{"month":{"rows":[)", "{}", "]}}}", capBytes)},
      {"empty_sudden_rows", "{} ad-hoc plan rows",
       filled(R"({"plans":{"sudden":{"rows":[)", "{}", "]}}}", capBytes)},
      {"empty_upcoming", "{} upcoming deadlines", filled(R"({"upcoming":[)", "{}", "]}", capBytes)},
      {"many_days", "days members of empty records", manyDays(capBytes)},
      {"short_strings", "plan rows of one-letter texts",
       filled(R"({"plans":{"week":{"rows":[)", R"({"id":"a","title":"b","sub":"c"})", "]}}}",
              capBytes)},
      {"long_text", "one label of Vietnamese words", longLabel("Báo cáo quý ", capBytes)},
      {"long_word", "one label of one word", longLabel("a", capBytes)},
      {"many_lines", "one label of one-letter lines", longLabel(R"(a\n)", capBytes)},
      // The calendar shows an upcoming deadline's code in its row and again in its summary.
      {"many_lines_code", "a deadline code of one-letter lines",
       longString(R"({"upcoming":[{"code":")", R"(a\n)",
                  R"(","title":"t","daysLeft":1,"date":"2025-03-06"}]})", capBytes)},
  };
}

}  // namespace bench
