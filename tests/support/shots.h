#pragma once

// Shots as the export tests write them: the readings a test looks at, the others as a level,
// unturned leg has them.

#include <cstdint>

#include "survey/shot.h"

namespace korbi::testing {

// A shot of `type` and `length` (metres) between two depths, with the same heading (tenths of a
// degree) in and out and level pitches.
inline Shot shotOf(TypeShot type, double length, std::int64_t heading, double depthIn,
                   double depthOut) {
  Shot shot;
  shot.typeShot = type;
  shot.length = length;
  shot.headingIn = heading;
  shot.headingOut = heading;
  shot.depthIn = depthIn;
  shot.depthOut = depthOut;
  return shot;
}

}  // namespace korbi::testing
