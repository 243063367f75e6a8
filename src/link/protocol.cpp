#include "protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace korbi {
namespace {

bool isUnicodeWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, or 0 when malformed.
// On a malformed sequence `length` is the maximal subpart to replace by one U+FFFD.
std::size_t decodeOne(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need = 0;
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
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return 0;
    const unsigned char b = byte(pos + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    length = k + 1;
  }
  return need + 1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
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

}  // namespace

bool decodeUtf8(std::string_view bytes, std::string& out, bool lenient) {
  out.clear();
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp = 0;
    std::size_t length = 0;
    if (decodeOne(bytes, pos, cp, length) == 0) {
      if (!lenient) {
        out.clear();
        return false;
      }
      appendUtf8(out, 0xFFFD);
      pos += length;
      continue;
    }
    out.append(bytes.substr(pos, length));
    pos += length;
  }
  return true;
}

std::string trimWhiteSpace(std::string_view text) {
  // Walk the code points once, remembering where the first and after the last non-space lie.
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    std::size_t length = 0;
    const bool wellFormed = decodeOne(text, pos, cp, length) != 0;
    if (!wellFormed || !isUnicodeWhiteSpace(cp)) {
      if (begin == std::string_view::npos) begin = pos;
      end = pos + length;
    }
    pos += length;
  }
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::uint8_t> commandLineBytes(std::string_view trimmedLine) {
  std::vector<std::uint8_t> bytes(trimmedLine.begin(), trimmedLine.end());
  bytes.push_back(0x0A);
  return bytes;
}

std::string firstWord(std::string_view trimmedLine) {
  const std::size_t blank = trimmedLine.find(' ');
  if (blank == std::string_view::npos) return std::string(trimmedLine);
  return trimWhiteSpace(trimmedLine.substr(0, blank));
}

std::string echoText(std::string_view trimmedLine) {
  // The instrument takes the command word in any ASCII case, and blanks or tabs between words.
  const auto separator = [](char c) { return c == ' ' || c == '\t'; };
  const auto skip = [&](std::size_t at, bool separators) {
    while (at < trimmedLine.size() && separator(trimmedLine[at]) == separators) ++at;
    return at;
  };
  constexpr std::string_view kCommand = "addwifinet";
  const std::size_t wordEnd = skip(0, false);
  const std::string_view word = trimmedLine.substr(0, wordEnd);
  const auto sameIgnoringCase = [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  };
  if (!std::equal(word.begin(), word.end(), kCommand.begin(), kCommand.end(), sameIgnoringCase)) {
    return std::string(trimmedLine);
  }
  const std::size_t nameEnd = skip(skip(wordEnd, true), false);
  const std::size_t passwordStart = skip(nameEnd, true);
  if (passwordStart == trimmedLine.size()) return std::string(trimmedLine);
  return std::string(trimmedLine.substr(0, passwordStart)) + "********";
}

ClockInstant ClockInstant::now() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  ClockInstant instant;
  instant.year = local.tm_year + 1900;
  instant.month = local.tm_mon + 1;
  instant.day = local.tm_mday;
  instant.hour = local.tm_hour;
  instant.minute = local.tm_min;
  instant.second = local.tm_sec;
  instant.microsecond = static_cast<int>(micros % 1000000);
  return instant;
}

std::array<std::uint8_t, 5> clockRecord(const ClockInstant& instant) {
  return {static_cast<std::uint8_t>(instant.year % 100), static_cast<std::uint8_t>(instant.month),
          static_cast<std::uint8_t>(instant.day), static_cast<std::uint8_t>(instant.hour),
          static_cast<std::uint8_t>(instant.minute)};
}

std::string clockText(const ClockInstant& instant) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", instant.year,
                instant.month, instant.day, instant.hour, instant.minute, instant.second,
                instant.microsecond / 1000);
  std::string text = buffer;
  if (instant.microsecond % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03d", instant.microsecond % 1000);
    text += buffer;
  }
  return text;
}

}  // namespace korbi
