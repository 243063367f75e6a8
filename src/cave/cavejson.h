#pragma once

#include <string>
#include <string_view>

#include "cave/cave.h"

// cave.json: the cave as text, readable and in a stable order, so that one change gives a small
// difference between two versions of the file.
namespace korbi {

inline constexpr std::string_view kCaveFormatName = "korbi-link cave";
// Version 2 adds the sections' corrections and notes, version 3 the marks of transfers that
// arrived incomplete. A cave is written in the lowest version that holds it, which earlier
// versions of the program still read.
inline constexpr int kCaveFormatVersion = 3;

// The text of cave.json: indented, keys in a fixed order, sections and ties in the cave's order,
// one tie, correction or note a line, numbers written as the shortest decimal that reads back as
// the same number.
std::string caveJsonText(const Cave& cave);

// Reads cave.json. Throws CaveError (Damaged) naming what is wrong: text that is no JSON (with its
// line and column), another format, a newer version, a missing or unknown key, a value of the
// wrong kind or out of its range, two sections of one survey name or block, a tie, fix,
// correction or note that does not fit the sections. The sections, ties, corrections and notes
// come back in the cave's order.
Cave parseCaveJson(std::string_view text);

}  // namespace korbi
