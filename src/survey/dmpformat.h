#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korbi {

// The .dmp text: one entry per byte, the byte as a signed decimal (128..255 written as
// -128..-1) followed by ";", with no other characters.
std::string toDmpText(std::span<const std::uint8_t> bytes);
// The same into `text`, replacing what it held (and reusing its memory).
void toDmpText(std::span<const std::uint8_t> bytes, std::string& text);

class DmpParseError : public std::runtime_error {
 public:
  DmpParseError(std::size_t entry, std::size_t offset, const std::string& what)
      : std::runtime_error(what), entry_(entry), offset_(offset) {}
  std::size_t entry() const { return entry_; }    // 1-based position of the faulty entry
  std::size_t offset() const { return offset_; }  // byte offset of that entry in the text
 private:
  std::size_t entry_;
  std::size_t offset_;
};

// Reads a .dmp text back into bytes. Throws DmpParseError naming the entry's position when an
// entry is not an integer in -128..255 or is not ended by ";".
std::vector<std::uint8_t> parseDmpText(std::string_view text);

}  // namespace korbi
