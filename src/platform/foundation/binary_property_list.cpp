// The binary property-list reader: bounds-checked, cycle-checked and with a budget for shared
// objects, building the detached tree directly.
#include "platform/foundation/binary_property_list.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/property_list_access.h"

namespace platform::detail {
namespace {

using Access = PropertyListAccess;
using Kind = PropertyList::Kind;

// Decodes the list by recursive descent from its top object. read() checks the trailer and records
// where the offset table lies and how wide its entries are. object() looks a reference up in that
// table, and parse() decodes the marker it leads to, calling object() again for what a container
// holds. A failure at any depth passes up as an empty optional, so no partial tree gets out. The
// path marks and both budgets are shared by the whole recursion, and read() must set up the table,
// marks and byte budget before object() runs.
constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : data_(bytes) {}

  std::optional<PropertyList> read() {
    if (data_.size() < headerSize + trailerSize || !isBinaryPropertyList(data_))
      return std::nullopt;
    // The size check above keeps this subtraction from wrapping. Bytes 6 and 7 of the trailer are
    // the two widths, followed by three 8-byte numbers.
    const std::size_t trailer = data_.size() - trailerSize;
    offsetSize_ = static_cast<unsigned char>(data_[trailer + 6]);
    refSize_ = static_cast<unsigned char>(data_[trailer + 7]);
    const auto count = number(trailer + 8, 8);
    const auto top = number(trailer + 16, 8);
    const auto table = number(trailer + 24, 8);
    // Zero must be refused here, since later checks divide by both widths.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (!count || !top || !table || *count == 0 || *top >= *count) return std::nullopt;
    // The table lies after the header and before the trailer; counted in entries, so no product
    // can overflow.
    if (*table < headerSize || *table > trailer) return std::nullopt;
    // With the table at 100, the trailer at 160 and 2-byte offsets, at most 30 objects pass. This
    // also bounds the marks allocated below by the file's length.
    if (*count > (trailer - *table) / offsetSize_) return std::nullopt;
    count_ = *count;
    table_ = static_cast<std::size_t>(*table);
    reading_.assign(static_cast<std::size_t>(count_), false);
    byteBudget_ = maxBinaryPropertyListBytes + data_.size();
    return object(*top, 0);
  }

 private:
  // A big-endian unsigned number of `size` (1 to 8) bytes at `at`.
  std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
    // `at` is compared first so that the subtraction cannot wrap; `at + size` is never formed, as
    // it could overflow.
    if (size < 1 || size > 8 || at > data_.size() || size > data_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
    return value;
  }

  // Whether `size` bytes from `at` lie inside the object area (between header and table).
  bool inside(std::size_t at, std::uint64_t size) const {
    // A size of 0 at the table's very edge passes, so an empty string may be the last object.
    return at <= table_ && size <= table_ - at;
  }

  // The length of a string, data, array or dictionary: the marker's low nibble, or for 0xF an
  // integer object that follows. `at` moves past what was read.
  std::optional<std::uint64_t> length(unsigned char marker, std::size_t& at) const {
    // Marker 0x5F followed by 0x10 0x14 gives 20 and moves `at` by two; marker 0x53 gives 3 and
    // leaves `at` alone.
    const unsigned nibble = marker & 0x0Fu;
    if (nibble != 0x0F) return nibble;
    if (!inside(at, 1)) return std::nullopt;
    const auto intMarker = static_cast<unsigned char>(data_[at]);
    if ((intMarker & 0xF0u) != 0x10) return std::nullopt;
    // The nibble is a power of two, up to 2^15 here, so sizes over 8 are refused before number()
    // is called.
    const std::size_t size = std::size_t{1} << (intMarker & 0x0Fu);
    if (size > 8 || !inside(at + 1, size)) return std::nullopt;
    const auto value = number(at + 1, size);
    at += 1 + size;
    return value;
  }

  // Charges one node and its text or data bytes. A shared object is parsed again at each use and
  // so charged again, which is what bounds expansion.
  bool spend(std::uint64_t bytes) {
    if (++nodes_ > maxPropertyListNodes || bytes > byteBudget_) return false;
    byteBudget_ -= static_cast<std::size_t>(bytes);
    return true;
  }

  std::optional<PropertyList> object(std::uint64_t ref, int depth) {
    // `ref` below `count_` keeps the table read inside the extent read() checked; the depth limit
    // bounds the call stack.
    if (ref >= count_ || depth > maxPropertyListDepth) return std::nullopt;
    const auto offset = number(table_ + static_cast<std::size_t>(ref) * offsetSize_, offsetSize_);
    if (!offset || *offset < headerSize || *offset >= table_) return std::nullopt;
    const auto index = static_cast<std::size_t>(ref);
    if (reading_[index]) return std::nullopt;  // a cycle
    reading_[index] = true;
    auto result = parse(static_cast<std::size_t>(*offset), depth);
    // Cleared so that a sibling may refer to the same object; only the ancestors of the object
    // being read stay marked.
    reading_[index] = false;
    return result;
  }

  // `at` must lie before the table, as object() ensures, so the marker can be read unchecked and
  // `at` is then at most `table_`.
  std::optional<PropertyList> parse(std::size_t at, int depth) {
    const auto marker = static_cast<unsigned char>(data_[at++]);
    const unsigned nibble = marker & 0x0Fu;
    switch (marker >> 4) {
      case 0x0: {
        if (marker != 0x08 && marker != 0x09) return std::nullopt;  // null, fill
        if (!spend(0)) return std::nullopt;
        return Access::withInteger(Kind::boolean, marker == 0x09 ? 1 : 0);
      }
      case 0x1: {
        if (nibble > 4 || !spend(0)) return std::nullopt;
        const std::size_t size = std::size_t{1} << nibble;
        if (!inside(at, size)) return std::nullopt;
        // 16-byte integers keep their low 64 bits.
        const auto value = number(at + (size > 8 ? size - 8 : 0), size > 8 ? 8 : size);
        if (!value) return std::nullopt;
        // Shorter integers are zero-extended: a single byte 0xFF is 255, while eight of them are
        // -1.
        return Access::withInteger(Kind::integer, static_cast<std::int64_t>(*value));
      }
      case 0x2: {
        if ((nibble != 2 && nibble != 3) || !spend(0)) return std::nullopt;
        const std::size_t size = std::size_t{1} << nibble;
        if (!inside(at, size)) return std::nullopt;
        const auto bits = number(at, size);
        if (!bits) return std::nullopt;
        return Access::withReal(
            size == 4 ? double{std::bit_cast<float>(static_cast<std::uint32_t>(*bits))}
                      : std::bit_cast<double>(*bits));
      }
      case 0x3: {
        if (marker != 0x33 || !inside(at, 8) || !spend(0)) return std::nullopt;
        const double seconds = std::bit_cast<double>(*number(at, 8));
        // Whole seconds; a value no 64-bit count can hold is not a date.
        if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) return std::nullopt;
        // Drops the fraction, so 1.9 gives 1 and -1.9 gives -1. The 9.0e18 bound is below 2^63,
        // which keeps the conversion defined.
        return Access::withInteger(Kind::date, static_cast<std::int64_t>(seconds));
      }
      case 0x4:
      case 0x5: {
        const auto size = length(marker, at);
        // Both the bounds and the budget are settled before the bytes are copied.
        if (!size || !inside(at, *size) || !spend(*size)) return std::nullopt;
        return Access::withBytes(marker >> 4 == 0x4 ? Kind::data : Kind::text,
                                 std::string(data_.data() + at, static_cast<std::size_t>(*size)));
      }
      case 0x6: {
        const auto units = length(marker, at);
        // Comparing with `table_ / 2` first keeps the products from wrapping. Three bytes per unit
        // is the worst case in UTF-8, as a surrogate pair takes four for two units.
        if (!units || *units > table_ / 2 || !inside(at, *units * 2) || !spend(*units * 3))
          return std::nullopt;
        return Access::withBytes(Kind::text, utf8FromUtf16(at, static_cast<std::size_t>(*units)));
      }
      case 0x8: {
        // The nibble is the size less one: 0x80 has one byte, 0x87 eight.
        if (nibble > 7 || !inside(at, nibble + 1u) || !spend(0)) return std::nullopt;
        return Access::withInteger(Kind::uid, static_cast<std::int64_t>(*number(at, nibble + 1u)));
      }
      case 0xA: {
        const auto count = length(marker, at);
        // Charges the array alone; its elements are charged as they are parsed. The count is
        // bounded by the object area before anything is reserved.
        if (!count || *count > table_ / refSize_ || !inside(at, *count * refSize_) || !spend(0))
          return std::nullopt;
        auto list = Access::make(Kind::array);
        auto& children = Access::children(list);
        children.reserve(static_cast<std::size_t>(*count));
        for (std::uint64_t i = 0; i < *count; ++i) {
          auto child =
              object(*number(at + static_cast<std::size_t>(i) * refSize_, refSize_), depth + 1);
          if (!child) return std::nullopt;
          children.push_back(std::move(*child));
        }
        return list;
      }
      case 0xD: {
        const auto count = length(marker, at);
        if (!count || *count > table_ / refSize_ / 2 || !inside(at, *count * 2 * refSize_) ||
            !spend(0))
          return std::nullopt;
        auto list = Access::make(Kind::dictionary);
        auto& keys = Access::keys(list);
        auto& values = Access::children(list);
        const auto n = static_cast<std::size_t>(*count);
        keys.reserve(n);
        values.reserve(n);
        // All key references come before all value references: with n = 3 and 1-byte references,
        // key 1 is at `at + 1` and its value at `at + 4`.
        for (std::size_t i = 0; i < n; ++i) {
          auto key = object(*number(at + i * refSize_, refSize_), depth + 1);
          if (!key || !key->isText()) return std::nullopt;
          auto value = object(*number(at + (n + i) * refSize_, refSize_), depth + 1);
          if (!value) return std::nullopt;
          // The key's tree belongs to this call alone, so its bytes can be moved out. Keys and
          // values are pushed together to keep their indexes paired.
          keys.push_back(std::move(Access::bytes(*key)));
          values.push_back(std::move(*value));
        }
        return list;
      }
      default:  // sets, and markers no writer uses
        return std::nullopt;
    }
  }

  // `units` UTF-16BE code units at `at`, as UTF-8; a lone surrogate becomes U+FFFD.
  std::string utf8FromUtf16(std::size_t at, std::size_t units) const {
    std::string out;
    out.reserve(units * 3);
    const auto unit = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(data_[at + 2 * i]) << 8 |
                                        static_cast<unsigned char>(data_[at + 2 * i + 1]));
    };
    for (std::size_t i = 0; i < units; ++i) {
      std::uint32_t c = unit(i);
      // `i + 1 < units` is tested first, so a high surrogate at the end never reads past the
      // string.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
          unit(i + 1) <= 0xDFFF) {
        // 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of `i` consumes
        // the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      appendUtf8(out, c);
    }
    return out;
  }

  // Not a copy: the caller's bytes must outlive the reader, though the tree holds its own strings.
  std::string_view data_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::size_t table_ = 0;
  std::vector<bool> reading_;  // objects on the path being read, to refuse cycles
  std::size_t nodes_ = 0;
  std::size_t byteBudget_ = 0;
};

}  // namespace

// A new reader for each call starts the marks and budgets afresh. Growing strings and vectors may
// throw, and the catch keeps that from ending the program through noexcept.
std::optional<PropertyList> parseBinaryPropertyList(std::string_view bytes) noexcept {
  try {
    return BinaryReader(bytes).read();
  } catch (...) {  // allocation failure
    return std::nullopt;
  }
}

}  // namespace platform::detail
