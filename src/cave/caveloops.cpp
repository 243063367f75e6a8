#include "cave/caveloops.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <queue>
#include <sstream>

#include "cave/joinedgroups.h"
#include "geometry/exporttext.h"

namespace korbi {
namespace {

constexpr std::size_t kNone = SIZE_MAX;

Position operator+(const Position& a, const Position& b) {
  return {a.east + b.east, a.north + b.north, a.up + b.up};
}
Position operator-(const Position& a, const Position& b) {
  return {a.east - b.east, a.north - b.north, a.up - b.up};
}
Position operator*(double k, const Position& a) { return {k * a.east, k * a.north, k * a.up}; }
double norm(const Position& a) {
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
  double variance = 0;
};

// A loop of the reduced graph: traverses round it, each forward or backward.
struct Cycle {
  std::vector<Step> traverses;
  double length = 0;
};

// Loops as sets of traverses over GF(2): a candidate joins the basis only when no combination of
// the loops taken already gives it.
class LoopBasis {
 public:
  explicit LoopBasis(std::size_t traverses) : words_((traverses + 63) / 64) {}
  bool addIfIndependent(const Cycle& cycle) {
    std::vector<std::uint64_t> bits(words_, 0);
    for (const Step& step : cycle.traverses)
      bits[step.index / 64] ^= std::uint64_t{1} << (step.index % 64);
    for (;;) {
      std::size_t pivot = kNone;
      for (std::size_t w = 0; w < words_; ++w) {
        if (bits[w] != 0) {
          pivot = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[w]));
          break;
        }
      }
      if (pivot == kNone) return false;
      const auto found = byPivot_.find(pivot);
      if (found == byPivot_.end()) {
        byPivot_.emplace(pivot, std::move(bits));
        return true;
      }
      for (std::size_t w = 0; w < words_; ++w) bits[w] ^= found->second[w];
    }
  }

 private:
  std::size_t words_;
  std::map<std::size_t, std::vector<std::uint64_t>> byPivot_;
};

// The graph of the survey's legs over points (stations joined by ties and dropped legs), reduced
// to junctions and the traverses between them.
class LoopGraph {
 public:
  LoopGraph(const ExportSurvey& survey, const LegErrorModel& model) : survey_(survey) {
    std::vector<std::size_t> first(survey.sections.size(), 0);
    std::size_t stations = 0;
    for (std::size_t s = 0; s < survey.sections.size(); ++s) {
      first[s] = stations;
      stations += survey.sections[s].stations.size();
    }
    JoinedGroups points(stations);
    for (const StationTie& tie : pointJoins(survey)) {
      points.join(first[tie.first.section] + tie.first.number,
                  first[tie.second.section] + tie.second.number);
    }
    std::vector<std::size_t> pointOf(stations, kNone);
    std::size_t pointCount = 0;
    for (std::size_t id = 0; id < stations; ++id) {
      const std::size_t root = points.groupOf(id);
      if (pointOf[root] == kNone) pointOf[root] = pointCount++;
      pointOf[id] = pointOf[root];
    }
    incident_.resize(pointCount);
    for (std::size_t s = 0; s < survey.sections.size(); ++s) {
      const std::vector<ExportLeg>& legs = survey.sections[s].legs;
      for (std::size_t j = 0; j < legs.size(); ++j) {
        const Edge edge{
            pointOf[first[s] + legs[j].from()], pointOf[first[s] + legs[j].to()], {s, j}};
        incident_[edge.from].push_back(edges_.size());
        incident_[edge.to].push_back(edges_.size());
        edges_.push_back(edge);
        variance_.push_back(legVariance(legs[j], model));
      }
    }
    reduce();
  }

  const std::vector<Traverse>& traverses() const { return traverses_; }
  std::size_t nodes() const { return nodeCount_; }
  const Edge& edge(std::size_t index) const { return edges_[index]; }
  const ExportLeg& leg(const SurveyLeg& leg) const {
    return survey_.sections[leg.section].legs[leg.leg];
  }

 private:
  void reduce() {
    std::vector<std::size_t> nodeOf(incident_.size(), kNone);
    const auto node = [&](std::size_t point) {
      if (nodeOf[point] == kNone) nodeOf[point] = nodeCount_++;
      return nodeOf[point];
    };
    std::vector<bool> junction(incident_.size());
    for (std::size_t p = 0; p < incident_.size(); ++p) junction[p] = incident_[p].size() != 2;
    std::vector<bool> used(edges_.size(), false);
    const auto walk = [&](std::size_t start, std::size_t edge) {
      Traverse traverse;
      traverse.from = node(start);
      std::size_t at = start;
      for (;;) {
        used[edge] = true;
        const Edge& e = edges_[edge];
        const bool forward = e.from == at;
        const std::size_t next = forward ? e.to : e.from;
        traverse.legs.push_back({edge, forward});
        const Position& v = leg(e.leg).vector;
        traverse.vector = traverse.vector + (forward ? 1.0 : -1.0) * v;
        traverse.length += leg(e.leg).tape;
        traverse.variance += variance_[edge];
        at = next;
        if (junction[at]) break;
        const auto other = std::find_if(incident_[at].begin(), incident_[at].end(),
                                        [&](std::size_t i) { return !used[i]; });
        if (other == incident_[at].end()) break;
        edge = *other;
      }
      traverse.to = node(at);
      traverses_.push_back(std::move(traverse));
    };
    for (std::size_t p = 0; p < incident_.size(); ++p) {
      if (!junction[p]) continue;
      for (const std::size_t edge : incident_[p]) {
        if (!used[edge]) walk(p, edge);
      }
    }
    // What is left are rings with no junction: one of their points serves as one.
    for (std::size_t edge = 0; edge < edges_.size(); ++edge) {
      if (used[edge]) continue;
      junction[edges_[edge].from] = true;
      walk(edges_[edge].from, edge);
    }
  }

  const ExportSurvey& survey_;
  std::vector<Edge> edges_;
  std::vector<double> variance_;
  std::vector<std::vector<std::size_t>> incident_;  // each point's edges
  std::vector<Traverse> traverses_;
  std::size_t nodeCount_ = 0;
};

// Shortest paths over the reduced graph, by length.
class Paths {
 public:
  Paths(const LoopGraph& graph) : graph_(graph), adjacent_(graph.nodes()) {
    const std::vector<Traverse>& traverses = graph.traverses();
    for (std::size_t t = 0; t < traverses.size(); ++t) {
      if (traverses[t].from == traverses[t].to) continue;
      adjacent_[traverses[t].from].push_back(t);
      adjacent_[traverses[t].to].push_back(t);
    }
    distance_.assign(graph.nodes(), kInfinity);
    via_.assign(graph.nodes(), {kNone, true});
  }

  // A tree of shortest paths from a root in each part of the graph: each node's traverse towards
  // its root, or kNone for a root.
  std::vector<Step> tree(std::vector<std::size_t>& depth) {
    std::vector<Step> parent(graph_.nodes(), {kNone, true});
    depth.assign(graph_.nodes(), 0);
    std::vector<bool> done(graph_.nodes(), false);
    for (std::size_t root = 0; root < graph_.nodes(); ++root) {
      if (done[root]) continue;
      run(root, kNone, kNone, [&](std::size_t node) {
        done[node] = true;
        parent[node] = via_[node];
        if (via_[node].index != kNone) {
          const Traverse& t = graph_.traverses()[via_[node].index];
          depth[node] = depth[t.from == node ? t.to : t.from] + 1;
        }
      });
      reset();
    }
    return parent;
  }

  // The shortest path from `from` to `to` that avoids the traverse `avoid`, as the traverses from
  // `from` on, or nothing.
  std::optional<std::vector<Step>> path(std::size_t from, std::size_t to, std::size_t avoid) {
    bool reached = false;
    run(from, to, avoid, [&](std::size_t node) { reached = reached || node == to; });
    std::optional<std::vector<Step>> found;
    if (reached) {
      std::vector<Step> steps;
      for (std::size_t node = to; via_[node].index != kNone;) {
        const Traverse& t = graph_.traverses()[via_[node].index];
        // via_ holds the traverse that reached the node; going from `from` it runs towards it.
        steps.push_back({via_[node].index, t.to == node});
        node = t.to == node ? t.from : t.to;
      }
      std::reverse(steps.begin(), steps.end());
      found = std::move(steps);
    }
    reset();
    return found;
  }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  template <typename Settled>
  void run(std::size_t source, std::size_t target, std::size_t avoid, Settled settled) {
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    distance_[source] = 0;
    touched_.push_back(source);
    queue.push({0, source});
    while (!queue.empty()) {
      const auto [distance, node] = queue.top();
      queue.pop();
      if (distance > distance_[node]) continue;
      settled(node);
      if (node == target) return;
      for (const std::size_t t : adjacent_[node]) {
        if (t == avoid) continue;
        const Traverse& traverse = graph_.traverses()[t];
        const std::size_t next = traverse.from == node ? traverse.to : traverse.from;
        const double through = distance + traverse.length;
        if (through < distance_[next]) {
          if (distance_[next] == kInfinity) touched_.push_back(next);
          distance_[next] = through;
          via_[next] = {t, true};
          queue.push({through, next});
        }
      }
    }
  }

  void reset() {
    for (const std::size_t node : touched_) {
      distance_[node] = kInfinity;
      via_[node] = {kNone, true};
    }
    touched_.clear();
  }

  const LoopGraph& graph_;
  std::vector<std::vector<std::size_t>> adjacent_;
  std::vector<double> distance_;
  std::vector<Step> via_;
  std::vector<std::size_t> touched_;
};

double cycleLength(const LoopGraph& graph, const Cycle& cycle) {
  double length = 0;
  for (const Step& step : cycle.traverses) length += graph.traverses()[step.index].length;
  return length;
}

// The loop a traverse closes over the tree: the traverse from its start to its end, then the
// tree's path back.
Cycle fundamentalCycle(const LoopGraph& graph, std::size_t closing, const std::vector<Step>& parent,
                       const std::vector<std::size_t>& depth) {
  const Traverse& t = graph.traverses()[closing];
  Cycle cycle;
  cycle.traverses.push_back({closing, true});
  // From the traverse's end up to the meeting node, and from its start up to it.
  std::vector<Step> fromEnd;
  std::vector<Step> fromStart;
  std::size_t a = t.to;
  std::size_t b = t.from;
  const auto up = [&](std::size_t& node, std::vector<Step>& steps) {
    const Traverse& p = graph.traverses()[parent[node].index];
    const bool forward = p.from == node;  // leaving `node` towards its parent
    steps.push_back({parent[node].index, forward});
    node = forward ? p.to : p.from;
  };
  while (depth[a] > depth[b]) up(a, fromEnd);
  while (depth[b] > depth[a]) up(b, fromStart);
  while (a != b) {
    up(a, fromEnd);
    up(b, fromStart);
  }
  cycle.traverses.insert(cycle.traverses.end(), fromEnd.begin(), fromEnd.end());
  for (auto step = fromStart.rbegin(); step != fromStart.rend(); ++step) {
    cycle.traverses.push_back({step->index, !step->forward});
  }
  cycle.length = cycleLength(graph, cycle);
  return cycle;
}

// The runs of a loop: its legs in order round it, consecutive legs of one section in one
// direction taken together, starting at the run whose first station comes first.
std::vector<LoopRun> runsOf(const LoopGraph& graph, const Cycle& cycle) {
  std::vector<LoopRun> runs;
  const auto add = [&](const SurveyLeg& leg, bool forward) {
    const std::size_t from = graph.leg(leg).from();
    const std::size_t to = graph.leg(leg).to();
    const LoopRun run{leg.section, forward ? from : to, forward ? to : from};
    if (!runs.empty()) {
      LoopRun& last = runs.back();
      const bool sameWay = (last.to > last.from) == (run.to > run.from);
      if (last.section == run.section && last.to == run.from && sameWay) {
        last.to = run.to;
        return;
      }
    }
    runs.push_back(run);
  };
  for (const Step& step : cycle.traverses) {
    const std::vector<Step>& legs = graph.traverses()[step.index].legs;
    if (step.forward) {
      for (const Step& leg : legs) add(graph.edge(leg.index).leg, leg.forward);
    } else {
      for (auto leg = legs.rbegin(); leg != legs.rend(); ++leg) {
        add(graph.edge(leg->index).leg, !leg->forward);
      }
    }
  }
  if (runs.size() > 1) {
    const LoopRun& last = runs.back();
    LoopRun& front = runs.front();
    const bool sameWay = (last.to > last.from) == (front.to > front.from);
    if (last.section == front.section && last.to == front.from && sameWay) {
      front.from = last.from;
      runs.pop_back();
    }
  }
  const auto start =
      std::min_element(runs.begin(), runs.end(), [](const LoopRun& a, const LoopRun& b) {
        return std::pair(a.section, a.from) < std::pair(b.section, b.from);
      });
  std::rotate(runs.begin(), start, runs.end());
  return runs;
}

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

std::string degreesText(double degrees) { return fixed(degrees, 0); }

std::string stationName(const ExportSurvey& survey, std::size_t section, std::size_t number) {
  return survey.sections[section].survey + "." + std::to_string(number);
}

}  // namespace

std::string describeErrorModel(const LegErrorModel& model) {
  return "every leg is taken to carry ordinary errors of " + shortNumber(model.length * 100) +
         " cm in its length, " + shortNumber(model.heading) + " degrees in its heading and " +
         shortNumber(model.depthChange * 100) +
         " cm in its depth change, independent from leg to leg; a loop closes badly when its "
         "misclosure exceeds " +
         shortNumber(model.allowed) + " times what these errors add up to along it";
}

double legVariance(const ExportLeg& leg, const LegErrorModel& model) {
  const double depth = model.depthChange * model.depthChange;
  if (leg.vertical) return depth;
  const double across =
      std::hypot(leg.vector.east, leg.vector.north) * model.heading * std::numbers::pi / 180;
  return model.length * model.length + across * across + depth;
}

double Loop::misclosureLength() const { return norm(misclosure); }

double Loop::percent() const { return length > 0 ? misclosureLength() / length * 100 : 0; }

LoopReport analyseLoops(const ExportSurvey& survey, const LegErrorModel& model) {
  LoopReport report;
  report.model = model;
  const LoopGraph graph(survey, model);
  const std::vector<Traverse>& traverses = graph.traverses();
  Paths paths(graph);
  std::vector<std::size_t> depth;
  const std::vector<Step> parent = paths.tree(depth);
  std::vector<bool> inTree(traverses.size(), false);
  for (const Step& step : parent) {
    if (step.index != kNone) inTree[step.index] = true;
  }

  // Candidates: the loop each traverse off the tree closes over the tree, and the shortest loop
  // through it; the shortest independent ones make the basis.
  std::vector<Cycle> candidates;
  std::size_t independent = 0;
  for (std::size_t t = 0; t < traverses.size(); ++t) {
    if (inTree[t]) continue;
    ++independent;
    if (traverses[t].from == traverses[t].to) {
      candidates.push_back({{{t, true}}, traverses[t].length});
      continue;
    }
    candidates.push_back(fundamentalCycle(graph, t, parent, depth));
    if (auto back = paths.path(traverses[t].to, traverses[t].from, t)) {
      Cycle shortest;
      shortest.traverses.push_back({t, true});
      shortest.traverses.insert(shortest.traverses.end(), back->begin(), back->end());
      shortest.length = cycleLength(graph, shortest);
      candidates.push_back(std::move(shortest));
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Cycle& a, const Cycle& b) { return a.length < b.length; });
  LoopBasis basis(traverses.size());
  std::vector<Cycle> chosen;
  for (const Cycle& cycle : candidates) {
    if (chosen.size() == independent) break;
    if (basis.addIfIndependent(cycle)) chosen.push_back(cycle);
  }

  // Each loop's misclosure and what its legs' ordinary errors explain.
  for (const Cycle& cycle : chosen) {
    Loop loop;
    double variance = 0;
    for (const Step& step : cycle.traverses) {
      const Traverse& t = traverses[step.index];
      loop.misclosure = loop.misclosure + (step.forward ? 1.0 : -1.0) * t.vector;
      loop.length += t.length;
      variance += t.variance;
    }
    loop.expected = std::sqrt(variance);
    loop.bad = loop.misclosureLength() > model.allowed * loop.expected;
    loop.runs = runsOf(graph, cycle);
    report.badLoops += loop.bad ? 1 : 0;
    report.loops.push_back(std::move(loop));
  }

  // The loops through each traverse, with the way round they take it.
  std::vector<std::vector<std::pair<std::size_t, double>>> through(traverses.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    for (const Step& step : chosen[i].traverses) {
      through[step.index].push_back({i, step.forward ? 1.0 : -1.0});
    }
  }
  struct Ranked {
    SuspectLeg suspect;
    double score;
  };
  std::vector<Ranked> ranked;
  for (std::size_t t = 0; t < traverses.size(); ++t) {
    const auto& loops = through[t];
    if (loops.empty() || std::any_of(loops.begin(), loops.end(),
                                     [&](const auto& l) { return !report.loops[l.first].bad; })) {
      continue;
    }
    for (const Step& step : traverses[t].legs) {
      const SurveyLeg which = graph.edge(step.index).leg;
      const ExportLeg& leg = graph.leg(which);
      // The error the loops ask of this leg, weighted by how sure each loop is.
      Position asked;
      double weights = 0;
      for (const auto& [i, way] : loops) {
        const Loop& loop = report.loops[i];
        const double sign = way * (step.forward ? 1.0 : -1.0);
        const double weight = 1 / std::max(loop.expected * loop.expected, 1e-12);
        asked = asked + (weight * sign) * loop.misclosure;
        weights += weight;
      }
      asked = (1 / weights) * asked;
      std::optional<Ranked> best;
      for (const Fit& fit : readingFits(leg, asked)) {
        Ranked candidate{{which, fit.reading, fit.by, loops.size(), 0, 0}, 0};
        for (const auto& [i, way] : loops) {
          const Loop& loop = report.loops[i];
          const double sign = way * (step.forward ? 1.0 : -1.0);
          const double left = norm(loop.misclosure - sign * fit.error);
          candidate.suspect.left = std::max(candidate.suspect.left, left);
          if (left <= model.allowed * loop.expected) ++candidate.suspect.explained;
          const double ratio = left / std::max(loop.expected, 1e-9);
          candidate.score += ratio * ratio;
        }
        if (!best || candidate.suspect.explained > best->suspect.explained ||
            (candidate.suspect.explained == best->suspect.explained &&
             candidate.score < best->score)) {
          best = candidate;
        }
      }
      ranked.push_back(*best);
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.suspect.explained != b.suspect.explained)
      return a.suspect.explained > b.suspect.explained;
    if (a.score != b.score) return a.score < b.score;
    return a.suspect.leg < b.suspect.leg;
  });
  for (const Ranked& r : ranked) report.suspects.push_back(r.suspect);

  std::stable_sort(report.loops.begin(), report.loops.end(), [](const Loop& a, const Loop& b) {
    if (a.percent() != b.percent()) return a.percent() > b.percent();
    return a.misclosureLength() > b.misclosureLength();
  });
  return report;
}

std::string loopReportText(const LoopReport& report, const ExportSurvey& survey,
                           std::size_t suspects) {
  std::string out;
  const std::size_t count = report.loops.size();
  if (count == 0) {
    return "No loops: no leg or tie closes a loop in " +
           (survey.cave.empty() ? std::string("the cave") : survey.cave) +
           ", so there is no misclosure to check.\n";
  }
  out += std::to_string(count) + (count == 1 ? " independent loop, " : " independent loops, ") +
         std::to_string(report.badLoops) + (report.badLoops == 1 ? " closes" : " close") +
         " badly; worst first (" + describeErrorModel(report.model) + "):\n";
  for (std::size_t i = 0; i < count; ++i) {
    const Loop& loop = report.loops[i];
    std::vector<std::string> surveys;
    std::string path;
    for (std::size_t r = 0; r < loop.runs.size(); ++r) {
      const LoopRun& run = loop.runs[r];
      const std::string& name = survey.sections[run.section].survey;
      if (std::find(surveys.begin(), surveys.end(), name) == surveys.end()) surveys.push_back(name);
      path += (r == 0 ? "" : " = ") + stationName(survey, run.section, run.from) + "-" +
              stationName(survey, run.section, run.to);
    }
    // The loop ends where it began; a tie may join its last station to its first.
    const LoopRun& first = loop.runs.front();
    const LoopRun& last = loop.runs.back();
    if (last.section != first.section || last.to != first.from) {
      path += " = " + stationName(survey, first.section, first.from);
    }
    std::string names;
    for (const std::string& name : surveys) names += (names.empty() ? "" : ", ") + name;
    out += "Loop " + std::to_string(i + 1) + ": " + fixed(loop.percent(), 2) + "% " +
           metres(loop.misclosureLength()) + " m in " + metres(loop.length) + " m (east " +
           metres(loop.misclosure.east) + ", north " + metres(loop.misclosure.north) + ", up " +
           metres(loop.misclosure.up) + "), " + (loop.bad ? "BAD" : "good") + ": ordinary errors " +
           "explain " + metres(report.model.allowed * loop.expected) + " m; " + names + ": " +
           path + "\n";
  }
  if (report.badLoops == 0) {
    out += "Every loop closes within its ordinary errors: no leg stands out as a blunder.\n";
    return out;
  }
  if (report.suspects.empty()) {
    out +=
        "No leg lies only in loops that close badly: the bad loops share their legs with good "
        "ones, so no single leg stands out.\n";
    return out;
  }
  if (report.suspects.front().explained == 0) {
    out +=
        "No single wrong reading of one leg makes a bad loop close: look for a tie between the "
        "wrong stations, or more than one blunder. The legs in loops that close badly and in "
        "none that closes well, nearest first:\n";
  } else {
    out +=
        "Likely blunders (legs in loops that close badly and in none that closes well), most "
        "likely first:\n";
  }
  // Where one wrong reading closes a bad loop, the legs whose one wrong reading closes none are
  // no likely blunders.
  const bool explaining = report.suspects.front().explained > 0;
  const std::size_t explainers = static_cast<std::size_t>(
      std::count_if(report.suspects.begin(), report.suspects.end(),
                    [&](const SuspectLeg& s) { return !explaining || s.explained > 0; }));
  const std::size_t shown = std::min(suspects, explainers);
  for (std::size_t i = 0; i < shown; ++i) {
    const SuspectLeg& s = report.suspects[i];
    const ExportSection& section = survey.sections[s.leg.section];
    const ExportLeg& leg = section.legs[s.leg.leg];
    std::string reading;
    switch (s.reading) {
      case SuspectLeg::Reading::Heading:
        reading = "heading off by about " + degreesText(std::fabs(s.by)) + " deg";
        break;
      case SuspectLeg::Reading::Length:
        reading = "length read about " + metres(std::fabs(s.by)) + " m too " +
                  (s.by > 0 ? "long" : "short");
        break;
      case SuspectLeg::Reading::Depth:
        reading = "a depth (in or out) off by about " + metres(std::fabs(s.by)) + " m";
        break;
    }
    out += "  " + section.survey + " leg " + std::to_string(leg.from()) + " (" +
           stationName(survey, s.leg.section, leg.from()) + " to " +
           stationName(survey, s.leg.section, leg.to()) + ", " + metres(leg.tape) + " m, heading " +
           scaledText(leg.bearing, 10) + "): " + reading + "; corrected, " +
           std::to_string(s.explained) + " of its " + std::to_string(s.badLoops) + " bad " +
           (s.badLoops == 1 ? "loop closes" : "loops close") + " (largest misclosure left " +
           metres(s.left) + " m)\n";
  }
  if (report.suspects.size() > shown) {
    const std::size_t more = report.suspects.size() - shown;
    out += "  and " + std::to_string(more) + (more == 1 ? " more leg" : " more legs") +
           " in these loops, less likely\n";
  }
  return out;
}

std::vector<CavernTraverse> cavernTraverses(std::string_view errText, std::string_view prefix) {
  std::vector<CavernTraverse> traverses;
  std::istringstream in{std::string(errText)};
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    if (line.rfind("Original length", 0) != 0) continue;
    CavernTraverse t;
    t.stations = previous;
    // Names come as cavern prints them, with the cave's survey in front.
    for (std::size_t at = 0;
         !prefix.empty() && (at = t.stations.find(prefix, at)) != std::string::npos;) {
      t.stations.erase(at, prefix.size());
    }
    std::string text = line;
    for (char& c : text) {
      if (c == '(' || c == ')' || c == ',') c = ' ';
    }
    std::istringstream fields(text);
    std::string word;
    std::vector<double> numbers;
    while (fields >> word) {
      double value = 0;
      const auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (problem == std::errc() && end != word.data()) numbers.push_back(value);
    }
    // "Original length  40.00m (  4 legs), moved   1.74m ( 0.44m/leg). Error   4.36%"
    if (numbers.size() < 5) continue;
    t.length = numbers[0];
    t.legs = static_cast<std::size_t>(numbers[1]);
    t.moved = numbers[2];
    t.percent = numbers.back();
    traverses.push_back(std::move(t));
  }
  std::stable_sort(
      traverses.begin(), traverses.end(),
      [](const CavernTraverse& a, const CavernTraverse& b) { return a.percent > b.percent; });
  return traverses;
}

}  // namespace korbi
