#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "geometry/cavernmodel.h"

// cavern's .3d file read as Survex documents its format, version 8 (what cavern, extend and
// survexport of Survex 1.2.7 and later write), into the same model as dump3d's text of it gives.
// The bytes come from outside the program: every count, length and name in them is checked
// against what is left of the file before it is used, so a damaged file is refused, never read
// past its end nor grown into memory out of proportion to its size.
namespace korbi {

// A damaged or unexpected .3d file: what() is "byte N: reason", N counted from 0 where the item
// (or the header line) that cannot be read starts.
class Model3dError : public std::runtime_error {
 public:
  Model3dError(std::size_t offset, const std::string& reason);
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// Reads the bytes of a .3d file. Throws Model3dError for a file that is not a .3d, one of another
// format version, an item code the format reserves, a name that takes off more than it holds, a
// leg with no MOVE before it, a station with no name that is not anonymous, a negative count of
// legs, a file that ends before its end mark, or bytes after it.
CavernModel read3dModel(std::string_view bytes);

// The same for a file, which must be a regular one. Throws FileError or Model3dError.
CavernModel read3dModelFile(const std::filesystem::path& path);

}  // namespace korbi
