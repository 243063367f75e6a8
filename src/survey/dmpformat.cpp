#include "survey/dmpformat.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace korbi {
namespace {

// The entry text of every byte value, built once: "0;" .. "127;", then "-128;" .. "-1;".
// Each entry sits in 8 bytes, so it can be copied as one word whatever its length.
struct EntryTable {
  std::array<std::array<char, 8>, 256> text{};
  std::array<std::uint8_t, 256> length{};

  EntryTable() {
    for (int value = 0; value < 256; ++value) {
      const int signedValue = value < 128 ? value : value - 256;
      char buffer[8];
      const int written = std::snprintf(buffer, sizeof buffer, "%d;", signedValue);
      for (int i = 0; i < written; ++i) text[value][i] = buffer[i];
      length[value] = static_cast<std::uint8_t>(written);
    }
  }
};

const EntryTable& entryTable() {
  static const EntryTable table;
  return table;
}

std::string describeCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  char buffer[16];
  if (code >= 0x20 && code < 0x7f) {
    std::snprintf(buffer, sizeof buffer, "'%c'", c);
  } else {
    std::snprintf(buffer, sizeof buffer, "byte 0x%02X", code);
  }
  return buffer;
}

[[noreturn]] void fail(std::size_t entry, std::size_t offset, const std::string& reason) {
  throw DmpParseError(
      entry, offset,
      "entry " + std::to_string(entry) + " (at byte " + std::to_string(offset) + "): " + reason);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void toDmpText(std::span<const std::uint8_t> bytes, std::string& text) {
  const EntryTable& table = entryTable();
  // At most 5 characters an entry, and room for the last word-sized copy to spill over.
  text.resize(bytes.size() * 5 + 8);
  char* out = text.data();
  for (const std::uint8_t value : bytes) {
    std::memcpy(out, table.text[value].data(), 8);
    out += table.length[value];
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
}

std::string toDmpText(std::span<const std::uint8_t> bytes) {
  std::string text;
  toDmpText(bytes, text);
  return text;
}

std::vector<std::uint8_t> parseDmpText(std::string_view text) {
  // Editors like to end a file with a line break, so one final "\n" or "\r\n" is accepted and
  // ignored; any other line break or blank is an error.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t entry = bytes.size() + 1;
    const std::size_t start = pos;
    const bool negative = text[pos] == '-';
    if (negative) ++pos;
    if (pos == size) fail(entry, start, "expected a digit after '-', found the end of the text");
    if (!isDigit(text[pos])) {
      if (text[pos] == ';') fail(entry, start, negative ? "no digits after '-'" : "empty entry");
      fail(entry, start, "expected a digit, found " + describeCharacter(text[pos]));
    }
    // Stop accumulating once the value is out of range, so a huge digit string cannot overflow.
    const int bound = negative ? 128 : 255;
    int value = 0;
    while (pos < size && isDigit(text[pos])) {
      value = value * 10 + (text[pos] - '0');
      if (value > bound) fail(entry, start, "value outside -128..255");
      ++pos;
    }
    if (pos == size) fail(entry, start, "missing ';' at the end of the text");
    if (text[pos] != ';') {
      fail(entry, start, "expected ';' after the digits, found " + describeCharacter(text[pos]));
    }
    ++pos;
    bytes.push_back(static_cast<std::uint8_t>(negative ? 256 - value : value));
  }
  return bytes;
}

}  // namespace korbi
