// The workbook library's entry point (see workbook.h).
#include "presentation/excelexport.h"

extern "C" __attribute__((visibility("default"))) korbi::WorkbookWriter korbi_workbook_writer() {
  return &korbi::exportAsExcel;
}
