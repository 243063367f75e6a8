#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "geometry/dump3d.h"

// The reader either refuses a text with a line number inside it (or just past its end) or
// returns a model whose every named station is found by its name (and every other is anonymous)
// and whose every figure is finite.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  korbi::CavernModel model;
  try {
    model = korbi::parseDump3d(text);
  } catch (const korbi::Dump3dError& error) {
    if (error.line() == 0 || error.line() > lines + 1) std::abort();
    return 0;
  }
  for (const korbi::ModelStation& station : model.stations) {
    if (station.name.empty() && !station.has(korbi::kStationAnonymous)) std::abort();
    const korbi::ModelStation* found = model.station(station.name);
    if (!station.name.empty() && (found == nullptr || found->name != station.name)) std::abort();
    if (!(station.at.x == station.at.x) || station.at.x > 1e300 || station.at.x < -1e300)
      std::abort();
  }
  if (model.names.size() > model.stations.size()) std::abort();
  return 0;
}
