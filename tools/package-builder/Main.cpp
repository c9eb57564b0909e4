// package-builder: builds setup packages onto the loader image and inspects
// existing ones.
#include <stdio.h>

#include <exception>
#include <string>
#include <vector>

#include "tools/common/DefaultStub.h"
#include "tools/common/ProgramFolder.h"
#include "tools/package-builder/BuildCommand.h"
#include "tools/package-builder/CommandLine.h"
#include "tools/package-builder/ExtractCommand.h"
#include "tools/package-builder/HostSystem.h"
#include "tools/package-builder/InspectCommand.h"

int main(int argc, char** argv) {
  using namespace packagebuilder;
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  ShowUtf8OnConsole();
  CommandLine line;
  try {
    line = ParseCommandLine(arguments);
  } catch (const UsageError& e) {
    fprintf(stderr, "package-builder: %s (see package-builder --help)\n", e.what());
    return 2;
  }
  try {
    switch (line.command) {
      case CommandLine::Command::Help:
        fputs(UsageText().c_str(), stdout);
        return 0;
      case CommandLine::Command::Version:
        // The version text is built from the folder the program runs from, so it reflects the
        // files installed beside it.
        fputs(release::VersionText("package-builder", toolsystem::ProgramFolder()).c_str(), stdout);
        return 0;
      case CommandLine::Command::Build:
        RunBuild(line.build);
        return 0;
      case CommandLine::Command::Inspect:
        // Inspect is the only command whose exit status comes from the command itself; the others
        // return 0 unless they throw.
        return RunInspect(line.inspect);
      case CommandLine::Command::Extract:
        RunExtract(line.extract);
        return 0;
    }
  } catch (const std::exception& e) {
    // Flushing stdout first makes output already printed by the command appear before the error
    // message when both streams go to one console.
    fflush(stdout);
    fprintf(stderr, "package-builder: error: %s\n", e.what());
    return 1;
  }
  // Reached only when line.command matches none of the cases above.
  return 1;
}
