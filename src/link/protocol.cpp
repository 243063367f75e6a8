#include "link/protocol.h"

#include <algorithm>

namespace korbi {
namespace {

bool isUnicodeWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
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

// The one rule for secrets on a command line: a line whose first word (up to a blank or tab) is
// "addwifinet" in any ASCII case adds a WIFI network; its password is the rest of the line after
// the network's name and the blanks and tabs that follow it.
struct LineSecret {
  bool secretLine = false;
  std::size_t passwordAt = std::string_view::npos;  // npos: the line holds no password
};

LineSecret lineSecretOf(std::string_view trimmedLine) {
  const auto separator = [](char c) { return c == ' ' || c == '\t'; };
  const auto skip = [&](std::size_t at, bool separators) {
    while (at < trimmedLine.size() && separator(trimmedLine[at]) == separators) ++at;
    return at;
  };
  const std::size_t wordEnd = skip(0, false);
  LineSecret secret;
  secret.secretLine = equalIgnoringCase(trimmedLine.substr(0, wordEnd), "addwifinet");
  if (!secret.secretLine) return secret;
  const std::size_t nameEnd = skip(skip(wordEnd, true), false);
  const std::size_t start = skip(nameEnd, true);
  if (start < trimmedLine.size()) secret.passwordAt = start;
  return secret;
}

constexpr std::string_view kMask = "********";

}  // namespace

bool isSecretLine(std::string_view trimmedLine) { return lineSecretOf(trimmedLine).secretLine; }

std::string wifiPasswordOf(std::string_view trimmedLine) {
  const std::size_t start = lineSecretOf(trimmedLine).passwordAt;
  return start == std::string_view::npos ? std::string() : std::string(trimmedLine.substr(start));
}

std::string echoText(std::string_view trimmedLine) {
  const std::size_t start = lineSecretOf(trimmedLine).passwordAt;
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

std::array<std::uint8_t, 5> clockRecord(const LocalDateTime& instant) {
  return {static_cast<std::uint8_t>(instant.year % 100), static_cast<std::uint8_t>(instant.month),
          static_cast<std::uint8_t>(instant.day), static_cast<std::uint8_t>(instant.hour),
          static_cast<std::uint8_t>(instant.minute)};
}

}  // namespace korbi
