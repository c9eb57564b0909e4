// One scenario both ways: what the simulated Windows says the loader does,
// against what the loader did under Wine, field by field.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/loader-simulator/Simulation.h"

namespace fidelity {

// What the Wine side recorded for one scenario.
struct Observation {
  std::multimap<std::string, std::string> report;  // boxreader's "Function.field" lines, unescaped
  std::map<std::string, std::string> probe;        // the setup program's record; empty when it did not run
  std::map<std::string, std::string> after;        // the driver's notes
  std::vector<std::string> files;                  // every file under the case folder afterwards, relative

  // The first value of `key` in boxreader's report, or `fallback`.
  std::string Report(const std::string& key, const std::string& fallback = "") const;
};

// Reads the records in `controlFolder` and lists the files under `caseFolder`
// (host paths).
Observation ReadObservation(const std::string& controlFolder, const std::string& caseFolder);

struct Difference {
  std::string field;
  std::string simulated;
  std::string wine;
};

// The simulated outcome in a word or two ("started", "PackageDamaged", ...),
// with the road for a start.
std::string OutcomeName(const simulator::SimulationResult& simulated);

// For a scenario whose names are UTF-8: Wine's records, code page
// `codePage` bytes, put in UTF-8 as the simulation's texts are, and the
// simulation's files named by their long names again (`shortPaths`: the
// short forms Wine made, by long path).
void InUtf8(uint32_t codePage, const std::map<std::string, std::string>& shortPaths,
            simulator::SimulationResult& simulated, Observation& wine);

// Compares the simulation of a scenario whose case folder is `caseFolder`
// (a Windows path) with what Wine showed.
std::vector<Difference> Compare(const simulator::SimulationResult& simulated, const Observation& wine,
                                const std::string& caseFolder);

}  // namespace fidelity
