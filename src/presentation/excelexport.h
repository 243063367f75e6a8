#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "presentation/workbook.h"
#include "survey/sectionlist.h"

// The workbook writer over libxlsxwriter. The program reaches it through writeWorkbook
// (workbook.h), which loads it at run time.

struct lxw_worksheet;

namespace korbi {

// The sheet name of every section, in order, decided before any sheet is added.
std::vector<std::string> sheetNamesFor(const SectionList& list);

void writeTitleOnSheet(lxw_worksheet* sheet, const Section& section);
void writeHeaderOnSheet(lxw_worksheet* sheet, int row);
void writeRowOnSheet(const Shot& shot, lxw_worksheet* sheet, int row);

// Writes the workbook, one sheet per section ("Sheet1" alone when there is none). The file is
// replaced atomically; missing parent folders are created. Throws ExportError with a one-line
// reason; the previous file, if any, is then untouched.
void exportAsExcel(const SectionList& list, const std::filesystem::path& file);

}  // namespace korbi
