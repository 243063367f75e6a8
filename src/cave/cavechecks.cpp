// The rules a cave keeps to: its ties and fix name stations it has, its corrections and notes
// fit their sections, and the values and texts of a request can be kept.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/paths.h"
#include "base/utf8.h"
#include "cave/cave.h"
#include "cave/caverules.h"
#include "cave/joinedgroups.h"

namespace korbi {

// `leg` is the number counted along the whole section, as corrections store it, not the number
// within a split-off survey.
bool isDropped(const CaveSection& section, std::size_t leg) {
  return std::any_of(
      section.corrections.begin(), section.corrections.end(),
      [&](const CaveCorrection& c) { return c.kind == CorrectionKind::Drop && c.at == leg; });
}

// Corrections are ordered by place, then by the order of the kinds in their enum. Two of one kind
// at one place come neither before the other, which is how correctionsProblem finds a duplicate.
bool correctionBefore(const CaveCorrection& a, const CaveCorrection& b) {
  return a.at != b.at ? a.at < b.at : a.kind < b.kind;
}

// Stations joined by ties and dropped legs are gathered into groups, each of them one point. A leg
// that is not dropped but has both ends in one group would shrink to nothing, and the first one
// found is described.
std::optional<std::string> legMadeOnePoint(const Cave& cave, const std::vector<CavePart>& parts) {
  // Stations are keyed by section and recorded number, so the two names of a split station are one
  // key: with A split at 5 into A and B, A.5 and B.0 are both number 5, and the tie between them
  // joins nothing new.
  std::map<RecordedStation, std::size_t> index;
  std::vector<std::pair<std::size_t, std::size_t>> joins;
  const auto join = [&](const RecordedStation& a, const RecordedStation& b) {
    // A new station gets the current size as its index and a known one keeps its own, so the
    // indices run from 0 without gaps, as the groups made below by `index.size()` need.
    const std::size_t i = index.emplace(a, index.size()).first->second;
    const std::size_t j = index.emplace(b, index.size()).first->second;
    joins.emplace_back(i, j);
  };
  for (const CaveTie& tie : cave.ties) {
    const CavePart* a = findPart(parts, tie.first.survey);
    const CavePart* b = findPart(parts, tie.second.survey);
    // Ties to unknown surveys are passed over here; tiesAndFixProblem reports them before it calls
    // this.
    if (a == nullptr || b == nullptr) continue;
    join({a->section, a->first + tie.first.number}, {b->section, b->first + tie.second.number});
  }
  bool drops = false;
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    for (const CaveCorrection& c : cave.sections[s].corrections) {
      if (c.kind != CorrectionKind::Drop) continue;
      // Leg n runs from station n to station n + 1, and dropping it makes these two one point.
      join({s, c.at}, {s, c.at + 1});
      drops = true;
    }
  }
  JoinedGroups points(index.size());
  for (const auto& [i, j] : joins) points.join(i, j);
  // Both ends of such a leg are stations of one section in one point.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> numbers;
  for (const auto& [station, i] : index) {
    numbers[{points.groupOf(i), station.first}].push_back(station.second);
  }
  for (auto& [point, list] : numbers) {
    std::sort(list.begin(), list.end());
    // In a sorted list the ends of a leg stand side by side. If A.3 and A.4 are both tied to X.1,
    // the list is 3, 4 and leg 3 is reported unless it is dropped; a list 3, 5 holds no whole leg
    // and passes.
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i] != list[i - 1] + 1 || isDropped(cave.sections[point.second], list[i - 1])) {
        continue;
      }
      const CaveStation from = legNamedNow(parts, point.second, list[i - 1]);
      // The end is named by counting on from the start within the same survey, so the last leg
      // before a split at 5 ends at A.5 and not at B.0.
      const CaveStation to{from.survey, from.number + 1};
      return std::string(drops ? "the ties and dropped legs" : "the ties") + " would make " +
             stationText(from) + " and " + stationText(to) + ", the two ends of one leg, one point";
    }
  }
  return std::nullopt;
}

std::optional<std::string> detailsProblem(const SectionDetails& details) {
  std::string checked;
  if (!decodeUtf8(details.team, checked, false)) return "the team is not UTF-8 text";
  return detailsProblem(ExportDetails{"", details.team, details.declination, details.waterLevel});
}

// Here each name is a station of its own, unlike in legMadeOnePoint, so A.5 and B.0 of a split are
// one point only through a tie. The result is empty when no chain of joins leads from one station
// to the other.
std::optional<std::vector<PointStep>> onePointPath(const Cave& cave,
                                                   const std::vector<CavePart>& parts,
                                                   const CaveStation& from, const CaveStation& to) {
  // The stations as the cave names them now, joined by the ties and the dropped legs.
  std::map<CaveStation, std::vector<PointStep>> joins;
  // Each join is entered at both ends, so the search can cross it either way.
  const auto join = [&](const CaveStation& a, const CaveStation& b, bool dropped) {
    joins[a].push_back({b, dropped});
    joins[b].push_back({a, dropped});
  };
  for (const CaveTie& tie : cave.ties) join(tie.first, tie.second, false);
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    for (const CaveCorrection& c : cave.sections[s].corrections) {
      if (c.kind != CorrectionKind::Drop) continue;
      const CaveStation leg = legNamedNow(parts, s, c.at);
      join(leg, {leg.survey, leg.number + 1}, true);
    }
  }
  // Breadth first, so the path is one of fewest joins.
  std::map<CaveStation, PointStep> cameFrom;
  std::vector<CaveStation> queue{from};
  // `cameFrom` also marks the stations already reached. The start is entered as its own
  // predecessor, so a loop cannot queue it again.
  cameFrom[from] = {from, false};
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // This has to be a copy: the push_back below may move the queue's storage while `here` is
    // still in use.
    const CaveStation here = queue[next];
    if (here == to) {
      std::vector<PointStep> path;
      // The path is walked back from the goal and then turned round. If C was reached from B and B
      // from the start A, it is gathered as C, B, A. Each entry's flag belongs to the join that
      // leads to it, so the start has none.
      for (CaveStation at = to; at != from; at = cameFrom[at].station) {
        path.push_back({at, cameFrom[at].byDroppedLeg});
      }
      path.push_back({from, false});
      std::reverse(path.begin(), path.end());
      return path;
    }
    for (const PointStep& step : joins[here]) {
      // The insertion succeeds only the first time a station is reached, so the shortest way to it
      // is kept and the search ends even when the joins form a loop.
      if (cameFrom.emplace(step.station, PointStep{here, step.byDroppedLeg}).second) {
        queue.push_back(step.station);
      }
    }
  }
  return std::nullopt;
}

bool isBlankText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(text, at);
    // Malformed text does not count as blank, so textProblem goes on to report it as not UTF-8
    // rather than as empty. An empty text never enters the loop and is blank.
    if (!sequence.wellFormed) return false;
    const char32_t c = sequence.codePoint;
    // Unicode's white space, and the characters that take no room at all.
    const bool blank = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 ||
                       c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 ||
                       c == 0xFEFF;
    if (!blank) return false;
    at += sequence.length;
  }
  return true;
}

void forgetUnusedMarks(Cave& cave) {
  // Several sections may share one transfer; its mark goes only when the last of them has gone.
  std::erase_if(cave.incomplete, [&](const IncompleteTransfer& mark) {
    return std::none_of(cave.sections.begin(), cave.sections.end(),
                        [&](const CaveSection& s) { return s.transfer == mark.transfer; });
  });
}

std::optional<std::string> textProblem(const std::string& text, const std::string& what) {
  if (isBlankText(text)) return what + " is empty";
  std::string checked;
  if (!decodeUtf8(text, checked, false)) return what + " is not UTF-8 text";
  if (std::any_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: the bytes of a non-ASCII character would be
        // negative there and pass for control characters. In UTF-8 these bytes are 0x80 or more,
        // so checking byte by byte is enough. A tab is refused as well.
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7F;
      })) {
    return what + " holds a line break or another control character: it must be one line";
  }
  return std::nullopt;
}

std::optional<std::string> valueProblem(CorrectionKind kind, double value) {
  const DetailRange* range = readingRange(kind);
  // A kind without a range, such as a drop, has no value to check and passes.
  if (range == nullptr || withinRange(value, *range)) return std::nullopt;
  return "the " + correctionWords(kind) + " " + exactNumber(value) + " is not " +
         describeRange(*range);
}

void checkChanged(const Cave& changed) {
  // The corrections come first because the second check finds stations by the parts of the cave,
  // which depend on the splits.
  if (auto problem = correctionsProblem(changed)) throw CaveRefusal(*problem);
  if (auto problem = tiesAndFixProblem(changed)) throw CaveRefusal(*problem);
}

std::optional<std::string> tiesAndFixProblem(const Cave& cave) {
  const std::vector<CavePart> parts = caveParts(cave);
  const auto stationProblem = [&](const CaveStation& station) -> std::optional<std::string> {
    const CavePart* part = findPart(parts, station.survey);
    // Being found is not enough: the stored name must match the part's exactly, since removing,
    // splitting and renaming compare these names as plain text.
    if (part == nullptr || part->survey != station.survey) {
      return "the station " + stationText(station) + " names no survey of the cave";
    }
    // A survey of n legs has the stations 0 to n, so the number of legs is itself a valid station.
    // Without legs there is not even a station 0.
    if (part->legs == 0 || station.number > part->legs) {
      return "the station " + stationText(station) + " is not one of " + part->survey +
             (part->legs == 0 ? ", which has no legs"
                              : "'s stations 0 to " + std::to_string(part->legs));
    }
    return std::nullopt;
  };
  std::set<CaveTie> seen;
  for (const CaveTie& tie : cave.ties) {
    for (const CaveStation& station : {tie.first, tie.second}) {
      if (auto problem = stationProblem(station)) return problem;
    }
    if (tie.first == tie.second) {
      return "the station " + stationText(tie.first) + " is tied to itself";
    }
    // The tie is put in order before the lookup, so A = B and B = A count as the same tie.
    if (!seen.insert(orderedTie(tie.first, tie.second)).second) {
      return "the tie " + stationText(tie.first) + " = " + stationText(tie.second) +
             " is there twice";
    }
  }
  if (auto problem = legMadeOnePoint(cave, parts)) return problem;
  if (cave.fix) {
    if (auto problem = stationProblem(cave.fix->station)) return "the fix: " + *problem;
  }
  return std::nullopt;
}

std::optional<std::string> correctionsProblem(const Cave& cave) {
  std::set<std::string> names;
  // The names of all sections go in before any split is looked at, so a split in the first section
  // that takes the name of a later section is caught too.
  for (const CaveSection& section : cave.sections) names.insert(lowerCase(section.survey));
  for (const CaveSection& section : cave.sections) {
    const std::string where = section.survey + ": ";
    for (std::size_t i = 0; i < section.corrections.size(); ++i) {
      const CaveCorrection& c = section.corrections[i];
      const std::string what = std::string(correctionWord(c.kind));
      // Each correction must come strictly after the one before it, so this one test finds both
      // duplicates and wrong order.
      if (i > 0 && !correctionBefore(section.corrections[i - 1], c)) {
        return where + "the " + what + " correction at " + std::to_string(c.at) +
               " is there twice, or out of order";
      }
      if (c.kind == CorrectionKind::Split) {
        // A section of 8 legs can be split at stations 1 to 7; at 0 or 8 one side would have no
        // legs.
        if (c.at == 0 || c.at >= section.legs) {
          return where + "a split at station " + std::to_string(c.at) +
                 ", where the section does not have legs on both sides";
        }
        if (!isSurveyName(c.survey)) {
          return where + "the split's survey name \"" + c.survey +
                 "\" is not a survey name (letters, digits and _)";
        }
        // The insertion also reserves the name, so two splits cannot share one either.
        if (!names.insert(lowerCase(c.survey)).second) {
          return where + "the split's survey name " + c.survey +
                 " is taken by another survey (names differ in more than letter case)";
        }
        if (auto problem = detailsProblem(c.details)) {
          return where + "the details of the split-off " + c.survey + ": " + *problem;
        }
      } else if (c.at >= section.legs) {
        return where + "a " + what + " correction of leg " + std::to_string(c.at) +
               ", which the section does not have";
      }
      if (replacesReading(c.kind)) {
        if (auto problem = valueProblem(c.kind, c.value)) return where + *problem;
        // dropLeg and replaceReading each refuse this pair in advance with a message on what to
        // take back; this keeps it out of any other changed cave.
        if (isDropped(section, c.at)) {
          return where + "leg " + std::to_string(c.at) + " is dropped and has its " + what +
                 " replaced too";
        }
      }
      if (auto problem = textProblem(c.reason, "the reason")) {
        return where + "the " + what + " correction at " + std::to_string(c.at) + ": " + *problem;
      }
    }
    for (std::size_t i = 0; i < section.notes.size(); ++i) {
      const StationNote& note = section.notes[i];
      // Unlike a leg, a station may have the number `legs`: 8 legs are numbered 0 to 7, their
      // stations 0 to 8.
      if (note.station > section.legs || (section.legs == 0)) {
        return where + "a note on station " + std::to_string(note.station) +
               ", which the section does not have";
      }
      // Strictly rising stations mean one note for each, and noteStation's binary search relies on
      // this order.
      if (i > 0 && section.notes[i - 1].station >= note.station) {
        return where + "station " + std::to_string(note.station) +
               " has two notes, or the notes are out of order";
      }
      if (auto problem = textProblem(note.text, "the note")) {
        return where + "station " + std::to_string(note.station) + ": " + *problem;
      }
    }
  }
  // Every survey keeps a leg.
  for (const CavePart& part : caveParts(cave)) {
    const CaveSection& section = cave.sections[part.section];
    // A survey that has no legs to begin with is allowed; only dropping all the legs of one that
    // has some is refused.
    if (part.legs == 0) continue;
    bool kept = false;
    // The part's legs are looked up by their recorded numbers. With 8 legs split at 5, the second
    // survey has legs 5 to 7, and dropping all three is refused even though the first survey keeps
    // its own.
    for (std::size_t leg = part.first; leg < part.first + part.legs && !kept; ++leg) {
      kept = !isDropped(section, leg);
    }
    if (!kept) return part.survey + " would be left without a leg: every one of its legs dropped";
  }
  return std::nullopt;
}

}  // namespace korbi
