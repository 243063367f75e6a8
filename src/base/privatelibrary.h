#pragma once

#include <filesystem>

namespace korbi {

// The folder of the program's private libraries: the folder of the shared library (or program)
// that holds this code. The program, the window library and the workbook library stand there
// together in the build tree, the installed tree and the unpacked package alike.
std::filesystem::path privateLibraryFolder();

}  // namespace korbi
