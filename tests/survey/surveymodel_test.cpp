/*
 * Pins the values that new survey objects start with and the mapping of each enum between index,
 * name and text. The indexes matter beyond these tests, because a transfer stores shot kinds and
 * directions as those numbers. The conversions from an index must also refuse numbers that belong
 * to no enum value.
 */
#include <gtest/gtest.h>

#include "survey/section.h"
#include "survey/sectionlist.h"
#include "survey/shot.h"
#include "survey/surveytypes.h"

namespace korbi {
namespace {

TEST(SurveyModel, DefaultsOfNewObjects) {
  const Shot shot;
  EXPECT_EQ(shot.typeShot, TypeShot::STD);
  for (const auto v : {shot.headingIn, shot.headingOut, shot.pitchIn, shot.pitchOut, shot.marker}) {
    EXPECT_EQ(v, 0);
  }
  for (const auto v : {shot.length, shot.depthIn, shot.depthOut}) EXPECT_EQ(v, 0.0);

  // A section does not read the clock: the decoder gives it the instrument's date.
  const Section section;
  EXPECT_EQ(section.direction, SurveyDirection::SURVEY_IN);
  EXPECT_TRUE(section.shots.empty());
  EXPECT_EQ(section.name, "");
  EXPECT_EQ(section.date, LocalDateTime{});

  EXPECT_TRUE(SectionList{}.sections.empty());
}

TEST(SurveyModel, TypeShotIndexNameAndText) {
  struct Case {
    int index;
    TypeShot value;
    const char* name;
  };
  // The index is the kind byte of a shot record, so renumbering the enum would change how
  // transfers decode: kind byte 2 has to stay STD and 3 has to stay EOC.
  for (const Case& c : {Case{0, TypeShot::CSA, "CSA"}, Case{1, TypeShot::CSB, "CSB"},
                        Case{2, TypeShot::STD, "STD"}, Case{3, TypeShot::EOC, "EOC"}}) {
    EXPECT_EQ(typeShotFromIndex(c.index), c.value);
    EXPECT_EQ(indexOf(c.value), c.index);
    EXPECT_EQ(nameOf(c.value), c.name);
    EXPECT_EQ(toString(c.value), std::string("TypeShot.") + c.name);
  }
  // Both neighbours of the valid range 0..3 are tried, and 255 as the largest value a byte can
  // hold; each must give no value instead of the nearest kind.
  for (const int index : {-1, 4, 255}) EXPECT_FALSE(typeShotFromIndex(index)) << index;
}

TEST(SurveyModel, SurveyDirectionAndUnitTypeIndexNameAndText) {
  EXPECT_EQ(surveyDirectionFromIndex(0), SurveyDirection::SURVEY_IN);
  EXPECT_EQ(surveyDirectionFromIndex(1), SurveyDirection::SURVEY_OUT);
  EXPECT_EQ(indexOf(SurveyDirection::SURVEY_OUT), 1);
  EXPECT_EQ(nameOf(SurveyDirection::SURVEY_OUT), "SURVEY_OUT");
  EXPECT_EQ(toString(SurveyDirection::SURVEY_IN), "SurveyDirection.SURVEY_IN");
  EXPECT_EQ(toString(SurveyDirection::SURVEY_OUT), "SurveyDirection.SURVEY_OUT");
  for (const int index : {-1, 2}) EXPECT_FALSE(surveyDirectionFromIndex(index)) << index;

  EXPECT_EQ(unitTypeFromIndex(0), UnitType::METRIC);
  EXPECT_EQ(nameOf(UnitType::METRIC), "METRIC");
  EXPECT_EQ(toString(UnitType::METRIC), "UnitType.METRIC");
  EXPECT_FALSE(unitTypeFromIndex(1));
}

}  // namespace
}  // namespace korbi
