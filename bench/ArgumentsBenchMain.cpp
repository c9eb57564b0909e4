// arguments-bench: the whole run of the loader (RunLoader, from opening its
// file to the end of the setup program) in the simulated Windows, started
// with many one-letter arguments and with one, in turn in this one process.
// The cost of the arguments must grow with their number, not its square.
//
//   arguments-bench --package FILE [--arguments N] [--runs N] [--results FILE]
//
// FILE is a loader with a package; the run is on 64-bit Windows 10 as an
// administrator (the direct start). Each round runs both command lines, the
// order turned round every other round; the ratio is the median over the
// rounds of (many / one) of the same round. Figures go to stdout and, as
// key=value lines, to the results file.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchOptions.h"
#include "bench/Median.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/SimulatedProcess.h"

namespace {

using bench::Median;

[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "arguments-bench: %s\n", why.c_str());
  exit(1);
}

// `count` one-letter arguments, a to z in turn, one space apart.
std::string OneLetterArguments(int count) {
  std::string arguments;
  for (int i = 0; i < count; ++i) {
    if (i > 0) arguments += ' ';
    arguments += static_cast<char>('a' + i % 26);
  }
  return arguments;
}

// Seconds of one whole run with `arguments`; fails unless the setup program
// was started with exactly those arguments after the loader's path.
double TimeRun(const std::string& package, const std::string& arguments) {
  sim::SimulatedWindows win;
  win.version = {10, 0, 19045, 2};
  win.wow64 = true;
  win.administrator = true;
  win.AddFile(win.modulePath, package);
  win.SetArguments(arguments);

  const double start = bench::Now();
  loader::RunLoaderProcess();
  const double seconds = bench::Now() - start;

  if (win.launches.size() != 1) Fail("the run did not start the setup program");
  const std::string& line = win.launches[0].commandLine;
  const std::string tail = "\"" + win.modulePath + "\" " + arguments;
  if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    Fail("the setup program's command line does not end with the loader's arguments");
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string packagePath, resultsPath;
  int many = 16000, runs = 9;
  using tooloptions::Value;
  const std::vector<tooloptions::Option> table = {
      Value("--package", packagePath),
      Value("--arguments", [&](const std::string& v) { many = std::max(2, atoi(v.c_str())); }),
      Value("--runs", [&](const std::string& v) { runs = std::max(3, atoi(v.c_str())); }),
      Value("--results", resultsPath),
  };
  const char usage[] = "usage: arguments-bench --package FILE [--arguments N] [--runs N] [--results FILE]";
  bench::ReadOptions(argc, argv, table, "arguments-bench", usage);
  if (packagePath.empty()) Fail(usage);
  std::ifstream in(packagePath, std::ios::binary);
  if (!in) Fail("cannot read " + packagePath);
  const std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::string one = OneLetterArguments(1);
  const std::string manyArguments = OneLetterArguments(many);
  TimeRun(package, one);  // warm-up
  std::vector<double> onesTimes, manyTimes, ratios;
  for (int round = 0; round < runs; ++round) {
    double tOne = 0, tMany = 0;
    if (round % 2 == 0) {
      tOne = TimeRun(package, one);
      tMany = TimeRun(package, manyArguments);
    } else {
      tMany = TimeRun(package, manyArguments);
      tOne = TimeRun(package, one);
    }
    onesTimes.push_back(tOne);
    manyTimes.push_back(tMany);
    ratios.push_back(tMany / tOne);
  }

  const double oneMs = Median(onesTimes) * 1000, manyMs = Median(manyTimes) * 1000, ratio = Median(ratios);
  printf("package: %s, %zu bytes\n", packagePath.c_str(), package.size());
  printf("command line of %d one-letter arguments: %zu characters after the loader's path\n", many,
         manyArguments.size());
  printf("whole run, 1 argument:        %.2f ms (median of %d)\n", oneMs, runs);
  printf("whole run, %d arguments:  %.2f ms (median of %d)\n", many, manyMs, runs);
  printf("ratio %d / 1 arguments:   %.3f (median over the rounds)\n", many, ratio);
  if (!resultsPath.empty()) {
    std::ofstream out(resultsPath, std::ios::trunc);
    out << "arguments_count=" << many << "\n"
        << "arguments_one_ms=" << oneMs << "\n"
        << "arguments_many_ms=" << manyMs << "\n"
        << "arguments_ratio=" << ratio << "\n";
    if (!out) Fail("cannot write " + resultsPath);
  }
  return 0;
}
