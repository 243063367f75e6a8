#pragma once

#include <string>
#include <string_view>

#include "localdatetime.h"
#include "section.h"

// Text pieces the cave-survey exports share.
namespace korbi {

// A value with a fixed number of decimals, whatever the process's locale; never "-0.00".
std::string fixed(double value, int decimals);
inline std::string metres(double value) { return fixed(value, 2); }

// "09:05".
std::string hourMinute(const LocalDateTime& date);

// "Section A01, SURVEY_IN, recorded 2019-08-24 10:42", ", no shots" added for an empty one; the
// name's bytes outside printable ASCII are escaped, so the text is ASCII.
std::string sectionComment(const Section& section);

// The name as a survey name: letters and digits kept, a space becomes "X", anything else "_".
std::string surveyBase(std::string_view name);

}  // namespace korbi
