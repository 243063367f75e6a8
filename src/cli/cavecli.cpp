/*
 * Runs the cave commands of the command line, each taking the parsed options and returning the
 * exit status. Commands that change a cave go through changeCave(), which locks the folder, edits
 * a copy and saves it once; those that only read go through withCave(). Usage is checked before
 * either is entered, so a misused command touches no cave. Errors of the cave code arrive as
 * exceptions, and failed() turns them into a message and a status. The first argument is the
 * cave's folder, so a command's own arguments start at index 1.
 */
#include "cli/cavecli.h"

#include <QFile>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/interrupts.h"
#include "base/paths.h"
#include "cave/cave.h"
#include "cave/caveedit.h"
#include "cave/cavefolder.h"
#include "cave/caveloops.h"
#include "cave/cavesurvey.h"
#include "cave/cavetext.h"
#include "cave/looptext.h"
#include "cli/headless.h"
#include "geometry/exporttext.h"
#include "session/cavern.h"
#include "session/myhomepagestate.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

// Where the command line lists what a refused request named and the cave lacks.
std::string whereListed(CaveRefusal::Missing missing) {
  switch (missing) {
    case CaveRefusal::Missing::Survey:
      return " (cave show lists them)";
    case CaveRefusal::Missing::Tie:
      return " (cave show lists the ties)";
    case CaveRefusal::Missing::Correction:
      return " (cave show lists the corrections)";
    case CaveRefusal::Missing::Note:
      return " (cave show lists the notes)";
    // With no default case, a compiler that checks switches over enums can point out a kind added
    // later.
    case CaveRefusal::Missing::Nothing:
      break;
  }
  return "";
}

// The reason on standard error, and the exit status its kind calls for: 2 for a refusal, 1 for
// an incomplete transfer (a result that is not whole, as convert says of one).
int failed(const CaveError& error, const CommandLineOptions& options) {
  // The kinds with a hint of their own are tried before the general refusal. For one decoded
  // section the hint reads "adds the section that decoded", for four "adds the 4 sections that
  // decoded".
  if (const auto* cut = dynamic_cast<const IncompleteRefusal*>(&error)) {
    const std::size_t decoded = cut->gap().decoded;
    printError(error.what() + std::string(" (cave add --incomplete adds the ") +
               (decoded == 1 ? "section" : std::to_string(decoded) + " sections") +
               " that decoded)");
    return 1;
  }
  if (const auto* typed = dynamic_cast<const DiscardRefusal*>(&error)) {
    // Spells out the command with the folder as the user typed it and the survey the refusal
    // names, so it can be repeated with --discard.
    printError(error.what() + std::string(" (cave remove ") + options.arguments.front() + " " +
               typed->survey() + " --discard removes it and all of this)");
    return 2;
  }
  const auto* refusal = dynamic_cast<const CaveRefusal*>(&error);
  printError(error.what() + (refusal ? whereListed(refusal->missing()) : std::string()));
  // A CaveError that is no refusal means the work itself failed, so it gives 1 and no hint.
  return refusal ? 2 : 1;
}

// fputs and not printf, because the texts hold percent signs that would be read as formats.
void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// A number of the command line; the parser has checked the ranges of the options.
std::optional<double> numberOf(const std::string& text) {
  double value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "12m" is refused, and so is an empty text. from_chars also
  // reads "inf" and "nan", which the last test turns away. It does not depend on the locale: the
  // decimal sign is a point.
  if (problem != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Needs at least one argument, as front() on an empty list is undefined.
fs::path caveFolderOf(const CommandLineOptions& options) { return options.arguments.front(); }

// Reads the cave, applies `change` to a copy and writes it back, all under the folder's lock;
// prints what the change said only once the folder holds it.
int changeCave(
    const CommandLineOptions& options,
    const std::function<std::string(CaveFolder&, Cave&, std::vector<CaveTransfer>&)>& change) {
  try {
    // Another program (a window with the cave open) may hold the folder: say so before waiting.
    const CaveLock lock(caveFolderOf(options), [&] {
      printError(
          "waiting for another program (a window that has the cave open, or another cave "
          "command) to release the cave in " +
          caveFolderOf(options).string() + "...");
    });
    // Read only once the lock is held, so the change builds on what the last holder of the lock
    // left.
    CaveFolder folder = openCaveFolder(caveFolderOf(options));
    // The change works on this copy while `folder` keeps the cave as it was read; saveCave() is
    // given both.
    Cave cave = folder.cave;
    std::vector<CaveTransfer> transfers;
    // A refusal is thrown from here, before anything is saved, and leaves the folder as it was.
    const std::string said = change(folder, cave, transfers);
    {
      // A signal from here on waits for the change to be written and said: once cave.json is
      // replaced, the change is made, and the exit status must not say otherwise.
      const ReadInterrupts finishing;
      saveCave(folder, cave, transfers);
      print(said);
      // Flushed while signals are still held back, so the words are out before one can end the
      // program.
      std::fflush(stdout);
    }
    // A signal that came during the save is forgotten, since the change is complete and the status
    // has to be 0.
    clearInterruptingSignal();
    return 0;
  } catch (const CaveError& error) {
    // Cave errors have their own handler ahead of the general one, so that they get their hint and
    // their status of 1 or 2.
    return failed(error, options);
  } catch (const std::exception& error) {
    printError(caveFolderOf(options).string() + ": " + error.what() + "; nothing was written");
    return 1;
  }
}

// Takes an applied request into the cave being changed, with the transfers it needs stored;
// gives its words.
std::string take(const CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& transfers,
                 CaveEdited edited) {
  // The words must be made first, because the next two lines move the cave and the transfers out
  // of `edited`.
  std::string said = describeChange(edited, folder.sections);
  cave = std::move(edited.cave);
  // Appended, not assigned: a command that applies several requests saves all their transfers
  // together.
  for (CaveTransfer& transfer : edited.transfers) transfers.push_back(std::move(transfer));
  return said;
}

std::string applied(CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& transfers,
                    CaveRequest request) {
  // applyEdit() finishes before take() replaces the cave, so a request that throws leaves the copy
  // as it was. The request is applied to the cave as changed so far, not as first read.
  return take(folder, cave, transfers, applyEdit(cave, folder.sections, std::move(request)));
}

// Runs a command that only reads the cave on the cave and its survey.
int withCave(const CommandLineOptions& options,
             const std::function<int(const Cave&, const CaveSurvey&)>& command) {
  try {
    // No CaveLock is taken here, so a command that reads does not wait for a window that has the
    // cave open.
    const CaveFolder folder = openCaveFolder(caveFolderOf(options));
    // The survey is a temporary that lives until the command returns, so a command must not keep a
    // reference to it.
    return command(folder.cave, caveSurveyOf(folder.cave, folder.sections));
  } catch (const CaveError& error) {
    return failed(error, options);
  } catch (const std::exception& error) {
    printError(caveFolderOf(options).string() + ": " + error.what());
    return 1;
  }
}

// Says on standard error which sections the exports fix on their own.
void noteUnconnected(const CaveSurvey& survey) {
  // One line per group. A group of B01 and C01 is named in full, and the station given as fixed is
  // B01.0, from its first section.
  for (const auto& group : survey.unconnected) {
    std::string names;
    for (const std::size_t i : group) {
      names += (names.empty() ? "" : ", ") + survey.survey.sections[i].survey;
    }
    std::fprintf(stderr, "Not joined to the cave's fix: %s (the exports fix %s.0 instead)\n",
                 names.c_str(), survey.survey.sections[group.front()].survey.c_str());
  }
}

// The loop report, and cavern's own figures beside it when asked.
int printLoops(const ExportSurvey& survey, bool withCavern) {
  // Printed before cavern is run, so the report is there even if cavern then fails and the status
  // is 1.
  print(loopReportText(analyseLoops(survey)));
  if (!withCavern) return 0;

  const CavernRun run = runCavern(survey);
  // Passed on before the problem is looked at, so cavern's own messages show for a failed run as
  // well. They go the way of the errors, which keeps them out of the report on standard output.
  for (const QString& line : run.said) printError(line.toStdString());
  if (!run.problem.isEmpty()) {
    printError("cavern's loop closures: " + run.problem.toStdString());
    return 1;
  }
  QFile closures(run.closures);
  if (!closures.open(QIODevice::ReadOnly)) {
    printError("cavern's loop closures: cannot read " + run.closures.toStdString());
    return 1;
  }
  const std::string text = closures.readAll().toStdString();
  const std::vector<CavernTraverse> traverses =
      cavernTraverses(text, lowerCase(survey.joinedName) + ".");
  print(
      "cavern's own figures, traverse by traverse, worst first (cavern spreads one bad leg over "
      "every traverse of its loop, so its worst traverse is often not the one holding the bad "
      "leg):\n");
  // Says so in words, as the heading above would otherwise stand over nothing.
  if (traverses.empty()) print("  cavern found no loop to close\n");
  for (const CavernTraverse& t : traverses) {
    print("  " + fixed(t.percent, 2) + "% over " + metres(t.length) + " m (" +
          std::to_string(t.legs) + " legs), moved " + metres(t.moved) + " m: " + t.stations + "\n");
  }
  return 0;
}

}  // namespace

int runCaveNewCommand(const CommandLineOptions& options) {
  // A missing name is a usage error, found before any folder is made.
  if (!options.name) {
    printError("cave new needs the cave's name: --name NAME");
    return 2;
  }
  try {
    // As for a change: once cave.json has its name, the cave is made and is said to be.
    const ReadInterrupts finishing;
    const CaveFolder made = createCaveFolder(caveFolderOf(options), *options.name);
    // The name and the folder are taken from the cave that was made, not from the options.
    print("made the cave \"" + made.cave.name + "\" in " + made.folder.string() + "\n");
    std::fflush(stdout);
    // As in changeCave(): the cave is made, so a signal that came meanwhile must not change the
    // status.
    clearInterruptingSignal();
    return 0;
  } catch (const CaveError& error) {
    return failed(error, options);
  }
}

int runCaveAddCommand(const CommandLineOptions& options) {
  SectionDetails details;
  // Each option sets its own detail; one that is not given stays as a new SectionDetails has it.
  if (options.waterLevel) details.waterLevel = numberOf(*options.waterLevel).value_or(0);
  if (options.declination) details.declination = numberOf(*options.declination).value_or(0);
  if (options.team) details.team = *options.team;
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    std::string said;
    bool detailsNotApplied = false;
    // Starts at 1, after the folder. Each transfer is applied to the cave the one before it left,
    // so a later file meets the sections of an earlier one. The cave is saved once after the last,
    // so if one file is refused none of them is added.
    for (std::size_t i = 1; i < options.arguments.size(); ++i) {
      const std::string& dump = options.arguments[i];
      CaveEdited edited =
          applyEdit(cave, folder.sections,
                    AddTransferRequest{readCaveTransfer(dump), dump, details, options.incomplete});
      const auto& added = std::get<AddChange>(edited.change);
      // True once a transfer held a section that was not added: of three sections with two added,
      // the third keeps its own details. It has to be read before take() moves `edited` away.
      detailsNotApplied = detailsNotApplied || added.addedCount() < added.sections.size();
      said += take(folder, cave, read, std::move(edited));
    }
    // Without details on the command line there is nothing to explain.
    if (detailsNotApplied && (options.waterLevel || options.declination || options.team)) {
      said +=
          "The details given went to the sections added; those the cave had keep theirs "
          "(cave details changes them).\n";
    }
    return said;
  });
}

int runCaveTieCommand(const CommandLineOptions& options) {
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    // Stations are parsed inside the change, since the names have to be looked up in the cave read
    // under the lock. A name that is refused there ends the command before the save.
    return applied(folder, cave, read,
                   TieRequest{parseStation(cave, options.arguments[1]),
                              parseStation(cave, options.arguments[2])});
  });
}

int runCaveUntieCommand(const CommandLineOptions& options) {
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    return applied(folder, cave, read,
                   UntieRequest{parseStation(cave, options.arguments[1]),
                                parseStation(cave, options.arguments[2])});
  });
}

int runCaveFixCommand(const CommandLineOptions& options) {
  // Left empty when only a station is given, which asks for a fix without a position.
  std::optional<Position> at;
  // Five arguments are the folder, the station and three coordinates; two are the folder and the
  // station. Three or four would be a position given in part and are refused.
  if (options.arguments.size() == 5) {
    const auto east = numberOf(options.arguments[2]);
    const auto north = numberOf(options.arguments[3]);
    const auto altitude = numberOf(options.arguments[4]);
    // Checked before changeCave(), so a mistyped number neither waits for the lock nor reads the
    // cave.
    if (!east || !north || !altitude) {
      printError("cave fix takes EAST NORTH ALTITUDE as numbers in metres, not '" +
                 options.arguments[2] + " " + options.arguments[3] + " " + options.arguments[4] +
                 "'");
      return 2;
    }
    at = Position{*east, *north, *altitude};
  } else if (options.arguments.size() != 2) {
    printError(
        "cave fix takes a station and either no position or all three of EAST NORTH "
        "ALTITUDE");
    return 2;
  }
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    return applied(folder, cave, read, FixRequest{parseStation(cave, options.arguments[1]), at});
  });
}

int runCaveRemoveCommand(const CommandLineOptions& options) {
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    // If the removal is refused for want of --discard, the DiscardRefusal reaches failed(), which
    // prints the command to use.
    return applied(folder, cave, read, RemoveSurveyRequest{options.arguments[1], options.discard});
  });
}

int runCaveDetailsCommand(const CommandLineOptions& options) {
  DetailsRequest request;
  // A detail that is not given stays empty in the request, which sets it apart from a value of 0.
  if (options.waterLevel) request.waterLevel = numberOf(*options.waterLevel);
  if (options.declination) request.declination = numberOf(*options.declination);
  // Copied as an optional, so an empty text given with --team still counts as given.
  request.team = options.team;
  // The options are tested here, not the request, because the question is what the user asked for.
  if (!options.waterLevel && !options.declination && !options.team) {
    printError(
        "cave details needs what to change: --water-level M, --declination DEG or "
        "--team TEXT (cave show lists the details)");
    return 2;
  }
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    return applied(folder, cave, read, ChangeDetailsRequest{options.arguments[1], request});
  });
}

int runCaveShowCommand(const CommandLineOptions& options) {
  return withCave(options, [](const Cave& cave, const CaveSurvey& survey) {
    print(caveShowText(cave, survey));
    return 0;
  });
}

int runCaveLoopsCommand(const CommandLineOptions& options) {
  return withCave(options, [&](const Cave&, const CaveSurvey& cave) {
    // The status is that of printLoops(): 1 only if cavern was asked for and its figures could not
    // be had.
    return printLoops(cave.survey, options.cavern);
  });
}

int runCaveExportCommand(const CommandLineOptions& options) {
  // Without a file to write the command would read the cave for nothing, so this is checked first.
  if (!asksForOutputs(options, &OutputOption::caveExport)) {
    printError(
        "cave export needs a file to write: --svx FILE, --th FILE, --dat FILE, --csv FILE "
        "or --3d FILE");
    return 2;
  }
  // Any status but 0 means that an output was refused. This too comes before the cave is read.
  if (const int refused = refuseUnusableOutputs(options)) return refused;
  return withCave(options, [&](const Cave&, const CaveSurvey& survey) {
    // An empty cave is no misuse of the command, so the status is 1 and not 2.
    if (!survey.fix) {
      printError(caveFolderOf(options).string() +
                 ": the cave has no legs yet, so there is no survey to export (cave add adds "
                 "sections)");
      return 1;
    }
    // A note only: the export goes on, and the command's status does not depend on it.
    noteUnconnected(survey);
    return writeCaveSurveyFiles(survey.survey, options);
  });
}

namespace {

// A usage error of a cave command, the cave untouched.
int misused(const std::string& message) {
  printError(message);
  return 2;
}

}  // namespace

int runCaveCorrectCommand(const CommandLineOptions& options) {
  const std::vector<std::string>& args = options.arguments;
  // Taken before the lock, so a wait for another program does not shift the time the correction is
  // given.
  const LocalDateTime now = LocalDateTime::now();
  // "remove" stands where a kind otherwise does, so it has to be tested before the argument is
  // looked up as one.
  if (args[1] == "remove") {
    if (args.size() != 4) return misused("cave correct DIR remove takes WHAT and LEG or SURVEY");
    if (options.reason || options.name) {
      return misused("cave correct DIR remove takes no --reason or --name");
    }
    const std::optional<CorrectionKind> kind = correctionKindNamed(args[2]);
    if (!kind) {
      return misused("'" + args[2] +
                     "' is no correction: drop, length, heading, depth-in, depth-out or split");
    }
    return changeCave(options,
                      [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
                        // A split is taken back by the survey it made, the others by their leg.
                        TakeBackRequest request{*kind, {}, {}};
                        if (*kind == CorrectionKind::Split) {
                          // Taken as typed, while a leg goes through parseStation() and is checked
                          // against the cave.
                          request.survey = args[3];
                        } else {
                          request.leg = parseStation(cave, args[3]);
                        }
                        return applied(folder, cave, read, std::move(request));
                      });
  }
  const std::optional<CorrectionKind> kind = correctionKindNamed(args[1]);
  if (!kind) {
    return misused("'" + args[1] +
                   "' is no correction: drop, length, heading, depth-in, depth-out, split or "
                   "remove");
  }
  const bool reading = replacesReading(*kind);
  // A kind that replaces a reading needs folder, kind, leg and value, which makes four; a drop or
  // a split has no value, which makes three.
  if (args.size() != (reading ? 4u : 3u)) {
    return misused(reading ? "cave correct DIR " + args[1] + " takes a leg and the value: LEG VALUE"
                           : "cave correct DIR " + args[1] + " takes one " +
                                 (*kind == CorrectionKind::Split ? "station" : "leg"));
  }
  if (!options.reason) return misused("cave correct needs the reason: --reason TEXT");
  // Refused rather than ignored, so that a name meant for something else does not vanish unseen.
  if (options.name && *kind != CorrectionKind::Split) {
    return misused("--name names the survey a split makes; cave correct " + args[1] +
                   " takes none");
  }
  // Stays empty for a drop and a split; the change below must not read it for those.
  std::optional<double> value;
  if (reading) {
    value = numberOf(args[3]);
    // Refused before changeCave(), like the coordinates of cave fix.
    if (!value) return misused("the " + args[1] + " '" + args[3] + "' is not a number");
  }
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    // For a split this is the station to split at; for the other kinds it names the leg by a
    // station.
    const CaveStation at = parseStation(cave, args[2]);
    if (*kind == CorrectionKind::Drop) {
      return applied(folder, cave, read, DropLegRequest{at, *options.reason, now});
    }
    if (*kind == CorrectionKind::Split) {
      return applied(folder, cave, read, SplitRequest{at, options.name, *options.reason, now});
    }
    // Drop and split have returned by now, so the kind replaces a reading and `value` is set. A
    // new kind without a value needs its own branch above, or this would read an empty optional.
    return applied(folder, cave, read,
                   ReplaceReadingRequest{at, *kind, *value, *options.reason, now});
  });
}

int runCaveNoteCommand(const CommandLineOptions& options) {
  const std::vector<std::string>& args = options.arguments;
  // Ahead of the split between adding and removing, so this answer is the same for both.
  if (options.lead && options.tieOff) return misused("a note is a lead or a tie-off, not both");
  if (options.remove) {
    // Two arguments are the folder and the station; a third would be a text, which a removal does
    // not use.
    if (args.size() != 2 || options.lead || options.tieOff) {
      return misused("cave note DIR STATION --remove takes no text, --lead or --tie-off");
    }
    return changeCave(
        options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
          return applied(folder, cave, read, RemoveNoteRequest{parseStation(cave, args[1])});
        });
  }
  if (args.size() != 3) return misused("cave note needs the note's text: DIR STATION TEXT");
  // Both flags at once were refused above, so the order of the tests does not matter; with neither
  // the note is plain text.
  const NoteKind kind = options.lead     ? NoteKind::Lead
                        : options.tieOff ? NoteKind::TieOff
                                         : NoteKind::Text;
  // As for a correction, the time is that of the command and not of the moment the lock was free.
  const LocalDateTime now = LocalDateTime::now();
  return changeCave(options, [&](CaveFolder& folder, Cave& cave, std::vector<CaveTransfer>& read) {
    return applied(folder, cave, read,
                   NoteRequest{parseStation(cave, args[1]), kind, args[2], now});
  });
}

}  // namespace korbi
