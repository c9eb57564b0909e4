// fidelity: the host side of the fidelity runs (run.sh drives both sides).
//
//   fidelity prepare OPTIONS   writes each scenario's package, folders and
//                              command line into the Wine prefix's drive C:
//                              and the driver's scenario file
//   fidelity compare OPTIONS   simulates each scenario and compares it with
//                              what the driver recorded under Wine; one line
//                              per difference, then "N scenarios, M differences"
//   fidelity codepage CP       prints how the simulated Windows converts code
//                              page CP, in the lines of codepage.c
//   fidelity codepages         prints the code pages the simulated Windows
//                              has, one a line
//
// OPTIONS: --seed S (--count N | --sample N) [--only I | --shard K/N] [--code-page CP]
// --stub LOADER --setup32 PROGRAM --setup64 PROGRAM [--wow64] --drive-c DIR --work DIR
// [--rerun TEXT]
// --count N takes the scenarios 0 to N - 1; --sample N takes N drawn from the
// seed over every index a count can reach (SampledIndices).
// With --code-page only the scenarios on that code page are taken: Wine's code
// page is set per session, so each code page runs as a batch of its own.
// Exit code: 0 no difference, 1 differences, 2 usage or set-up error.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/simulated/SimulatedWindows.h"
#include "tests/fidelity/CodePageDump.h"
#include "tests/fidelity/Comparison.h"
#include "tests/fidelity/Scenario.h"
#include "tools/common/CommandOptions.h"
#include "tools/loader-simulator/Simulation.h"

namespace {

namespace fs = std::filesystem;
using fidelity::RunSetup;
using fidelity::Scenario;

struct Options {
  std::string command;
  uint64_t seed = 1;
  uint32_t count = 0;
  bool sample = false;  // `count` indices drawn over the whole range, not the first ones
  long only = -1;
  uint32_t shard = 0, shards = 1;
  uint32_t codePage = 0;  // 0: every scenario
  std::string stub, setup32, setup64, driveC, work, rerun = "make fidelity";
  bool wow64 = false;
};

packagewriter::Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return packagewriter::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The program of a slot, with the marker the setup program reads back.
packagewriter::Bytes WithMarker(packagewriter::Bytes program, int slot) {
  // Padded, so that a copy one byte short still names its slot.
  const std::string marker = "FIDELITY-SLOT=" + std::to_string(slot) + "........";
  program.insert(program.end(), marker.begin(), marker.end());
  return program;
}

// The host path of a Windows path on drive C:.
fs::path HostPath(const Options& o, const std::string& windowsPath) {
  std::string rest = windowsPath.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return fs::path(o.driveC) / rest;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

std::string ControlFolder(uint32_t index) { return "C:\\fidctl\\" + std::to_string(index); }

// The indices of the run: 0 to count - 1 or the sample (those of shard K of
// N: the k-th with k mod N equal to K), or the one --only names.
std::vector<uint32_t> Indices(const Options& o, const RunSetup& setup) {
  std::vector<uint32_t> indices;
  if (o.only >= 0) {
    indices.push_back(static_cast<uint32_t>(o.only));
  } else {
    const std::vector<uint32_t> all = o.sample ? fidelity::SampledIndices(o.seed, o.count) : std::vector<uint32_t>();
    for (uint32_t k = 0; k < o.count; ++k)
      if (k % o.shards == o.shard) indices.push_back(o.sample ? all[k] : k);
  }
  if (o.codePage == 0) return indices;
  std::vector<uint32_t> taken;
  for (const uint32_t i : indices)
    if (fidelity::MakeScenario(setup, i).codePage == o.codePage) taken.push_back(i);
  return taken;
}

// The short forms the driver read from Wine: "LONG<tab>SHORT" lines (UTF-8).
fidelity::ShortPaths ReadShortPaths(const fs::path& file) {
  fidelity::ShortPaths paths;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab + 1 < line.size()) paths[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return paths;
}

int Prepare(const Options& o, const RunSetup& setup) {
  fs::create_directories(o.work + "/packages");
  std::ofstream scenarios(o.work + "/scenarios.txt", std::ios::binary | std::ios::trunc);
  for (const uint32_t i : Indices(o, setup)) {
    const Scenario s = fidelity::MakeScenario(setup, i);
    const fs::path caseDir = HostPath(o, s.caseFolder), control = HostPath(o, ControlFolder(i));
    fs::remove_all(caseDir);
    fs::remove_all(control);
    fs::create_directories(HostPath(o, s.TempFolder()));
    fs::create_directories(HostPath(o, s.LoaderFolder()));
    fs::create_directories(control);
    for (const std::string& entry : s.existing) {
      const fs::path path = HostPath(o, s.caseFolder + "\\" + entry);
      if (entry.back() == '\\') {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        WriteFile(path, "", 0);
      }
    }
    WriteFile(o.work + "/packages/" + std::to_string(i) + ".exe", s.package.data(), s.package.size());
    WriteFile(HostPath(o, s.LoaderPath()), s.package.data(), s.package.size());
    const std::string commandLine = "\"" + s.LoaderPath() + "\"" + s.arguments;
    WriteFile(control / "cmdline", commandLine.data(), commandLine.size());
    std::string queries;
    for (const std::string& path : s.ShortNameQueries()) queries += (queries.empty() ? "" : "|") + path;
    std::string temp = s.TempFolder();
    temp.pop_back();
    scenarios << i << '\t' << s.windows.setting << '\t' << (s.releaseId ? Hex(*s.releaseId) : "-") << '\t'
              << (s.administrator ? 0 : 1) << '\t' << s.LoaderFolder() << '\t' << ControlFolder(i) << '\t' << temp
              << '\t' << (s.unicode ? 1 : 0) << '\t' << (queries.empty() ? "-" : queries) << "\r\n";
  }
  return 0;
}

int CompareAll(const Options& o, const RunSetup& setup) {
  uint32_t scenarios = 0, differences = 0;
  std::map<std::string, uint32_t> outcomes;
  for (const uint32_t i : Indices(o, setup)) {
    ++scenarios;
    const Scenario s = fidelity::MakeScenario(setup, i);
    const fidelity::ShortPaths shortPaths = ReadShortPaths(HostPath(o, ControlFolder(i)) / "short.txt");
    simulator::SimulationResult simulated =
        simulator::Simulate(fidelity::SimulatedView(setup, s, shortPaths), s.package);
    fidelity::Observation wine =
        fidelity::ReadObservation(HostPath(o, ControlFolder(i)).string(), HostPath(o, s.caseFolder).string());
    if (s.unicode) fidelity::InUtf8(s.codePage, shortPaths, simulated, wine);
    const std::vector<fidelity::Difference> found = fidelity::Compare(simulated, wine, s.caseFolder);
    ++outcomes[fidelity::OutcomeName(simulated)];
    for (const fidelity::Difference& d : found)
      std::cout << "seed " << o.seed << " scenario " << i << ": " << d.field << ": simulated \"" << d.simulated
                << "\", Wine \"" << d.wine << "\"; reproduce: " << o.rerun << " SEED=" << o.seed << " ONLY=" << i
                << "\n";
    if (!found.empty()) {
      std::cout << "  # scenario " << i << ": " << fidelity::Describe(s) << "\n"
                << "  # simulated: "
                << fidelity::SimulatorCommand(setup, s, o.work + "/packages/" + std::to_string(i) + ".exe", shortPaths)
                << "\n";
    }
    differences += static_cast<uint32_t>(found.size());
  }
  std::cerr << "simulated outcomes:";
  for (const auto& [name, n] : outcomes) std::cerr << " " << name << " " << n << ";";
  std::cerr << "\n";
  std::cout << scenarios << " scenarios, " << differences << " differences\n";
  return differences ? 1 : 0;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.command = argv[1];
  using tooloptions::Value;
  auto number = [](uint32_t& target) {
    return [&target](const std::string& v) { target = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10)); };
  };
  const std::vector<tooloptions::Option> table = {
      Value("--seed", [&o](const std::string& v) { o.seed = strtoull(v.c_str(), nullptr, 10); }),
      Value("--count",
            [&o](const std::string& v) {
              o.count = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
              o.sample = false;
            }),
      Value("--sample",
            [&o](const std::string& v) {
              o.count = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
              o.sample = true;
            }),
      Value("--only", [&o](const std::string& v) { o.only = v.empty() ? -1 : strtol(v.c_str(), nullptr, 10); }),
      Value("--shard",
            [&o](const std::string& v) {
              if (sscanf(v.c_str(), "%u/%u", &o.shard, &o.shards) != 2 || o.shards == 0 || o.shard >= o.shards)
                throw tooloptions::OptionError("--shard wants K/N, K below N");
            }),
      Value("--code-page", number(o.codePage)),
      Value("--stub", o.stub),
      Value("--setup32", o.setup32),
      Value("--setup64", o.setup64),
      Value("--drive-c", o.driveC),
      Value("--work", o.work),
      Value("--rerun", o.rerun),
      tooloptions::Flag("--wow64", o.wow64),
  };
  try {
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (tooloptions::ParseOptions(arguments, table, [](const std::string& a) {
          throw tooloptions::OptionError("unexpected argument " + a);
        }).help)
      return false;
  } catch (const tooloptions::OptionError& error) {
    std::cerr << "fidelity: " << error.what() << "\n";
    return false;
  }
  return (o.command == "prepare" || o.command == "compare") && !o.stub.empty() && !o.setup32.empty() &&
         !o.setup64.empty() && !o.driveC.empty() && !o.work.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "codepage") {
    fidelity::DumpCodePage(static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)), std::cout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "codepages") {
    for (const uint32_t page : sim::KnownCodePages()) std::cout << page << "\n";
    return 0;
  }
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::cerr << "usage: fidelity codepage CP | codepages\n"
                 "       fidelity prepare|compare --seed S --count N|--sample N [--only I | --shard K/N] [--code-page CP] "
                 "--stub LOADER "
                 "--setup32 PROGRAM "
                 "--setup64 PROGRAM [--wow64] --drive-c DIR --work DIR [--rerun TEXT]\n";
    return 2;
  }
  try {
    RunSetup setup;
    setup.seed = o.seed;
    setup.stub = ReadFile(o.stub);
    setup.setup32 = WithMarker(ReadFile(o.setup32), 32);
    setup.setup64 = WithMarker(ReadFile(o.setup64), 64);
    setup.wow64 = o.wow64;
    return o.command == "prepare" ? Prepare(o, setup) : CompareAll(o, setup);
  } catch (const std::exception& error) {
    std::cerr << "fidelity: " << error.what() << "\n";
    return 2;
  }
}
