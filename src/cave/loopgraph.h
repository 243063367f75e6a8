#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cave/caveloops.h"
#include "geometry/exportsurvey.h"

// Finding a cave's loops: the graph of its legs over points (stations joined by ties and dropped
// legs), reduced to junctions and the traverses between them, and a basis of short independent
// cycles over it. Used by the loop analysis's own files only.
namespace korbi {

inline constexpr std::size_t kNoIndex = SIZE_MAX;

inline Position operator+(const Position& a, const Position& b) {
  return {a.east + b.east, a.north + b.north, a.up + b.up};
}
inline Position operator-(const Position& a, const Position& b) {
  return {a.east - b.east, a.north - b.north, a.up - b.up};
}
inline Position operator*(double k, const Position& a) {
  return {k * a.east, k * a.north, k * a.up};
}
inline double norm(const Position& a) {
  return std::sqrt(a.east * a.east + a.north * a.north + a.up * a.up);
}

// One leg of the graph, from the point of its first station to the point of its second.
struct Edge {
  std::size_t from = 0;
  std::size_t to = 0;
  SurveyLeg leg;
};

struct Step {
  std::size_t index = 0;  // an edge, or a traverse
  bool forward = true;
};

// A chain of legs between two junctions (points where other than two legs meet), whose inner
// points have two legs each: every leg of it lies in the same loops.
struct Traverse {
  std::size_t from = 0;  // junctions, as nodes of the reduced graph
  std::size_t to = 0;
  std::vector<Step> legs;
  Position vector;
  double length = 0;
  double variance = 0;  // of its vector under the error model
};

// A loop of the reduced graph: traverses round it, each forward or backward.
struct Cycle {
  std::vector<Step> traverses;
  double length = 0;
};

class LoopGraph {
 public:
  LoopGraph(const ExportSurvey& survey, const LegErrorModel& model);

  const std::vector<Traverse>& traverses() const { return traverses_; }
  std::size_t nodes() const { return nodeCount_; }
  const Edge& edge(std::size_t index) const { return edges_[index]; }
  const ExportLeg& leg(const SurveyLeg& leg) const {
    return survey_.sections[leg.section].legs[leg.leg];
  }
  const ExportSurvey& survey() const { return survey_; }

 private:
  void reduce();

  const ExportSurvey& survey_;
  std::vector<Edge> edges_;
  std::vector<double> variance_;
  std::vector<std::vector<std::size_t>> incident_;  // each point's edges
  std::vector<Traverse> traverses_;
  std::size_t nodeCount_ = 0;
};

// An independent set of short cycles, as many as the graph has independent loops: the cycle
// each traverse off a shortest-path tree closes, and the shortest cycle through it, taken
// shortest first while they stay independent.
std::vector<Cycle> independentCycles(const LoopGraph& graph);

// The runs of a loop: its legs in order round it, consecutive legs of one section in one
// direction taken together, starting at the run whose first station comes first.
std::vector<LoopRun> runsOf(const LoopGraph& graph, const Cycle& cycle);

// The legs in loops that close badly and in none that closes well, each with the one wrong
// reading that best explains its loops, most likely first. `loops` are the weighed `cycles`, in
// the same order.
std::vector<SuspectLeg> likelyBlunders(const LoopGraph& graph, const std::vector<Cycle>& cycles,
                                       const std::vector<Loop>& loops, const LegErrorModel& model);

}  // namespace korbi
