// What the tool says about itself: --help for the tool and for each
// command, the man page trelvane(1) and the bash completion script, all
// made from the option table (cli_options.h) and one set of texts, so that
// none of them can offer an option the others lack.
#pragma once

#include <string>

#include "cli_options.h"

namespace trelvane::cli {

// The --help text of the tool (kFilter) or of a command (kPreview, kDemo).
std::string HelpText(Command topic = Command::kFilter);

// The man page trelvane(1), in roff.
std::string ManPage();

// The bash completion script: options and their values for the command on
// the line, command words, and file or directory names.
std::string BashCompletion();

}  // namespace trelvane::cli
