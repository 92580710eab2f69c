// Reading the XML property-list form straight into a `PropertyList` tree, within fixed bounds.
//
// libplist 2.2.0 builds and frees its XML tree recursively and has no budget: 200,000 nested
// `<array>` (3 MB) overflow the stack before any depth check can run, and 4 MB of `<true/>`
// take 130 MB. The property lists the extension reads were written by other software, so their
// XML is read here instead, in one pass that counts depth and nodes as it goes: nothing beyond
// the limits is ever built, and a refused list costs no more than its limits.
//
// Reading rules, field by field:
//   - before the top element: one UTF-8 byte-order mark, white space, the XML declaration and
//     other processing instructions, comments, and one DOCTYPE. A DOCTYPE with an internal
//     subset ("[ … ]", where entities are declared) fails the list: entities are never defined,
//     so none is ever expanded;
//   - the top element is `<plist>` (its attributes are not read) holding exactly one value, or
//     a value element alone; nothing after the top element's end tag is read;
//   - values: <dict> (a <key> then a value, repeated), <array>, <string>, <integer> (decimal,
//     or hexadecimal after "0x"; optional sign; within 64 bits, those above the signed range
//     kept as their two's-complement bits, as libplist does), <real> (decimal within a double's
//     range, "inf", "infinity" or "nan", optional sign), <true/>, <false/>, <date>
//     (YYYY-MM-DDTHH:MM:SSZ, any number of year digits, kept as whole seconds since 2001-01-01),
//     <data> (base64; characters outside the alphabet, white space included, are skipped; "=" ends
//     it). Every element may be written empty (`<dict/>`, `<string></string>`); an empty integer,
//     real or date fails. White space around a number or date is allowed;
//   - text (string, key and the scalars' contents): the bytes as they are (no line-end
//     normalisation, no UTF-8 check), with &amp; &lt; &gt; &quot; &apos;, decimal and
//     hexadecimal character references to U+0001–U+10FFFF outside the surrogates (written as
//     UTF-8), and CDATA sections; comments and processing instructions inside a text are
//     dropped. Any other entity, or an element inside a text, fails the list;
//   - between elements: white space, comments and processing instructions only; other text, an
//     unknown element, an end tag that does not match, a key without its value or a value
//     without its key fails the list. A dictionary that repeats a key keeps both (lookups take
//     the last one);
//   - nesting deeper than `maxPropertyListDepth` (the top value is level 0), or more than
//     `maxPropertyListNodes` nodes (values and dictionary keys together), fails the list.
//     Texts hold at most the input's own bytes, so memory is bounded by the input's length and
//     the node budget.
//
//   auto list = platform::detail::parseXmlPropertyList(R"(<plist><array/></plist>)");
//   list->isArray() == true
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform::detail {

// Parses the XML form; absent when it breaks a rule above.
std::optional<PropertyList> parseXmlPropertyList(std::string_view bytes) noexcept;

}  // namespace platform::detail
