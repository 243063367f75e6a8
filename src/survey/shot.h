#pragma once

#include <cstdint>

#include "survey/surveytypes.h"

namespace korbi {

// One measured leg, as the instrument sends it.
struct Shot {
  TypeShot typeShot = TypeShot::STD;
  double length = 0.0;          // metres (hundredths as sent)
  std::int64_t headingIn = 0;   // tenths of a degree
  std::int64_t headingOut = 0;  // tenths of a degree
  std::int64_t pitchIn = 0;     // as sent
  std::int64_t pitchOut = 0;    // as sent
  std::int64_t marker = 0;      // 0..255, uninterpreted
  double depthIn = 0.0;         // metres
  double depthOut = 0.0;        // metres
};

}  // namespace korbi
