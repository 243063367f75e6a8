#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korbi {

// One UTF-8 sequence read at a position of a byte string.
struct Utf8Sequence {
  char32_t codePoint = 0;
  // The bytes it takes; for a malformed sequence, the maximal subpart that one U+FFFD replaces.
  std::size_t length = 1;
  bool wellFormed = false;
};

// Reads the sequence starting at `pos` (< bytes.size()). Overlong forms, surrogates, code points
// above U+10FFFF and cut sequences are malformed.
Utf8Sequence utf8SequenceAt(std::string_view bytes, std::size_t pos);

// Decodes UTF-8 text; malformed sequences become U+FFFD when `lenient`, otherwise the result is
// false and `out` is left empty.
bool decodeUtf8(std::string_view bytes, std::string& out, bool lenient);
inline bool decodeUtf8(std::span<const std::uint8_t> bytes, std::string& out, bool lenient) {
  return decodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    out, lenient);
}

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Whether two texts are equal with the ASCII letters A-Z taken as a-z.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace korbi
