#pragma once

#include <string>

namespace korbi {

// The manual page korbi-link(1) in man(7) markup: every subcommand of the table with its
// synopsis, every option, exit status, environment and files.
std::string manPage();

}  // namespace korbi
