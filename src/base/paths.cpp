/*
 * Lowers text byte by byte and adds a missing extension to a path.
 */
#include "base/paths.h"

#include <algorithm>
#include <cctype>

namespace korbi {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // tolower needs a value in unsigned char's range, so a negative char is converted first.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string pathWithExtension(const std::string& chosenPath, std::string_view extension) {
  if (lowerCase(chosenPath).ends_with(lowerCase(extension))) return chosenPath;
  return chosenPath + std::string(extension);
}

}  // namespace korbi
