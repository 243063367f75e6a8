// Weighing a cave's loops: each loop's misclosure against what its legs' ordinary errors add up
// to, then the legs that would explain the bad ones.
#include "cave/caveloops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cave/loopgraph.h"
#include "geometry/exporttext.h"

namespace korbi {
namespace {}  // namespace

std::string describeErrorModel(const LegErrorModel& model) {
  return "every leg is taken to carry ordinary errors of " + shortNumber(model.length * 100) +
         " cm in its length, " + shortNumber(model.heading) + " degrees in its heading and " +
         shortNumber(model.depthChange * 100) +
         " cm in its depth change, independent from leg to leg; a loop closes badly when its "
         "misclosure exceeds " +
         shortNumber(model.allowed) + " times what these errors add up to along it";
}

LegCheckThresholds legChecksUnder(const LegErrorModel& model) {
  LegCheckThresholds checks;
  checks.verticalNoise = hundredths(model.length + model.depthChange);
  return checks;
}

// Variances of independent errors add, so each error goes in squared. The heading error swings the
// leg's end sideways by its horizontal length times the angle in radians: 10 m at 2 degrees gives
// about 0.35 m.
double legVariance(const ExportLeg& leg, const LegErrorModel& model) {
  const double depth = model.depthChange * model.depthChange;
  if (leg.vertical) return depth;
  const double across =
      std::hypot(leg.vector.east, leg.vector.north) * model.heading * std::numbers::pi / 180;
  return model.length * model.length + across * across + depth;
}

double Loop::misclosureLength() const { return norm(misclosure); }

// A loop without length gives 0 instead of a division by zero.
double Loop::percent() const { return length > 0 ? misclosureLength() / length * 100 : 0; }

LoopReport analyseLoops(const ExportSurvey& survey, const LegErrorModel& model) {
  LoopReport report;
  report.cave = survey.cave;
  report.model = model;
  const LoopGraph graph(survey, model);
  const std::vector<Cycle> cycles = independentCycles(graph);

  // Each loop's misclosure and what its legs' ordinary errors explain.
  for (const Cycle& cycle : cycles) {
    Loop loop;
    double variance = 0;
    for (const Step& step : cycle.traverses) {
      const Traverse& t = graph.traverses()[step.index];
      // A traverse walked backward counts with its vector reversed, so the sum round a perfect
      // loop is zero; length and variance add up either way.
      loop.misclosure = loop.misclosure + (step.forward ? 1.0 : -1.0) * t.vector;
      loop.length += t.length;
      variance += t.variance;
    }
    // The root is taken once, of the sum: variances of 0.09 and 0.16 give 0.5, not 0.3 + 0.4.
    loop.expected = std::sqrt(variance);
    loop.bad = loop.misclosureLength() > model.allowed * loop.expected;
    loop.runs = runsOf(graph, cycle);
    report.badLoops += loop.bad ? 1 : 0;
    report.loops.push_back(std::move(loop));
  }
  // Has to run before the sort: report.loops[i] belongs to cycles[i] only until then.
  report.suspects = likelyBlunders(graph, cycles, report.loops, model);

  // Worst first by percent, then by misclosure; loops equal in both keep the order
  // independentCycles gave.
  std::stable_sort(report.loops.begin(), report.loops.end(), [](const Loop& a, const Loop& b) {
    if (a.percent() != b.percent()) return a.percent() > b.percent();
    return a.misclosureLength() > b.misclosureLength();
  });
  return report;
}

}  // namespace korbi
