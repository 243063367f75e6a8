#pragma once

#include <string>
#include <string_view>

namespace korbi {

// The path with `extension` appended, unless it already ends with it compared in lower case.
std::string pathWithExtension(const std::string& chosenPath, std::string_view extension);

}  // namespace korbi
