#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/localdatetime.h"
#include "survey/section.h"

// Text pieces the cave-survey exports share.
namespace korbi {

// Every number the exports write with decimals: a plain decimal with a fixed number of decimals,
// whatever the process's locale, never "-0.00", never an exponent. A value that is not finite or
// whose magnitude reaches 1e15 (where hundredths are no longer kept) is refused with
// std::domain_error, so no reader ever sees "inf", "nan" or a cut number.
std::string fixed(double value, int decimals);
inline std::string metres(double value) { return fixed(value, 2); }
// The number with at most two decimals and no trailing zeros: "0", "5", "-1.25".
std::string shortNumber(double value);
// The number with the decimals it was given (as far as nine, the most a surveyor's figure holds;
// the noise of a sum beyond them is dropped) and at least `least` of them: plainNumber(2.5, 2) is
// "2.50", plainNumber(-3.43637, 0) "-3.43637". Refuses what fixed() refuses.
std::string plainNumber(double value, int least);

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

// UTF-8 text as printable ASCII for formats that know no other: letters with accents lose them
// ("Zoë" gives "Zoe"), a few letters and signs become their usual spelling ("ß" gives "ss", "°"
// gives " deg"), blanks and control characters become a space, and anything else, a malformed
// byte included, becomes "?".
std::string asciiText(std::string_view text);

// The text cut to at most `limit` bytes, ending with "..." when it was cut; for ASCII text.
std::string cutText(std::string text, std::size_t limit);

// UTF-8 text for a double-quoted string of Survex or Therion: malformed bytes become U+FFFD,
// control characters a space, double quotes single ones, blanks at either end dropped.
std::string quotedText(std::string_view text);

// The surveyors named in the team text, split at "," and ";", each as quotedText gives it with
// runs of blanks made one; empty names are dropped.
std::vector<std::string> teamMembers(std::string_view team);

}  // namespace korbi
