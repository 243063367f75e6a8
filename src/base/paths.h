#pragma once

#include <string>
#include <string_view>

namespace korbi {

// The text with every byte lowered by the C library's tolower.
std::string lowerCase(std::string_view text);

// The path with `extension` appended, unless it already ends with it compared in lower case.
std::string pathWithExtension(const std::string& chosenPath, std::string_view extension);

}  // namespace korbi
