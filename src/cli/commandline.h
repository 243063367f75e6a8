#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/exportsurvey.h"
#include "presentation/caveexport.h"

namespace korbi {

struct Subcommand;

// What the command line asks for. Options may stand before or after the other arguments; "--"
// ends them.
struct CommandLineOptions {
  const Subcommand* command = nullptr;  // the subcommand named; none: the window, help or version
  bool help = false;                    // --help or -h, whatever else the line holds
  bool version = false;                 // --version, unless --help is given too
  std::optional<std::string> port;      // --port PATH: use this port instead of searching
  bool simulate = false;                // --simulate: the simulated instrument
  std::optional<std::string> dmp;       // --dmp FILE
  std::optional<std::string> xlsx;      // --xlsx FILE
  std::optional<std::string> svg;       // --svg DIR
  std::optional<std::string> svx;       // --svx FILE: Survex
  std::optional<std::string> th;        // --th FILE: Therion
  std::optional<std::string> csv;       // --csv FILE
  std::optional<std::string> dat;       // --dat FILE: Compass (with its .mak beside it)
  std::optional<std::string> model3d;   // --3d FILE: through Survex's cavern
  std::optional<std::string> cave;      // --cave NAME
  std::optional<std::string> team;      // --team TEXT
  std::optional<std::string> declination;  // --declination DEG
  std::optional<std::string> waterLevel;   // --water-level M
  bool check = false;                      // --check: the leg checks after a download
  bool noArchive = false;                  // --no-archive: this run keeps no copy of the transfer
  bool json = false;                       // --json: settings as one JSON object
  bool cavern = false;                     // --cavern: cavern's loop closures beside the cave's own
  std::optional<std::string> name;         // --name NAME: a new cave's name, a split's survey
  std::optional<std::string> reason;       // --reason TEXT: why a correction was made
  bool lead = false;                       // --lead: the note marks a lead
  bool tieOff = false;                     // --tie-off: the note marks a tie-off
  bool remove = false;                     // --remove: take the station's note away
  bool discard = false;                // --discard: remove a section with what was typed into it
  bool incomplete = false;             // --incomplete: add what decoded of an incomplete transfer
  std::optional<std::string> output;   // --output FILE: where "readfile" answers go (send)
  std::vector<std::string> arguments;  // the subcommand's own arguments
  bool toolkitOptions = false;         // single-dash options, which belong to the window's toolkit
  std::string error;                   // set when the command line is wrong
  // The subcommand a --help or a wrong command line is about; none when it names none.
  const Subcommand* subject = nullptr;

  // Whether the line asks for the window: no subcommand, no --help, no --version.
  bool opensWindow() const { return command == nullptr && !help && !version; }
};

// One file (or folder) the command line can write: its option, the field that holds its name,
// what it is, and the extension its name gets when it lacks it. Parsing, the check of the names
// before anything is read, "nothing to write" and the writing all go by this table.
struct OutputOption {
  enum class Kind {
    RawTransfer,  // the transfer as .dmp text
    Workbook,     // one sheet per section
    Sketches,     // a folder of plan sketches
    CaveFile,     // Survex, Therion, CSV or Compass (`format`)
    Model3d,      // Survex's .3d, through cavern
    FileAnswer,   // the answer of "readfile"
  };
  std::string_view flag;
  std::optional<std::string> CommandLineOptions::*field;
  Kind kind;
  std::string_view extension;              // empty: the name is used as given
  CaveFormat format = CaveFormat::Survex;  // CaveFile only

  // Whether the file is one the survey is written to (not the raw transfer, not a file answer).
  bool surveyOutput() const { return kind != Kind::RawTransfer && kind != Kind::FileAnswer; }
  // Whether the file is one of the cave-survey exports (the survey handed to the exporters).
  bool caveExport() const { return kind == Kind::CaveFile || kind == Kind::Model3d; }
};

const std::vector<OutputOption>& outputOptions();
// Whether the options name any output the predicate picks.
bool asksForOutputs(const CommandLineOptions& options, bool (OutputOption::*which)() const);

// One subcommand of the command line. The usage text, --help, the parsing rules and the
// dispatch all come from the table of these. A name of two words ("cave new") is given as two
// arguments.
struct Subcommand {
  std::string_view name;
  std::string_view synopsis;              // what follows the name in the usage text
  std::string_view help;                  // one sentence, without line breaks
  std::vector<std::string_view> options;  // the options with a value it accepts
  std::vector<std::string_view> flags;    // the options without a value it accepts
  bool simulate;                          // whether --simulate applies
  std::size_t minArguments;
  std::size_t maxArguments;  // SIZE_MAX for any number
  int (*run)(const CommandLineOptions& options);
};

// An option whose value is a number within a range; any other value is a usage error.
struct NumberOption {
  std::string_view name;
  DetailRange range;
};

const std::vector<Subcommand>& subcommands();
const std::vector<NumberOption>& numberOptions();

CommandLineOptions parseCommandLine(const std::vector<std::string>& args);

// The usage text printed for --help.
std::string usageText();
// What --help prints for one subcommand: its usage line, what it does, and the groups of options
// its usage names (EXPORTS, DETAILS).
std::string subcommandHelp(const Subcommand& command);
// What a wrong command line prints: "korbi-link: " and the error, then, when it names a
// subcommand, that one's usage line; then "see korbi-link SUBCOMMAND --help" (or
// "korbi-link --help").
std::string usageErrorText(const CommandLineOptions& options);

}  // namespace korbi
