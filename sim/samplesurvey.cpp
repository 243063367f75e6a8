/*
 * Builds a repeatable cave survey for the simulated instrument and turns sections into the bytes
 * of its transfer. Each plan is expanded leg by leg with numbers from one seeded generator, and a
 * leg starts at the depth where the one before it ended. The encoder works on its own: it takes
 * sections from elsewhere too and throws std::invalid_argument when a value does not fit its
 * field.
 */
#include "sim/samplesurvey.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace korbi::sim {
namespace {

// A fixed pseudo-random sequence, so the sample survey is the same on every run.
class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : state_(seed) {}
  // Both ends are included: between(-12, 12) has 25 outcomes. The state wraps modulo 2^32, and its
  // low 8 bits are dropped because they repeat soonest in such a generator.
  int between(int low, int high) {
    state_ = state_ * 1664525u + 1013904223u;
    return low + static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint32_t state_;
};

struct SectionPlan {
  const char* name;
  LocalDateTime date;
  SurveyDirection direction;
  int legs;           // shots before the closing EOC
  double startDepth;  // metres
  double depthStep;   // mean change of depth per leg, metres
  int heading;        // mean heading, tenths of a degree
};

Section planSection(const SectionPlan& plan, Sequence& random) {
  Section section;
  section.name = plan.name;
  section.date = plan.date;
  section.direction = plan.direction;
  double depth = plan.startDepth;
  int heading = plan.heading;
  for (int leg = 0; leg < plan.legs; ++leg) {
    Shot shot;
    // Divers tie in a cross-section every few legs; the rest are ordinary legs.
    shot.typeShot = leg % 7 == 5 ? TypeShot::CSA : leg % 7 == 6 ? TypeShot::CSB : TypeShot::STD;
    shot.length = random.between(140, 1250) / 100.0;
    // Adding 3600 keeps the remainder from going negative: 100 - 180 becomes 3520, which is 352.0
    // degrees. The heading carries over to the next leg, so the passage wanders instead of
    // jumping.
    heading = (heading + random.between(-180, 180) + 3600) % 3600;
    shot.headingIn = heading;
    shot.headingOut = (heading + random.between(-12, 12) + 3600) % 3600;
    shot.depthIn = depth;
    const double change = plan.depthStep + random.between(-80, 80) / 100.0;
    // Rounded to the centimetre, the resolution of the transfer, and kept at least 0.3 m deep.
    depth = std::max(0.3, std::round((depth + change) * 100.0) / 100.0);
    shot.depthOut = depth;
    // Positive when the leg ascends. The clamp keeps asin defined: a rise of 2.00 m over 1.40 m
    // gives 1.43, is cut to 1 and yields a pitch of 900, in tenths of a degree.
    const double rise = std::clamp((shot.depthIn - shot.depthOut) / shot.length, -1.0, 1.0);
    shot.pitchIn = std::lround(std::asin(rise) * 1800.0 / std::numbers::pi);
    shot.pitchOut = shot.pitchIn + random.between(-8, 8);
    shot.marker = leg % 9 == 4 ? 1 : 0;
    section.shots.push_back(shot);
  }
  Shot close;
  close.typeShot = TypeShot::EOC;
  section.shots.push_back(close);
  return section;
}

// Writes two's complement with the high byte first: -90 becomes FF A6. The range is checked before
// the cast, which would otherwise wrap silently.
void putSigned16(std::vector<std::uint8_t>& out, std::int64_t value) {
  if (value < -32768 || value > 32767) throw std::invalid_argument("value outside 16 bits");
  const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
  out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
}

// Rounds instead of truncating, as 2.3 * 100.0 falls just below 230 in a double. The largest value
// that fits is 327.67.
void putHundredths(std::vector<std::uint8_t>& out, double value) {
  putSigned16(out, std::llround(value * 100.0));
}

}  // namespace

std::vector<Section> sampleSurvey() {
  const SectionPlan plans[] = {
      {"A01", {2019, 8, 24, 10, 42, 0}, SurveyDirection::SURVEY_IN, 23, 2.8, 0.55, 1350},
      {"A02", {2019, 8, 24, 11, 31, 0}, SurveyDirection::SURVEY_OUT, 9, 15.4, -0.9, 3150},
      {"B01", {2023, 6, 17, 9, 5, 0}, SurveyDirection::SURVEY_IN, 36, 4.1, 0.45, 2200},
      {"B02", {2023, 6, 17, 10, 18, 0}, SurveyDirection::SURVEY_IN, 12, 20.3, 0.15, 2650},
      {"B03", {2023, 6, 17, 11, 2, 0}, SurveyDirection::SURVEY_OUT, 5, 21.9, -1.2, 400},
  };
  // All plans share this sequence and each leg draws five numbers, so changing a leg count or
  // adding a draw alters every later section.
  Sequence random(0x4B4F5242u);
  std::vector<Section> sections;
  for (const SectionPlan& plan : plans) sections.push_back(planSection(plan, random));
  // One misreading, as the depth gauge sometimes lags: leg 15 of B01 starts 0.90 m deeper than
  // the previous leg ended.
  Shot& lagging = sections[2].shots[14];
  // Done after planning, so the pitch of this leg still matches its depth before the shift.
  lagging.depthIn = std::round((lagging.depthIn + 0.9) * 100.0) / 100.0;
  return sections;
}

std::vector<std::uint8_t> encodeTransfer(std::span<const Section> sections) {
  std::vector<std::uint8_t> out;
  for (const Section& section : sections) {
    if (section.date.year < 2016 || section.date.year > 2099) {
      throw std::invalid_argument("the transfer only holds the years 2016 to 2099");
    }
    if (section.name.size() != 3) throw std::invalid_argument("a section name has 3 characters");
    out.push_back(2);
    // One byte holds the year as an offset from 2000: 2019 is sent as 19.
    out.push_back(static_cast<std::uint8_t>(section.date.year - 2000));
    out.push_back(static_cast<std::uint8_t>(section.date.month));
    out.push_back(static_cast<std::uint8_t>(section.date.day));
    out.push_back(static_cast<std::uint8_t>(section.date.hour));
    out.push_back(static_cast<std::uint8_t>(section.date.minute));
    for (const char c : section.name) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(indexOf(section.direction)));
    for (const Shot& shot : section.shots) {
      out.push_back(static_cast<std::uint8_t>(indexOf(shot.typeShot)));
      putSigned16(out, shot.headingIn);
      putSigned16(out, shot.headingOut);
      putHundredths(out, shot.length);
      putHundredths(out, shot.depthIn);
      putHundredths(out, shot.depthOut);
      putSigned16(out, shot.pitchIn);
      putSigned16(out, shot.pitchOut);
      out.push_back(static_cast<std::uint8_t>(shot.marker));
    }
    // The test for an empty section must come first, since back() needs at least one shot.
    if (section.shots.empty() || section.shots.back().typeShot != TypeShot::EOC) out.push_back(4);
  }
  return out;
}

}  // namespace korbi::sim
