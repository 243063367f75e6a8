/*
 * Turns a finished survey read into the forms its consumers take: a plain section list, or a
 * transfer for the cave library. Both leave the read unchanged.
 */
#include "session/surveyread.h"

#include "base/sha256.h"

namespace korbi {

SectionList SurveyRead::sectionList() const {
  SectionList list;
  list.sections.reserve(sections.size());
  // Only the shared pointer is copied, so list and read share each Section.
  for (const ReadSection& read : sections) list.sections.push_back(read.section);
  return list;
}

CaveTransfer caveTransferOf(const SurveyRead& read) {
  CaveTransfer transfer;
  transfer.hash = sha256Hex(read.answer.bytes);
  transfer.bytes = read.answer.bytes;
  transfer.sections.reserve(read.sections.size());
  for (const ReadSection& section : read.sections)
    transfer.sections.push_back({section.block, section.section});
  transfer.report = read.decoded;
  transfer.cut = !read.answer.complete();
  return transfer;
}

}  // namespace korbi
