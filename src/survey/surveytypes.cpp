/*
 * Converts survey enum values to and from their numeric codes and their names. Each name table is
 * indexed by the enum value, and its length is also the bound that fromIndex checks.
 */
#include "survey/surveytypes.h"

#include <array>

namespace korbi {
namespace {

// The order must match the enumerator values: STD is 2, so its name stands third. A new TypeShot 4
// without a name here would be refused by fromIndex.
constexpr std::array<std::string_view, 4> kTypeShotNames{"CSA", "CSB", "STD", "EOC"};
constexpr std::array<std::string_view, 2> kDirectionNames{"SURVEY_IN", "SURVEY_OUT"};
constexpr std::array<std::string_view, 1> kUnitNames{"METRIC"};

template <typename Enum, std::size_t N>
std::optional<Enum> fromIndex(std::int64_t index) {
  // Checking the wide value before the cast keeps 256 from wrapping to 0, a valid code.
  if (index < 0 || index >= static_cast<std::int64_t>(N)) return std::nullopt;
  return static_cast<Enum>(index);
}

}  // namespace

std::optional<TypeShot> typeShotFromIndex(std::int64_t index) {
  return fromIndex<TypeShot, kTypeShotNames.size()>(index);
}
std::optional<SurveyDirection> surveyDirectionFromIndex(std::int64_t index) {
  return fromIndex<SurveyDirection, kDirectionNames.size()>(index);
}
std::optional<UnitType> unitTypeFromIndex(std::int64_t index) {
  return fromIndex<UnitType, kUnitNames.size()>(index);
}

std::string_view nameOf(TypeShot v) { return kTypeShotNames.at(indexOf(v)); }
std::string_view nameOf(SurveyDirection v) { return kDirectionNames.at(indexOf(v)); }
std::string_view nameOf(UnitType v) { return kUnitNames.at(indexOf(v)); }

std::string toString(TypeShot v) { return "TypeShot." + std::string(nameOf(v)); }
std::string toString(SurveyDirection v) { return "SurveyDirection." + std::string(nameOf(v)); }
std::string toString(UnitType v) { return "UnitType." + std::string(nameOf(v)); }

}  // namespace korbi
