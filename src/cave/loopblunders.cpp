// The likely blunders of a cave's loops: for each leg in bad loops only, the one wrong reading
// that would best explain what its loops miss, and the value that would close them.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "cave/loopgraph.h"

namespace korbi {
namespace {

// The error a wrong reading of the leg would put into it (measured minus true), fitted to
// `error`, the error its loops ask of it; nothing when the reading cannot make such an error.
struct Fit {
  SuspectLeg::Reading reading = SuspectLeg::Reading::Depth;
  double by = 0;
  Position error;
};

// At most one fit per reading.
struct Fits {
  std::array<Fit, 3> fit;
  std::size_t count = 0;
  void push_back(const Fit& one) { fit[count++] = one; }
  const Fit* begin() const { return fit.data(); }
  const Fit* end() const { return fit.data() + count; }
};

Fits readingFits(const ExportLeg& leg, const Position& error) {
  Fits fits;
  fits.push_back({SuspectLeg::Reading::Depth, error.up, {0, 0, error.up}});
  const double h = std::hypot(leg.vector.east, leg.vector.north);
  if (leg.vertical || h <= 0) return fits;
  // A heading: the true leg is the measured one turned back by the error, as long as before.
  const double trueEast = leg.vector.east - error.east;
  const double trueNorth = leg.vector.north - error.north;
  if (std::hypot(trueEast, trueNorth) > 0) {
    double turn = std::atan2(leg.vector.east, leg.vector.north) - std::atan2(trueEast, trueNorth);
    turn = std::remainder(turn, 2 * std::numbers::pi);
    const double bearing = std::atan2(leg.vector.east, leg.vector.north) - turn;
    fits.push_back(
        {SuspectLeg::Reading::Heading,
         turn * 180 / std::numbers::pi,
         {leg.vector.east - h * std::sin(bearing), leg.vector.north - h * std::cos(bearing), 0}});
  }
  // A length: the true leg lies along the measured one, shorter or longer in plan.
  const double along = (error.east * leg.vector.east + error.north * leg.vector.north) / h;
  if (along < h) {
    const double trueLength = std::hypot(h - along, leg.rise);
    fits.push_back({SuspectLeg::Reading::Length,
                    leg.tape - trueLength,
                    {along * leg.vector.east / h, along * leg.vector.north / h, 0}});
  }
  return fits;
}

// The suspect that fit makes of the leg, named, with the reading a correction would replace and
// the value that would take the error out.
SuspectLeg suspectOf(const LoopGraph& graph, const SurveyLeg& which, SuspectLeg::Reading reading,
                     double by) {
  const ExportSection& section = graph.survey().sections[which.section];
  const ExportLeg& leg = graph.leg(which);
  SuspectLeg suspect;
  suspect.leg = which;
  suspect.survey = section.survey;
  suspect.from = leg.from();
  suspect.tape = leg.tape;
  suspect.bearing = leg.bearing;
  suspect.reading = reading;
  suspect.by = by;
  const Shot* shot = section.section && leg.shot < section.section->shots.size()
                         ? &section.section->shots[leg.shot]
                         : nullptr;
  switch (reading) {
    case SuspectLeg::Reading::Heading: {
      suspect.correction = CorrectionKind::Heading;
      suspect.recorded = static_cast<double>(leg.bearing) / 10;
      double turned = std::fmod(suspect.recorded - by, 360.0);
      if (turned < 0) turned += 360;
      suspect.suggested = keptReading(CorrectionKind::Heading, turned);
      if (suspect.suggested >= 360) suspect.suggested -= 360;
      break;
    }
    case SuspectLeg::Reading::Length:
      suspect.correction = CorrectionKind::Length;
      suspect.recorded = shot ? shot->length : leg.tape;
      suspect.suggested = keptReading(CorrectionKind::Length, suspect.recorded - by);
      break;
    case SuspectLeg::Reading::Depth:
      // The depth out: the error lies in the leg's depth change, measured minus true.
      suspect.correction = CorrectionKind::DepthOut;
      suspect.recorded = shot ? shot->depthOut : 0;
      suspect.suggested = keptReading(CorrectionKind::DepthOut, suspect.recorded + by);
      break;
  }
  return suspect;
}

}  // namespace

std::vector<SuspectLeg> likelyBlunders(const LoopGraph& graph, const std::vector<Cycle>& cycles,
                                       const std::vector<Loop>& loops, const LegErrorModel& model) {
  const std::vector<Traverse>& traverses = graph.traverses();
  // The loops through each traverse, with the way round they take it.
  std::vector<std::vector<std::pair<std::size_t, double>>> through(traverses.size());
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    for (const Step& step : cycles[i].traverses) {
      through[step.index].push_back({i, step.forward ? 1.0 : -1.0});
    }
  }
  // Each leg's best fit: the one that closes most of its bad loops, then leaves them least. Kept
  // small, since all of them are sorted.
  struct Ranked {
    SurveyLeg leg;
    SuspectLeg::Reading reading = SuspectLeg::Reading::Depth;
    double by = 0;
    std::size_t badLoops = 0;
    std::size_t explained = 0;
    double left = 0;
    double score = 0;
  };
  std::vector<Ranked> ranked;
  for (std::size_t t = 0; t < traverses.size(); ++t) {
    const auto& its = through[t];
    if (its.empty() ||
        std::any_of(its.begin(), its.end(), [&](const auto& l) { return !loops[l.first].bad; })) {
      continue;
    }
    for (const Step& step : traverses[t].legs) {
      const SurveyLeg which = graph.edge(step.index).leg;
      const ExportLeg& leg = graph.leg(which);
      // The error the loops ask of this leg, weighted by how sure each loop is.
      Position asked;
      double weights = 0;
      for (const auto& [i, way] : its) {
        const Loop& loop = loops[i];
        const double sign = way * (step.forward ? 1.0 : -1.0);
        const double weight = 1 / std::max(loop.expected * loop.expected, 1e-12);
        asked = asked + (weight * sign) * loop.misclosure;
        weights += weight;
      }
      asked = (1 / weights) * asked;
      std::optional<Ranked> best;
      for (const Fit& fit : readingFits(leg, asked)) {
        Ranked candidate{which, fit.reading, fit.by, its.size()};
        for (const auto& [i, way] : its) {
          const Loop& loop = loops[i];
          const double sign = way * (step.forward ? 1.0 : -1.0);
          const double left = norm(loop.misclosure - sign * fit.error);
          candidate.left = std::max(candidate.left, left);
          if (left <= model.allowed * loop.expected) ++candidate.explained;
          const double ratio = left / std::max(loop.expected, 1e-9);
          candidate.score += ratio * ratio;
        }
        if (!best || candidate.explained > best->explained ||
            (candidate.explained == best->explained && candidate.score < best->score)) {
          best = candidate;
        }
      }
      ranked.push_back(*best);
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.explained != b.explained) return a.explained > b.explained;
    if (a.score != b.score) return a.score < b.score;
    return a.leg < b.leg;
  });
  std::vector<SuspectLeg> suspects;
  suspects.reserve(ranked.size());
  for (const Ranked& r : ranked) {
    SuspectLeg suspect = suspectOf(graph, r.leg, r.reading, r.by);
    suspect.badLoops = r.badLoops;
    suspect.explained = r.explained;
    suspect.left = r.left;
    suspects.push_back(std::move(suspect));
  }
  return suspects;
}

}  // namespace korbi
