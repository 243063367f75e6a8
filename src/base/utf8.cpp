/*
 * Reads, checks and writes UTF-8. decodeUtf8 walks the text with utf8SequenceAt, copies
 * well-formed sequences unchanged and, when lenient, has appendUtf8 write U+FFFD for malformed
 * ones. A sequence's length is at least 1 even when malformed, which keeps that walk moving
 * forward. equalIgnoringCase works on bytes and does not decode.
 */
#include "base/utf8.h"

#include <algorithm>

namespace korbi {

Utf8Sequence utf8SequenceAt(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char b0 = byte(pos);
  Utf8Sequence sequence;
  if (b0 < 0x80) {
    sequence.codePoint = b0;
    sequence.wellFormed = true;
    return sequence;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  // Bounds for the next byte. Some lead bytes narrow them for the second byte only: E0 and F0
  // raise `lo` against overlong forms, ED lowers `hi` against surrogates, and F4 lowers it to end
  // at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return sequence;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= bytes.size()) return sequence;
    const unsigned char b = byte(pos + k);
    // The length counts the bytes accepted so far: E2 82 41 returns 2, so the 41 is read next as a
    // character of its own.
    if (b < lo || b > hi) return sequence;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    sequence.length = k + 1;
  }
  sequence.codePoint = cp;
  sequence.wellFormed = true;
  return sequence;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: its upper bits, 3, go into the lead byte and its low six, 0x29, into
    // the next.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool decodeUtf8(std::string_view bytes, std::string& out, bool lenient) {
  out.clear();
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Sequence sequence = utf8SequenceAt(bytes, pos);
    if (sequence.wellFormed) {
      out.append(bytes.substr(pos, sequence.length));
    } else if (lenient) {
      appendUtf8(out, 0xFFFD);
    } else {
      out.clear();
      return false;
    }
    pos += sequence.length;
  }
  return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different lengths compare unequal, and bytes outside A-Z must match exactly, whatever
  // the locale.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace korbi
