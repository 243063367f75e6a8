#include "presentation/workbook.h"

#include <dlfcn.h>

#include "base/paths.h"
#include "base/privatelibrary.h"

namespace korbi {
namespace {

WorkbookWriter loadWorkbookWriter() {
  const std::string path = (privateLibraryFolder() / kWorkbookLibrary).string();
  // Loaded once and kept: the writer's code must stay mapped while the program runs.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* failure = nullptr;
  if (library) {
    const auto entry = reinterpret_cast<WorkbookWriter (*)()>(dlsym(library, kWorkbookEntry));
    if (entry) return entry();
    failure = dlerror();
  } else {
    failure = dlerror();
  }
  throw ExportError("the workbook library " + path +
                    " could not be loaded: " + (failure ? failure : "unknown reason"));
}

}  // namespace

std::string xlsxPathFor(const std::string& chosenPath) {
  return pathWithExtension(chosenPath, ".xlsx");
}

void writeWorkbook(const SectionList& list, const std::filesystem::path& file) {
  // A failed load throws out of the initialisation, so the next workbook tries again.
  static const WorkbookWriter writer = loadWorkbookWriter();
  writer(list, file);
}

}  // namespace korbi
