#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "geometry/cavernmodel.h"

// cavern's output as Survex's dump3d prints a .3d file, kept for the tests and for a look into a
// model by hand: the program reads the .3d itself (model3d.h). The text comes from outside the
// program, so anything that is not what dump3d 1.4 prints is refused with its line number;
// nothing here trusts a length, a count or a name in it.
namespace korbi {

// A damaged or unexpected dump: what() is "line N: reason".
class Dump3dError : public std::runtime_error {
 public:
  Dump3dError(std::size_t line, const std::string& reason);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Reads dump3d's text, with or without --legs. Throws Dump3dError for a line it does not know, a
// number that is not a finite decimal, a name without its brackets, a flag it does not know, a
// LINE with no MOVE before it, a station with no name that is not anonymous, or a text that ends
// before STOP.
CavernModel parseDump3d(std::string_view text);

}  // namespace korbi
