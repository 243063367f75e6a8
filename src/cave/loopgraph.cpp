/*
 * Turns the legs of a survey into a graph over joined points, shrinks it to traverses between
 * junctions, and picks a basis of short independent cycles from it. The LoopGraph constructor
 * numbers the points, adds each leg as an edge and ends with reduce(), so the graph is complete
 * once built. independentCycles() then searches its traverses, and runsOf() turns a chosen cycle
 * back into ranges of stations. A Step in a cycle indexes traverses, while a Step in a traverse
 * indexes edges. The graph keeps a reference to the survey, which must outlive it.
 */
#include "cave/loopgraph.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <queue>

#include "cave/joinedgroups.h"

namespace korbi {
namespace {

// Stands for no traverse, no pivot and a point not numbered yet; as the largest std::size_t it
// cannot be the index of a stored element.
constexpr std::size_t kNone = kNoIndex;

// Loops as sets of traverses over GF(2): a candidate joins the basis only when no combination of
// the loops taken already gives it.
class LoopBasis {
 public:
  // One bit per traverse, rounded up to whole words: 64 traverses take one word, 65 take two.
  explicit LoopBasis(std::size_t traverses) : words_((traverses + 63) / 64) {}
  // Gaussian elimination over GF(2). The candidate is reduced by the stored rows until nothing is
  // left of it, so it is dependent, or until its lowest set bit is one no row has as its pivot, so
  // it is new and is stored under that bit. A refused cycle leaves the basis as it was.
  bool addIfIndependent(const Cycle& cycle) {
    std::vector<std::uint64_t> bits(words_, 0);
    // XOR makes a traverse met twice cancel out; the direction of a step plays no part in
    // independence.
    for (const Step& step : cycle.traverses)
      bits[step.index / 64] ^= std::uint64_t{1} << (step.index % 64);
    for (;;) {
      std::size_t pivot = kNone;
      for (std::size_t w = 0; w < words_; ++w) {
        if (bits[w] != 0) {
          // The lowest set bit over all words: bit 3 of word 1 gives pivot 67. __builtin_ctzll is
          // undefined for zero, hence the test before it.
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
      // A row's lowest bit is its pivot, so this clears the candidate's pivot and changes only
      // higher bits; the pivot rises each round and the loop ends. With {0,1} stored, {0,2}
      // becomes {1,2} and is stored under 1; a later {1,2} then cancels to nothing and is refused.
      for (std::size_t w = 0; w < words_; ++w) bits[w] ^= found->second[w];
    }
  }

 private:
  std::size_t words_;
  // Each row under its lowest set bit, which addIfIndependent() relies on.
  std::map<std::size_t, std::vector<std::uint64_t>> byPivot_;
};

// Shortest paths over the reduced graph, by length.
class Paths {
 public:
  // Distances and via_ are filled once here. Each run() expects them in this blank state, so each
  // one is followed by a reset().
  Paths(const LoopGraph& graph) : graph_(graph), adjacent_(graph.nodes()) {
    const std::vector<Traverse>& traverses = graph.traverses();
    for (std::size_t t = 0; t < traverses.size(); ++t) {
      // A traverse that returns to its own node cannot shorten a path, and would be listed twice
      // at that node.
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
      // With no target the run settles the root's whole part of the graph, so the next root not
      // done lies in another part. A node is settled after the one it was reached from, so that
      // one's depth is already known here.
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
    // Tells a settled `to` from a queue that ran dry because `avoid` was the only way there.
    bool reached = false;
    run(from, to, avoid, [&](std::size_t node) { reached = reached || node == to; });
    std::optional<std::vector<Step>> found;
    if (reached) {
      std::vector<Step> steps;
      // Walks back from `to`; only the source still has kNone, since no path betters its distance
      // of 0. The steps come out last first, hence the reverse below.
      for (std::size_t node = to; via_[node].index != kNone;) {
        const Traverse& t = graph_.traverses()[via_[node].index];
        // via_ holds the traverse that reached the node; going from `from` it runs towards it.
        steps.push_back({via_[node].index, t.to == node});
        node = t.to == node ? t.from : t.to;
      }
      std::reverse(steps.begin(), steps.end());
      found = std::move(steps);
    }
    // Only now, as the walk above still needs via_.
    reset();
    return found;
  }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  // Dijkstra's search, calling `settled` once per node, nearest first. It needs lengths that are
  // not negative. With kNone as target it goes on to all that can be reached, and with kNone as
  // `avoid` it may use every traverse. The results stay in via_ and distance_ for the caller to
  // read before reset().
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
      // A node is queued again when a shorter way turns up, and the older entry stays. If it was
      // queued at 9 and then at 7, the 7 settles it and the 9 is dropped here.
      if (distance > distance_[node]) continue;
      settled(node);
      if (node == target) return;
      for (const std::size_t t : adjacent_[node]) {
        if (t == avoid) continue;
        const Traverse& traverse = graph_.traverses()[t];
        const std::size_t next = traverse.from == node ? traverse.to : traverse.from;
        const double through = distance + traverse.length;
        if (through < distance_[next]) {
          // Still infinite means reached for the first time, so each node is noted once.
          if (distance_[next] == kInfinity) touched_.push_back(next);
          distance_[next] = through;
          // The direction is not worked out here: path() and fundamentalCycle() derive it from the
          // traverse's ends.
          via_[next] = {t, true};
          queue.push({through, next});
        }
      }
    }
  }

  // Blanks only the nodes the last run reached, so a short search in a large graph stays cheap.
  void reset() {
    for (const std::size_t node : touched_) {
      distance_[node] = kInfinity;
      via_[node] = {kNone, true};
    }
    touched_.clear();
  }

  const LoopGraph& graph_;
  // For each node, the traverses that end there, listed at both of their ends.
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
  // Climbs one traverse towards the root and records it in the direction climbed. It must not be
  // called on a root, which has no parent traverse to look up.
  const auto up = [&](std::size_t& node, std::vector<Step>& steps) {
    const Traverse& p = graph.traverses()[parent[node].index];
    const bool forward = p.from == node;  // leaving `node` towards its parent
    steps.push_back({parent[node].index, forward});
    node = forward ? p.to : p.from;
  };
  while (depth[a] > depth[b]) up(a, fromEnd);
  while (depth[b] > depth[a]) up(b, fromStart);
  // Both ends are now at one depth and lie in one tree, so climbing in step they meet, at the root
  // at the latest. From depths 3 and 1, the deeper end first climbs two alone.
  while (a != b) {
    up(a, fromEnd);
    up(b, fromStart);
  }
  cycle.traverses.insert(cycle.traverses.end(), fromEnd.begin(), fromEnd.end());
  // These steps were climbed from the start, but the loop comes down them, so order and direction
  // both turn: 5 forward, 2 backward becomes 2 forward, 5 backward.
  for (auto step = fromStart.rbegin(); step != fromStart.rend(); ++step) {
    cycle.traverses.push_back({step->index, !step->forward});
  }
  cycle.length = cycleLength(graph, cycle);
  return cycle;
}

}  // namespace

LoopGraph::LoopGraph(const ExportSurvey& survey, const LegErrorModel& model) : survey_(survey) {
  std::vector<std::size_t> first(survey.sections.size(), 0);
  std::size_t stations = 0;
  for (std::size_t s = 0; s < survey.sections.size(); ++s) {
    // Sections are laid end to end to give each station one id: with 11 stations in section 0,
    // station 2 of section 1 has id 13.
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
    // Numbers the groups without gaps, in the order their first stations come. If stations 0 and 2
    // share root 2, both get point 0 and station 1 gets point 1.
    if (pointOf[root] == kNone) pointOf[root] = pointCount++;
    pointOf[id] = pointOf[root];
  }
  incident_.resize(pointCount);
  for (std::size_t s = 0; s < survey.sections.size(); ++s) {
    const std::vector<ExportLeg>& legs = survey.sections[s].legs;
    for (std::size_t j = 0; j < legs.size(); ++j) {
      const Edge edge{pointOf[first[s] + legs[j].from()], pointOf[first[s] + legs[j].to()], {s, j}};
      // The size before the push is the new edge's index, and variance_ must grow in step with it.
      // A leg with both ends at one point is listed there twice, so it counts as two leg ends.
      incident_[edge.from].push_back(edges_.size());
      incident_[edge.to].push_back(edges_.size());
      edges_.push_back(edge);
      variance_.push_back(legVariance(legs[j], model));
    }
  }
  reduce();
}

// Puts each edge into exactly one traverse: first the chains that start at a junction, then the
// rings that have none.
void LoopGraph::reduce() {
  std::vector<std::size_t> nodeOf(incident_.size(), kNone);
  const auto node = [&](std::size_t point) {
    // Nodes are numbered as traverses reach them, so a point without legs gets no node.
    if (nodeOf[point] == kNone) nodeOf[point] = nodeCount_++;
    return nodeOf[point];
  };
  std::vector<bool> junction(incident_.size());
  // A dead end, with one leg, counts as a junction just as a meeting of three does.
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
      // A leg walked backward is subtracted, so the vector leads from `from` to `to`; length and
      // variance add up whichever way it is walked.
      traverse.vector = traverse.vector + (forward ? 1.0 : -1.0) * v;
      traverse.length += leg(e.leg).tape;
      traverse.variance += variance_[edge];
      at = next;
      if (junction[at]) break;
      // An inner point has two edges and one was just walked, so the unused one leads on.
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
      // A chain between two junctions is listed at both ends; the mark keeps it from being walked
      // again from the far one.
      if (!used[edge]) walk(p, edge);
    }
  }
  // What is left are rings with no junction: one of their points serves as one.
  for (std::size_t edge = 0; edge < edges_.size(); ++edge) {
    if (used[edge]) continue;
    // The walk stops on coming back here, so the ring becomes one traverse with the same node at
    // both ends.
    junction[edges_[edge].from] = true;
    walk(edges_[edge].from, edge);
  }
}

// Three traverses of 10, 20 and 30 m between the same two junctions: the tree takes the 10, which
// leaves two independent loops. The candidates are 30 m twice and 40 m twice; the second 30 adds
// nothing new, so the 30 and the first 40 are chosen.
std::vector<Cycle> independentCycles(const LoopGraph& graph) {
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
    // Such a traverse is a whole loop by itself and needs no path back.
    if (traverses[t].from == traverses[t].to) {
      candidates.push_back({{{t, true}}, traverses[t].length});
      continue;
    }
    // These loops alone already make a basis, so the candidates can always fill the count in
    // `independent`.
    candidates.push_back(fundamentalCycle(graph, t, parent, depth));
    // Without `avoid` the shortest way back could be the traverse itself.
    if (auto back = paths.path(traverses[t].to, traverses[t].from, t)) {
      Cycle shortest;
      shortest.traverses.push_back({t, true});
      shortest.traverses.insert(shortest.traverses.end(), back->begin(), back->end());
      shortest.length = cycleLength(graph, shortest);
      candidates.push_back(std::move(shortest));
    }
  }
  // Stable, so loops of equal length keep the order of their traverses.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Cycle& a, const Cycle& b) { return a.length < b.length; });
  LoopBasis basis(traverses.size());
  std::vector<Cycle> chosen;
  for (const Cycle& cycle : candidates) {
    if (chosen.size() == independent) break;
    if (basis.addIfIndependent(cycle)) chosen.push_back(cycle);
  }
  return chosen;
}

std::vector<LoopRun> runsOf(const LoopGraph& graph, const Cycle& cycle) {
  std::vector<LoopRun> runs;
  const auto add = [&](const SurveyLeg& leg, bool forward) {
    const std::size_t from = graph.leg(leg).from();
    const std::size_t to = graph.leg(leg).to();
    const LoopRun run{leg.section, forward ? from : to, forward ? to : from,
                      graph.survey().sections[leg.section].survey};
    if (!runs.empty()) {
      LoopRun& last = runs.back();
      // A leg extends the run only if it goes on the same way: 3-4 then 4-5 becomes 3-5, but 3-4
      // then 4-3 stays two runs.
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
      // A traverse walked backward gives its legs last first, each one turned round.
      for (auto leg = legs.rbegin(); leg != legs.rend(); ++leg) {
        add(graph.edge(leg->index).leg, !leg->forward);
      }
    }
  }
  // A cycle may begin in the middle of a run: with A 5-8 in front and A 2-5 at the end, the front
  // becomes A 2-8. A single run is left alone, as it would be merged with itself and removed.
  if (runs.size() > 1) {
    const LoopRun& last = runs.back();
    LoopRun& front = runs.front();
    const bool sameWay = (last.to > last.from) == (front.to > front.from);
    if (last.section == front.section && last.to == front.from && sameWay) {
      front.from = last.from;
      runs.pop_back();
    }
  }
  // Rotating rather than sorting keeps each run next to its neighbours round the loop. With no
  // runs this does nothing.
  const auto start =
      std::min_element(runs.begin(), runs.end(), [](const LoopRun& a, const LoopRun& b) {
        return std::pair(a.section, a.from) < std::pair(b.section, b.from);
      });
  std::rotate(runs.begin(), start, runs.end());
  return runs;
}

}  // namespace korbi
