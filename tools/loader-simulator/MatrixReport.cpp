/*
 * Turns the rows of a matrix run into either a table for a reader or one JSON object per line.
 * OutcomeLine reduces each row's result to a single line, naming the package's own refusal texts
 * by reading them back through the package header. Fold groups the rows of one Windows and bitness
 * by that line, and UsersLabel names each group of users. FormatMatrix then merges neighbouring
 * Windows of equal bits whose folded lines match, and lays everything out in columns. Blocks are
 * built from runs of consecutive rows, so the rows of one Windows must be adjacent to fold
 * together.
 */
#include "tools/loader-simulator/MatrixReport.h"

#include <algorithm>

#include "platform/unicode/UnicodeText.h"
#include "tools/loader-simulator/SimulationReport.h"

namespace simulator {
namespace {

// Width of the Windows column; FormatMatrix adds two spaces of gap after it.
constexpr size_t kWindowsWidth = 30;

// A refusal text of the package as UTF-8; "" when it cannot be read.
std::string PackageText(const std::vector<uint8_t>& package, const loader::MessageRef& ref) {
  // Length counts UTF-16 units of two bytes each. Halving the bytes left, rather than adding 2 *
  // Length to Offset, keeps the test from overflowing. For example, 10 bytes left and Length 6
  // fails.
  if (ref.Offset > package.size() || (package.size() - ref.Offset) / 2 < ref.Length) return "";
  std::u16string text;
  // Each code unit is read little-endian at its own two-byte step from Offset.
  for (size_t i = 0; i < ref.Length; ++i) text += static_cast<char16_t>(loader::ReadLittle16(&package[ref.Offset + 2 * i]));
  return *unicode::Utf8FromUtf16(text, unicode::Malformed::Replace);
}

// Puts `name` in place of both spellings; 6 is the placeholder's length. The search resumes after
// the inserted name, so a name that itself holds a placeholder is not replaced again.
std::string Replace(std::string text, const std::string& name) {
  for (const char* placeholder : {"%USER%", "%user%"})
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + name.size()))
      text.replace(at, 6, name);
  return text;
}

// The name the loader put into `templ` to show `shown`: true, with `name`
// set, when the template with that name is the text shown.
bool NamePutIn(const std::string& templ, const std::string& shown, std::string& name) {
  // The earlier placeholder of either case. npos when there is none, so a template without one
  // never matches.
  const size_t upper = templ.find("%USER%"), lower = templ.find("%user%");
  const size_t at = std::min(upper, lower);
  // The text before the placeholder must match the shown text byte for byte.
  if (at == std::string::npos || shown.compare(0, at, templ, 0, at) != 0) return false;
  // The template's text from the placeholder to the next one or its end.
  const size_t next = std::min(templ.find("%USER%", at + 6), templ.find("%user%", at + 6));
  const std::string literal = templ.substr(at + 6, next == std::string::npos ? std::string::npos : next - at - 6);
  // With no literal after the placeholder, the name runs to the end of `shown`. Otherwise it runs
  // to the literal's first occurrence: "Needs %USER% or later." against "Needs Windows XP or
  // later." gives the literal " or later." and the name "Windows XP".
  const size_t end = literal.empty() ? shown.size() : shown.find(literal, at);
  if (end == std::string::npos) return false;
  name = shown.substr(at, end - at);
  // Substituting back rejects a name cut short by an earlier copy of the literal, and text after a
  // second placeholder that does not agree.
  return Replace(templ, name) == shown;
}

std::string OneLine(std::string text) {
  // The search restarts at the replacement, which holds no "\r\n", so the loop ends. A lone "\n"
  // is kept.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, " / ");
  return text;
}

// Which rows of one Windows a group of users holds, for a reader.
std::string UsersLabel(const std::vector<const MatrixRow*>& rows) {
  auto has = [&](bool administrator, bool silent) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MatrixRow* r) { return r->administrator == administrator && r->silent == silent; });
  };
  auto one = [](bool administrator, bool silent) {
    return std::string(administrator ? "administrator" : "user") + (silent ? ", silent" : ", not silent");
  };
  const bool as = has(true, true), an = has(true, false), us = has(false, true), un = has(false, false);
  // How many of the four administrator/silent combinations the group holds, which picks the
  // wording below.
  const int count = as + an + us + un;
  if (count == 4) return "anyone";
  if (count == 3) {
    for (const bool administrator : {true, false})
      for (const bool silent : {true, false})
        if (!has(administrator, silent)) return "all but " + one(administrator, silent);
  }
  if (count == 2) {
    if (as && an) return "administrator";
    if (us && un) return "user";
    if (as && us) return "silent";
    if (an && un) return "not silent";
    // Two rows that differ in both flags get both spelled out, joined by "; ".
    return as ? one(true, true) + "; " + one(false, false) : one(true, false) + "; " + one(false, true);
  }
  // The one-combination case; Fold never passes an empty group, so front() is always valid.
  return one(rows.front()->administrator, rows.front()->silent);
}

struct Line {
  std::string users, outcome;
  bool operator==(const Line& other) const { return users == other.users && outcome == other.outcome; }
};

// The rows of one Windows, users of one outcome folded, in the order met.
std::vector<Line> Fold(const std::vector<const MatrixRow*>& rows, const std::vector<uint8_t>& package) {
  // Parallel vectors searched linearly, so lines keep the order in which their outcomes first
  // appear.
  std::vector<std::string> outcomes;
  std::vector<std::vector<const MatrixRow*>> groups;
  for (const MatrixRow* row : rows) {
    const std::string outcome = OutcomeLine(row->result, package);
    const auto at = std::find(outcomes.begin(), outcomes.end(), outcome);
    if (at == outcomes.end()) {
      outcomes.push_back(outcome);
      groups.push_back({row});
    } else {
      groups[static_cast<size_t>(at - outcomes.begin())].push_back(row);
    }
  }
  std::vector<Line> lines;
  for (size_t i = 0; i < groups.size(); ++i) lines.push_back({UsersLabel(groups[i]), outcomes[i]});
  return lines;
}

// "Windows 7, 8, 8.1" over as many lines of kWindowsWidth as it needs.
std::vector<std::string> WindowsLabel(const std::vector<std::string>& names) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    // Only names after the first drop the "Windows " prefix, giving "Windows 7, 8, 8.1".
    if (i > 0 && name.compare(0, 8, "Windows ") == 0) name.erase(0, 8);
    if (i + 1 < names.size()) name += ",";
    // A new line starts only when the current one is non-empty, so a name longer than the width
    // sits alone on its line.
    if (!lines.back().empty() && lines.back().size() + 1 + name.size() > kWindowsWidth) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + name;
  }
  return lines;
}

std::string Pad(const std::string& text, size_t width) {
  // Always at least one space, so an over-long cell never runs into the next column.
  return text + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

}  // namespace

std::string OutcomeLine(const SimulationResult& result, const std::vector<uint8_t>& package) {
  switch (result.outcome) {
    case SimulationResult::Outcome::Launch: {
      // A payloadBits of 0 means the copy's size matched neither descriptor.
      std::string line = result.payloadBits == 0 ? std::string("starts a build that matches neither descriptor")
                                                 : "starts the " + std::to_string(result.payloadBits) + "-bit build";
      if (!result.shellRoad) {
        line += ", direct";
      } else {
        const std::string noAdmin = " /noadmin";
        const std::string& p = result.parameters;
        // Shows "+ /noadmin" only when the shell parameters end with " /noadmin".
        const bool added = p.size() >= noAdmin.size() && p.compare(p.size() - noAdmin.size(), noAdmin.size(), noAdmin) == 0;
        line += ", shell \"" + ResultUtf8(result, result.verb) + "\"" + (added ? " + /noadmin" : "");
      }
      if (!result.waits) line += ", no wait";
      if (!result.notStartedBecause.empty()) line += "; LaunchFailed on a real Windows: " + result.notStartedBecause;
      return line;
    }
    case SimulationResult::Outcome::Message: {
      loader::PackageHeader header;
      const std::string shown = ResultUtf8(result, result.text);
      // Without a readable header the shown text is quoted as it stands.
      if (ReadPackageHeader(package, header)) {
        const std::string system = PackageText(package, header.SystemMessage());
        std::string name;
        // Tried before the plain comparison: a system text with no placeholder fails NamePutIn and
        // is matched at the equality test instead.
        if (NamePutIn(system, shown, name)) return "refused: system text with \"" + name + "\"";
        if (shown == PackageText(package, header.ArchitectureMessage())) return "refused: architecture text";
        if (shown == system) return "refused: system text";
      }
      return "refused: \"" + OneLine(shown) + "\"";
    }
    case SimulationResult::Outcome::Fatal:
      // Only the first note is shown, in parentheses.
      return result.errorName + (result.notes.empty() ? "" : " (" + result.notes.front() + ")");
    case SimulationResult::Outcome::Ended:
      break;
  }
  // Reached for Ended and for any other value of the outcome.
  return "ends with neither a message nor a start";
}

std::string FormatMatrix(const std::vector<MatrixRow>& rows, const std::vector<uint8_t>& package) {
  // Each Windows in order with its folded lines.
  struct Block {
    std::vector<std::string> names;
    int bits;
    std::vector<Line> lines;
  };
  std::vector<Block> blocks;
  for (size_t i = 0; i < rows.size();) {
    std::vector<const MatrixRow*> same;
    size_t j = i;
    while (j < rows.size() && rows[j].windows == rows[i].windows && rows[j].bits == rows[i].bits) same.push_back(&rows[j++]);
    std::vector<Line> lines = Fold(same, package);
    // A run merges only into the block just before it, so equal outcomes separated by another
    // Windows or another bitness stay apart.
    if (!blocks.empty() && blocks.back().bits == rows[i].bits && blocks.back().lines == lines) {
      blocks.back().names.push_back(rows[i].windows);
    } else {
      blocks.push_back({{rows[i].windows}, rows[i].bits, lines});
    }
    i = j;
  }
  // At least the width of the "User" heading, plus two spaces of gap.
  size_t usersWidth = 4;
  for (const Block& block : blocks)
    for (const Line& line : block.lines) usersWidth = std::max(usersWidth, line.users.size());
  usersWidth += 2;

  std::string out;
  int bits = 0;
  for (const Block& block : blocks) {
    // bits starts at 0, so the first block always writes a heading, and every change of bitness
    // writes another after a blank line.
    if (block.bits != bits) {
      bits = block.bits;
      out += (out.empty() ? "" : "\n") + Pad(std::to_string(bits) + "-bit Windows", kWindowsWidth + 2) +
             Pad("User", usersWidth) + "Outcome\n";
    }
    const std::vector<std::string> label = WindowsLabel(block.names);
    // A block takes as many lines as the longer of its Windows label and its outcome lines; the
    // shorter side is left blank.
    for (size_t i = 0; i < std::max(label.size(), block.lines.size()); ++i) {
      std::string line = Pad(i < label.size() ? label[i] : "", kWindowsWidth + 2);
      if (i < block.lines.size()) line += Pad(block.lines[i].users, usersWidth) + block.lines[i].outcome;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  return out;
}

std::string FormatMatrixJson(const std::vector<MatrixRow>& rows) {
  std::string out;
  for (const MatrixRow& row : rows) {
    // One compact object per row, each ended by "\n".
    const tooljson::Json json = {{"windows", row.windows},   {"bits", row.bits},
                                 {"administrator", row.administrator}, {"silent", row.silent},
                                 {"options", row.options},   {"result", ResultJson(row.result)}};
    out += tooljson::JsonText(json) + "\n";
  }
  return out;
}

}  // namespace simulator
