#pragma once

#include <string>
#include <vector>

#include "base/localdatetime.h"
#include "survey/shot.h"
#include "survey/surveytypes.h"

namespace korbi {

// One survey section: a run of shots taken in one direction.
struct Section {
  SurveyDirection direction = SurveyDirection::SURVEY_IN;
  std::vector<Shot> shots;
  std::string name;    // three characters of code 0..127; NUL stays in the name
  LocalDateTime date;  // the decoder always sets it
};

}  // namespace korbi
