/*
 * Turns the program's arguments into a CommandLineOptions and words the help and error texts, both
 * from the same tables. parseCommandLine walks the arguments once, setting valued options aside,
 * and checks them against the subcommand's row after the walk, since options may come before the
 * command word. The tables are constant function-local statics, so pointers into them, such as the
 * command and subject handed back, stay valid for the whole run. An option listed in a row also
 * needs its field in optionField or flagField.
 */
#include "cli/commandline.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "cli/cavecli.h"
#include "cli/headless.h"

namespace korbi {
namespace {

const Subcommand* subcommandNamed(std::string_view name) {
  for (const Subcommand& command : subcommands())
    if (command.name == name) return &command;
  return nullptr;
}

// Whether the word is the first of the names of two words ("cave" of "cave new").
bool isCommandGroup(std::string_view word) {
  // The size test comes first so that the index word.size() stays inside the name. "cave" matches
  // because "cave new"[4] is a blank; "cav" does not, since [3] is an "e".
  for (const Subcommand& command : subcommands())
    if (command.name.size() > word.size() && command.name.starts_with(word) &&
        command.name[word.size()] == ' ')
      return true;
  return false;
}

// "new, add, ...": the second words of the group's commands.
std::string groupWords(std::string_view group) {
  // The appended blank keeps a group from matching a longer word that begins the same; substr then
  // skips the group and that blank, so "cave new" gives "new".
  std::string words;
  for (const Subcommand& command : subcommands())
    if (command.name.starts_with(std::string(group) + " "))
      words += (words.empty() ? "" : ", ") + std::string(command.name.substr(group.size() + 1));
  return words;
}

// Returns the field inside the caller's options that holds this option's text, or null for an
// unknown name. Whether the current command takes the option is tested separately in
// parseCommandLine.
std::optional<std::string>* optionField(CommandLineOptions& options, std::string_view name) {
  // The outputs' options come from their table.
  for (const OutputOption& output : outputOptions())
    if (output.flag == name) return &(options.*(output.field));
  static const std::map<std::string_view, std::optional<std::string> CommandLineOptions::*> fields{
      {"--port", &CommandLineOptions::port},
      {"--cave", &CommandLineOptions::cave},
      {"--team", &CommandLineOptions::team},
      {"--declination", &CommandLineOptions::declination},
      {"--water-level", &CommandLineOptions::waterLevel},
      {"--name", &CommandLineOptions::name},
      {"--reason", &CommandLineOptions::reason},
  };
  const auto found = fields.find(name);
  return found == fields.end() ? nullptr : &(options.*(found->second));
}

// The field is both the storage and the memory of an earlier use, since parseCommandLine refuses a
// flag whose field is already true. A flag missing here would fall through to the valued options
// and demand a value.
bool* flagField(CommandLineOptions& options, std::string_view name) {
  if (name == "--check") return &options.check;
  if (name == "--no-archive") return &options.noArchive;
  if (name == "--json") return &options.json;
  if (name == "--cavern") return &options.cavern;
  if (name == "--lead") return &options.lead;
  if (name == "--tie-off") return &options.tieOff;
  if (name == "--remove") return &options.remove;
  if (name == "--discard") return &options.discard;
  if (name == "--incomplete") return &options.incomplete;
  return nullptr;
}

}  // namespace

const std::vector<OutputOption>& outputOptions() {
  using Kind = OutputOption::Kind;
  using O = CommandLineOptions;
  // A row gives the flag, the field its path goes to, the kind, the extension and, for cave files,
  // the format. Loops over this table check and write outputs in row order.
  static const std::vector<OutputOption> table{
      {"--dmp", &O::dmp, Kind::RawTransfer, ".dmp"},
      {"--xlsx", &O::xlsx, Kind::Workbook, ".xlsx"},
      {"--svg", &O::svg, Kind::Sketches, ""},
      {"--svx", &O::svx, Kind::CaveFile, ".svx", CaveFormat::Survex},
      {"--th", &O::th, Kind::CaveFile, ".th", CaveFormat::Therion},
      {"--csv", &O::csv, Kind::CaveFile, ".csv", CaveFormat::Csv},
      {"--dat", &O::dat, Kind::CaveFile, ".dat", CaveFormat::Compass},
      {"--3d", &O::model3d, Kind::Model3d, ".3d"},
      {"--output", &O::output, Kind::FileAnswer, ""},
  };
  return table;
}

bool asksForOutputs(const CommandLineOptions& options, bool (OutputOption::*which)() const) {
  return std::any_of(outputOptions().begin(), outputOptions().end(), [&](const OutputOption& o) {
    return (o.*which)() && (options.*(o.field)).has_value();
  });
}

const std::vector<Subcommand>& subcommands() {
  // Rows are positional: name, synopsis, help, valued options, flags, whether --simulate is taken,
  // least and most operands, and the function to run. The command's own words are not counted, so
  // "cave tie DIR A B" has three operands. A range cannot say "two or five", so "cave fix" with
  // three or four also reaches its function. The usage text follows the row order.
  static const std::vector<Subcommand> table{
      {"send",
       "[--port PATH] [--simulate] [--output FILE] LINE...",
       "run each LINE as a command; print every console entry",
       {"--port", "--output"},
       {},
       true,
       1,
       SIZE_MAX,
       &runSendCommand},
      {"download",
       "[--port PATH] [--simulate] [--no-archive] [--check] [--dmp FILE]\n"
       "                     [--xlsx FILE] [--svg DIR] [EXPORTS] [DETAILS]",
       "read the survey, keep it in the archive and save it",
       {"--port", "--dmp", "--xlsx", "--svg", "--svx", "--th", "--csv", "--dat", "--3d", "--cave",
        "--team", "--declination", "--water-level"},
       {"--check", "--no-archive"},
       true,
       0,
       0,
       &runDownloadCommand},
      {"convert",
       "DUMP.dmp [--xlsx FILE] [--svg DIR] [EXPORTS] [DETAILS]",
       "decode a saved .dmp, no instrument needed",
       {"--xlsx", "--svg", "--svx", "--th", "--csv", "--dat", "--3d", "--cave", "--team",
        "--declination", "--water-level"},
       {},
       false,
       1,
       1,
       &runConvertCommand},
      {"check",
       "DUMP.dmp",
       "the leg checks of a saved .dmp, one line per flagged leg",
       {},
       {},
       false,
       1,
       1,
       &runCheckCommand},
      {"transfers",
       "",
       "list the archive of transfers read from the instrument, newest first",
       {},
       {},
       false,
       0,
       0,
       &runTransfersCommand},
      {"settings",
       "[--port PATH] [--simulate] [--json]",
       "read every setting, print FIELD=VALUE lines (or one JSON object)",
       {"--port"},
       {"--json"},
       true,
       0,
       0,
       &runSettingsCommand},
      {"set",
       "FIELD VALUE [--port PATH] [--simulate]",
       "write one setting, read it back and print it (colours: 0xAARRGGBB or decimal; the "
       "instrument keeps no alpha, so 24-bit RGB is compared)",
       {"--port"},
       {},
       true,
       2,
       2,
       &runSetCommand},
      {"restore",
       "FILE.json [--port PATH] [--simulate]",
       "write the settings saved by settings --json and read each back; a file with a value set "
       "refuses writes nothing; name what was refused, did not take or was never attempted",
       {"--port"},
       {},
       true,
       1,
       1,
       &runRestoreCommand},
      {"cave new",
       "DIR --name NAME",
       "make a cave: a folder for the sections of many dives, joined into one survey",
       {"--name"},
       {},
       false,
       1,
       1,
       &runCaveNewCommand},
      {"cave add",
       "DIR DUMP.dmp... [--water-level M] [--declination DEG] [--team TEXT] [--incomplete]",
       "add the sections of saved transfers (.dmp files, or the archive's as transfers lists "
       "them) that the cave lacks; the details go with each added one; a transfer that arrived "
       "incomplete (cut before its end marker, or decoded only in part) is refused unless "
       "--incomplete adds the sections that decoded",
       {"--water-level", "--declination", "--team"},
       {"--incomplete"},
       false,
       2,
       SIZE_MAX,
       &runCaveAddCommand},
      {"cave tie",
       "DIR STATION STATION",
       "make two stations (SURVEY.N, as in A01.0) one point",
       {},
       {},
       false,
       3,
       3,
       &runCaveTieCommand},
      {"cave untie",
       "DIR STATION STATION",
       "take a tie away",
       {},
       {},
       false,
       3,
       3,
       &runCaveUntieCommand},
      {"cave fix",
       "DIR STATION [EAST NORTH ALTITUDE]",
       "hang the cave from this station, at this position in metres",
       {},
       {},
       false,
       2,
       5,
       &runCaveFixCommand},
      {"cave remove",
       "DIR SURVEY [--discard]",
       "take a section out of the cave, with its ties; one holding corrections, notes or surveys "
       "split off it is refused, naming them, unless --discard throws them away with it",
       {},
       {"--discard"},
       false,
       2,
       2,
       &runCaveRemoveCommand},
      {"cave details",
       "DIR SURVEY [--water-level M] [--declination DEG] [--team TEXT]",
       "change the details of a survey (--team \"\" clears its team)",
       {"--water-level", "--declination", "--team"},
       {},
       false,
       2,
       2,
       &runCaveDetailsCommand},
      {"cave show",
       "DIR",
       "the cave's surveys, ties and fix, the surveys not joined to the fix, the corrections "
       "with their reasons and times, and the station notes",
       {},
       {},
       false,
       1,
       1,
       &runCaveShowCommand},
      {"cave loops",
       "DIR [--cavern]",
       "every independent loop, worst first, and the legs likely to hold a blunder",
       {},
       {"--cavern"},
       false,
       1,
       1,
       &runCaveLoopsCommand},
      {"cave export",
       "DIR [--svx FILE] [--th FILE] [--dat FILE] [--csv FILE] [--3d FILE]",
       "write the whole cave as one connected survey",
       {"--svx", "--th", "--dat", "--csv", "--3d"},
       {},
       false,
       1,
       1,
       &runCaveExportCommand},
      {"cave correct",
       "DIR WHAT LEG|STATION [VALUE] --reason TEXT [--name NAME]\n"
       "                     | DIR remove WHAT LEG|SURVEY",
       "correct the cave over its transfers, which never change: WHAT is drop (LEG, a repeated "
       "or mis-fired shot: its two stations become one point), length, heading, depth-in or "
       "depth-out (LEG VALUE: that reading of the leg replaced), or split (STATION: the stations "
       "from there on become a new survey, named NAME or after the section with _2, _3, ..., "
       "tied to it); remove WHAT takes one back, a split by the name of the survey it made",
       {"--reason", "--name"},
       {},
       false,
       3,
       4,
       &runCaveCorrectCommand},
      {"cave note",
       "DIR STATION TEXT [--lead|--tie-off] | DIR STATION --remove",
       "write a note on a station, in place of the one it had: a lead, a tie-off or free text, "
       "which the exports carry as comments",
       {},
       {"--lead", "--tie-off", "--remove"},
       false,
       2,
       3,
       &runCaveNoteCommand},
  };
  return table;
}

const std::vector<NumberOption>& numberOptions() {
  static const std::vector<NumberOption> table{{"--declination", kDeclinationRange},
                                               {"--water-level", kWaterLevelRange}};
  return table;
}

namespace {

// `text` in lines of at most 100 columns, each after `indent` blanks.
std::string wrapped(std::string_view text, std::size_t indent) {
  constexpr std::size_t kWidth = 100;
  std::string out;
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // The first test prevents a break before a line's first word, so an overlong word gets its own
    // line without an empty one above it. The 1 is the separating blank: at column 95 a word of 4
    // fits, 95 + 1 + 4 = 100, and one of 5 wraps.
    if (column > indent && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
    }
    // Column 0 marks a line not begun yet, at the start or just after a break, which needs its
    // indent rather than a blank.
    if (column == 0) {
      out.append(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // The last word has no blank after it, so the whole rest is removed to end the loop; npos + 1
    // would wrap to 0 and never advance.
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  }
  return out + '\n';
}

}  // namespace

namespace {

constexpr std::string_view kExportsLine =
    "EXPORTS: [--svx FILE] [--th FILE] [--csv FILE] [--dat FILE] [--3d FILE]\n";
constexpr std::string_view kDetailsLine =
    "DETAILS: [--cave NAME] [--team TEXT] [--declination DEG] [--water-level M]\n";

// "korbi-link cave tie DIR STATION STATION".
std::string usageLine(const Subcommand& command) {
  return "korbi-link " + std::string(command.name) +
         (command.synopsis.empty() ? "" : " " + std::string(command.synopsis));
}

}  // namespace

std::string usageText() {
  std::string text =
      "Usage:\n"
      "  korbi-link [--port PATH] [--simulate]                      the window\n";
  for (const Subcommand& command : subcommands())
    text += "  " + usageLine(command) + "\n" + wrapped(command.help, 32);
  text += "  korbi-link --help | --version\n";
  text += kExportsLine;
  text += kDetailsLine;
  return text;
}

std::string subcommandHelp(const Subcommand& command) {
  std::string text = "Usage: " + usageLine(command) + "\n" + wrapped(command.help, 2);
  // The search is for the upper-case placeholder: "convert" gets both lines, while "cave export",
  // which lists its file options itself, gets neither.
  if (command.synopsis.find("EXPORTS") != std::string_view::npos) text += kExportsLine;
  if (command.synopsis.find("DETAILS") != std::string_view::npos) text += kDetailsLine;
  return text;
}

std::string usageErrorText(const CommandLineOptions& options) {
  std::string text = "korbi-link: " + options.error + "\n";
  // subject is null when the failure came before a command was recognised, as with an unknown
  // command, so only the general help can be named.
  if (options.subject == nullptr) return text + "see korbi-link --help\n";
  return text + "Usage: " + usageLine(*options.subject) + "\nsee korbi-link " +
         std::string(options.subject->name) + " --help\n";
}

CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions options;
  const Subcommand* command = nullptr;
  // Valued options in the order given, kept until the walk is over because "--port X send" names
  // its command last.
  std::vector<std::pair<std::string, std::string>> values;
  bool onlyOperands = false;  // after "--" everything is an operand
  std::vector<std::string> flagsGiven;
  std::string group;  // the first word of a command named by two
  // Records the message and the command known so far, from which usageErrorText makes its usage
  // line, and returns a copy. `command` is captured by reference, so a failure after the command
  // word names that command.
  const auto fail = [&](std::string message) {
    options.error = std::move(message);
    options.subject = command;
    return options;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A negative number ("set xCompass -1") is an operand, not an option.
    const bool negativeNumber = arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
    // A lone "-" is an operand too. A minus followed by a dot, as in "-.5", does not count as a
    // negative number and goes to the single-dash branch, so an operand like that has to be
    // written "-0.5".
    if (onlyOperands || arg == "-" || negativeNumber || !arg.starts_with("-")) {
      // The first operand names the subcommand, or the first word of its name.
      if (command == nullptr && options.arguments.empty()) {
        // The group survives options in between, so "cave --name X new DIR" still finds "cave
        // new". Once a toolkit option such as -platform is stored in arguments, this branch is
        // closed and later words are kept as arguments, not looked up as commands.
        const std::string name = group.empty() ? arg : group + " " + arg;
        command = subcommandNamed(name);
        if (command == nullptr && group.empty() && isCommandGroup(arg)) {
          group = arg;
          continue;
        }
        if (command == nullptr) return fail("unknown command '" + name + "'");
      } else {
        options.arguments.push_back(arg);
      }
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only noted here, so the command may come before or after it and its own help can be
      // chosen; an error found during the walk still wins.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--simulate") {
      // Left out of flagsGiven because permission comes from the row's `simulate` field, not from
      // its list of flags.
      if (options.simulate) return fail("--simulate given twice");
      options.simulate = true;
    } else if (bool* flag = flagField(options, arg)) {
      if (*flag) return fail(arg + " given twice");
      *flag = true;
      flagsGiven.push_back(arg);
    } else if (arg.starts_with("--")) {
      // Splits at the first "=", so "--reason=a=b" gives the value "a=b". An unknown option takes
      // a value here too and is refused after the walk.
      std::string name = arg;
      std::string value;
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // A value that reads as an option or, before any command, as a command word was left
        // out; "--port=send" still names a port called "send".
        const std::string& next = args[i + 1];
        // A single dash passes, which lets "--declination -3" work; a value that starts with two
        // dashes has to be joined with "=".
        if (next.starts_with("--")) return fail(name + " needs a value");
        if (command == nullptr && (subcommandNamed(next) != nullptr || isCommandGroup(next))) {
          return fail(name + " needs a value: '" + next + "' is a command (write " + name + "=" +
                      next + " for a value of that name)");
        }
        value = args[++i];
      } else {
        return fail(name + " needs a value");
      }
      // An empty team is none, which is how a team is cleared.
      if (value.empty() && name != "--team") return fail(name + " needs a value");
      const bool repeated = std::any_of(values.begin(), values.end(),
                                        [&](const auto& given) { return given.first == name; });
      if (repeated) return fail(name + " given twice");
      values.emplace_back(name, value);
    } else {
      // Qt's own options (-platform, -style, ...) start with a single dash.
      options.toolkitOptions = true;
      // Stored among the operands in the order given, with toolkitOptions as the sign that
      // arguments holds more than operands. A subcommand refuses this below.
      options.arguments.push_back(arg);
    }
  }

  // Handled ahead of the checks on operands and options, so "cave tie --help" works without its
  // three operands. With both given, help wins and version is cleared.
  if (options.help || options.version) {
    options.version = !options.help;
    if (options.help) options.subject = command;
    return options;
  }
  if (command == nullptr && !group.empty()) {
    return fail("'" + group + "' needs one of: " + groupWords(group));
  }

  // Without a subcommand, --port is the only valued option taken; a subcommand's own list replaces
  // this one.
  std::vector<std::string_view> accepted{"--port"};
  if (command != nullptr) {
    if (options.toolkitOptions) {
      for (const std::string& arg : options.arguments)
        if (arg.starts_with("-"))
          return fail("unknown option " + arg + " for " + std::string(command->name));
    }
    accepted = command->options;
    if (options.arguments.size() < command->minArguments ||
        options.arguments.size() > command->maxArguments) {
      return fail("wrong number of arguments for '" + std::string(command->name) + "'");
    }
    if (options.simulate && !command->simulate) {
      return fail(std::string(command->name) + " works on a file and takes no --simulate");
    }
  } else if (!options.arguments.empty() && !options.toolkitOptions) {
    return fail("unexpected argument '" + options.arguments.front() + "'");
  }

  for (const std::string& flag : flagsGiven) {
    // No command means an empty list, so any flag is refused. The conditional yields a temporary,
    // which the const reference keeps alive for this pass of the loop.
    const auto& accepts = command ? command->flags : std::vector<std::string_view>{};
    if (std::find(accepts.begin(), accepts.end(), flag) == accepts.end()) {
      return fail("unknown option " + flag +
                  (command == nullptr ? "" : " for " + std::string(command->name)));
    }
  }
  for (const auto& [name, value] : values) {
    // Two refusals share one message: a name without a field, and a known one this command does
    // not list, such as --team with "send".
    std::optional<std::string>* field = optionField(options, name);
    if (field == nullptr || std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
      return fail("unknown option " + name +
                  (command == nullptr ? "" : " for " + std::string(command->name)));
    }
    *field = value;
    // A number out of its range would reach the files as no number their readers take.
    const auto number =
        std::find_if(numberOptions().begin(), numberOptions().end(),
                     [&](const NumberOption& option) { return option.name == name; });
    if (number == numberOptions().end()) continue;
    double parsed = 0;
    // from_chars has to consume the whole text: "12m" stops at the "m" and is refused, "1,5" at
    // the comma whatever the locale, and "+3" fails since no leading plus is taken. The parsed
    // number is dropped; the field keeps the text.
    const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (problem != std::errc() || end != value.data() + value.size() ||
        !withinRange(parsed, number->range)) {
      return fail(name + " takes a number " + describeRange(number->range) + ", not '" + value +
                  "'");
    }
  }
  // Set last, once the checks have passed; the earlier returns for errors, help and version leave
  // it untouched. It is null when no subcommand was given.
  options.command = command;
  return options;
}

}  // namespace korbi
