/*
 * Works out one position per station by weighted least squares. Stations that share a point are
 * merged first and the legs become edges between points. Chains of legs through two-legged points
 * then collapse into traverses, so that the solver moves only the nodes at their ends. A
 * breadth-first pass gives the nodes a first position, conjugate gradients refine them, and what
 * each traverse still misses by is shared out along its legs. Each stage indexes into the one
 * before (station to point, point to node), so their order is fixed.
 */
#include "cave/caveplan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>

#include "cave/joinedgroups.h"

namespace korbi {
namespace {

// Stands for "no point yet" in pointOf and "not a node" in nodeOf; it is the largest index value,
// so it cannot be mistaken for a real place.
constexpr std::size_t kNone = SIZE_MAX;

using Vector = std::array<double, 3>;  // east, north, up

Vector vectorOf(const Position& p) { return {p.east, p.north, p.up}; }
Position positionOf(const Vector& v) { return {v[0], v[1], v[2]}; }

// One leg between two points (stations joined by ties).
struct Edge {
  std::size_t from = 0;
  std::size_t to = 0;
  Vector vector{};
  // Square metres, at least 1e-12 once placeStations has built the edge, so that dividing by it
  // stays finite.
  double variance = 0;
};

// An edge as walked: when `forward` is false the walk goes from the edge's `to` to its `from`, and
// its vector counts negated.
struct Step {
  std::size_t edge = 0;
  bool forward = true;
};

// A chain of legs between two nodes whose inner points have two legs each and no fix.
struct Traverse {
  std::size_t from = 0;  // nodes
  std::size_t to = 0;
  // The point at which the steps begin, kept beside the node because the last stage retraces the
  // steps point by point.
  std::size_t fromPoint = 0;
  std::vector<Step> steps;
  // The sum of the legs' vectors in the direction walked, from node `from` to node `to`.
  Vector vector{};
  double variance = 0;
};

// The nodes' positions that best fit the traverses (each weighted by the inverse of its
// variance), the anchored nodes held where they are: conjugate gradients with the diagonal as
// preconditioner, from the positions given, one coordinate at a time.
void adjustNodes(std::vector<Vector>& at, const std::vector<bool>& anchored,
                 const std::vector<Traverse>& traverses) {
  const std::size_t n = at.size();
  std::vector<double> diagonal(n, 0);
  for (const Traverse& t : traverses) {
    // A traverse that comes back to its own node has the same misfit wherever that node lies, so
    // it has no say in the solution.
    if (t.from == t.to) continue;
    // A node where traverses of variance 0.5 and 0.25 end gets 2 + 4 = 6: the more exact a
    // traverse, the harder it holds.
    diagonal[t.from] += 1 / t.variance;
    diagonal[t.to] += 1 / t.variance;
  }
  // Anchored nodes must not move, and a node with no traverse to another node has a zero diagonal
  // that could not be divided by.
  const auto freeNode = [&](std::size_t i) { return !anchored[i] && diagonal[i] > 0; };
  if (std::none_of(traverses.begin(), traverses.end(),
                   [&](const Traverse& t) { return t.from != t.to; })) {
    return;
  }
  const std::size_t limit = std::max<std::size_t>(200, 4 * n);
  for (std::size_t axis = 0; axis < 3; ++axis) {
    std::vector<double> x(n), r(n, 0), z(n, 0), p(n, 0), q(n, 0);
    for (std::size_t i = 0; i < n; ++i) x[i] = at[i][axis];
    // The residual: minus half the gradient of the weighted squared misfits.
    for (const Traverse& t : traverses) {
      if (t.from == t.to) continue;
      // With the ends at 0 and 10, a vector of 9 and a variance of 0.5 the misfit is 2: `from` is
      // pulled up by 2 and `to` down by 2, towards each other.
      const double misfit = (x[t.to] - x[t.from] - t.vector[axis]) / t.variance;
      r[t.from] += misfit;
      r[t.to] -= misfit;
    }
    double rz = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // A zero residual keeps the search direction of a held node at zero, so its coordinate stays
      // as given through the whole iteration.
      if (!freeNode(i)) r[i] = 0;
      z[i] = freeNode(i) ? r[i] / diagonal[i] : 0;
      p[i] = z[i];
      rz += r[i] * z[i];
    }
    for (std::size_t iteration = 0; iteration < limit; ++iteration) {
      // Done when no node would move by more than a micrometre.
      double largest = 0;
      for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(z[i]));
      // Stopping here also keeps the division by `rz` below from meeting zero when the first
      // positions already fit exactly, as they do without loops.
      if (largest < 1e-6) break;
      std::fill(q.begin(), q.end(), 0.0);
      for (const Traverse& t : traverses) {
        if (t.from == t.to) continue;
        // Builds the product of the normal matrix and `p` traverse by traverse, so the matrix
        // itself is never stored.
        const double d = (p[t.from] - p[t.to]) / t.variance;
        q[t.from] += d;
        q[t.to] -= d;
      }
      double pq = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!freeNode(i)) q[i] = 0;
        pq += p[i] * q[i];
      }
      // Written as a negation so that a NaN ends the iteration too; `x` then keeps the last step's
      // values.
      if (!(pq > 0)) break;
      const double alpha = rz / pq;
      double rzNext = 0;
      for (std::size_t i = 0; i < n; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        z[i] = freeNode(i) ? r[i] / diagonal[i] : 0;
        rzNext += r[i] * z[i];
      }
      // Mixes the old direction into the new one so that the next step does not undo the progress
      // of the earlier ones.
      const double beta = rzNext / rz;
      rz = rzNext;
      for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    }
    for (std::size_t i = 0; i < n; ++i) at[i][axis] = x[i];
  }
}

}  // namespace

CavePlacement placeStations(const ExportSurvey& survey, const LegErrorModel& model) {
  const std::size_t sectionCount = survey.sections.size();
  std::vector<std::size_t> first(sectionCount, 0);
  std::size_t stations = 0;
  for (std::size_t s = 0; s < sectionCount; ++s) {
    // Stations are numbered through all sections: with 3 stations in the first section and 2 in
    // the second, station 1 of the second has the id 3 + 1 = 4.
    first[s] = stations;
    stations += survey.sections[s].stations.size();
  }

  // Points: stations joined by ties and by dropped legs.
  JoinedGroups joined(stations);
  for (const StationTie& tie : pointJoins(survey)) {
    const std::size_t a = first[tie.first.section] + tie.first.number;
    const std::size_t b = first[tie.second.section] + tie.second.number;
    if (a < stations && b < stations) joined.join(a, b);
  }
  std::vector<std::size_t> pointOf(stations, kNone);
  std::size_t points = 0;
  for (std::size_t id = 0; id < stations; ++id) {
    const std::size_t root = joined.groupOf(id);
    // The group's representative may have a higher id than the station at hand, so it gets the
    // number first and the group's other stations copy it. Points are thus numbered by their
    // earliest station.
    if (pointOf[root] == kNone) pointOf[root] = points++;
    pointOf[id] = pointOf[root];
  }

  std::vector<Edge> edges;
  std::vector<std::vector<std::size_t>> incident(points);
  JoinedGroups parts(points);
  for (std::size_t s = 0; s < sectionCount; ++s) {
    for (const ExportLeg& leg : survey.sections[s].legs) {
      const Edge edge{pointOf[first[s] + leg.from()], pointOf[first[s] + leg.to()],
                      vectorOf(leg.vector), std::max(legVariance(leg, model), 1e-12)};
      // A leg whose two ends are one point is entered twice there, and so counts as two legs at
      // that point.
      incident[edge.from].push_back(edges.size());
      incident[edge.to].push_back(edges.size());
      parts.join(edge.from, edge.to);
      edges.push_back(edge);
    }
  }

  // The fixes, and for each part no fix reaches its first station at its own height.
  std::map<std::size_t, Vector> anchors;
  for (const StationFix& fix : survey.fixes) {
    const std::size_t id = first[fix.station.section] + fix.station.number;
    if (fix.station.section < sectionCount && id < stations) {
      // The first fix on a point wins: emplace leaves an existing entry alone when a later fix
      // falls on the same point.
      anchors.emplace(pointOf[id], vectorOf(fix.at));
    }
  }
  std::vector<bool> partFixed(points, false);
  for (const auto& [point, at] : anchors) partFixed[parts.groupOf(point)] = true;
  for (std::size_t s = 0; s < sectionCount; ++s) {
    // A section without stations has no point of its own; its first id is the next section's, or
    // one past the end.
    if (survey.sections[s].stations.empty()) continue;
    const std::size_t point = pointOf[first[s]];
    if (partFixed[parts.groupOf(point)]) continue;
    // Marking the part keeps its later sections from anchoring it a second time, which would force
    // a shape on it that its legs do not give.
    partFixed[parts.groupOf(point)] = true;
    anchors.emplace(point, Vector{0, 0, survey.sections[s].stations.front().up});
  }

  // Nodes: points where other than two legs meet, and the fixed points.
  std::vector<std::size_t> nodeOf(points, kNone);
  std::vector<Vector> nodeAt;
  std::vector<bool> anchored;
  std::vector<std::size_t> nodePoint;
  // The four lists grow together, so one node number serves them all. The zero position of a node
  // without an anchor is only a placeholder until the tree pass below.
  const auto makeNode = [&](std::size_t point) {
    nodeOf[point] = nodeAt.size();
    nodePoint.push_back(point);
    const auto anchor = anchors.find(point);
    anchored.push_back(anchor != anchors.end());
    nodeAt.push_back(anchor != anchors.end() ? anchor->second : Vector{});
  };
  for (std::size_t p = 0; p < points; ++p) {
    if (incident[p].size() != 2 || anchors.count(p)) makeNode(p);
  }
  std::vector<Traverse> traverses;
  std::vector<bool> used(edges.size(), false);
  // Follows the legs from a node to the next node, marking each as used so that it belongs to one
  // traverse only.
  const auto walk = [&](std::size_t start, std::size_t edge) {
    Traverse traverse;
    traverse.from = nodeOf[start];
    traverse.fromPoint = start;
    std::size_t at = start;
    for (;;) {
      used[edge] = true;
      const Edge& e = edges[edge];
      const bool forward = e.from == at;
      traverse.steps.push_back({edge, forward});
      for (std::size_t axis = 0; axis < 3; ++axis) {
        traverse.vector[axis] += forward ? e.vector[axis] : -e.vector[axis];
      }
      // Variances add up because the legs' errors are independent of each other.
      traverse.variance += e.variance;
      at = forward ? e.to : e.from;
      if (nodeOf[at] != kNone) break;
      // An inner point has two legs and the walk came in by one of them, so the unused one leads
      // on.
      const auto next = std::find_if(incident[at].begin(), incident[at].end(),
                                     [&](std::size_t i) { return !used[i]; });
      if (next == incident[at].end()) break;
      edge = *next;
    }
    traverse.to = nodeOf[at];
    traverses.push_back(std::move(traverse));
  };
  for (std::size_t node = 0; node < nodePoint.size(); ++node) {
    for (const std::size_t edge : incident[nodePoint[node]]) {
      // A traverse between two nodes is walked from the node that comes first; at its other end
      // the leg is already used.
      if (!used[edge]) walk(nodePoint[node], edge);
    }
  }
  // Rings without a node: one of their points serves as one.
  for (std::size_t edge = 0; edge < edges.size(); ++edge) {
    if (used[edge]) continue;
    makeNode(edges[edge].from);
    walk(edges[edge].from, edge);
  }

  // A first position for every node along a tree of traverses from the fixed ones, which is
  // already the answer where there are no loops.
  std::vector<std::vector<std::size_t>> byNode(nodeAt.size());
  for (std::size_t t = 0; t < traverses.size(); ++t) {
    byNode[traverses[t].from].push_back(t);
    byNode[traverses[t].to].push_back(t);
  }
  std::vector<bool> placed(anchored);
  std::deque<std::size_t> queue;
  for (std::size_t node = 0; node < nodeAt.size(); ++node) {
    if (placed[node]) queue.push_back(node);
  }
  while (!queue.empty()) {
    const std::size_t node = queue.front();
    queue.pop_front();
    for (const std::size_t t : byNode[node]) {
      const Traverse& traverse = traverses[t];
      const bool outward = traverse.from == node;
      const std::size_t other = outward ? traverse.to : traverse.from;
      // Where a loop offers two ways to a node the first one reached sets its position, and the
      // adjustment below settles the difference.
      if (placed[other]) continue;
      for (std::size_t axis = 0; axis < 3; ++axis) {
        nodeAt[other][axis] =
            nodeAt[node][axis] + (outward ? traverse.vector[axis] : -traverse.vector[axis]);
      }
      placed[other] = true;
      queue.push_back(other);
    }
  }
  adjustNodes(nodeAt, anchored, traverses);

  // Each traverse's misfit spread over its legs by their variances.
  std::vector<Vector> pointAt(points, Vector{});
  for (std::size_t node = 0; node < nodeAt.size(); ++node) pointAt[nodePoint[node]] = nodeAt[node];
  for (const Traverse& traverse : traverses) {
    Vector misfit{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // With nodes 10.3 apart and legs summing to 10 the misfit is 0.3; legs of variance 0.01 and
      // 0.02 take 0.1 and 0.2 of it. For a traverse back to its own node the misfit is the loop's
      // whole misclosure, negated.
      misfit[axis] =
          nodeAt[traverse.to][axis] - nodeAt[traverse.from][axis] - traverse.vector[axis];
    }
    Vector at = nodeAt[traverse.from];
    std::size_t point = traverse.fromPoint;
    // The last step is left out: it ends at a node, whose solved position must not be overwritten
    // by a sum with rounding in it.
    for (std::size_t i = 0; i + 1 < traverse.steps.size(); ++i) {
      const Step& step = traverse.steps[i];
      const Edge& e = edges[step.edge];
      const double share = e.variance / traverse.variance;
      for (std::size_t axis = 0; axis < 3; ++axis) {
        at[axis] += (step.forward ? e.vector[axis] : -e.vector[axis]) + misfit[axis] * share;
      }
      point = step.forward ? e.to : e.from;
      pointAt[point] = at;
    }
  }

  CavePlacement placement;
  placement.stations.resize(sectionCount);
  for (std::size_t s = 0; s < sectionCount; ++s) {
    const std::size_t count = survey.sections[s].stations.size();
    placement.stations[s].reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      placement.stations[s].push_back(positionOf(pointAt[pointOf[first[s] + k]]));
    }
  }
  return placement;
}

}  // namespace korbi
