#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "geometry/model3d.h"

// The reader either refuses a file at an offset inside it (or just past its end) or returns a
// model whose every named station is found by its name, with no more items than the file has room
// for and no more bytes of names than the reader allows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  korbi::CavernModel model;
  try {
    model = korbi::read3dModel(bytes);
  } catch (const korbi::Model3dError& error) {
    if (error.offset() > size) std::abort();
    return 0;
  }
  // A leg takes at least 13 bytes of the file and a station 14.
  if (model.legs.size() * 13 + model.stations.size() * 14 > size) std::abort();
  std::size_t nameBytes = 0;
  for (const korbi::ModelStation& station : model.stations) {
    nameBytes += station.name.size();
    if (station.name.empty()) {
      if (!station.has(korbi::kStationAnonymous)) std::abort();
      continue;
    }
    const korbi::ModelStation* found = model.station(station.name);
    if (found == nullptr || found->name != station.name) std::abort();
  }
  for (const korbi::ModelLeg& leg : model.legs) nameBytes += leg.survey.size();
  if (nameBytes > 64 * size) std::abort();
  if (model.names.size() > model.stations.size()) std::abort();
  return 0;
}
