#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "survey/sectionlist.h"

namespace korbi {

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path rule of "Export as XLS": ".xlsx" is appended unless the path already ends with it,
// compared in lower case.
std::string xlsxPathFor(const std::string& chosenPath);

// The workbook writer: exportAsExcel (excelexport.h).
using WorkbookWriter = void (*)(const SectionList& list, const std::filesystem::path& file);

// The workbook library's file name, in the private library folder, and the name of its entry
// point: an extern "C" function without arguments that gives the WorkbookWriter.
inline constexpr const char* kWorkbookLibrary = "libkorbi-workbook.so";
inline constexpr const char* kWorkbookEntry = "korbi_workbook_writer";

// Writes the workbook as exportAsExcel does, through the workbook library, loaded the first
// time: it alone maps libxlsxwriter (and the compression and crypto libraries behind it), so a
// command that writes no workbook never loads them. Throws ExportError with a one-line reason,
// also when the library cannot be loaded (its path and the loader's message).
void writeWorkbook(const SectionList& list, const std::filesystem::path& file);

}  // namespace korbi
