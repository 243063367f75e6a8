#pragma once

#include <string_view>
#include <vector>

namespace korbi {

// What the program does with the answer to a command line.
enum class AnswerUse {
  Text,         // shown in the console; settings and the name parse it
  Survey,       // archived, then decoded into sections
  File,         // saved, byte for byte, where the user chooses
  ClockRecord,  // no answer: the clock's 5-byte record follows the line
};

// One command word and what its answer is for. A long read shows its bytes and rate as they
// come under `progressLabel`, and Cancel or a signal ends it with what arrived kept.
struct CommandUse {
  std::string_view word;  // exact, case-sensitive; "" for every word the table does not name
  AnswerUse answer;
  bool longRead;
  std::string_view progressLabel;
};

// The table, one row per word that is not an ordinary text command.
const std::vector<CommandUse>& commandUses();

// The row of a trimmed line's first word; an ordinary text command for any word the table does
// not name ("GETDATA" included).
const CommandUse& commandUseOf(std::string_view trimmedLine);

// The command line whose answer has this use ("getdata" for the survey).
std::string_view commandFor(AnswerUse use);

}  // namespace korbi
