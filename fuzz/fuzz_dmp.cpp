#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "survey/dmpformat.h"

// The reader either rejects a text with DmpParseError or returns bytes that the writer turns
// into a text the reader maps back to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = korbi::parseDmpText(text);
  } catch (const korbi::DmpParseError& error) {
    if (error.offset() >= size || error.entry() == 0) std::abort();
    return 0;
  }
  if (bytes.size() * 2 > size) std::abort();
  const std::string written = korbi::toDmpText(bytes);
  if (korbi::parseDmpText(written) != bytes) std::abort();
  return 0;
}
