#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cave/cavejson.h"

// The reader either refuses a text with CaveError (Damaged) or returns a cave that the writer
// turns into a text the reader maps back to the same cave, written again to the same text. Every
// station its ties and fix name, in the surveys its splits make, is found again by its name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  korbi::Cave cave;
  try {
    cave = korbi::parseCaveJson(text);
  } catch (const korbi::CaveError& error) {
    if (error.kind() != korbi::CaveError::Kind::Damaged || std::string(error.what()).empty()) {
      std::abort();
    }
    return 0;
  }
  const std::string written = korbi::caveJsonText(cave);
  const korbi::Cave again = korbi::parseCaveJson(written);
  if (!(again == cave) || korbi::caveJsonText(again) != written) std::abort();
  const auto findsAgain = [&](const korbi::CaveStation& station) {
    if (!(korbi::parseStation(cave, korbi::stationText(station)) == station)) std::abort();
  };
  for (const korbi::CaveTie& tie : cave.ties) {
    findsAgain(tie.first);
    findsAgain(tie.second);
  }
  if (cave.fix) findsAgain(cave.fix->station);
  return 0;
}
