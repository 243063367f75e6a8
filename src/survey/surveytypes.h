#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korbi {

// The index of each value is the code the instrument's transfer uses.
enum class TypeShot : std::uint8_t { CSA = 0, CSB = 1, STD = 2, EOC = 3 };
enum class SurveyDirection : std::uint8_t { SURVEY_IN = 0, SURVEY_OUT = 1 };
enum class UnitType : std::uint8_t { METRIC = 0 };

std::optional<TypeShot> typeShotFromIndex(std::int64_t index);
std::optional<SurveyDirection> surveyDirectionFromIndex(std::int64_t index);
std::optional<UnitType> unitTypeFromIndex(std::int64_t index);

constexpr int indexOf(TypeShot v) { return static_cast<int>(v); }
constexpr int indexOf(SurveyDirection v) { return static_cast<int>(v); }
constexpr int indexOf(UnitType v) { return static_cast<int>(v); }

// The bare name, as the workbook writes it ("EOC", "SURVEY_OUT").
std::string_view nameOf(TypeShot v);
std::string_view nameOf(SurveyDirection v);
std::string_view nameOf(UnitType v);

// The text form of a whole value: "TypeShot.EOC", "SurveyDirection.SURVEY_IN", "UnitType.METRIC".
std::string toString(TypeShot v);
std::string toString(SurveyDirection v);
std::string toString(UnitType v);

}  // namespace korbi
