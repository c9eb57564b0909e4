// The bench programs' command lines, read by the tools' rules and option table.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/common/CommandOptions.h"

namespace bench {

// Reads the arguments after argv[0] by `table`; for --help, an argument that
// is not an option, or an option refused, prints "PROGRAM: " and `usage` or
// the reason, and exits with 1.
inline void ReadOptions(int argc, char** argv, const std::vector<tooloptions::Option>& table, const char* program,
                        const std::string& usage) {
  std::string problem;
  try {
    const auto refuse = [&usage](const std::string&) { throw tooloptions::OptionError(usage); };
    if (tooloptions::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), table, refuse).help) problem = usage;
  } catch (const tooloptions::OptionError& error) {
    problem = error.what();
  }
  if (problem.empty()) return;
  fprintf(stderr, "%s: %s\n", program, problem.c_str());
  exit(1);
}

}  // namespace bench
