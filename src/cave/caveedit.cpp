/*
 * Turns one typed request into a changed copy of a cave. applyEdit copies the cave and dispatches
 * on the request's type to an `edit` overload, which calls the matching change function of cave.h
 * or cavefolder.h on the copy. Each overload returns the change together with a label for it. A
 * refusal is thrown from inside the overload, so the caller's cave stays as it was; `known` is the
 * one argument written in place.
 */
#include "cave/caveedit.h"

#include <type_traits>

#include "cave/cavetext.h"
#include "geometry/exporttext.h"

namespace korbi {
namespace {

// The common result of the overloads below, so that std::visit can return one type for every
// request.
struct Edit {
  std::string label;
  CaveChange change;
};

Edit edit(Cave& cave, SectionsByBlock& known, std::vector<CaveTransfer>& transfers,
          AddTransferRequest& request) {
  // Worked out before either refusal, because both put it into words.
  const std::optional<IncompleteTransfer> gap = incompletenessOf(request.transfer);
  // Tested before `takeIncomplete`: with no decoded section there is nothing to add, even for a
  // caller who accepts an incomplete transfer.
  if (request.transfer.sections.empty()) {
    throw CaveRefusal(request.source + " holds no survey section" +
                      (gap ? " that decoded: " + incompleteText(*gap) : std::string()) +
                      "; nothing was added");
  }
  // A separate exception type that carries the gap, so the caller can ask the user and send the
  // request again with `takeIncomplete` set.
  if (gap && !request.takeIncomplete) {
    throw IncompleteRefusal(
        request.source + " is incomplete: " + incompleteText(*gap) + "; nothing was added",
        request.source, *gap);
  }
  // The transfer is moved into `transfers` only after addTransfer has read it. It is handed over
  // even when no section was new; saveCave then stores it only if a section of the cave names it.
  AddChange added = addTransfer(cave, known, request.transfer, request.details);
  added.source = request.source;
  transfers.push_back(std::move(request.transfer));
  const std::size_t count = added.addedCount();
  return {"add " + request.source + " (" + std::to_string(count) +
              (count == 1 ? " section)" : " sections)"),
          std::move(added)};
}

Edit edit(Cave& cave, const TieRequest& request) {
  // The label is built from the tie the change reports, not from the request.
  const TieChange tied = tieStations(cave, request.first, request.second);
  return {"tie " + stationText(tied.tie.first) + " = " + stationText(tied.tie.second), tied};
}

Edit edit(Cave& cave, const UntieRequest& request) {
  const TieChange untied = untieStations(cave, request.first, request.second);
  return {"untie " + stationText(untied.tie.first) + " = " + stationText(untied.tie.second),
          untied};
}

Edit edit(Cave& cave, const FixRequest& request) {
  const FixChange fixed = fixStation(cave, request.station, request.at);
  std::string label = "fix " + stationText(fixed.fix.station);
  // Without a position the label ends at the station's name.
  if (const auto& at = request.at) {
    label += " at " + plainNumber(at->east, 2) + ", " + plainNumber(at->north, 2) + ", " +
             plainNumber(at->up, 2);
  }
  return {std::move(label), fixed};
}

Edit edit(Cave& cave, const RemoveSurveyRequest& request) {
  const RemoveChange removed = removeSurvey(cave, request.survey, request.discardTypedWork);
  return {"remove " + removed.section.survey, removed};
}

Edit edit(Cave& cave, const ChangeDetailsRequest& request) {
  const DetailsChange changed = changeDetails(cave, request.survey, request.details);
  return {"details of " + changed.survey, changed};
}

// Taken by non-const reference, like the other requests with free text, so the text can be moved
// out of the request applyEdit owns.
Edit edit(Cave& cave, DropLegRequest& request) {
  const CorrectionChange made = dropLeg(cave, request.leg, std::move(request.reason), request.time);
  return {"drop leg " + stationText(made.target), made};
}

Edit edit(Cave& cave, ReplaceReadingRequest& request) {
  const CorrectionChange made = replaceReading(cave, request.leg, request.reading, request.value,
                                               std::move(request.reason), request.time);
  return {"replace " + correctionWords(request.reading) + " of " + stationText(made.target), made};
}

Edit edit(Cave& cave, SplitRequest& request) {
  const CorrectionChange made =
      splitSurvey(cave, request.station, request.name, std::move(request.reason), request.time);
  return {"split " + made.target.survey + " at " + stationText(made.target), made};
}

Edit edit(Cave& cave, const TakeBackRequest& request) {
  // A split is found by the survey it made and the other corrections by their leg, so `leg` is not
  // read for a split and `survey` is not read for the rest.
  if (request.kind == CorrectionKind::Split) {
    const CorrectionChange taken = removeSplit(cave, request.survey);
    return {"take back the split of " + taken.correction.survey, taken};
  }
  const CorrectionChange taken = removeCorrection(cave, request.kind, request.leg);
  return {"take back the " + correctionWords(request.kind) + " of " + stationText(taken.target),
          taken};
}

Edit edit(Cave& cave, NoteRequest& request) {
  const NoteChange noted =
      noteStation(cave, request.station, request.kind, std::move(request.text), request.time);
  return {"note at " + stationText(noted.station), noted};
}

Edit edit(Cave& cave, const RemoveNoteRequest& request) {
  const NoteChange removed = removeNote(cave, request.station);
  return {"remove the note at " + stationText(removed.station), removed};
}

}  // namespace

// The request is taken by value, which lets the overloads move its texts and transfer bytes out
// without touching the caller's object.
CaveEdited applyEdit(const Cave& cave, SectionsByBlock& known, CaveRequest request) {
  CaveEdited edited{cave, {}, {}, {}};
  Edit done = std::visit(
      [&](auto& r) -> Edit {
        // `r` is a reference, so its type must be decayed before the comparison can match. Only
        // adding a transfer needs `known` and the list of transfers to store.
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, AddTransferRequest>) {
          return edit(edited.cave, known, edited.transfers, r);
        } else {
          return edit(edited.cave, r);
        }
      },
      request);
  edited.label = std::move(done.label);
  edited.change = std::move(done.change);
  return edited;
}

}  // namespace korbi
