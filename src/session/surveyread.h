#pragma once

#include <QMetaType>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "cave/cavefolder.h"
#include "link/answer.h"
#include "survey/section.h"
#include "survey/sectionlist.h"
#include "survey/transferdecoder.h"

namespace korbi {

// One section a survey read decoded: the section, what it is known by (the sectionBlockHash of
// its block, as the archive's index and a cave know it) and whether the instrument's previous
// complete transfer lacked it.
struct ReadSection {
  std::shared_ptr<const Section> section;
  std::string block;
  bool isNew = false;
};

// What a survey read made, all of it: the answer (the transfer's bytes and how they ended), where
// the archive keeps it, how the decoding ended and the sections it decoded.
struct SurveyRead {
  Answer answer;
  QString archivedFile;          // empty when it was not archived
  bool alreadyArchived = false;  // `archivedFile` held the same transfer before
  // Why it could not be archived; empty when it was, or when the archive is off.
  QString archiveFailure;
  DecodeReport decoded;
  std::vector<ReadSection> sections;  // in the transfer's order

  // The sections as the exports take them.
  SectionList sectionList() const;
};

// The read as the cave library adds it (addTransfer), made from what the read holds: its bytes
// and their hash, its sections with their blocks' hashes, its decode report, and whether it was
// cut before its end marker. Nothing is read from the archive or decoded again.
CaveTransfer caveTransferOf(const SurveyRead& read);

}  // namespace korbi

Q_DECLARE_METATYPE(korbi::ReadSection)
