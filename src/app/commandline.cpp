/*
 * Turns the argument list into one CommandLineOptions in two passes. The first pass sorts the
 * words into subcommand, plain arguments and name/value pairs without judging option names,
 * because an option may stand before the subcommand that decides whether it is accepted. The
 * second pass looks the subcommand up in a rule table, checks the argument count and copies the
 * accepted values into their fields. The first problem found ends parsing with a message in the
 * error field, so a caller must check that field before using the rest.
 */
#include "commandline.h"

#include <map>
#include <set>

namespace korbi {
namespace {

struct SubcommandRule {
  CommandLineOptions::Mode mode;
  // --simulate is not listed in these sets because the scan turns it into a flag and never stores
  // it as a name/value pair.
  std::set<std::string> options;  // the value options it accepts
  std::size_t minArguments;
  std::size_t maxArguments;        // SIZE_MAX for any number
};

const std::map<std::string, SubcommandRule>& subcommands() {
  using Mode = CommandLineOptions::Mode;
  // A new value option needs its name here for each subcommand that takes it, and also an
  // assignment in the last loop of parseCommandLine; a name missing here is refused as unknown.
  static const std::map<std::string, SubcommandRule> rules{
      {"send", {Mode::Send, {"--port", "--output"}, 1, SIZE_MAX}},
      {"download",
       {Mode::Download, {"--port", "--dmp", "--xlsx", "--svg", "--svx", "--th", "--csv"}, 0, 0}},
      {"convert", {Mode::Convert, {"--xlsx", "--svg", "--svx", "--th", "--csv"}, 1, 1}},
      {"settings", {Mode::Settings, {"--port"}, 0, 0}},
      {"set", {Mode::Set, {"--port"}, 2, 2}},
  };
  return rules;
}

}  // namespace

std::string usageText() {
  return "Usage:\n"
         "  korbi-link [--port PATH] [--simulate]                      the window\n"
         "  korbi-link send [--port PATH] [--simulate] [--output FILE] LINE...\n"
         "                                run each LINE as a command; print every console entry\n"
         "  korbi-link download [--port PATH] [--simulate] [--dmp FILE] [--xlsx FILE] [--svg DIR]\n"
         "                     [--svx FILE] [--th FILE] [--csv FILE]\n"
         "                                read the survey and save it\n"
         "  korbi-link convert DUMP.dmp [--xlsx FILE] [--svg DIR] [--svx FILE] [--th FILE]\n"
         "                     [--csv FILE]\n"
         "                                decode a saved .dmp, no instrument needed\n"
         "  korbi-link settings [--port PATH] [--simulate]\n"
         "                                read every setting, print FIELD=VALUE lines\n"
         "  korbi-link set FIELD VALUE [--port PATH] [--simulate]\n"
         "                                write one setting, print the value read back\n"
         "  korbi-link --help | --version\n";
}

CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions options;
  std::string subcommand;
  std::vector<std::pair<std::string, std::string>> values;
  bool onlyArguments = false;  // after "--" everything is an argument

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!onlyArguments && arg == "--") {
      onlyArguments = true;
    } else if (!onlyArguments && (arg == "--help" || arg == "-h")) {
      // Returns at once, so words after --help are not looked at and an unknown subcommand before
      // it goes unreported.
      options.mode = CommandLineOptions::Mode::Help;
      return options;
    } else if (!onlyArguments && arg == "--version") {
      options.mode = CommandLineOptions::Mode::Version;
      return options;
    } else if (!onlyArguments && arg == "--simulate") {
      options.simulate = true;
    } else if (!onlyArguments && arg.rfind("--", 0) == 0 && arg.size() > 2) {
      std::string name = arg;
      std::string value;
      // The split is at the first equals sign, so "--csv=a=b.csv" gives the name "--csv" and the
      // value "a=b.csv".
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, and the extra increment keeps the loop
        // from reading it again: "--port --simulate" sets the port to "--simulate" and leaves the
        // flag off.
        value = args[++i];
      } else {
        options.error = name + " needs a value";
        return options;
      }
      // Catches both "--csv=" and an empty word following the option.
      if (value.empty()) {
        options.error = name + " needs a value";
        return options;
      }
      values.emplace_back(name, value);
    } else if (subcommand.empty() && options.arguments.empty() && !onlyArguments) {
      subcommand = arg;
    } else {
      options.arguments.push_back(arg);
    }
  }

  // Without a subcommand the mode stays Window, which accepts --port alone.
  std::set<std::string> accepted{"--port"};
  if (!subcommand.empty()) {
    const auto rule = subcommands().find(subcommand);
    if (rule == subcommands().end()) {
      options.error = "unknown command '" + subcommand + "'";
      return options;
    }
    options.mode = rule->second.mode;
    accepted = rule->second.options;
    if (options.arguments.size() < rule->second.minArguments ||
        options.arguments.size() > rule->second.maxArguments) {
      options.error = "wrong number of arguments for '" + subcommand + "'";
      return options;
    }
  }
  if (options.mode == CommandLineOptions::Mode::Convert && options.simulate) {
    options.error = "convert works on a file and takes no --simulate";
    return options;
  }

  // Pairs are applied in the order typed, so when an option is repeated the last value wins.
  for (const auto& [name, value] : values) {
    if (!accepted.count(name)) {
      options.error = "unknown option " + name + (subcommand.empty() ? "" : " for " + subcommand);
      return options;
    }
    if (name == "--port") options.port = value;
    if (name == "--dmp") options.dmp = value;
    if (name == "--xlsx") options.xlsx = value;
    if (name == "--svg") options.svg = value;
    if (name == "--svx") options.svx = value;
    if (name == "--th") options.th = value;
    if (name == "--csv") options.csv = value;
    if (name == "--output") options.output = value;
  }
  return options;
}

}  // namespace korbi
