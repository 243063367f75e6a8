#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korbi {

// What the command line asks for. Options may stand before or after the other arguments.
struct CommandLineOptions {
  enum class Mode { Window, Send, Download, Convert, Settings, Set, Help, Version };

  Mode mode = Mode::Window;
  std::optional<std::string> port;  // --port PATH: use this port instead of searching
  bool simulate = false;            // --simulate: the simulated instrument
  std::optional<std::string> dmp;   // --dmp FILE
  std::optional<std::string> xlsx;  // --xlsx FILE
  std::optional<std::string> svg;   // --svg DIR
  std::optional<std::string> svx;   // --svx FILE: Survex
  std::optional<std::string> th;    // --th FILE: Therion
  std::optional<std::string> csv;   // --csv FILE
  std::optional<std::string> output;  // --output FILE: where "readfile" answers go (send)
  std::vector<std::string> arguments;  // the subcommand's own arguments
  std::string error;                   // set when the command line is wrong
};

CommandLineOptions parseCommandLine(const std::vector<std::string>& args);

// The usage text printed for --help and after a usage error.
std::string usageText();

}  // namespace korbi
