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

}  // namespace

std::string trimWhiteSpace(std::string_view text) {
  // Walk the code points once, remembering where the first and after the last non-space lie.
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Sequence sequence = utf8SequenceAt(text, pos);
    if (!sequence.wellFormed || !isUnicodeWhiteSpace(sequence.codePoint)) {
      if (begin == std::string_view::npos) begin = pos;
      end = pos + sequence.length;
    }
    pos += sequence.length;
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

namespace {

// Where the password of an "addwifinet NAME PASSWORD" line starts: the command word in any ASCII
// case, words apart by blanks or tabs, the password the rest of the line after the name and the
// blanks and tabs that follow it. npos for any other line.
std::size_t passwordStart(std::string_view trimmedLine) {
  const auto separator = [](char c) { return c == ' ' || c == '\t'; };
  const auto skip = [&](std::size_t at, bool separators) {
    while (at < trimmedLine.size() && separator(trimmedLine[at]) == separators) ++at;
    return at;
  };
  constexpr std::string_view kCommand = "addwifinet";
  const std::size_t wordEnd = skip(0, false);
  if (!equalIgnoringCase(trimmedLine.substr(0, wordEnd), kCommand)) return std::string_view::npos;
  const std::size_t nameEnd = skip(skip(wordEnd, true), false);
  const std::size_t start = skip(nameEnd, true);
  return start == trimmedLine.size() ? std::string_view::npos : start;
}

constexpr std::string_view kMask = "********";

}  // namespace

bool addsWifiNetwork(std::string_view trimmedLine) {
  const std::size_t wordEnd = trimmedLine.find_first_of(" \t");
  return equalIgnoringCase(trimmedLine.substr(0, wordEnd), "addwifinet");
}

std::string wifiPasswordOf(std::string_view trimmedLine) {
  const std::size_t start = passwordStart(trimmedLine);
  return start == std::string_view::npos ? std::string() : std::string(trimmedLine.substr(start));
}

std::string echoText(std::string_view trimmedLine) {
  const std::size_t start = passwordStart(trimmedLine);
  if (start == std::string_view::npos) return std::string(trimmedLine);
  return std::string(trimmedLine.substr(0, start)) + std::string(kMask);
}

std::string maskedAnswer(std::string_view answer, std::string_view password) {
  std::string text(answer);
  if (password.empty()) return text;
  for (std::size_t at = text.find(password); at != std::string::npos;
       at = text.find(password, at + kMask.size())) {
    text.replace(at, password.size(), kMask);
  }
  return text;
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
