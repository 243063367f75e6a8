/*
 * Answers small questions about a cave: how numbers print, whether fixes are equal, how sections
 * sort and which one bears a name. The functions leave their arguments unchanged. findSurvey
 * returns a pointer into the cave's own sections, so it must not be kept across a change to that
 * vector.
 */
#include "cave/cave.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace korbi {

std::string exactNumber(double value) {
  // Below 2^53 a whole double converts to long long exactly, so 12.0 prints as "12". NaN and
  // infinity fail this test and go to to_chars.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool CaveFix::operator==(const CaveFix& other) const {
  if (station != other.station || at.has_value() != other.at.has_value()) return false;
  // Both have a position or neither does by now, so testing one is enough.
  return !at ||
         (at->east == other.at->east && at->north == other.at->north && at->up == other.at->up);
}

bool comesBefore(const CaveSection& a, const CaveSection& b) {
  if (a.date != b.date) return a.date < b.date;
  if (a.survey != b.survey) return a.survey < b.survey;
  return a.block < b.block;
}

const CaveSection* findSurvey(const Cave& cave, std::string_view survey) {
  for (const CaveSection& section : cave.sections) {
    if (equalIgnoringCase(section.survey, survey)) return &section;
  }
  return nullptr;
}

bool isSurveyName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool hasCorrections(const Cave& cave) {
  return std::any_of(cave.sections.begin(), cave.sections.end(), [](const CaveSection& s) {
    return !s.corrections.empty() || !s.notes.empty();
  });
}

}  // namespace korbi
