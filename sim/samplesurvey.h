#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "survey/section.h"

namespace korbi::sim {

// The survey the simulated instrument holds unless told otherwise: five sections of two cave
// dives (in 2019 and 2023), surveyed in and out, each closed by its EOC shot. One leg of B01
// starts 0.90 m deeper than the leg before it ended, as a lagging depth gauge would make it.
std::vector<Section> sampleSurvey();

// The "getdata" transfer of `sections`, without the end marker: per section the start byte 2,
// the header and the 16-byte shot records. A section whose last shot is not EOC is closed by the
// byte 4. Years must lie in 2016..2023, names hold three ASCII characters.
std::vector<std::uint8_t> encodeTransfer(std::span<const Section> sections);

}  // namespace korbi::sim
