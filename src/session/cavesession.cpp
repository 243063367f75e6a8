/*
 * Keeps one cave folder open and carries the window's requests to it. A request goes through edit,
 * which applies it, saves the folder, records the new state for undo and starts recompute; that
 * works out a CaveView on another thread, and showView puts it into the list models. So folder_
 * holds the current cave while view_ may lag a moment behind it. Work that ends late is told from
 * current work by two counters, openings_ for opening a folder and generation_ for views, and is
 * dropped when its number is out of date.
 */
#include "session/cavesession.h"

#include <qcoro/qcorofuture.h>

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>

#include "base/paths.h"
#include "cave/cavetext.h"
#include "cave/looptext.h"
#include "geometry/exporttext.h"
#include "geometry/legchecks.h"
#include "presentation/caveexport.h"
#include "session/cavern.h"
#include "session/chosenpath.h"
#include "session/folderdialog.h"
#include "session/myhomepagestate.h"
#include "survey/transferdecoder.h"

namespace korbi {
namespace fs = std::filesystem;

// kindOf and the rows' value functions cast between the two enums by number. If one were reordered
// alone, the window would ask for one correction and the cave would make another, so the build
// stops instead.
static_assert(
    static_cast<int>(CaveSession::Correction::Drop) == static_cast<int>(CorrectionKind::Drop) &&
    static_cast<int>(CaveSession::Correction::Length) == static_cast<int>(CorrectionKind::Length) &&
    static_cast<int>(CaveSession::Correction::Heading) ==
        static_cast<int>(CorrectionKind::Heading) &&
    static_cast<int>(CaveSession::Correction::DepthIn) ==
        static_cast<int>(CorrectionKind::DepthIn) &&
    static_cast<int>(CaveSession::Correction::DepthOut) ==
        static_cast<int>(CorrectionKind::DepthOut) &&
    static_cast<int>(CaveSession::Correction::Split) == static_cast<int>(CorrectionKind::Split));
// The same guard for notes: CaveSession::note casts its kind straight to NoteKind, and CaveNoteRow
// hands the number to QML.
static_assert(static_cast<int>(CaveSession::Note::Text) == static_cast<int>(NoteKind::Text) &&
              static_cast<int>(CaveSession::Note::Lead) == static_cast<int>(NoteKind::Lead) &&
              static_cast<int>(CaveSession::Note::TieOff) == static_cast<int>(NoteKind::TieOff));

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString stationName(const CaveStation& station) { return qs(stationText(station)); }

// "0.00", "-12.50", as every cave text writes metres.
QString metresText(double value) { return qs(metres(value)) + QStringLiteral(" m"); }

QString listOf(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << qs(name);
  return list.join(QStringLiteral(", "));
}

const QString kDot = QStringLiteral("  \u00b7  ");

// Which name a change's source goes by in the words of the change.
std::string sourceName(const QString& path) { return QFileInfo(path).fileName().toStdString(); }

// The save dialog's title for an export.
QString exportTitle(CaveSession::ExportFormat format) {
  switch (format) {
    case CaveSession::ExportFormat::Survex:
      return QStringLiteral("Export the cave as Survex");
    case CaveSession::ExportFormat::Therion:
      return QStringLiteral("Export the cave as Therion");
    case CaveSession::ExportFormat::Compass:
      return QStringLiteral("Export the cave as Compass");
    case CaveSession::ExportFormat::Csv:
      return QStringLiteral("Export the cave as CSV");
    case CaveSession::ExportFormat::Model:
      break;
  }
  return QStringLiteral("Export the cave as a Survex 3D model");
}

// The file format of an export, nothing for the .3d model cavern makes.
std::optional<CaveFormat> caveFormatOf(CaveSession::ExportFormat format) {
  switch (format) {
    case CaveSession::ExportFormat::Survex:
      return CaveFormat::Survex;
    case CaveSession::ExportFormat::Therion:
      return CaveFormat::Therion;
    case CaveSession::ExportFormat::Compass:
      return CaveFormat::Compass;
    case CaveSession::ExportFormat::Csv:
      return CaveFormat::Csv;
    case CaveSession::ExportFormat::Model:
      break;
  }
  return std::nullopt;
}

CorrectionKind kindOf(CaveSession::Correction what) { return static_cast<CorrectionKind>(what); }

// Call this where exceptions are caught, as edit and pickStation do: a name parseStation throws on
// then becomes a message to the user.
CaveStation stationOf(const Cave& cave, const QString& text) {
  return parseStation(cave, text.toStdString());
}

// Runs `work` on a thread of its own rather than the shared pool: a file that never answers
// holds only that thread, and a program that quits does not wait for it.
template <typename Work>
QFuture<std::invoke_result_t<Work>> onThreadOfItsOwn(Work work) {
  // The future is taken before the promise moves into the thread, since the moved-from promise
  // could no longer give one. `work` has to own what it uses, because the detached thread may
  // outlive the caller, and must not throw: an exception leaving a std::thread ends the program.
  QPromise<std::invoke_result_t<Work>> promise;
  QFuture<std::invoke_result_t<Work>> future = promise.future();
  promise.start();
  std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
    promise.addResult(work());
    promise.finish();
  }).detach();
  return future;
}

// The survey of the section's station as recorded (its place in `parts`): the earlier where two
// meet, as the cave names such a station.
std::size_t partOfStation(const std::vector<CavePart>& parts, std::size_t section,
                          std::size_t station) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CavePart& part = parts[i];
    // Both ends count, as a survey of n legs has n + 1 stations. With one part of 15 legs from
    // station 0 and the next starting at station 15, station 15 fits both and the first match
    // wins. A station in no part gives parts.size(), which callers have to test.
    if (part.section == section && station >= part.first && station <= part.first + part.legs) {
      return i;
    }
  }
  return parts.size();
}

std::size_t partOfLeg(const std::vector<CavePart>& parts, std::size_t section, std::size_t leg) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CavePart& part = parts[i];
    // The upper end is left out here, unlike for stations: with 15 legs from leg 0, leg 14 is the
    // last of the first part and leg 15 belongs to the next.
    if (part.section == section && leg >= part.first && leg < part.first + part.legs) return i;
  }
  return parts.size();
}

// "water 120.00 m  ·  decl. 2.5°  ·  Ana, Bo".
QString detailsLine(const SectionDetails& details) {
  QString line = QStringLiteral("water ") + metresText(details.waterLevel) +
                 QStringLiteral("%1decl. %2\u00b0").arg(kDot, qs(shortNumber(details.declination)));
  if (!details.team.empty()) line += kDot + qs(details.team);
  return line;
}

// The row of each survey of the cave, in the exports' order.
std::vector<CaveSurveyRow> surveyRowsOf(const Cave& cave, const CaveSurvey& survey,
                                        const std::vector<bool>& joined) {
  // The counts, `joined` and the rows all share the index of `parts`, so a row can be matched with
  // its part by position alone. The counting goes over the sections, because corrections and notes
  // are stored there by their place in the section as recorded.
  const std::vector<CavePart>& parts = survey.parts;
  std::vector<std::size_t> corrections(parts.size(), 0);
  std::vector<std::size_t> notes(parts.size(), 0);
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    for (const CaveCorrection& c : cave.sections[s].corrections) {
      // A split is a correction of the survey it was made on, which ends where it splits.
      const std::size_t at = c.kind == CorrectionKind::Split ? partOfStation(parts, s, c.at)
                                                             : partOfLeg(parts, s, c.at);
      // A place found in no part is left uncounted rather than written past the end of the list.
      if (at < parts.size()) ++corrections[at];
    }
    for (const StationNote& note : cave.sections[s].notes) {
      const std::size_t at = partOfStation(parts, s, note.station);
      if (at < parts.size()) ++notes[at];
    }
  }
  std::vector<CaveSurveyRow> rows;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CavePart& part = parts[i];
    const CaveSection& section = cave.sections[part.section];
    CaveSurveyRow row;
    row.survey = qs(part.survey);
    row.section = qs(section.survey);
    row.name = qs(escapedName(section.name));
    row.facts = qs(section.date.isoDate() + " " + hourMinute(section.date)) + kDot +
                countText(part.legs, "leg", "legs");
    row.details = detailsLine(part.details);
    QStringList marks;
    if (corrections[i] > 0) marks << countText(corrections[i], "correction", "corrections");
    if (notes[i] > 0) marks << countText(notes[i], "note", "notes");
    row.marks = marks.join(kDot);
    // The part before in the list is the one this was split off, and subtracting its first station
    // turns a place in the section into a number in that survey. If A01 starts at 0 and A01_2 at
    // 15, the origin reads A01.15; a further part starting at 22 was split off at A01_2.7.
    if (part.split && i > 0) {
      const CavePart& before = parts[i - 1];
      row.origin =
          QStringLiteral("Split off %1 at %2 (%3)")
              .arg(qs(before.survey), stationName({before.survey, part.first - before.first}),
                   qs(section.corrections[*part.split].reason));
    }
    // A part beyond the end of `joined` counts as not joined instead of being read out of range.
    row.joined = i < joined.size() && joined[i];
    if (!row.joined) {
      // A survey without legs cannot be mended by a tie, so it gets a reason of its own rather
      // than the advice to tie it.
      row.apart = part.legs > 0 ? QStringLiteral("\u26a0 Not joined to the fix: tie it to the cave")
                                : QStringLiteral("No legs, so no stations");
    }
    row.waterLevel = part.details.waterLevel;
    row.declination = part.details.declination;
    row.team = qs(part.details.team);
    row.splitOff = part.split.has_value();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Why the answer of a read is not whole, in words.
QString cutWords(Answer::End end) {
  switch (end) {
    case Answer::End::Silence:
      return QStringLiteral("the instrument fell silent before the end of the transfer");
    case Answer::End::Cancelled:
      return QStringLiteral("the read was cancelled");
    case Answer::End::PortFailure:
      return QStringLiteral("the port failed during the read");
    default:
      return QStringLiteral("the read did not end with the instrument's end marker");
  }
}

// What a transfer lacks, or nothing for a whole one: cut (as `cut` words it) or with its
// decoding stopped early.
std::optional<QString> whatIsMissing(const CaveTransfer& transfer, const QString& source,
                                     const QString& cut) {
  // Being cut and failing to decode are separate faults: one alone is enough for a question, and
  // with both the text tells of both.
  if (cut.isEmpty() && transfer.report.end == DecodeReport::End::Clean) return std::nullopt;
  const std::size_t arrived = transfer.sections.size();
  QStringList names;
  for (const CaveTransfer::Block& block : transfer.sections) {
    names << qs(escapedName(block.section->name));
  }
  QString question = QStringLiteral("%1 is incomplete.").arg(source);
  // With three sections arrived, the text names "its section 3" and that section's name. With none
  // it says "its start", and names.back() is then not evaluated, which matters because the list is
  // empty.
  if (!cut.isEmpty()) {
    question +=
        QStringLiteral(" It was cut short (%1): the sections after %2 did not arrive.")
            .arg(cut, arrived == 0
                          ? QStringLiteral("its start")
                          : QStringLiteral("its section %1, %2").arg(arrived).arg(names.back()));
  }
  // The sections before the stop did decode, so with three arrived the trouble begins at section
  // 4.
  if (transfer.report.end != DecodeReport::End::Clean) {
    question += QStringLiteral(" Its section %1 and any after it could not be decoded: %2")
                    .arg(arrived + 1)
                    .arg(qs(describeDecodeStop(transfer.report)));
  }
  question += QStringLiteral("\nAdd the %1 that arrived whole (%2)?")
                  .arg(countText(arrived, "section", "sections"), names.join(QStringLiteral(", ")));
  return question;
}

}  // namespace

// Numbers shown to the user start at 1, while selectLoop counts the same rows from 0: loop 1 is
// index 0.
std::vector<CaveLoopRow> loopRowsOf(const LoopReport& report) {
  std::vector<CaveLoopRow> rows;
  for (std::size_t i = 0; i < report.loops.size(); ++i) {
    const Loop& loop = report.loops[i];
    rows.push_back({static_cast<int>(i + 1), qs(loopText(loop, report.model)),
                    qs(loopHeading(loop)), qs(loopSurveys(loop)), qs(loopPath(loop)),
                    loop.bad ? QStringLiteral("BAD") : QStringLiteral("good"), loop.bad});
  }
  return rows;
}

// Only the first shownSuspects entries become rows. As they are the leading ones, a row's index is
// also its index in report.suspects, which shownSuspect relies on.
std::vector<CaveSuspectRow> suspectRowsOf(const LoopReport& report) {
  std::vector<CaveSuspectRow> rows;
  const std::size_t shown = shownSuspects(report);
  for (std::size_t i = 0; i < shown; ++i) {
    const SuspectLeg& suspect = report.suspects[i];
    rows.push_back({qs(suspectText(suspect)), qs(suspect.survey), static_cast<int>(suspect.from),
                    suspect.correction, suspect.recorded, suspect.suggested});
  }
  return rows;
}

// Works on its arguments alone and copies the cave into the view, so it can run away from the
// window's thread while the session goes on changing its own cave. Its callers run it in a try on
// the worker thread and turn exceptions into text.
std::shared_ptr<const CaveView> caveViewOf(const Cave& cave, const SectionsByBlock& sections) {
  auto view = std::make_shared<CaveView>();
  view->cave = cave;
  view->survey = caveSurveyOf(cave, sections);
  const ExportSurvey& survey = view->survey.survey;
  view->placement = placeStations(survey);
  view->loops = analyseLoops(survey);

  // The joined survey's lists of surveys apart count its surveys, not the cave's sections.
  view->joined.assign(survey.sections.size(), true);
  // `joined` begins all true and is then cleared for surveys in unconnected groups and for those
  // without legs. Only the first sort is named in the summary as not joined. Both loops have to be
  // done before surveyRowsOf reads the flags.
  std::vector<std::string> apart;
  for (const auto& group : view->survey.unconnected) {
    for (const std::size_t i : group) {
      view->joined[i] = false;
      apart.push_back(survey.sections[i].survey);
    }
  }
  for (const std::size_t i : view->survey.withoutLegs) view->joined[i] = false;
  view->surveyRows = surveyRowsOf(cave, view->survey, view->joined);

  for (const CaveTie& tie : cave.ties) {
    view->tieRows.push_back(
        {stationName(tie.first), stationName(tie.second),
         stationName(tie.first) + QStringLiteral(" = ") + stationName(tie.second)});
  }
  if (const auto& fix = view->survey.fix) {
    // The fix holds its section as an index into the joined survey, where a split part is a
    // section of its own, so it must not be looked up in cave.sections.
    const ExportSection& fixed = survey.sections[fix->station.section];
    view->fixText =
        QStringLiteral("%1.%2 at east %3, north %4, altitude %5%6")
            .arg(qs(fixed.survey))
            .arg(fix->station.number)
            .arg(metresText(fix->at.east), metresText(fix->at.north), metresText(fix->at.up),
                 view->survey.defaultFix ? QStringLiteral(" (the first section's first station)")
                                         : QString());
  }
  view->summary = countText(cave.sections.size(), "section", "sections") + QStringLiteral(", ") +
                  countText(cave.ties.size(), "tie", "ties");
  if (!apart.empty()) view->summary += QStringLiteral("; not joined to the fix: ") + listOf(apart);
  const LoopReport& loops = view->loops;
  view->loopSummary = qs(loopSummaryText(loops));
  view->suspectsTitle = qs(suspectsTitle(loops));
  view->suspectsMore = qs(moreSuspectsText(loops, shownSuspects(loops)));
  view->loopRows = loopRowsOf(loops);
  view->suspectRows = suspectRowsOf(loops);
  return view;
}

// Lists what would go with the section at `index`, which has to be valid, without changing the
// cave. Without `recorded`, the corrections are named by kind and their readings are left out.
void CaveRemoval::ask(const Cave& cave, std::size_t index, const Section* recorded) {
  const CaveSection& section = cave.sections[index];
  const std::vector<CavePart> parts = caveParts(cave);
  survey_ = qs(section.survey);
  title_ = QStringLiteral("Remove %1 from the cave?").arg(survey_);

  std::vector<CaveCorrectionRow> corrections;
  // Splits are left out of these rows because splits_ below tells of them with their legs and
  // details; otherwise each would be listed twice.
  for (CaveCorrectionRow& row : correctionRowsOf(cave, index, recorded)) {
    if (row.kind != CorrectionKind::Split) corrections.push_back(std::move(row));
  }
  // Ties and the fix name stations by survey, so the names of all parts are gathered first. A tie
  // on A01_2 is then found when the section A01 is removed.
  std::set<std::string> surveys;
  splits_.clear();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CavePart& part = parts[i];
    if (part.section != index) continue;
    surveys.insert(part.survey);
    // The section's first survey was not made by a split and has nothing to tell. The test of `i`
    // also keeps parts[i - 1] within the list.
    if (!part.split || i == 0) continue;
    const CavePart& before = parts[i - 1];
    splits_ << QStringLiteral("%1, split off at %2 (%3): %4; %5")
                   .arg(qs(part.survey), stationName({before.survey, part.first - before.first}),
                        qs(section.corrections[*part.split].reason),
                        countText(part.legs, "leg", "legs"),
                        qs(detailsText(part.details)).trimmed());
  }
  ties_.clear();
  for (const CaveTie& tie : cave.ties) {
    // One end in the section is enough, since a tie cannot stay when one of its stations is gone.
    if (surveys.count(tie.first.survey) || surveys.count(tie.second.survey)) {
      ties_
          << QStringLiteral("the tie %1 = %2").arg(stationName(tie.first), stationName(tie.second));
    }
  }
  if (cave.fix && surveys.count(cave.fix->station.survey)) {
    ties_ << QStringLiteral(
                 "the fix on %1 (the cave then hangs from its first section's first "
                 "station)")
                 .arg(stationName(cave.fix->station));
  }
  std::vector<CaveNoteRow> notes = noteRowsOf(cave, index);
  // Has to be worked out before the two lists are moved into their models at the end, where they
  // would no longer tell whether they had rows.
  const bool typed = !corrections.empty() || !notes.empty() || !splits_.isEmpty();
  const QString name = qs(escapedName(section.name));
  // The recorded name is added only where it differs from the survey name, so a section called A01
  // is not shown as "A01 (section A01)".
  text_ = (name == survey_ ? survey_ : QStringLiteral("%1 (section %2)").arg(survey_, name)) +
          QStringLiteral(" leaves the cave with its ") + countText(section.legs, "leg", "legs");
  // The ending depends on what follows in the window. Typed work ends the sentence with a colon
  // before its lists, ties or a fix alone leave it open at " and", and with neither it is
  // complete: "A01 leaves the cave with its 12 legs."
  text_ += typed             ? QStringLiteral(", and with them what was typed on it:")
           : ties_.isEmpty() ? QStringLiteral(".")
                             : QStringLiteral(" and");
  corrections_.setRows(std::move(corrections));
  notes_.setRows(std::move(notes));
  emit changed();
}

// What the opening thread hands to the session: either a problem, or a lock, a folder and a view
// together. The unique_ptr makes this type movable only, so it travels in a shared_ptr that the
// future can copy. Members are destroyed in reverse order, so a result that is dropped lets go of
// its lock last.
struct CaveSession::Opened {
  std::unique_ptr<CaveLock> lock;
  std::optional<CaveFolder> folder;
  std::shared_ptr<const CaveView> view;
  QString problem;
};

// An add waiting for the user's answer. It keeps the whole decoded request, so confirming does not
// read the file or the instrument again.
struct CaveSession::PendingAdd {
  AddTransferRequest request;
  QString question;
};

CaveSession::CaveSession(MyHomePageState& page, QObject* parent)
    : QObject(parent), page_(&page), turns_(this, [this](unsigned groups) {
        // Several bits may be set at once, and each group then emits its own signal. A new group
        // needs its line here, or marking it tells nobody.
        if (groups & SectionsGroup) emit sectionsChanged();
        if (groups & TiesGroup) emit tiesChanged();
        if (groups & PickGroup) emit pickChanged();
        if (groups & LoopsGroup) emit loopsChanged();
        if (groups & HistoryGroup) emit historyChanged();
        if (groups & ViewGroup) emit viewChanged();
      }) {}

CaveSession::~CaveSession() = default;

void CaveSession::notify(unsigned groups) { turns_.mark(groups); }

// Sets the problem and clears the message, as say does the other way round, so the window has at
// most one of the two to show.
void CaveSession::fail(const QString& message, bool refused) {
  problem_ = message;
  message_.clear();
  notify(SectionsGroup);
  // A request that does not fit the cave is the user's to change, not a failure of the program.
  if (!refused) page_->reportFailure({Failure::Kind::File, message, 0});
}

void CaveSession::failWith(const std::exception& error) {
  // CaveError carries its own wording and a kind: a refused request is only shown, while other
  // kinds are also reported to the page. An exception of another type is put behind the folder's
  // path and reported as a failure.
  const auto* cave = dynamic_cast<const CaveError*>(&error);
  if (cave) {
    fail(qs(cave->what()), cave->kind() == CaveError::Kind::Refused);
  } else {
    fail(folder() + QStringLiteral(": ") + qs(error.what()) +
             QStringLiteral("; nothing was written"),
         false);
  }
}

void CaveSession::say(const QString& message) {
  message_ = message;
  problem_.clear();
  notify(SectionsGroup);
}

void CaveSession::dismissMessage() {
  if (message_.isEmpty() && problem_.isEmpty()) return;
  message_.clear();
  problem_.clear();
  notify(SectionsGroup);
}

void CaveSession::setWork(const QString& text) {
  workText_ = text;
  notify(SectionsGroup);
}

void CaveSession::setOpening(const QString& text) {
  openingText_ = text;
  notify(SectionsGroup);
}

// The name and folder come from folder_ and change with it, while the summary and the section
// count below come from view_. Just after an edit those still describe the cave before it, until
// recompute is done.
QString CaveSession::caveName() const { return folder_ ? qs(folder_->cave.name) : QString(); }

QString CaveSession::folder() const { return folder_ ? qs(folder_->folder.string()) : QString(); }

QString CaveSession::summary() const { return view_ ? view_->summary : QString(); }
int CaveSession::sectionCount() const {
  return view_ ? static_cast<int>(view_->cave.sections.size()) : 0;
}
QString CaveSession::incompleteQuestion() const {
  return pendingAdd_ ? pendingAdd_->question : QString();
}
QString CaveSession::fixText() const { return view_ ? view_->fixText : QString(); }
QString CaveSession::loopSummary() const { return view_ ? view_->loopSummary : QString(); }
QString CaveSession::suspectsTitle() const { return view_ ? view_->suspectsTitle : QString(); }

// Offers the details of the section last in the cave as the starting values for the next add, or
// the defaults of SectionDetails when there is no section to copy from.
QVariantMap CaveSession::suggestedDetails() const {
  SectionDetails details;
  if (folder_ && !folder_->cave.sections.empty()) {
    details = folder_->cave.sections.back().details;
  }
  return {{QStringLiteral("waterLevel"), details.waterLevel},
          {QStringLiteral("declination"), details.declination},
          {QStringLiteral("team"), qs(details.team)}};
}

QString CaveSession::pickedStation() const { return picked_ ? stationName(*picked_) : QString(); }
QString CaveSession::pickedSecond() const {
  return pickedSecond_ ? stationName(*pickedSecond_) : QString();
}
QString CaveSession::pickedSurvey() const { return picked_ ? qs(picked_->survey) : QString(); }

CaveSession::PickState CaveSession::pickState() const {
  if (!picked_) return PickState::NothingPicked;
  if (!pickedSecond_) return PickState::OnePicked;
  if (!folder_) return PickState::PairPicked;
  // The lesser station goes first, whichever was clicked first, because the search below compares
  // whole ties. With A01.4 the lesser, picking A02.0 and then A01.4 still looks for A01.4 = A02.0.
  const CaveTie tie = *pickedSecond_ < *picked_ ? CaveTie{*pickedSecond_, *picked_}
                                                : CaveTie{*picked_, *pickedSecond_};
  const auto& ties = folder_->cave.ties;
  return std::find(ties.begin(), ties.end(), tie) != ties.end() ? PickState::TiePicked
                                                                : PickState::PairPicked;
}

QString CaveSession::pickPrompt() const {
  switch (pickState()) {
    case PickState::NothingPicked:
      return hovered_.isEmpty() ? QStringLiteral("Click a station to tie it or make it the fix")
                                : hovered_;
    case PickState::OnePicked:
      return pickedStation() + QStringLiteral(" picked: click the station it is one point with");
    case PickState::PairPicked:
      return QStringLiteral("Tie %1 = %2?").arg(pickedStation(), pickedSecond());
    case PickState::TiePicked:
      break;
  }
  return QStringLiteral("%1 = %2 is a tie").arg(pickedStation(), pickedSecond());
}

// True while the prompt shows its general advice, so it has to follow the same two conditions as
// the first case of pickPrompt.
bool CaveSession::pickHint() const {
  return pickState() == PickState::NothingPicked && hovered_.isEmpty();
}

void CaveSession::setHoveredStation(const QString& station) {
  if (station == hovered_) return;
  hovered_ = station;
  notify(PickGroup);
}

QString CaveSession::undoText() const {
  return canUndo() ? QStringLiteral("Undo ") + qs(history_.undoLabel()) : QStringLiteral("Undo");
}
QString CaveSession::redoText() const {
  return canRedo() ? QStringLiteral("Redo ") + qs(history_.redoLabel()) : QStringLiteral("Redo");
}

QVariantList CaveSession::declinationRange() {
  return {kDeclinationRange.lowest, kDeclinationRange.highest};
}
QVariantList CaveSession::waterLevelRange() {
  return {kWaterLevelRange.lowest, kWaterLevelRange.highest};
}
QVariantList CaveSession::coordinateRange() {
  return {kCoordinateRange.lowest, kCoordinateRange.highest};
}
QString CaveSession::declinationRangeText() { return qs(describeRange(kDeclinationRange)); }
QString CaveSession::waterLevelRangeText() { return qs(describeRange(kWaterLevelRange)); }
QString CaveSession::coordinateRangeText() { return qs(describeRange(kCoordinateRange)); }

QString CaveSession::readingRange(Correction what) {
  // The namespace is needed: inside the class the plain name finds this member, which hides the
  // function of the same name. A kind without a range gives a null pointer, shown as an empty
  // text.
  const DetailRange* range = korbi::readingRange(kindOf(what));
  return range ? qs(describeRange(*range)) : QString();
}

bool CaveSession::replacesReading(Correction what) { return korbi::replacesReading(kindOf(what)); }

QString CaveSession::correctionTitle(Correction what, const QString& leg) {
  switch (what) {
    case Correction::Drop:
      return QStringLiteral("Drop leg ") + leg;
    case Correction::Split:
      return QStringLiteral("Split the survey");
    default:
      return QStringLiteral("Replace the %1 of leg %2").arg(qs(correctionWords(kindOf(what))), leg);
  }
}

QString CaveSession::readingLabel(Correction what) {
  // Drops and splits take no new reading, so they have no label. Of the readings only the heading
  // is in degrees; the length and both depths are in metres.
  if (!replacesReading(what)) return {};
  const QString unit = what == Correction::Heading ? QStringLiteral("\u00b0") : QStringLiteral("m");
  return QStringLiteral("New %1 (%2)").arg(qs(correctionWords(kindOf(what))), unit);
}

QString CaveSession::correctionAction(Correction what) {
  switch (what) {
    case Correction::Drop:
      return QStringLiteral("Drop");
    case Correction::Split:
      return QStringLiteral("Split");
    default:
      return QStringLiteral("Replace");
  }
}

// Looks the picks up in the view's cave, not the session's, because the result indexes the survey
// being drawn. It may hold none, one or two stations, so a caller cannot take the first entry for
// the first pick.
std::vector<SurveyStation> CaveSession::pickedStations() const {
  std::vector<SurveyStation> stations;
  if (!view_) return stations;
  for (const auto& picked : {picked_, pickedSecond_}) {
    if (!picked) continue;
    try {
      stations.push_back(surveyStationOf(view_->cave, *picked));
    } catch (const CaveError&) {
      // Picked in a state the view has not caught up with yet.
    }
  }
  return stations;
}

// -1 stands for no selection, and a number past the end gives null as well. The pointer leads into
// view_, so it must not be kept across a change of view.
const Loop* CaveSession::shownLoop() const {
  if (!view_ || selectedLoop_ < 0) return nullptr;
  const auto at = static_cast<std::size_t>(selectedLoop_);
  return at < view_->loops.loops.size() ? &view_->loops.loops[at] : nullptr;
}

const SuspectLeg* CaveSession::shownSuspect() const {
  if (!view_ || selectedSuspect_ < 0) return nullptr;
  const auto at = static_cast<std::size_t>(selectedSuspect_);
  return at < view_->loops.suspects.size() ? &view_->loops.suspects[at] : nullptr;
}

// Any survey of a split section leads to the same recorded section, since the lookup goes from the
// part to its section's block. Null means no open cave, no such survey or no recorded data for the
// block. The caller shares ownership of the result.
std::shared_ptr<const Section> CaveSession::sectionOf(const QString& survey) const {
  if (!folder_) return nullptr;
  const std::vector<CavePart> parts = caveParts(folder_->cave);
  const CavePart* part = findPart(parts, survey.toStdString());
  if (!part) return nullptr;
  const auto found = folder_->sections.find(folder_->cave.sections[part->section].block);
  return found == folder_->sections.end() ? nullptr : found->second;
}

void CaveSession::open(const QString& folder) { startDetached(openFolder(folder)); }

// Opens a folder without holding up the window: the lock, the reading and the first view are all
// made on a separate thread, and takeOpened swaps them in. `folder` is taken by value because the
// coroutine goes on after its caller has returned, when a reference could dangle.
QCoro::Task<> CaveSession::openFolder(QString folder) {
  const fs::path path = folder.toStdString();
  // With an error code, fs::equivalent gives false for a path it cannot examine instead of
  // throwing, and the open goes on to report the trouble in its own words.
  std::error_code ec;
  // The open under way holds that folder's lock: a second open of it waits for the first.
  if (opening() && fs::equivalent(path, openingFolder_, ec)) co_return;
  // This program holds the lock of the cave it has open, so opening it again lets go of it first.
  if (folder_ && fs::equivalent(path, folder_->folder, ec)) close();
  // Stopping, closing or starting another open raises openings_ too. If this is attempt 3 and the
  // user stops it, the counter stands at 4 and whatever attempt 3 finds later is dropped.
  const quint64 attempt = ++openings_;
  openingFolder_ = path;
  setOpening(QStringLiteral("Opening the cave in %1...").arg(folder));
  // The timer is not cancelled when the open ends, so it checks for itself that the same attempt
  // is still running before it changes the text.
  QTimer::singleShot(slowOpeningMs_, this, [this, attempt, folder] {
    if (attempt != openings_ || !opening()) return;
    setOpening(QStringLiteral("Still opening the cave in %1: its files have not answered yet. "
                              "Stop gives it up; New and Open work meanwhile")
                   .arg(folder));
  });
  // The session may be destroyed while the coroutine waits. After the co_await, `self` has to be
  // tested before any member is read, and so it stands first in that condition.
  QPointer<CaveSession> self(this);
  // Made before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
  QFuture<std::shared_ptr<Opened>> reading = onThreadOfItsOwn([path] {
    // The lock is taken before anything is read, so the folder is read under it. On failure the
    // folder is let go before the lock, and the text alone travels back; the try also keeps
    // exceptions from leaving the thread.
    auto opened = std::make_shared<Opened>();
    try {
      opened->lock = std::make_unique<CaveLock>(path, CaveLock::Wait::No);
      opened->folder = openCaveFolder(path);
      opened->view = caveViewOf(opened->folder->cave, opened->folder->sections);
    } catch (const std::exception& error) {
      opened->problem = QStringLiteral("Could not open the cave: %1").arg(qs(error.what()));
      opened->folder.reset();
      opened->lock.reset();
    }
    return opened;
  });
  const std::shared_ptr<Opened> opened = co_await reading;
  // An open abandoned, or a session gone, drops what it found: its lock goes with it.
  if (!self || attempt != openings_) co_return;
  takeOpened(opened);
}

// The thread is not interrupted, as a file that does not answer cannot be hurried. Raising the
// counter only makes its result unwanted, and the lock it may hold goes when that result is
// dropped.
void CaveSession::stopOpening() {
  if (!opening()) return;
  ++openings_;
  setOpening(QString());
  say(QStringLiteral("Stopped opening the cave; it is left as it is"));
}

void CaveSession::takeOpened(const std::shared_ptr<Opened>& opened) {
  setOpening(QString());
  // When the open failed, a cave that was still open stays as it was, with its lock, history and
  // picks.
  if (!opened->problem.isEmpty()) {
    fail(opened->problem, false);
    return;
  }
  // The cave open so far is let go only now that the other one is open.
  folder_.reset();
  // Assigning the new lock destroys the old one, which has to come after the old folder was let go
  // above. Both then belong to the new cave.
  lock_ = std::move(opened->lock);
  folder_ = std::move(opened->folder);
  history_ = CaveHistory(folder_->cave);
  // View work still running for the previous cave is now out of date and will be dropped. Dropped
  // work does not clear updating_, so that is done here, or the window would seem to update for
  // good.
  ++generation_;
  updating_ = false;
  picked_.reset();
  pickedSecond_.reset();
  pendingAdd_.reset();
  say(QStringLiteral("Opened the cave \"%1\" in %2").arg(caveName(), folder()));
  showView(opened->view);
  notify(HistoryGroup | PickGroup);
  // `this->` is needed because the parameter `opened` hides the signal of that name.
  emit this->opened(folder());
}

// True means that the folder was made and its opening has begun, not that the cave is open: that
// comes later, with the opened signal or a message of its own.
bool CaveSession::create(const QString& folder, const QString& name) {
  try {
    createCaveFolder(folder.toStdString(), name.toStdString());
  } catch (const std::exception& error) {
    failWith(error);
    return false;
  }
  open(folder);
  return true;
}

void CaveSession::close() {
  // An opening under way is given up even when no cave is open yet, so this part comes before the
  // early return.
  if (opening()) {
    ++openings_;
    setOpening(QString());
  }
  if (!folder_) return;
  folder_.reset();
  lock_.reset();
  view_.reset();
  // Marks running view work as out of date. Without it, a late result would put the closed cave
  // back on the screen.
  ++generation_;
  updating_ = false;
  picked_.reset();
  pickedSecond_.reset();
  pendingAdd_.reset();
  selectedLoop_ = selectedSuspect_ = -1;
  history_ = CaveHistory(Cave{});
  message_.clear();
  problem_.clear();
  surveys_.setRows({});
  ties_.setRows({});
  loops_.setRows({});
  suspects_.setRows({});
  notify(SectionsGroup | TiesGroup | PickGroup | LoopsGroup | HistoryGroup | ViewGroup);
}

void CaveSession::openFromWindow() { startDetached(openFromDialog()); }

QCoro::Task<> CaveSession::openFromDialog() {
  const std::optional<QString> chosen =
      co_await chosenPath(folderDialog_, QStringLiteral("Open cave"));
  if (!chosen) co_return;
  open(*chosen);
}

void CaveSession::createFromWindow(const QString& name) { startDetached(createFromDialog(name)); }

// `name` is a copy, as the dialog may stay open long after createFromWindow has returned.
QCoro::Task<> CaveSession::createFromDialog(QString name) {
  const std::optional<QString> chosen =
      co_await chosenPath(folderDialog_, QStringLiteral("Folder for the new cave"));
  if (!chosen) co_return;
  create(*chosen, name);
}

void CaveSession::chooseDumpFromWindow() { startDetached(chooseDump()); }

// Only announces the chosen file and its name; nothing is read or added here.
QCoro::Task<> CaveSession::chooseDump() {
  const std::optional<QString> chosen =
      co_await chosenPath(openDialog_, QStringLiteral("Add a transfer to the cave"));
  if (!chosen) co_return;
  emit dumpChosen(*chosen, QFileInfo(*chosen).fileName());
}

QString CaveSession::latestReadFile() const { return page_->shownReadFile(); }

bool CaveSession::hasLatestRead() const { return page_->latestRead() != nullptr; }

// The gate in front of edits, adds, removals and exports. Both refusals are passed as the user's
// to settle, so they are shown without being reported as failures.
bool CaveSession::readyForWork() {
  if (!folder_) {
    fail(QStringLiteral("No cave is open: make one with New or open one with Open"), true);
    return false;
  }
  if (busy()) {
    fail(QStringLiteral("Wait until the work under way is done: %1").arg(busyText()), true);
    return false;
  }
  return true;
}

// The one way a change gets into the cave, apart from undo and redo. The new state is worked out
// beside the current one and saved before it enters the history, so a request that throws along
// the way leaves the history and the view alone. False means that a message has already been set.
bool CaveSession::edit(const Request& request) {
  if (!readyForWork()) return false;
  CaveEdited edited;
  std::string said;
  try {
    // Built inside the try because the callers' lambdas parse station names and may refuse values
    // by throwing. Those errors then take the same way to the user as a failed save.
    CaveRequest asked = request(folder_->cave);
    // A transfer whose decoding stopped early says so before what it added.
    if (const auto* add = std::get_if<AddTransferRequest>(&asked)) {
      // Has to be read before `asked` is moved into applyEdit on the next step, after which its
      // transfer can no longer be relied on.
      if (add->transfer.report.end != DecodeReport::End::Clean) {
        said = describeDecodeStop(add->transfer.report) + "\n";
      }
    }
    edited = applyEdit(folder_->cave, folder_->sections, std::move(asked));
    said += describeChange(edited, folder_->sections);
    saveCave(*folder_, edited.cave, edited.transfers);
  } catch (const std::exception& error) {
    failWith(error);
    return false;
  }
  // When record returns false there is nothing to undo and no new view is started, but the user
  // still gets the description below.
  if (history_.record(edited.cave, edited.label)) {
    notify(HistoryGroup);
    recompute();
  }
  say(qs(said).trimmed());
  return true;
}

bool CaveSession::writeState(const Cave& state) {
  try {
    saveCave(*folder_, state);
    return true;
  } catch (const std::exception& error) {
    failWith(error);
    return false;
  }
}

bool CaveSession::undo() { return step(true); }

bool CaveSession::redo() { return step(false); }

// Undo and redo in one, told apart by `back`. With nothing to step to, or with work under way, it
// returns false without a message, unlike edit.
bool CaveSession::step(bool back) {
  if (!(back ? canUndo() : canRedo()) || busy()) return false;
  // The label is read before the move: afterwards the history's undo label belongs to the step
  // before this one.
  const std::string label = back ? history_.undoLabel() : history_.redoLabel();
  // The history moves first, and back again when the folder could not be written.
  if (!writeState(back ? history_.undo() : history_.redo())) {
    // Moves the opposite way, so that the history again stands at the state it had before the
    // failed save and the same step can be tried again.
    back ? history_.redo() : history_.undo();
    return false;
  }
  say((back ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) + qs(label));
  notify(HistoryGroup);
  recompute();
  return true;
}

// Adds a whole transfer at once, but holds an incomplete one back until the user has agreed. `cut`
// says that the caller knows the transfer was cut short, and `cutText` says why. False covers both
// a failure and a question still open; incompleteAddAsked tells the second.
bool CaveSession::add(AddTransferRequest request, bool cut, const QString& cutText) {
  if (!readyForWork()) return false;
  // A new add replaces a question not yet answered, so a later confirmation cannot add the older
  // transfer.
  pendingAdd_.reset();
  // The cave refuses an incomplete transfer unless told; the window asks first.
  const bool incomplete = cut || incompletenessOf(request.transfer).has_value();
  // The caller's reason for a cut comes first, then the transfer's own mark, and an empty text
  // leaves only the decoding to tell of. A transfer without sections asks nothing, as there would
  // be nothing to agree to, and goes to edit as it is.
  const std::optional<QString> missing =
      request.transfer.sections.empty() || !incomplete
          ? std::nullopt
          : whatIsMissing(request.transfer, qs(request.source),
                          cut                    ? cutText
                          : request.transfer.cut ? QStringLiteral("it was kept as incomplete")
                                                 : QString());
  if (missing) {
    pendingAdd_ = std::make_unique<PendingAdd>(PendingAdd{std::move(request), *missing});
    notify(SectionsGroup);
    emit incompleteAddAsked();
    return false;
  }
  // The request can be moved out of the lambda because edit calls it at most once, and captured by
  // reference because it does so before returning.
  return edit([&](const Cave&) -> CaveRequest { return std::move(request); });
}

bool CaveSession::confirmIncompleteAdd() {
  if (!pendingAdd_) return false;
  // Taken out of the member first, so the question is closed whether or not the edit succeeds; a
  // second confirmation then finds nothing to add.
  std::unique_ptr<PendingAdd> pending = std::move(pendingAdd_);
  pending->request.takeIncomplete = true;
  notify(SectionsGroup);
  return edit([&](const Cave&) -> CaveRequest { return std::move(pending->request); });
}

void CaveSession::cancelIncompleteAdd() {
  if (!pendingAdd_) return;
  // Copied before the reset, which destroys the request the name lives in.
  const QString source = qs(pendingAdd_->request.source);
  pendingAdd_.reset();
  say(QStringLiteral("Nothing was added from %1").arg(source));
}

// Reads and decodes the file before add checks whether a cave is open, so an unreadable file is
// reported first. The mark of a cut transfer is looked for in the name without its last suffix:
// "dive_incomplete.bin" counts as cut, "incomplete_dive.bin" does not.
bool CaveSession::addTransferFile(const QString& path, double waterLevel, double declination,
                                  const QString& team) {
  const SectionDetails details{waterLevel, declination, team.toStdString()};
  AddTransferRequest request;
  try {
    request = AddTransferRequest{readCaveTransfer(path.toStdString()), sourceName(path), details};
  } catch (const std::exception& error) {
    failWith(error);
    return false;
  }
  // The archive names a transfer that was cut short so.
  const bool cut = QFileInfo(path).completeBaseName().endsWith(QLatin1String("_incomplete"));
  return add(std::move(request), cut, QStringLiteral("the archive keeps it as incomplete"));
}

bool CaveSession::addLatestRead(double waterLevel, double declination, const QString& team) {
  // Holding the pointer here keeps this read alive to the end of the function, even if the page
  // takes a newer one.
  const std::shared_ptr<const SurveyRead> latest = page_->latestRead();
  if (!latest) {
    fail(QStringLiteral("No survey has been read from the instrument yet; nothing was added"),
         true);
    return false;
  }
  const SectionDetails details{waterLevel, declination, team.toStdString()};
  const std::string source = latest->archivedFile.isEmpty() ? std::string("the survey just read")
                                                            : sourceName(latest->archivedFile);
  return add(AddTransferRequest{caveTransferOf(*latest), source, details},
             !latest->answer.complete(), cutWords(latest->answer.end));
}

bool CaveSession::tie(const QString& first, const QString& second) {
  return edit([&](const Cave& cave) -> CaveRequest {
    return TieRequest{stationOf(cave, first), stationOf(cave, second)};
  });
}

bool CaveSession::untie(const QString& first, const QString& second) {
  return edit([&](const Cave& cave) -> CaveRequest {
    return UntieRequest{stationOf(cave, first), stationOf(cave, second)};
  });
}

bool CaveSession::fix(const QString& station, bool atDefault, double east, double north,
                      double altitude) {
  // An empty position asks for the default place, and the three numbers are then ignored. It
  // cannot be replaced by zeros, as a fix at 0, 0, 0 may be what the user typed.
  std::optional<Position> at;
  if (!atDefault) at = Position{east, north, altitude};
  return edit([&](const Cave& cave) -> CaveRequest {
    return FixRequest{stationOf(cave, station), at};
  });
}

// Changes nothing in the cave: it fills removal_ with what would be lost, for the window to show
// before it calls remove.
bool CaveSession::askToRemove(const QString& survey) {
  if (!readyForWork()) return false;
  const Cave& cave = folder_->cave;
  const CaveSection* section = findSurvey(cave, survey.toStdString());
  if (!section) {
    fail(QStringLiteral("No section %1 in the cave").arg(survey), true);
    return false;
  }
  // The distance from the start of the array gives the index, which holds because findSurvey
  // returns a pointer into this same cave's sections.
  const auto index = static_cast<std::size_t>(section - cave.sections.data());
  const std::shared_ptr<const Section> recorded = sectionOf(qs(section->survey));
  removal_.ask(cave, index, recorded.get());
  return true;
}

bool CaveSession::remove(const QString& survey) {
  return edit(
      // The window has named what goes with the section (askToRemove) before it asks for this.
      [&](const Cave&) -> CaveRequest {
        return RemoveSurveyRequest{survey.toStdString(), true};
      });
}

bool CaveSession::changeDetails(const QString& survey, double waterLevel, double declination,
                                const QString& team) {
  const DetailsRequest details{waterLevel, declination, team.toStdString()};
  return edit([&](const Cave&) -> CaveRequest {
    return ChangeDetailsRequest{survey.toStdString(), details};
  });
}

// `value` stays text so that a typing error can be quoted back to the user. It is read only for
// kinds that replace a reading; a drop ignores it.
bool CaveSession::correctLeg(const QString& leg, Correction what, const QString& value,
                             const QString& reason) {
  const LocalDateTime now = clock_();
  const CorrectionKind kind = kindOf(what);
  return edit([&](const Cave& cave) -> CaveRequest {
    if (kind == CorrectionKind::Drop) {
      return DropLegRequest{stationOf(cave, leg), reason.toStdString(), now};
    }
    if (!korbi::replacesReading(kind)) {
      throw CaveRefusal("a split is made at a station, not on a leg");
    }
    // Read as the command line reads it: a plain decimal number, a point for the decimals.
    bool number = false;
    const double reading = value.trimmed().toDouble(&number);
    if (!number || !std::isfinite(reading)) {
      throw CaveRefusal("the " + correctionWords(kind) + " '" + value.trimmed().toStdString() +
                        "' is not a number");
    }
    return ReplaceReadingRequest{stationOf(cave, leg), kind, reading, reason.toStdString(), now};
  });
}

// A blank name becomes an empty optional, which differs from an empty text: it tells the request
// that no name was given.
bool CaveSession::split(const QString& station, const QString& name, const QString& reason) {
  const LocalDateTime now = clock_();
  std::optional<std::string> survey;
  if (!name.trimmed().isEmpty()) survey = name.trimmed().toStdString();
  return edit([&](const Cave& cave) -> CaveRequest {
    return SplitRequest{stationOf(cave, station), survey, reason.toStdString(), now};
  });
}

bool CaveSession::takeBack(Correction what, const QString& target) {
  const CorrectionKind kind = kindOf(what);
  return edit([&](const Cave& cave) -> CaveRequest {
    // A split is taken back by the survey it made, the others by their leg.
    if (kind == CorrectionKind::Split) return TakeBackRequest{kind, {}, target.toStdString()};
    return TakeBackRequest{kind, stationOf(cave, target), {}};
  });
}

// The cast rests on the static_assert at the top that keeps the two Note enums in step.
bool CaveSession::note(const QString& station, Note kind, const QString& text) {
  const LocalDateTime now = clock_();
  return edit([&](const Cave& cave) -> CaveRequest {
    return NoteRequest{stationOf(cave, station), static_cast<NoteKind>(kind), text.toStdString(),
                       now};
  });
}

bool CaveSession::removeNote(const QString& station) {
  return edit(
      [&](const Cave& cave) -> CaveRequest { return RemoveNoteRequest{stationOf(cave, station)}; });
}

bool CaveSession::pickStation(const QString& name) {
  if (!folder_) return false;
  try {
    pick(stationOf(folder_->cave, name));
  } catch (const CaveError& error) {
    failWith(error);
    return false;
  }
  return true;
}

// A station clicked in the drawing is a place in the survey of `view`, which may be older than the
// open cave. It is named through that same view and then checked against the current cave, so a
// place that no longer exists is refused rather than mistaken for another.
bool CaveSession::pickStation(const CaveView& view, const SurveyStation& station) {
  if (!folder_) return false;
  try {
    pick(checkedStation(folder_->cave, caveStationOf(view.survey, station)));
  } catch (const CaveError& error) {
    failWith(error);
    return false;
  }
  return true;
}

// Picks work as toggles. After A and B, clicking B leaves A, clicking A clears both, and clicking
// C replaces B, so the first pick stays the anchor. A second pick without a first does not arise
// here, which pickState counts on.
void CaveSession::pick(const CaveStation& station) {
  if (!picked_) {
    picked_ = station;
  } else if (station == *picked_) {
    picked_.reset();
    pickedSecond_.reset();
  } else if (pickedSecond_ && station == *pickedSecond_) {
    pickedSecond_.reset();
  } else {
    pickedSecond_ = station;
  }
  notify(PickGroup | ViewGroup);
}

void CaveSession::clearPick() {
  if (!picked_ && !pickedSecond_) return;
  picked_.reset();
  pickedSecond_.reset();
  notify(PickGroup | ViewGroup);
}

bool CaveSession::tiePicked() {
  if (!picked_ || !pickedSecond_) return false;
  // The lambda reads the picks while edit runs, so they are cleared only afterwards. When the tie
  // is refused they stay, and the user can change one of them without starting over.
  if (!edit([&](const Cave&) -> CaveRequest { return TieRequest{*picked_, *pickedSecond_}; })) {
    return false;
  }
  clearPick();
  return true;
}

bool CaveSession::untiePicked() {
  if (!picked_ || !pickedSecond_) return false;
  if (!edit([&](const Cave&) -> CaveRequest { return UntieRequest{*picked_, *pickedSecond_}; })) {
    return false;
  }
  clearPick();
  return true;
}

void CaveSession::selectLoop(int index) {
  // Anything out of range counts as no selection, so -1 from the window clears it and an old index
  // cannot point past a shorter list.
  if (!view_ || index < -1 || index >= static_cast<int>(view_->loops.loops.size())) index = -1;
  if (index == selectedLoop_) return;
  selectedLoop_ = index;
  notify(LoopsGroup | ViewGroup);
}

void CaveSession::selectSuspect(int index) {
  // Measured against the rows shown, not against the report's suspects, which may be more.
  if (!view_ || index < -1 || index >= static_cast<int>(view_->suspectRows.size())) index = -1;
  if (index == selectedSuspect_) return;
  selectedSuspect_ = index;
  notify(LoopsGroup | ViewGroup);
}

// Starts the work on copies of the cave and its sections and returns at once. After two quick
// edits with numbers 7 and 8, the result of 7 is dropped and updating_ stays true until 8 arrives.
void CaveSession::recompute() {
  if (!folder_) return;
  updating_ = true;
  notify(SectionsGroup);
  startDetached(workOutView(++generation_, folder_->cave, folder_->sections));
}

// Parameters are values because the coroutine outlives the call. They move on into the worker, so
// later edits on the window's thread do not touch what it is reading.
QCoro::Task<> CaveSession::workOutView(quint64 generation, Cave cave, SectionsByBlock sections) {
  struct Result {
    std::shared_ptr<const CaveView> view;
    QString problem;
  };
  QPointer<CaveSession> self(this);
  QFuture<Result> working = QtConcurrent::run([cave = std::move(cave),
                                               sections = std::move(sections)] {
    try {
      return Result{caveViewOf(cave, sections), QString()};
    } catch (const std::exception& error) {
      return Result{nullptr, QStringLiteral("Could not show the cave: %1").arg(qs(error.what()))};
    }
  });
  const Result result = co_await working;
  // A later change has its own work under way.
  if (!self || generation != generation_) co_return;
  // Reached only by the newest work. If that failed, the view shown before stays in place beside
  // the message.
  updating_ = false;
  if (!result.problem.isEmpty()) {
    fail(result.problem, false);
    co_return;
  }
  showView(result.view);
}

void CaveSession::showView(std::shared_ptr<const CaveView> view) {
  view_ = std::move(view);
  // Picks that name a station the cave no longer has are let go.
  for (auto* picked : {&picked_, &pickedSecond_}) {
    if (!*picked) continue;
    try {
      checkedStation(view_->cave, **picked);
    } catch (const CaveError&) {
      picked->reset();
    }
  }
  // Keeps the rule that a lone pick is the first one. If A is gone from the cave and B is still
  // there, B moves up, or pickState would report nothing picked.
  if (!picked_ && pickedSecond_) std::swap(picked_, pickedSecond_);
  // The worst loop is drawn, and the likeliest blunder marked, until the user picks others.
  selectedLoop_ = view_->loops.loops.empty() ? -1 : 0;
  // Set together with view_ and before the signals go out, so that no index meant for the old
  // lists is used on the new ones.
  selectedSuspect_ = view_->suspectRows.empty() ? -1 : 0;
  surveys_.setRows(view_->surveyRows);
  ties_.setRows(view_->tieRows);
  loops_.setRows(view_->loopRows);
  suspects_.setRows(view_->suspectRows);
  notify(SectionsGroup | TiesGroup | PickGroup | LoopsGroup | ViewGroup);
}

void CaveSession::exportFromWindow(ExportFormat format) { startDetached(exportFromDialog(format)); }

QCoro::Task<> CaveSession::exportFromDialog(ExportFormat format) {
  // Without a dialog or an open cave nothing is asked. The cave may still be closed while the
  // dialog is open, and exportTo tests for that again.
  if (!saveDialog_ || !folder_) co_return;
  const std::optional<QString> chosen = co_await chosenPath(saveDialog_, exportTitle(format));
  if (!chosen) co_return;
  exportTo(format, *chosen);
}

// True means that the writing has started; whether it worked is told later by writeExport.
bool CaveSession::exportTo(ExportFormat format, const QString& path) {
  if (!readyForWork()) return false;
  CaveSurvey survey;
  try {
    // Worked out from folder_ rather than taken from view_, so an export right after an edit
    // contains that edit even when the view is not ready yet.
    survey = caveSurveyOf(folder_->cave, folder_->sections);
  } catch (const std::exception& error) {
    failWith(error);
    return false;
  }
  if (!survey.fix) {
    fail(QStringLiteral("The cave has no legs yet, so there is no survey to export: Add adds "
                        "the sections of a transfer"),
         true);
    return false;
  }
  QString apart;
  // Groups apart from the fix are still exported, and the message names them. A group of B01 and
  // B02 adds "B01, B02 (the file fixes B01.0 instead)", taking the group's first survey as the one
  // held in place.
  for (const auto& group : survey.unconnected) {
    std::vector<std::string> names;
    for (const std::size_t i : group) names.push_back(survey.survey.sections[i].survey);
    apart += QStringLiteral("\nNot joined to the cave's fix: %1 (the file fixes %2.0 instead)")
                 .arg(listOf(names), qs(names.front()));
  }

  // Written away from the window's thread: a file, and for the .3d model what cavern said. The
  // first line is the problem, empty when it was written.
  QString file;
  std::function<QStringList()> write;
  const std::optional<CaveFormat> caveFormat = caveFormatOf(format);
  if (!caveFormat) {
    file = qs(pathWithExtension(path.toStdString(), ".3d"));
    setWork(QStringLiteral("Making %1 with cavern...").arg(file));
    // The lambda holds copies and not `this`, since it runs on a pool thread and the session may
    // be gone before it ends.
    write = [joined = survey.survey, file] {
      QStringList said;
      const QString problem = write3dModel(joined, file, said);
      // Put in front even when empty, because writeExport takes the first entry as the problem
      // whatever follows it.
      said.prepend(problem);
      return said;
    };
  } else {
    file = qs(caveExportPathFor(*caveFormat, path.toStdString()));
    // Goes in front of the warnings, so that it follows the file's name directly: "Wrote ... and
    // its .mak project", then the lines on surveys not joined.
    if (caveFormat == CaveFormat::Compass) apart.prepend(QStringLiteral(" and its .mak project"));
    setWork(QStringLiteral("Writing %1...").arg(file));
    write = [joined = survey.survey, caveFormat = *caveFormat, file] {
      // Caught here so that a failed write comes back as the first line of the result, in the same
      // form as a cavern failure.
      try {
        exportCaveFormat(joined, caveFormat, file.toStdString());
      } catch (const std::exception& error) {
        return QStringList{saveFailure(file, error).message};
      }
      return QStringList{QString()};
    };
  }
  startDetached(writeExport(file, apart, std::move(write)));
  return true;
}

QCoro::Task<> CaveSession::writeExport(QString file, QString apart,
                                       std::function<QStringList()> write) {
  QPointer<CaveSession> self(this);
  QFuture<QStringList> writing = QtConcurrent::run(std::move(write));
  QStringList written = co_await writing;
  if (!self) co_return;
  setWork(QString());
  // Takes the problem off the list, which leaves only what cavern said. Both kinds of `write`
  // return at least this one entry, so the list is not empty here.
  const QString problem = written.takeFirst();
  // Cavern's lines go with a failure as well as with a success, as they may explain it. The
  // warning about surveys apart describes the written file, so it is added only when there is one.
  const QString said = written.isEmpty() ? QString() : QLatin1Char('\n') + written.join('\n');
  if (!problem.isEmpty()) {
    fail(problem + said, false);
    co_return;
  }
  say(QStringLiteral("Wrote %1").arg(file) + apart + said);
}

}  // namespace korbi
