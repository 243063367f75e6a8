#include "manpage.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "commandline.h"
#include "exportsurvey.h"

namespace korbi {
namespace {

struct OptionText {
  std::string_view name;
  std::string_view text;
};

// What each option with a value does; the value's name comes from the synopses.
const std::vector<OptionText>& optionTexts() {
  static const std::vector<OptionText> texts{
      {"--port", "Use this serial port instead of searching for the instrument by its USB product "
                 "string."},
      {"--dmp", "Save the raw transfer as a .dmp text file."},
      {"--xlsx", "Write a workbook with one sheet per section."},
      {"--svg", "Write the plan sketch of each section as DIR/001.svg, DIR/002.svg, ..."},
      {"--svx", "Write the sections for Survex: the cave's name as the title, one *begin block "
                "per section with its date, team, declination and water level, station 0 fixed."},
      {"--th", "Write the sections for Therion: one survey per section, titled with the cave's "
               "name, with the same legs and details as the Survex file."},
      {"--csv", "Write a table with one row per shot and the units in the column names; the "
                "columns Survey, From and To name each leg's stations as the Survex and Therion "
                "files do."},
      {"--output", "Save the answer of readfile to this file."},
      {"--dat", "Write the sections for Compass as a printable ASCII .dat file, with a .mak "
                "project beside it that fixes each section's station 0. A name holding , ; [ ] "
                "# or characters outside printable ASCII is refused: the project could not name "
                "it."},
      {"--3d", "Write a Survex .3d model through cavern (from the survex package), titled with "
               "the cave's name."},
      {"--cave", "The cave's name: the title of the Survex, Therion and .3d files, the first line "
                 "of each Compass trip and the table's Cave column."},
      {"--team", "The survey team, names separated by commas or semicolons: the team of each "
                 "Survex, Therion and Compass survey and the table's Team column."},
      {"--declination", "The magnetic declination in degrees, east positive, added to every "
                        "heading."},
      {"--water-level", "The height of the water surface above the survey's datum in metres."},
  };
  return texts;
}

// What each option without a value does.
const std::vector<OptionText>& flagTexts() {
  static const std::vector<OptionText> texts{
      {"--check", "Print the leg checks after the download, as the check command does."},
      {"--no-archive", "Keep no copy of this transfer in the archive of transfers."},
      {"--json", "Print the settings read as one JSON object, as restore reads it back."},
  };
  return texts;
}

// Text for a man page line: backslashes and minus signs escaped, no control word at its start.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A synopsis with options in bold and placeholders (FILE, LINE...) in italics.
std::string formattedSynopsis(std::string_view synopsis) {
  std::string out;
  std::size_t i = 0;
  while (i < synopsis.size()) {
    if (std::isspace(static_cast<unsigned char>(synopsis[i]))) {
      while (i < synopsis.size() && std::isspace(static_cast<unsigned char>(synopsis[i]))) ++i;
      out += ' ';
      continue;
    }
    if (synopsis[i] == '[' || synopsis[i] == ']' || synopsis[i] == '|') {
      out += synopsis[i++];
      continue;
    }
    std::size_t end = i;
    while (end < synopsis.size() && !std::isspace(static_cast<unsigned char>(synopsis[end])) &&
           synopsis[end] != '[' && synopsis[end] != ']')
      ++end;
    std::string_view word = synopsis.substr(i, end - i);
    std::string_view dots;
    if (word.size() > 3 && word.substr(word.size() - 3) == "...") {
      dots = "...";
      word.remove_suffix(3);
    }
    const bool placeholder = std::isupper(static_cast<unsigned char>(word[0]));
    if (word.substr(0, 1) == "-") out += "\\fB" + escaped(word) + "\\fR";
    else if (placeholder) out += "\\fI" + escaped(word) + "\\fR";
    else out += escaped(word);
    out += dots;
    i = end;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value an option takes, as the usage text names it ("--svg DIR" gives "DIR").
std::string valueName(std::string_view option) {
  const std::string usage = usageText();
  const std::string_view synopsis = usage;
  for (std::size_t at = synopsis.find(option); at != std::string_view::npos;
       at = synopsis.find(option, at + 1)) {
    std::size_t start = at + option.size();
    if (start >= synopsis.size() || synopsis[start] != ' ') continue;
    ++start;
    std::size_t end = start;
    while (end < synopsis.size() && std::isupper(static_cast<unsigned char>(synopsis[end]))) ++end;
    if (end > start) return std::string(synopsis.substr(start, end - start));
  }
  return "VALUE";
}

std::string sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// "download, send": the subcommands whose `list` (options or flags) holds `name`.
std::string acceptedBy(std::string_view name,
                       std::vector<std::string_view> Subcommand::*list) {
  std::string users;
  for (const Subcommand& command : subcommands()) {
    const std::vector<std::string_view>& names = command.*list;
    if (std::find(names.begin(), names.end(), name) != names.end())
      users += (users.empty() ? "" : ", ") + std::string(command.name);
  }
  return users;
}

}  // namespace

std::string manPage() {
  std::string page;
  page += ".TH KORBI\\-LINK 1 \"\" \"KOrbi Link " KORBI_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\nkorbi\\-link \\- companion program of the Korbi cave-survey instrument\n";

  page += ".SH SYNOPSIS\n";
  page += ".B korbi\\-link\n[\\fB\\-\\-port\\fR \\fIPATH\\fR] [\\fB\\-\\-simulate\\fR]\n";
  for (const Subcommand& command : subcommands())
    page += ".br\n.B korbi\\-link " + escaped(command.name) + "\n" +
            formattedSynopsis(command.synopsis) + "\n";
  page += ".br\n.B korbi\\-link\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";

  page +=
      ".SH DESCRIPTION\n"
      "KOrbi Link reads the survey stored on a Korbi, a handheld cave-survey instrument on\n"
      "USB, saves the raw transfer (.dmp), exports it as a workbook, sketches and files for\n"
      "cave-survey software, and reads and writes the instrument's settings.\n"
      ".PP\n"
      "Without a command it opens its window, which needs a display. With a command it runs\n"
      "without one. The instrument is found by its USB product string \"Nano RP2040 Connect\".\n"
      "Options may stand before or after the other arguments; \\fB\\-\\-\\fR ends them.\n"
      "Output names that lack their extension (.dmp, .xlsx, .svx, .th, .csv, .dat, .3d) get it\n"
      "appended.\n"
      ".PP\n"
      "Every survey read, complete or not, is kept in the archive of transfers (see FILES)\n"
      "before it is decoded; \\fBtransfers\\fR lists it, newest first.\n";

  page += ".SH COMMANDS\n";
  for (const Subcommand& command : subcommands()) {
    page += ".TP\n\\fB" + escaped(command.name) + "\\fR " + formattedSynopsis(command.synopsis) +
            "\n" + escaped(sentence(command.help)) + "\n";
  }

  // Every option any subcommand accepts, in the order the table first names them.
  std::vector<std::string_view> options;
  for (const Subcommand& command : subcommands())
    for (std::string_view option : command.options)
      if (std::find(options.begin(), options.end(), option) == options.end())
        options.push_back(option);
  page += ".SH OPTIONS\n";
  for (std::string_view option : options) {
    page += ".TP\n\\fB" + escaped(option) + "\\fR \\fI" + valueName(option) + "\\fR\n";
    const auto& texts = optionTexts();
    const auto found = std::find_if(texts.begin(), texts.end(),
                                    [&](const OptionText& text) { return text.name == option; });
    if (found != texts.end()) page += escaped(found->text) + "\n";
    for (const NumberOption& number : numberOptions()) {
      if (number.name == option) page += escaped(sentence(describeRange(number.range))) + "\n";
    }
    page += ".br\nAccepted by: " + escaped(acceptedBy(option, &Subcommand::options)) + ".\n";
  }
  for (const OptionText& flag : flagTexts()) {
    page += ".TP\n\\fB" + escaped(flag.name) + "\\fR\n" + escaped(flag.text) +
            "\n.br\nAccepted by: " + escaped(acceptedBy(flag.name, &Subcommand::flags)) + ".\n";
  }
  page +=
      ".TP\n\\fB\\-\\-simulate\\fR\n"
      "Run against a simulated instrument instead of a real one: the stand-in serial library\n"
      "installed with the program. No hardware is needed.\n"
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the usage and exit.\n"
      ".TP\n\\fB\\-\\-version\\fR\n"
      "Print the program's version, then the serial library's version and file when one loads.\n";

  page += ".SH EXPORTS\n"
          "The Survex, Therion, Compass and CSV files and the .3d model say one geometry: every\n"
          "format puts every station in the same place, to the centimetre. Each section is a\n"
          "survey of its own, its stations numbered from 0, station 0 fixed; sections are not\n"
          "joined.\n"
          ".PP\n" +
          escaped(kHeightRule) +
          "\n"
          ".PP\n"
          "An ordinary leg is written as diving data (Survex, Therion) or as its inclination\n"
          "(Compass), a vertical leg as a plumbed leg. The closing EOC shot of length 0 is no\n"
          "leg; an EOC with a length is one. Flagged legs carry their reasons as comments and in the\n"
          "table's Flags column. The Compass .dat is printable ASCII in decimal feet: accented\n"
          "letters lose their accents, the cave's name and the comments are cut at 80\n"
          "characters and the team at 100; the Survex and Therion files keep the full texts.\n";

  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nDone.\n"
      ".TP\n1\n"
      "Instrument not found, port failure, an incomplete transfer or answer, a decoding that\n"
      "stopped early, a setting refused or that did not take, an output (the archive included)\n"
      "that could not be written, or no display for the window; a one-line reason is printed on\n"
      "standard error.\n"
      ".TP\n2\nWrong usage: an unknown option or command, a number of the trip details outside\n"
      "its range, or an output that cannot be written (a folder, a Compass name its project\n"
      "cannot carry); nothing is read or written.\n"
      ".TP\n128 + N\n"
      "Ended by signal N: 130 for SIGINT (Ctrl-C), 143 for SIGTERM, 129 for SIGHUP. During a\n"
      "read the signal ends the read as the window's Cancel does and the bytes so far are\n"
      "archived as an incomplete transfer; at any other moment the program ends at once. Either\n"
      "way no temporary file is left behind.\n";

  page +=
      ".SH ENVIRONMENT\n"
      ".TP\n.B LIBSERIALPORT_PATH\n"
      "The serial library to load instead of libserialport.so.0: a file, a folder holding it, or\n"
      "a library name.\n"
      ".TP\n.BR DISPLAY \", \" WAYLAND_DISPLAY \", \" QT_QPA_PLATFORM\n"
      "The window opens on the display these name; without any of them it is not started.\n"
      ".TP\n.B XDG_DATA_HOME\n"
      "Where the archive of transfers is kept (see FILES); ~/.local/share when unset.\n"
      ".TP\n.B XDG_CONFIG_HOME\n"
      "Where the window keeps its settings (see FILES); ~/.config when unset.\n";

  page += ".SH FILES\n"
          ".TP\n.I $XDG_DATA_HOME/korbi\\-link/transfers/\n"
          "The archive of transfers: every survey read as\n"
          ".IR NNNNNN _ YYYY \\- MM \\- DD _ HHMMSS _ SERIAL .dmp\n"
          "(the archive's count, the time the read began, the instrument's USB serial number),\n"
          "ending in _incomplete for a cut one; never rewritten or deleted. The file .index beside\n"
          "them keeps their sizes and sections so the listing need not read them.\n"
          ".TP\n.I $XDG_CONFIG_HOME/korbi\\-link/korbi\\-link.ini\n"
          "The window's settings: its size and place, the tab shown, the folder of each file\n"
          "dialog, the trip details of the exports and the console's command history.\n"
          ".TP\n.I PREFIX/" +
          escaped(KORBI_PRIVATE_LIBDIR) +
          "/libkorbi\\-sim\\-serialport.so\n"
          "The stand-in serial library that \\fB\\-\\-simulate\\fR loads.\n"
          ".TP\n.I PREFIX/lib/udev/rules.d/60\\-korbi\\-link.rules\n"
          "Gives the user at the seat access to the instrument's serial port and keeps\n"
          "ModemManager away from it.\n"
          ".PP\n"
          "PREFIX is /usr for the Debian package and /usr/local by default otherwise.\n";

  page += ".SH EXAMPLES\n"
          ".nf\n"
          "korbi\\-link send \\-\\-simulate getname \"eepromread 36\"\n"
          "korbi\\-link download \\-\\-dmp survey.dmp \\-\\-xlsx survey.xlsx\n"
          "korbi\\-link convert survey.dmp \\-\\-svx survey.svx \\-\\-csv survey.csv\n"
          "korbi\\-link set xCompass 255\n"
          ".fi\n";
  return page;
}

}  // namespace korbi
