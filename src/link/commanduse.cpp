/*
 * One table ties command words to the kind of answer they bring, and is searched in both
 * directions.
 */
#include "link/commanduse.h"

#include "link/protocol.h"

namespace korbi {

const std::vector<CommandUse>& commandUses() {
  static const std::vector<CommandUse> table{
      {"getdata", AnswerUse::Survey, true, "Reading survey..."},
      {"readfile", AnswerUse::File, true, "Reading file..."},
      {"syncdatetime", AnswerUse::ClockRecord, false, ""},
  };
  return table;
}

const CommandUse& commandUseOf(std::string_view trimmedLine) {
  // Static because a reference to it is returned for words the table lacks.
  static const CommandUse text{"", AnswerUse::Text, false, ""};
  const std::string word = firstWord(trimmedLine);
  for (const CommandUse& use : commandUses())
    if (use.word == word) return use;
  return text;
}

// The first matching row wins; AnswerUse::Text has none and gives an empty view.
std::string_view commandFor(AnswerUse use) {
  for (const CommandUse& row : commandUses())
    if (row.answer == use) return row.word;
  return {};
}

}  // namespace korbi
