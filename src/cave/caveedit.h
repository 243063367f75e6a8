#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/localdatetime.h"
#include "cave/cave.h"
#include "cave/cavefolder.h"

// The one way a cave is changed: a typed request, its stations already CaveStation values,
// applied to a copy of the cave. The command line and the window make the requests from what
// they were given and put the outcome into words (cavetext.h) themselves.
namespace korbi {

// Adds the sections of a transfer the cave lacks. Refused when the transfer holds none, and
// with an IncompleteRefusal when it is incomplete (incompletenessOf) unless `takeIncomplete`:
// then the sections that decoded are added and the cave keeps the transfer's mark.
struct AddTransferRequest {
  CaveTransfer transfer;
  std::string source;  // what it was read from, as the words of the change name it
  SectionDetails details;
  bool takeIncomplete = false;
};
struct TieRequest {
  CaveStation first;
  CaveStation second;
};
struct UntieRequest {
  CaveStation first;
  CaveStation second;
};
// Hangs the cave from the station: at `at`, or without it at east 0, north 0 and its section's
// water level minus its depth there.
struct FixRequest {
  CaveStation station;
  std::optional<Position> at;
};
// Removes a section with its ties. Refused with a DiscardRefusal when it holds typed work
// (typedWorkOf says what), unless `discardTypedWork`.
struct RemoveSurveyRequest {
  std::string survey;
  bool discardTypedWork = false;
};
struct ChangeDetailsRequest {
  std::string survey;
  DetailsRequest details;
};
struct DropLegRequest {
  CaveStation leg;  // named by the station it starts from
  std::string reason;
  LocalDateTime time;
};
struct ReplaceReadingRequest {
  CaveStation leg;
  CorrectionKind reading = CorrectionKind::Heading;
  double value = 0;
  std::string reason;
  LocalDateTime time;
};
struct SplitRequest {
  CaveStation station;
  std::optional<std::string> name;  // none: SURVEY_2, SURVEY_3, ...
  std::string reason;
  LocalDateTime time;
};
// Takes a correction back: a drop or replaced reading of `leg`, or for a split the one that made
// `survey`.
struct TakeBackRequest {
  CorrectionKind kind = CorrectionKind::Drop;
  CaveStation leg;
  std::string survey;
};
struct NoteRequest {
  CaveStation station;
  NoteKind kind = NoteKind::Text;
  std::string text;
  LocalDateTime time;
};
struct RemoveNoteRequest {
  CaveStation station;
};

using CaveRequest =
    std::variant<AddTransferRequest, TieRequest, UntieRequest, FixRequest, RemoveSurveyRequest,
                 ChangeDetailsRequest, DropLegRequest, ReplaceReadingRequest, SplitRequest,
                 TakeBackRequest, NoteRequest, RemoveNoteRequest>;

// What a request did, as the change functions of cave.h and cavefolder.h return it.
using CaveChange = std::variant<AddChange, TieChange, FixChange, RemoveChange, DetailsChange,
                                CorrectionChange, NoteChange>;

// A request applied: the cave after it, the transfers to store before cave.json names them, its
// name in an undo history ("tie A01.3 = B01.0", "replace heading of B01.4") and what it did.
struct CaveEdited {
  Cave cave;
  std::vector<CaveTransfer> transfers;
  std::string label;
  CaveChange change;
};

// Applies the request to a copy of `cave`; `known` gets the sections a transfer adds. Throws
// CaveRefusal when the request does not fit the cave.
CaveEdited applyEdit(const Cave& cave, SectionsByBlock& known, CaveRequest request);

}  // namespace korbi
