/*
 * Finds the loaded file that holds this function through dladdr and returns its folder, empty on
 * failure.
 */
#include "base/privatelibrary.h"

#include <dlfcn.h>

namespace korbi {

std::filesystem::path privateLibraryFolder() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&privateLibraryFolder), &self) == 0 ||
      self.dli_fname == nullptr)
    return {};
  return std::filesystem::path(self.dli_fname).parent_path();
}

}  // namespace korbi
