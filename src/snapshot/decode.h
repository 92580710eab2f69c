// Lenient decoding of the snapshot document (bytes in, `WidgetSnapshot` or failure out).
//
//   auto result = tazu::decodeSnapshot(R"({"overdueCount": 3.7, "theme": "dark"})");
//   if (auto* snapshot = std::get_if<tazu::WidgetSnapshot>(&result)) {
//     // snapshot->overdueCount == 3, snapshot->theme == "dark", everything else absent
//   }
//
// The document fails as a whole only when it is not strict JSON or its top-level value is not an
// object. Below the top level nothing fails: every field is read by one lenient rule that gives
// it a fallback, and one field never changes another.
//
// THE JSON READER
//
// simdjson's DOM parser (libsimdjson 3.0.1): one parse of the whole document into a tree, then
// one walk over it. Its On-Demand front end is not used: in that version it gives wrong values
// without an error on some inputs and misses trailing garbage. The reader's choices:
//
//   - Strict RFC 8259. No comments, no trailing commas, no single quotes, no NaN or Infinity, no
//     leading zeros ("01", "-01"), no "+1", ".5" or "1.", no unescaped control characters
//     (U+0000..U+001F) in strings, only the escapes \" \\ \/ \b \f \n \r \t \uXXXX, no lone
//     surrogate escapes, nothing but white space (space, tab, LF, CR) after the value. The bytes
//     must be UTF-8; a byte-order mark is not JSON (the file reader strips one before this).
//     An empty document or one of white space alone fails. Where RFC 8259 leaves parsers a
//     choice (the "i_" documents of the public JSON parsing test suite), numbers of any size
//     and nesting within the limit read; unpaired surrogate escapes, bytes that are not UTF-8
//     (UTF-16 too) and a byte-order mark fail.
//   - Top level: any JSON value parses, but only an object decodes; null, an array, a string, a
//     number, true or false fail the document. `{}` is a snapshot with every field absent.
//   - Nesting: at most `maxNestingDepth` (512) arrays and objects open at once, the top-level
//     object counting as the first and an empty "[]" or "{}" counting like any other. A
//     document nested 513 deep fails, wherever the deep part sits, even under a key no record
//     knows. (simdjson itself leaves empty containers out of its count; the decoder checks the
//     one case where that matters, 512 non-empty levels, with an exact count.)
//   - Every number of the JSON grammar reads, whatever its size, under any key:
//     123456789012345678901234567890, -9223372036854775809, 1e400, a 10,000-digit integer. Each
//     keeps whether its value is whole and within signed 64 bits, its exact integer when it is
//     (however it is written: 12.0, 1.2e1, 9007199254740993.0), and its double (0 for one too
//     small for a double, 1e-400). simdjson's tape holds integers in [-2^63, 2^64 - 1] and
//     doubles, and its reader refuses any other number; on that refusal the document is read
//     once more with every number that has a fraction or an exponent or lies beyond that
//     integer range written as a zero of the same length, and the decoder takes those, and
//     every whole double, from the document's own text (see COST AND THREADS). Strictness and
//     the nesting limit are the same for both reads.
//   - Duplicate keys: the first member with a given name wins; later ones are ignored whatever
//     they hold (even where their kind would have discarded a list or map). simdjson's own
//     lookup also returns the first, but the decoder does not look keys up: it walks the members
//     once and claims each field on its first appearance.
//   - Keys match exactly and case-sensitively (DaysLeft and days_left are not `daysLeft`); keys no
//     record lists are ignored at every level; member order is free.
//
// THE RULES (the last words of each line cover a missing key, null, and every other JSON type)
//
//   Text              a string, also empty, unescaped and untouched      else ""
//   Text with default a non-empty string                                 else the field's default
//                     (an empty string gives the default; " " stays " ")
//   Optional text     a string, also empty                               else absent
//   Integer (safeInt) a number: a whole value within signed 64 bits exactly, all 64 bits,
//                     however written (12, 1.2e1 -> 12, 9007199254740993.0 -> 9007199254740993);
//                     any other value its double truncated toward zero (2.9 -> 2, -2.9 -> -2,
//                     9007199254740993.5 -> 9007199254740994, whose double is ...994);
//                     a string of one optional "+" or "-" and ASCII digits only ("12", "+7",
//                     "-3", "007"), when the value fits in signed 64 bits  else 0
//                     (so " 12", "1.5", "1e3", "1,000", "+", "", "٣" and a string of twenty
//                     nines all give 0)
//   Optional number   a number, as safeInt reads numbers                 else absent
//                     (a numeric string is not accepted)
//   Flag              true, false; a number whose value is whole and within signed 64 bits,
//                     true when not 0 (1, -1, 1.0, 9223372036854775806.0 -> true; 0, -0.0,
//                     0e0 -> false)                                      else false
//                     (0.5, 1.00000000000000000001, 1e19, the strings "true" and "1" -> false)
//   Identifier        a non-empty string as it is; a number within signed 64 bits as decimal
//   (safeId)          text of its safeInt value ("42", "-7", 12.0 -> "12", 4.9 -> "4", -0.0 ->
//                     "0"); a number beyond, as written (below)          else a random
//                     version-4 UUID, 36 upper-case characters, a new one at every decode
//   Optional record   an object, decoded by its own table                else absent
//   List of records   an array whose every element is an object          else the fallback;
//                     one element that is not an object discards the whole list
//   Map of records    an object whose every member value is an object    else absent;
//                     one member whose value is not an object discards the whole map
//
//   Numbers beyond the signed 64-bit range, one rule for every magnitude and both signs: a
//   value above 2^63 - 1 (9223372036854775808, 18446744073709551616, 1e19, 1e400, a 10,000-digit
//   integer, 9223372036854775807.5) and one below -2^63 (-9223372036854775809, -1e400,
//   -9223372036854775808.5). safeInt and Optional number saturate at the end of the value's
//   sign, INT64_MAX (9223372036854775807) or INT64_MIN (-9223372036854775808); Flag gives false;
//   Identifier gives the number's text exactly as the document writes it ("18446744073709551616",
//   "1e400", "-1.5E+30"), so that two such identities stay apart. Text fields give their
//   fallback, as for any number. A numeric string beyond the range gives 0, as the safeInt rule
//   says.
//
// THE FIELDS, in declared order (see "snapshot/snapshot.h")
//
//   WidgetSnapshot  generatedAt   Optional text
//                   theme         Optional text
//                   days          Map of records of WidgetDayInfo (member names not checked;
//                                 the first of two equal names wins)
//                   overdueCount  Optional number
//                   nearest       Optional record WidgetNearest
//                   upcoming      List of records of WidgetUpcoming, fallback absent
//                   plans         Optional record PlanData
//   WidgetDayInfo   severity      Text with default "normal";  count  safeInt
//   WidgetNearest   code          Text;  daysLeft  safeInt;  date  Text
//   WidgetUpcoming  code, title   Text;  daysLeft  safeInt;  date  Text;
//                   severity      Text with default "normal"
//                   (its `id()` is computed: code "|" date "|" title, never read)
//   PlanData        week, month, sudden   Optional record of the section
//   PlanWeek, PlanMonth, PlanSudden
//                   periodLabel   Text
//                   rows          List of records of the section's row, fallback empty list
//                   overflow, doneCount, total, pct   safeInt (taken as written, not bounded)
//                   emptyText     Text with default "Không có kế hoạch tuần" / "Không có kế
//                                 hoạch tháng" / "Không có việc đột xuất"
//   PlanRow         id  Identifier;  title  Text;  done  Flag;  sub  Optional text
//   PlanMonthRow    id  Identifier;  title  Text;  done  Flag;  progress  Optional number;
//                   sub  Optional text
//   PlanSuddenRow   id  Identifier;  title  Text;  time  Optional text;  done  Flag
//
// FINDINGS (with a `DecodeDiagnostics` sink, "snapshot/diagnostics.h")
//
// Every decision of the rules that gives a field something other than what the document holds
// is recorded as {pointer, rule, message}. Rules and what triggers them:
//
//   "text"             a Text field holds no string                 -> ""
//   "text-default"     a Text with default holds no string, or ""   -> the default
//   "optional-text"    an Optional text holds no string             -> absent
//   "safe-int"         a safeInt field holds no number and no integer string, an empty or
//                      non-decimal or out-of-range string, a number with a fraction, or a
//                      number beyond the range                       -> 0, truncated, saturated
//   "optional-number"  no number (numeric strings too), a fraction, beyond the range
//   "flag"             anything but true, false or a whole in-range number -> false
//   "safe-id"          an id that is missing, empty, or not a string or number (a random UUID
//                      is drawn), a number with a fraction, or one beyond the range (its text)
//   "optional-record"  a record field that is not an object         -> absent
//   "list-of-records"  not an array, or an element not an object    -> the fallback
//   "map-of-records"   not an object, or a member not an object     -> absent
//   "unknown-key"      a key no record lists (with the intended key when only case, "_" or
//                      "-" differ: DaysLeft, days_left)               -> ignored
//   "duplicate-key"    a key repeated in one object                 -> the later one ignored
//
// A number in a message is quoted as the document writes it, cut after 40 characters. Accepted
// forms are not findings: numeric strings read by safeInt, whole numbers read as flags or ids,
// 12.0 and 9007199254740993.0 read as their integers. Missing keys are not findings (the host
// may leave out what has its default), except a missing row `id`, which makes the row's
// identity change at every load.
// When a list or map is discarded, the findings about its elements are withdrawn and the one
// that discarded it remains. A document that fails gives a `DecodeFailure`, never findings.
//
// COST AND THREADS
//
// One parse, then one walk over the parser's tape; lists are reserved to their length. Numbers
// written as integers within [-2^63, 2^64 - 1], and doubles that are not whole, are read off the
// tape alone. The first whole double the rules read (12.0, or any double from 2^52 up) costs one
// walk over the tape and over the document to pair the tape's numbers with their texts, which
// every later one then finds by a binary search. A document the reader refuses for a number
// costs a copy of the document with its numbers replaced, and a second parse. A text given in a
// std::string with `readerPadding` bytes to spare after it (as the loader reads files) is parsed
// where it lies; any other is first copied into the reader's padded buffer.
//
// Strings are not copied: the reader writes the document's unescaped strings into a block the
// decode then adopts, and the records' `SharedString`s view into it; a string the document does
// not hold (a random identity, a number's text) is copied into the blocks of the decode's arena,
// where its lists of records lie too (see "snapshot/record_memory.h"). No allocation per string
// or record; the usual severities ("normal", "overdue", "urgent", "plan") and the defaults are
// literals. Without a sink no finding, pointer or message is built at all. `days` is built
// whole: every member is decoded as its key is read, in document order, into a working list;
// one radix sort of the keys' first 16 bytes (over the bits in which they differ: date keys
// differ in about 20) gives their order, and the map takes the first of each key from the list
// in that order (see "snapshot/flat_map.h"). Its cost grows linearly with its size, as the rest
// of the walk does.
//
// Memory kept for the next decode: each thread keeps its reader, whose buffers (about 14 bytes
// per byte of the largest document it read: the tape 8, the structural indexes 4, the strings
// 5/3; resident only where a document touched them) the next decode on that thread reuses, and
// its working lists; the process keeps a few blocks of snapshots since dropped. A later decode
// then writes into pages already in memory instead of fresh ones, each of which costs a page
// fault. `releaseDecoderMemory` gives all of it back, for a process that has decoded what it
// needs (a widget process before it draws). Nothing decoded is kept. Nothing else is shared, so
// any number of threads may decode at once.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "snapshot/snapshot.h"

namespace tazu {

// Why a document did not decode: the JSON reader's own words and the byte offset it stopped
// at. Never shown to widget users (the loader shows its fixed message instead).
struct DecodeFailure {
  std::string reason;      // "The JSON document has an improper structure: ...", or
                           // "the top-level value is an array, not an object"
  std::size_t offset = 0;  // the first byte that is not valid JSON there (the document's length
                           // when it ends too early); for a top level that is not an object,
                           // where that value starts
};

class DecodeDiagnostics;  // optional sink of every substitution the lenient rules make

using DecodeResult = std::variant<WidgetSnapshot, DecodeFailure>;

// The deepest nesting of arrays and objects a document may have, the top level included.
inline constexpr std::size_t maxNestingDepth = 512;

// The bytes after a text's end the reader may read (never write) when it reads the text in place.
inline constexpr std::size_t readerPadding = 64;

namespace detail {
DecodeResult decodeText(std::string_view json, bool padded,
                        DecodeDiagnostics* diagnostics) noexcept;
}  // namespace detail

// Decodes one document. Never throws; running out of memory is a failure like any other.
//
//   tazu::DecodeDiagnostics findings;
//   auto result = tazu::decodeSnapshot(text, &findings);
DecodeResult decodeSnapshot(std::string_view json,
                            DecodeDiagnostics* diagnostics = nullptr) noexcept;

// The same for a text in a std::string. One with at least `readerPadding` bytes of spare
// capacity after its end is read in place (the loader reads files so); any other is copied into
// the reader's own padded buffer first, as a string_view is.
//
//   std::string text;
//   text.reserve(size + tazu::readerPadding);
template <typename String>
requires std::same_as<String, std::string> DecodeResult
decodeSnapshot(const String& json, DecodeDiagnostics* diagnostics = nullptr)
noexcept {
  return detail::decodeText(json, json.capacity() - json.size() >= readerPadding, diagnostics);
}

// Gives back the memory decodes keep for the next ones (see COST AND THREADS): the calling
// thread's reader buffers and working lists, and the blocks kept for later snapshots. For a
// process that has decoded what it needs and goes on to other work, such as drawing; a later
// decode works as before, allocating anew.
void releaseDecoderMemory() noexcept;

namespace detail {

// The safeInt reading of a string: one optional sign and ASCII digits, within signed 64 bits.
struct DecimalParse {
  enum Status { ok, notDecimal, outOfRange } status;
  std::int64_t value;
};
DecimalParse parseDecimalInt64(std::string_view text) noexcept;

// The offset of the first byte at which `json` stops being strict JSON under the reader's
// limits, or `json.size()` when it does not. Slow and simple; only run on refused documents.
std::size_t locateSyntaxError(std::string_view json, std::size_t maxDepth);

}  // namespace detail

}  // namespace tazu
