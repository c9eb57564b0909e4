/*
 * Gathers what a Wine run left behind and compares it field by field with a simulation of the same
 * case. ReadObservation fills an Observation from three key=value files in the control folder (the
 * boxreader report, the probe record, the after record) and from the list of files under the case
 * folder. InUtf8 turns the report text into UTF-8 and expands the simulation's short names back to
 * long paths, so both sides can be matched as plain strings. Compare then returns one Difference
 * for each field where they disagree, with both values passed through Printable.
 */
#include "tests/fidelity/Comparison.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/simulated/SimulatedWindows.h"
#include "platform/simulated/State.h"
#include "tests/fidelity/Scenario.h"
#include "run/StubCore.h"

namespace fidelity {
namespace {

namespace fs = std::filesystem;

// boxreader writes a backslash as \\ and other bytes outside 0x20..0x7E as \xHH.
std::string Unescape(const std::string& text) {
  // Turns "\\" into one backslash and "\xHH" into that byte, so "a\x41b" becomes "aAb"; a "\x"
  // without two characters after it, and any other byte, is copied unchanged.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(strtoul(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadLines(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // A missing file yields no lines. A trailing CR is dropped so CRLF files read the same, lines
  // without '=' are skipped, and only the first '=' splits, so a value may itself contain '='.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Uses the same words as WineOutcome so that the two can be compared as strings; "?" covers a
// value outside the enumeration.
std::string SimulatedOutcome(const simulator::SimulationResult& r) {
  using Outcome = simulator::SimulationResult::Outcome;
  switch (r.outcome) {
    case Outcome::Launch: return "started";
    case Outcome::Fatal: return r.errorName;
    case Outcome::Message: return "package message";
    case Outcome::Ended: return "ended quietly";
  }
  return "?";
}

// A message box comes before a launch: text that FatalErrorName recognises gives that error's
// name, any other text gives "package message".
std::string WineOutcome(const Observation& w) {
  if (w.report.count("MessageBoxA.text")) {
    const std::string name = simulator::FatalErrorName(w.Report("MessageBoxA.text"));
    return name.empty() ? "package message" : name;
  }
  if (w.report.count("CreateProcessA.cmdline") || w.report.count("ShellExecuteExA.file")) return "started";
  return "ended quietly";
}

// The program a direct command line starts: its quoted first token.
std::string FirstToken(const std::string& line) {
  // A quoted token runs to the closing quote, or to the end if there is none; for example "\"C:\a
  // b\x.exe\" /s" gives C:\a b\x.exe. An unquoted one ends at the first space.
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return line.substr(0, line.find(' '));
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Lowercased and sorted so that neither order nor case makes a difference, for example {"B.txt",
// "a"} gives "a b.txt"; an empty list gives "(none)".
std::string Joined(std::vector<std::string> items) {
  for (std::string& item : items) item = Lower(item);
  std::sort(items.begin(), items.end());
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text.empty() ? "(none)" : text;
}

}  // namespace

// A launch also names its road, as "started (direct)" or "started (shell, VERB)" with the
// simulated verb.
std::string OutcomeName(const simulator::SimulationResult& simulated) {
  const std::string outcome = SimulatedOutcome(simulated);
  if (outcome != "started") return outcome;
  return simulated.shellRoad ? "started (shell, " + simulated.verb + ")" : "started (direct)";
}

std::string Observation::Report(const std::string& key, const std::string& fallback) const {
  const auto it = report.find(key);
  return it == report.end() ? fallback : it->second;
}

// Missing files leave their maps empty. Each case file is listed relative to caseFolder, with
// backslashes, to match the simulated paths.
Observation ReadObservation(const std::string& controlFolder, const std::string& caseFolder) {
  Observation w;
  for (const auto& [key, value] : ReadLines(fs::path(controlFolder) / "boxreader.txt"))
    w.report.emplace(key, Unescape(value));
  for (const auto& [key, value] : ReadLines(fs::path(controlFolder) / "probe.txt")) w.probe.emplace(key, value);
  for (const auto& [key, value] : ReadLines(fs::path(controlFolder) / "after.txt")) w.after.emplace(key, value);
  std::error_code error;
  // The error_code forms end the walk quietly on a missing or unreadable folder instead of
  // throwing.
  for (fs::recursive_directory_iterator it(caseFolder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), caseFolder).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    w.files.push_back(relative);
  }
  return w;
}

void InUtf8(uint32_t codePage, const std::map<std::string, std::string>& shortPaths,
            simulator::SimulationResult& simulated, Observation& wine) {
  sim::SimulatedWindows converter;
  converter.codePage = codePage;
  // Report values are read as bytes of codePage and rewritten as UTF-8.
  for (auto& entry : wine.report) entry.second = converter.Utf8Of(entry.second);
  // The simulation holds a name outside the code page under its short name:
  // the file's long path again, by the longest held folder or file that starts it.
  converter.shortPaths = shortPaths;
  // Matching ignores case and must end at a separator, so a held "C:\AB~1" does not match
  // "C:\AB~10\x". The longest match wins, so the deepest held folder is the one replaced.
  for (std::string& path : simulated.filesAfter) {
    size_t longest = 0;
    std::string longPath;
    for (const auto& entry : shortPaths) {
      const std::string held = sim::HeldForm(converter, entry.first);
      if (held.size() > longest && Lower(path).compare(0, held.size(), Lower(held)) == 0 &&
          (path.size() == held.size() || path[held.size()] == '\\')) {
        longest = held.size();
        longPath = entry.first;
      }
    }
    // For example, with C:\long held as C:\LONG~1, the path C:\LONG~1\f.txt becomes C:\long plus
    // the converted "\f.txt"; with no match, the whole path is only converted.
    path = longest ? longPath + converter.Utf8Of(path.substr(longest)) : converter.Utf8Of(path);
  }
}

std::vector<Difference> Compare(const simulator::SimulationResult& sim, const Observation& wine,
                                const std::string& caseFolder) {
  std::vector<Difference> differences;
  // Every comparison goes through here, so the result lists only the fields that differ, in the
  // order they are checked.
  auto check = [&](const std::string& field, const std::string& simulated, const std::string& real) {
    if (simulated != real) differences.push_back({field, Printable(simulated), Printable(real)});
  };

  // If the debugger run failed or wrote no return code, nothing else observed can be relied on, so
  // that single difference is returned.
  const std::string rc = wine.after.count("boxreader-rc") ? wine.after.at("boxreader-rc") : "(none)";
  if (rc != "0") {
    check("run under Wine", "debugger ended with 0", "debugger ended with " + rc);
    return differences;
  }
  check("outcome", SimulatedOutcome(sim), WineOutcome(wine));
  // The simulation always expects exit code 0.
  check("exit code", "0", wine.Report("exit", "(none)"));
  // The number of MessageBoxA.text entries in the report stands for the number of boxes Wine
  // showed.
  check("message boxes", std::to_string(sim.boxCount), std::to_string(wine.report.count("MessageBoxA.text")));
  // The box details are compared only when both sides showed a box, so that a missing box is
  // reported once.
  if (sim.boxCount && wine.report.count("MessageBoxA.text")) {
    check("box text", sim.text, wine.Report("MessageBoxA.text"));
    check("box caption", sim.caption, wine.Report("MessageBoxA.caption"));
    check("box style", Hex(sim.style), wine.Report("MessageBoxA.style"));
    check("box owner", "0x00000000", wine.Report("MessageBoxA.owner"));
  }

  // The road is always compared; the details for the road are compared only when both sides took
  // the same one.
  if (sim.outcome == simulator::SimulationResult::Outcome::Launch) {
    const bool shell = wine.report.count("ShellExecuteExA.file") > 0;
    check("road", sim.shellRoad ? "shell" : "direct", shell ? "shell" : "direct");
    if (sim.shellRoad && shell) {
      check("copy's path", sim.temporaryCopy, wine.Report("ShellExecuteExA.file"));
      check("verb", sim.verb, wine.Report("ShellExecuteExA.verb"));
      check("parameters", sim.parameters, wine.Report("ShellExecuteExA.parameters"));
      check("current directory", "<null>", wine.Report("ShellExecuteExA.directory"));
    } else if (!sim.shellRoad && !shell) {
      const std::string line = wine.Report("CreateProcessA.cmdline");
      check("copy's path", sim.temporaryCopy, FirstToken(line));
      check("command line", sim.commandLine, line);
      check("current directory", sim.currentDirectory, wine.Report("CreateProcessA.directory"));
    }
    // The slot comes from the probe's own record, so its absence means the setup program never
    // ran. The wait is then judged by whether after.txt saw the probe finished at exit ("1").
    const auto slot = wine.probe.find("slot");
    check("payload slot", std::to_string(sim.payloadBits), slot == wine.probe.end() ? "(did not run)" : slot->second);
    if (slot != wine.probe.end()) {
      const auto atExit = wine.after.find("probe-at-exit");
      check("wait", sim.waits ? "waits" : "detached",
            atExit != wine.after.end() && atExit->second == "1" ? "waits" : "detached");
    }
  }

  std::vector<std::string> simulatedFiles;
  // Only files under the case folder count; the prefix matches without regard to case and is
  // removed so both lists are relative.
  const std::string prefix = Lower(caseFolder + "\\");
  for (const std::string& path : sim.filesAfter)
    if (Lower(path).compare(0, prefix.size(), prefix) == 0) simulatedFiles.push_back(path.substr(prefix.size()));
  check("files afterwards", Joined(simulatedFiles), Joined(wine.files));
  return differences;
}

}  // namespace fidelity
