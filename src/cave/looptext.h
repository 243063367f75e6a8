#pragma once

#include <cstddef>
#include <string>

#include "cave/caveloops.h"

// The loop report in words, each piece made from its records alone: `cave loops` prints the
// whole text and a window shows the pieces, so both say the same words. No piece ends with a
// line feed but the whole text's lines.
namespace korbi {

// How many likely blunders a report names unless asked for another number.
inline constexpr std::size_t kShownSuspects = 10;

// "3 independent loops, 2 close badly", or with no loops the sentence that says so.
std::string loopSummaryText(const LoopReport& report);
// The report's first line: the summary, then the error model it weighs the loops by.
std::string loopReportHeading(const LoopReport& report);

// "12.20%  13.34 m in 109.40 m": how far the loop misses closing, for its heading in a list.
std::string loopHeading(const Loop& loop);
// "A01, B01, A02": its surveys in the order it meets them.
std::string loopSurveys(const Loop& loop);
// "A01.8-A01.10 = B01.0-B01.8 = A01.8": round the loop, one run meeting the next at a tie.
std::string loopPath(const Loop& loop);
// "12.20% 13.34 m in 109.40 m (east ..., north ..., up ...), BAD: ordinary errors explain
// 3.42 m; A01, B01: A01.8-A01.10 = ...", its line in the report after "Loop N: ".
std::string loopText(const Loop& loop, const LegErrorModel& model);

// What the report says after the loops: the title of its likely blunders, or the sentence that
// there are none to name.
std::string suspectsTitle(const LoopReport& report);
// How many of the report's suspects it names, at most `most`: where one wrong reading closes a
// bad loop, those whose reading closes none are left out.
std::size_t shownSuspects(const LoopReport& report, std::size_t most = kShownSuspects);
// "B01 leg 3 (B01.3 to B01.4, 9.43 m, heading 122.0): heading off by about 90 deg; corrected,
// 1 of its 1 bad loop closes (largest misclosure left 0.12 m)".
std::string suspectText(const SuspectLeg& suspect);
// "and 44 more legs in these loops, less likely" for the suspects not named, or "".
std::string moreSuspectsText(const LoopReport& report, std::size_t shown);

// The whole report: the heading, "Loop N: " and its text per loop, worst first, then the title
// and at most `suspects` likely blunders, each indented by two spaces.
std::string loopReportText(const LoopReport& report, std::size_t suspects = kShownSuspects);

}  // namespace korbi
