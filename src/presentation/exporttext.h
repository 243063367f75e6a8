#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "localdatetime.h"
#include "section.h"

// Text pieces the cave-survey exports share.
namespace korbi {

// A value with a fixed number of decimals, whatever the process's locale; never "-0.00".
std::string fixed(double value, int decimals);
inline std::string metres(double value) { return fixed(value, 2); }

// A whole number of hundredths (per 100) or tenths (per 10) written exactly: "3.02", "-12.0".
std::string scaledText(std::int64_t value, std::int64_t per);
// Tenths of a degree brought into 0..3599.
inline std::int64_t wrapTenths(std::int64_t tenths) { return ((tenths % 3600) + 3600) % 3600; }

// "09:05".
std::string hourMinute(const LocalDateTime& date);

// "Section A01, SURVEY_IN, recorded 2019-08-24 10:42", ", no shots" added for an empty one; the
// name's bytes outside printable ASCII are escaped, so the text is ASCII.
std::string sectionComment(const Section& section);

// The name as a survey name: letters and digits kept, a space becomes "X", anything else "_".
std::string surveyBase(std::string_view name);

}  // namespace korbi
