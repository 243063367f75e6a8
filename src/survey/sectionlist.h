#pragma once

#include <memory>
#include <vector>

#include "survey/section.h"

namespace korbi {

// The decoded survey. Sections are shared with whatever shows them, so emptying the list
// never invalidates a view that still refers to one of them.
struct SectionList {
  std::vector<std::shared_ptr<const Section>> sections;
};

}  // namespace korbi
