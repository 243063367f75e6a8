/*
 * Builds the program's manual page as one string of man(7) markup, appended section by section
 * from top to bottom. Two kinds of text meet here: hand-written literals that already carry their
 * markup, and plain text from tables and shared constants, which is escaped on its way in. The
 * commands and the options that take a value follow subcommands(), so a new table row reaches the
 * page without edits here, while the wording for options and flags sits in two local tables kept
 * in step by hand.
 */
#include "cli/manpage.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "cave/caveloops.h"
#include "cli/commandline.h"
#include "geometry/exportsurvey.h"

namespace korbi {
namespace {

// Both members are views that own nothing, so they must point at characters that outlive the
// table, as the string literals below do. The text is plain: manPage() escapes it when printing,
// so a roff escape typed here would show up literally.
struct OptionText {
  std::string_view name;
  std::string_view text;
};

// What each option with a value does; the value's name comes from the synopses.
const std::vector<OptionText>& optionTexts() {
  // Used for lookup by name, so the order of these entries does not affect the page. An entry no
  // subcommand accepts is not printed; an accepted option without an entry still gets its heading
  // and "Accepted by" line, just no description. Number ranges need not be written here, since
  // manPage() adds them from numberOptions().
  static const std::vector<OptionText> texts{
      {"--port",
       "Use this serial port instead of searching for the instrument by its USB product "
       "string."},
      {"--dmp", "Save the raw transfer as a .dmp text file."},
      {"--xlsx", "Write a workbook with one sheet per section."},
      {"--svg", "Write the plan sketch of each section as DIR/001.svg, DIR/002.svg, ..."},
      {"--svx",
       "Write the sections for Survex: the cave's name as the title, one *begin block "
       "per section with its date, team, declination and water level, station 0 fixed "
       "(for cave export: the whole cave, see CAVES)."},
      {"--th",
       "Write the sections for Therion: one survey per section, titled with the cave's "
       "name, with the same legs and details as the Survex file."},
      {"--csv",
       "Write a table with one row per shot and the units in the column names; the "
       "columns Survey, From and To name each leg's stations as the Survex and Therion "
       "files do."},
      {"--output", "Save the answer of readfile to this file."},
      {"--dat",
       "Write the sections for Compass as a printable ASCII .dat file, with a .mak "
       "project beside it that fixes each section's station 0. A name holding , ; [ ] "
       "# or characters outside printable ASCII is refused: the project could not name "
       "it."},
      {"--3d",
       "Write a Survex .3d model through cavern (from the survex package), titled with "
       "the cave's name."},
      {"--cave",
       "The cave's name: the title of the Survex, Therion and .3d files, the first line "
       "of each Compass trip and the table's Cave column."},
      {"--team",
       "The survey team, names separated by commas or semicolons: the team of each "
       "Survex, Therion and Compass survey and the table's Team column; empty, no team "
       "(cave details clears it so)."},
      {"--declination",
       "The magnetic declination in degrees, east positive, added to every "
       "heading."},
      {"--water-level",
       "The height of the water surface above the survey's datum in metres "
       "(for a cave: on that section's dive)."},
      {"--name",
       "The new cave's name: the title of its exports (cave new); the name of the "
       "survey a split makes, letters, digits and _ (cave correct split)."},
      {"--reason",
       "Why the correction was made, one line kept with it in cave.json and carried "
       "by the exports' comments."},
  };
  return texts;
}

// What each option without a value does.
const std::vector<OptionText>& flagTexts() {
  // manPage() prints these entries directly and in this order, so this table decides which flags
  // the page shows: a flag added to a subcommand stays off the page until it has an entry here. A
  // name must match the subcommand's spelling exactly, or its "Accepted by" list comes out empty.
  static const std::vector<OptionText> texts{
      {"--check", "Print the leg checks after the download, as the check command does."},
      {"--no-archive", "Keep no copy of this transfer in the archive of transfers."},
      {"--json", "Print the settings read as one JSON object, as restore reads it back."},
      {"--cavern",
       "Print cavern's own loop closures too, traverse by traverse (needs the survex "
       "package)."},
      {"--lead", "The note marks a lead: a passage left to survey (Therion: a continuation)."},
      {"--tie-off", "The note marks a tie-off of the line."},
      {"--remove", "Take the station's note away."},
      {"--discard",
       "Remove the section although it holds corrections, notes or surveys split off it, "
       "which go with it and do not come back when its transfer is added again."},
      {"--incomplete",
       "Add the sections that decoded of a transfer that arrived incomplete (its read cut "
       "before the end marker, or its decoding stopped early); the cave keeps the transfer "
       "marked incomplete."},
  };
  return texts;
}

// Text for a man page line: backslashes and minus signs escaped, no control word at its start.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash starts a roff escape, so a literal one becomes \e. A bare hyphen may be set as a
    // typographic one, which spoils searching and copying, so --tie-off becomes \-\-tie\-off.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // roff takes a line starting with . or ' as a request, so the zero-width \& goes in front: .dmp
  // becomes \&.dmp. This runs after the loop, which would otherwise escape the backslash of \&
  // too. Just the first character of the whole text is guarded, so a text with line breaks must
  // not start a later line with either character.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A synopsis with options in bold and placeholders (FILE, LINE...) in italics.
std::string formattedSynopsis(std::string_view synopsis) {
  std::string out;
  std::size_t i = 0;
  // Traced: [--svg DIR] LINE... gives [\fB\-\-svg\fR \fIDIR\fR] \fILINE\fR... with the brackets
  // and the dots left in roman.
  while (i < synopsis.size()) {
    // A run of white space, line breaks included, shrinks to one space, which keeps the result on
    // a single line as the .TP tags in manPage() need. The casts to unsigned char matter because
    // isspace and isupper are undefined for the negative values a plain char can hold.
    if (std::isspace(static_cast<unsigned char>(synopsis[i]))) {
      while (i < synopsis.size() && std::isspace(static_cast<unsigned char>(synopsis[i]))) ++i;
      out += ' ';
      continue;
    }
    // A bar is split off only where a word would start. The scan below does not stop at one, so
    // FILE|DIR is a single italic word, while FILE | DIR is formatted as two words with a roman
    // bar between them.
    if (synopsis[i] == '[' || synopsis[i] == ']' || synopsis[i] == '|') {
      out += synopsis[i++];
      continue;
    }
    // The character at i is no white space, bracket or bar at this point, so the scan moves at
    // least one step and word[0] below is valid.
    std::size_t end = i;
    while (end < synopsis.size() && !std::isspace(static_cast<unsigned char>(synopsis[end])) &&
           synopsis[end] != '[' && synopsis[end] != ']')
      ++end;
    std::string_view word = synopsis.substr(i, end - i);
    std::string_view dots;
    // The dots come off so that they can follow the closing \fR in roman. Asking for more than
    // three characters keeps a bare ... whole instead of leaving an empty word.
    if (word.size() > 3 && word.substr(word.size() - 3) == "...") {
      dots = "...";
      word.remove_suffix(3);
    }
    // Only the first character counts, so a word with a capital further in, such as xCompass, is
    // not taken for a placeholder.
    const bool placeholder = std::isupper(static_cast<unsigned char>(word[0]));
    if (word.substr(0, 1) == "-")
      out += "\\fB" + escaped(word) + "\\fR";
    else if (placeholder)
      out += "\\fI" + escaped(word) + "\\fR";
    else
      out += escaped(word);
    out += dots;
    i = end;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value an option takes, as the usage text names it ("--svg DIR" gives "DIR").
std::string valueName(std::string_view option) {
  // The local string keeps the characters alive while synopsis views them.
  const std::string usage = usageText();
  const std::string_view synopsis = usage;
  for (std::size_t at = synopsis.find(option); at != std::string_view::npos;
       at = synopsis.find(option, at + 1)) {
    std::size_t start = at + option.size();
    // Requiring a space rejects longer options that begin the same way: a search for --cave passes
    // over --cavern, whose next character is r. The bounds test comes first so that a match at the
    // end of the text is not read past.
    if (start >= synopsis.size() || synopsis[start] != ' ') continue;
    ++start;
    std::size_t end = start;
    while (end < synopsis.size() && std::isupper(static_cast<unsigned char>(synopsis[end]))) ++end;
    // The scan stops at the first character that is no capital: in [--svg DIR] that is the closing
    // bracket, which gives DIR. Without a capital after the space, end equals start and the search
    // goes on to the next occurrence.
    if (end > start) return std::string(synopsis.substr(start, end - start));
  }
  // Reached when the usage text shows no capitalised value after the option; the page then has a
  // generic word instead of an empty italic field.
  return "VALUE";
}

// Raises the first letter and adds a full stop unless one is there: "list transfers" becomes "List
// transfers." and empty text stays empty. Callers apply it before escaped(), so it works on the
// plain text.
std::string sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// "download, send": the subcommands whose `list` (options or flags) holds `name`.
std::string acceptedBy(std::string_view name, std::vector<std::string_view> Subcommand::*list) {
  std::string users;
  for (const Subcommand& command : subcommands()) {
    // The member pointer lets one loop serve both lists; manPage() passes &Subcommand::options or
    // &Subcommand::flags. Whole names are compared, and the result keeps the order of
    // subcommands().
    const std::vector<std::string_view>& names = command.*list;
    if (std::find(names.begin(), names.end(), name) != names.end())
      users += (users.empty() ? "" : ", ") + std::string(command.name);
  }
  return users;
}

}  // namespace

// Each block appended here ends with a line break, so that the next request starts a line, where
// roff looks for it. Without that break a following .SH or .TP would be printed as text.
std::string manPage() {
  std::string page;
  // The empty third argument of .TH is the date, so the header does not change with the day of the
  // build. KORBI_VERSION must be a string literal, because it is joined to its neighbours at
  // compile time.
  page += ".TH KORBI\\-LINK 1 \"\" \"KOrbi Link " KORBI_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\nkorbi\\-link \\- companion program of the Korbi cave-survey instrument\n";

  page += ".SH SYNOPSIS\n";
  page += ".B korbi\\-link\n[\\fB\\-\\-port\\fR \\fIPATH\\fR] [\\fB\\-\\-simulate\\fR]\n";
  // .br starts a new output line for each command, which filling would otherwise run together. .B
  // makes just its own line bold, so the synopsis goes on the next one and sets its own fonts.
  for (const Subcommand& command : subcommands())
    page += ".br\n.B korbi\\-link " + escaped(command.name) + "\n" +
            formattedSynopsis(command.synopsis) + "\n";
  page += ".br\n.B korbi\\-link\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";

  // This literal does not pass through escaped(), so its escapes are typed by hand. When
  // rewrapping it, keep words such as .dmp away from the start of a line, where roff would read
  // them as requests.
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
    // .TP takes the next input line as the tag and indents what follows, so name and synopsis must
    // share one line and the help text must start on another.
    page += ".TP\n\\fB" + escaped(command.name) + "\\fR " + formattedSynopsis(command.synopsis) +
            "\n" + escaped(sentence(command.help)) + "\n";
  }

  // Every option any subcommand accepts, in the order the table first names them.
  std::vector<std::string_view> options;
  // An option shared by several subcommands gets one entry here; acceptedBy() names its users
  // later. The linear search keeps the first-seen order, which a sorted set would lose.
  for (const Subcommand& command : subcommands())
    for (std::string_view option : command.options)
      if (std::find(options.begin(), options.end(), option) == options.end())
        options.push_back(option);
  page += ".SH OPTIONS\n";
  for (std::string_view option : options) {
    // valueName() gives capital letters only, so its result needs no escaping.
    page += ".TP\n\\fB" + escaped(option) + "\\fR \\fI" + valueName(option) + "\\fR\n";
    const auto& texts = optionTexts();
    const auto found = std::find_if(texts.begin(), texts.end(),
                                    [&](const OptionText& text) { return text.name == option; });
    if (found != texts.end()) page += escaped(found->text) + "\n";
    // The range sentence is generated, so a changed range in numberOptions() reaches the page
    // without touching the option's text. An option without a number range matches nothing and
    // gets no sentence.
    for (const NumberOption& number : numberOptions()) {
      if (number.name == option) page += escaped(sentence(describeRange(number.range))) + "\n";
    }
    // .br keeps this on a line of its own inside the same indented paragraph; filling would join
    // it to the description.
    page += ".br\nAccepted by: " + escaped(acceptedBy(option, &Subcommand::options)) + ".\n";
  }
  for (const OptionText& flag : flagTexts()) {
    page += ".TP\n\\fB" + escaped(flag.name) + "\\fR\n" + escaped(flag.text) +
            "\n.br\nAccepted by: " + escaped(acceptedBy(flag.name, &Subcommand::flags)) + ".\n";
  }
  // These switches are written out by hand, without an "Accepted by" line, because they are not
  // taken from the subcommand table.
  page +=
      ".TP\n\\fB\\-\\-simulate\\fR\n"
      "Run against a simulated instrument instead of a real one: the stand-in serial library\n"
      "installed with the program. No hardware is needed.\n"
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the usage and exit.\n"
      ".TP\n\\fB\\-\\-version\\fR\n"
      "Print the program's version, then the serial library's version and file when one loads.\n";

  // kHeightRule is plain text and goes through escaped(), while the literals around it are already
  // marked up. The limits named further down (0.10 m, 5 degrees, 0.30 m) are typed into the text,
  // so a change to the leg checks must be repeated here. \\exHH prints as a backslash followed by
  // xHH.
  page +=
      ".SH EXPORTS\n"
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
      "characters and the team at 100; the Survex and Therion files keep the full texts. The\n"
      "table writes a control character of a name or text as \\exHH, as the comments of the\n"
      "other files do. The Survex file writes each depth as its negative under a zero error of\n"
      "the water level, and the declination as a zero error of north (*calibrate declination):\n"
      "cavern computes the same from them, and CaveConverter reads them too. Numbers given\n"
      "with more decimals (a declination of \\-3.43637, a fix to the millimetre) are written\n"
      "with all of them.\n"
      ".PP\n"
      "The leg checks (\\fBcheck\\fR, \\fBdownload \\-\\-check\\fR, the files' comments) flag a\n"
      "leg whose depth change exceeds its length by more than 0.10 m, the tape's and the depth\n"
      "gauge's own noise (in a cave, by more than its error model's length and depth-change\n"
      "errors together); within that it is a plumbed leg and no fault, and either way it is\n"
      "written as a vertical leg. They also flag headings in and out more than 5 degrees apart,\n"
      "a depth in more than 0.30 m from the previous depth out, and a length of zero.\n";

  // kJoinedHeightRule follows .PP at the start of a line, where the guard in escaped() matters.
  // describeErrorModel() lands in the middle of a sentence, between "Its error model: " and a full
  // stop, so it should give a phrase without its own closing stop. Some literals end without \n
  // because the next one continues the same output line.
  page +=
      ".SH CAVES\n"
      "A cave is a folder DIR that joins the sections of many dives into one survey. It holds\n"
      "\\fIcave.json\\fR (the cave's name; per section its survey name, where it came from, its\n"
      "date, legs, water level, declination and team; the ties; the fix) and, in\n"
      "\\fItransfers/\\fR, every transfer its sections come from, as .dmp text named by the\n"
      "SHA\\-256 of its bytes and never changed, so the folder alone rebuilds every export.\n"
      "cave.json is readable, keeps one order (one change gives a small difference), carries a\n"
      "format version and is replaced atomically, its folder flushed before the change is said;\n"
      "a temporary file a killed writer left beside it is removed by the next change. Every\n"
      "file of the folder must be a regular file: a named pipe or a device there is refused,\n"
      "never waited on. A file that may not be read, a missing cave.json, a damaged or newer\n"
      "file, a missing transfer or a section not in its transfer is refused saying which, and\n"
      "never written over; so is a change while another program holds the folder's lock.\n"
      ".PP\n"
      "\\fBcave add\\fR refuses a transfer that arrived incomplete (the archive's _incomplete,\n"
      "or one whose decoding stops early) with exit 1, saying which sections did not arrive;\n"
      "with \\fB\\-\\-incomplete\\fR it adds the sections that decoded, and the cave keeps the\n"
      "transfer marked incomplete in cave.json (version 3) and in \\fBcave show\\fR until no\n"
      "section comes from it, or its bytes are added again whole. \\fBcave remove\\fR refuses a\n"
      "section that holds corrections, notes or a survey split off it, naming each (adding its\n"
      "transfer again brings none back), unless \\fB\\-\\-discard\\fR.\n"
      ".PP\n"
      "A section is known by its bytes: adding a transfer again, or one that repeats older\n"
      "sections, adds only what the cave lacks and says what it had. A section's survey name\n"
      "comes from its name as the exports make it, with _2, _3, ... when another section has it\n"
      "(ignoring letter case), and never changes. Stations are named SURVEY.N, N the station\n"
      "where leg N starts (0 the first, the number of legs the last), in any letter case. A tie\n"
      "makes two stations one point; a station cannot be tied to itself, twice, to a station\n"
      "that other ties or a dropped leg make the same point already (the refusal names the way),\n"
      "or so that the two ends of one leg become one point. The fix is one station at east,\n"
      "north and altitude, shown and written with the decimals it was given;\n"
      "without a position the station lies at east 0, north 0 and its section's water level\n"
      "minus its depth there, and without a fix the cave hangs from its first section's first\n"
      "station so. Sections not joined to the fix are named by cave show, by cave export and in\n"
      "the files' comments, and each such group is fixed at its first station the same way, so\n"
      "that readers still take the files.\n"
      ".PP\n"
      "The exports of a cave are one Survex survey named after the cave, holding a survey per\n"
      "section, an *equate per tie and the fixes; the same for Therion with equate; one Compass\n"
      "file with a trip per section, where tied stations share the name of the earliest of\n"
      "them, and a project with the fixes and those link stations; the CSV table; the .3d model\n"
      "through cavern.\n"
      "They depend on the folder alone: not on how often a transfer was added, nor, while no two\n"
      "sections share a name, on the order of the adds. Their heights follow this rule:\n"
      ".PP\n" +
      escaped(kJoinedHeightRule) +
      "\n"
      ".PP\n"
      "\\fBcave loops\\fR lists every independent loop of legs and ties (a tie has length 0),\n"
      "worst first: its misclosure in metres and in percent of its length, the surveys and the\n"
      "stations it runs through. Its error model: " +
      escaped(describeErrorModel()) +
      ". The legs in loops that close badly and in none that closes well come next, ranked by\n"
      "how many bad loops one wrong reading (a heading, a length, a depth) of that leg would make\n"
      "close, and how much it would leave. cavern, given the same survey, spreads one bad leg\n"
      "over every traverse of its loop, so its worst traverse is often not the one holding the\n"
      "bad leg.\n"
      ".PP\n"
      "Corrections are kept in cave.json beside the section they apply to, each with its\n"
      "reason and the local date and time it was made; the transfers never change, and taking\n"
      "every correction back gives exports byte for byte as before. A leg is named by the\n"
      "station it starts from (A01.5 is the leg from A01.5 to A01.6). \\fBcave correct DIR drop\n"
      "LEG\\fR leaves a repeated or mis-fired shot out: its two stations become one point, as a\n"
      "tie makes them, so every station keeps its name. \\fBlength\\fR (more than 0 and less\n"
      "than 1000 m), \\fBheading\\fR (0 to 360 degrees, in and out alike), \\fBdepth\\-in\\fR and\n"
      "\\fBdepth\\-out\\fR (within the water level's range) replace one reading of a leg,\n"
      "rounded to centimetres and tenths of a degree; a second replacement takes over from the\n"
      "first. The corrected value is used everywhere the leg is: exports, positions, loops and\n"
      "the leg checks, whose flags say the leg is corrected; the leg's comment in every file "
      "keeps\n"
      "the reading as recorded and the reason. \\fBsplit STATION\\fR makes the stations from\n"
      "there on a new survey, numbered from 0 (its station 0 is the station split at), named by\n"
      "\\fB\\-\\-name\\fR or after the section with _2, _3, ... and never renamed, tied to the "
      "first\n"
      "part; the ties and fix on the stations moved go with them, and come back when the split is\n"
      "taken back. Its details start as the section's and change with \\fBcave details\\fR. The\n"
      "exports write the new survey right after the part it was split from. \\fBcave correct DIR\n"
      "remove WHAT LEG\\fR takes a drop or a replaced reading back, \\fBremove split SURVEY\\fR a\n"
      "split. \\fBcave note\\fR writes a lead, a tie\\-off or free text on a station: a comment\n"
      "in the Survex file, a station comment in the Therion file (a lead as a continuation), part\n"
      "of a leg's comment in the Compass file and the Notes column of the table. \\fBcave\n"
      "show\\fR lists the corrections and notes. A cave with corrections or notes is written as\n"
      "cave.json version 2; one without them stays version 1. A dropped leg at either end of a\n"
      "survey is a leg of length 0 in the Therion file, which warns of a station an equate alone\n"
      "makes.\n";

  // The settings commands follow this list: writeOneSetting() returns 2 for a name it does not
  // know and 1 for a value that did not take.
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nDone.\n"
      ".TP\n1\n"
      "Instrument not found, port failure, an incomplete transfer or answer, a decoding that\n"
      "stopped early, a setting refused or that did not take, an output (the archive included)\n"
      "that could not be written, a cave folder that cannot be read or is damaged, a transfer\n"
      "that arrived incomplete given to cave add without \\fB\\-\\-incomplete\\fR, cavern\n"
      "failing, or no display for the window; a one-line reason is printed on standard error.\n"
      ".TP\n2\nWrong usage: an unknown option or command, a number of the trip details outside\n"
      "its range, or an output that cannot be written (a folder, a Compass name its project\n"
      "cannot carry); nothing is read or written; the usage of the command named follows the\n"
      "reason. For a cave also a station or survey it does not have, a tie it cannot take, a\n"
      "correction or note it cannot take (a value out of its range, a leg dropped twice, a survey\n"
      "name taken, a reason that shows nothing), or a removal that would discard typed work; the\n"
      "cave is left as it was.\n"
      ".TP\n128 + N\n"
      "Ended by signal N: 130 for SIGINT (Ctrl-C), 143 for SIGTERM, 129 for SIGHUP. During a\n"
      "read the signal ends the read as the window's Cancel does and the bytes so far are\n"
      "archived as an incomplete transfer; while a cave command writes its change, the change is\n"
      "finished and said and the status is 0; at any other moment the program ends at once.\n"
      "Either way no temporary file is left behind.\n";

  // .BR sets its arguments in turn bold and roman and joins them without spaces, which is why the
  // separators are quoted arguments of their own.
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

  // .IR alternates italic and roman in the same way, so the parts of the file name must keep their
  // order: the twelve arguments print as NNNNNN_YYYY-MM-DD_HHMMSS_SERIAL.dmp with the separators
  // in roman. The library folder is known only to the build, so it is escaped at run time in case
  // it holds a hyphen.
  page +=
      ".SH FILES\n"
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

  // .nf turns filling off so that each command keeps its own line, and .fi must turn it on again
  // afterwards. The hyphens are escaped here too, so that a copied command carries real minus
  // signs.
  page +=
      ".SH EXAMPLES\n"
      ".nf\n"
      "korbi\\-link send \\-\\-simulate getname \"eepromread 36\"\n"
      "korbi\\-link download \\-\\-dmp survey.dmp \\-\\-xlsx survey.xlsx\n"
      "korbi\\-link convert survey.dmp \\-\\-svx survey.svx \\-\\-csv survey.csv\n"
      "korbi\\-link set xCompass 255\n"
      "korbi\\-link cave new blue \\-\\-name \"Blue Hole\"\n"
      "korbi\\-link cave add blue survey.dmp \\-\\-water\\-level 2 \\-\\-team \"Ana, Bo\"\n"
      "korbi\\-link cave tie blue B01.0 A01.23\n"
      "korbi\\-link cave loops blue\n"
      "korbi\\-link cave correct blue heading A01.5 192 \\-\\-reason \"taken the wrong way "
      "round\"\n"
      "korbi\\-link cave correct blue drop A01.7 \\-\\-reason \"a repeated shot\"\n"
      "korbi\\-link cave correct blue split A01.12 \\-\\-name Far \\-\\-reason \"not closed\"\n"
      "korbi\\-link cave correct blue remove heading A01.5\n"
      "korbi\\-link cave note blue Far.3 \"low arch, going\" \\-\\-lead\n"
      "korbi\\-link cave export blue \\-\\-svx blue.svx \\-\\-3d blue.3d\n"
      ".fi\n";
  return page;
}

}  // namespace korbi
