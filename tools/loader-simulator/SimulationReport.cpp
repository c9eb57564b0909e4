/*
 * Turns a SimulationResult into either aligned text for a reader or a JSON object. Both forms
 * switch on the outcome, so each shows only the fields that outcome fills. Every 8-bit text from
 * the result goes through ResultUtf8, so the output is UTF-8 with or without --code-page.
 * FormatReport also prints the simulated Windows and the loader's command line, both taken from
 * the options; the JSON form carries only the result. FormatJsonReport prints ResultJson's object
 * on one line. Notes come last in both forms.
 */
#include "tools/loader-simulator/SimulationReport.h"

#include "tools/loader-simulator/CodePage1252.h"

namespace simulator {
namespace {

// The value column. The longest labels used here, "Current directory:" and "Loader started as:",
// are 18 characters, so they still get one space before their value.
constexpr size_t kLabelWidth = 19;

// "Label:" padded to the value column, then the value; the value's further
// lines are indented to the same column.
std::string Line(const std::string& label, const std::string& utf8Value) {
  std::string out = label + ":";
  // Pads the label up to the column. A label already at or past the column gets a single space
  // instead. For example, "Note:" (5 characters) gets 14 spaces.
  out.append(kLabelWidth > out.size() ? kLabelWidth - out.size() : 1, ' ');
  for (size_t i = 0; i < utf8Value.size(); ++i) {
    // Drops the CR of each CRLF, so a Windows line break in a box's text becomes one LF, which the
    // next step indents. A CR on its own is kept as it is.
    if (utf8Value[i] == '\r' && i + 1 < utf8Value.size() && utf8Value[i + 1] == '\n') continue;
    out += utf8Value[i];
    // After each LF, the indent makes the continuation line start under the value column rather
    // than at the left margin.
    if (utf8Value[i] == '\n') out.append(kLabelWidth, ' ');
  }
  return out + "\n";
}

// The lowercase names used in the JSON "outcome" field. Ended breaks out of the switch to the
// shared return, so a value outside the enum also reads "ended".
const char* OutcomeName(SimulationResult::Outcome outcome) {
  switch (outcome) {
    case SimulationResult::Outcome::Launch: return "launch";
    case SimulationResult::Outcome::Fatal: return "fatal";
    case SimulationResult::Outcome::Message: return "message";
    case SimulationResult::Outcome::Ended: break;
  }
  return "ended";
}

}  // namespace

std::string FormatReport(const SimulatorOptions& options, const SimulationResult& result) {
  // Rebuilt the way the loader's command line is made: the quoted path, then a space and the
  // arguments only when --command-line was given.
  std::string commandLine = "\"" + options.loaderPath + "\"";
  if (options.arguments) commandLine += " " + *options.arguments;
  std::string out = Line("Windows", DescribeWindows(options));
  // Without --code-page the options hold code page 1252 bytes, converted at parse time, so they
  // are converted back for display. With --code-page they are still UTF-8.
  out += Line("Loader started as", options.codePage ? commandLine : CodePage1252ToUtf8(commandLine));
  out += "\n";
  switch (result.outcome) {
    case SimulationResult::Outcome::Launch:
      out += Line("Outcome", "launch: the loader starts the setup program");
      // A payloadBits of 0 means the copy matched neither the 32-bit nor the 64-bit descriptor.
      out += Line("Payload", result.payloadBits == 0 ? "unknown (the copy matches neither build)"
                                                     : std::to_string(result.payloadBits) + "-bit");
      out += Line("Temporary copy", ResultUtf8(result, result.temporaryCopy));
      if (result.shellRoad) {
        out += Line("Road", "shell (ShellExecuteExA)");
        out += Line("Verb", ResultUtf8(result, result.verb));
        out += Line("Parameters", ResultUtf8(result, result.parameters));
      } else {
        out += Line("Road", "direct (CreateProcessA)");
        out += Line("Command line", ResultUtf8(result, result.commandLine));
        out += Line("Current directory", ResultUtf8(result, result.currentDirectory));
      }
      // deletesCopy is consulted only when the loader waits; a detached package never deletes its
      // copy.
      out += Line("Wait", result.waits ? (result.deletesCopy ? "yes: waits for the setup program, then deletes the copy"
                                                             : "yes: waits for the setup program")
                                       : "no: the package is detached; the copy stays");
      break;
    case SimulationResult::Outcome::Fatal:
    case SimulationResult::Outcome::Message:
      // Fatal and Message share the caption and text lines. Only the outcome line differs, and for
      // Fatal it names the error.
      out += Line("Outcome", result.outcome == SimulationResult::Outcome::Fatal
                                 ? "fatal: the loader's own error " + result.errorName
                                 : std::string("message: the package refuses to run, with its own text"));
      out += Line("Caption", ResultUtf8(result, result.caption));
      out += Line("Text", ResultUtf8(result, result.text));
      break;
    case SimulationResult::Outcome::Ended:
      out += Line("Outcome", "ended: no message and no start");
      break;
  }
  for (const std::string& note : result.notes) out += Line("Note", note);
  return out;
}

tooljson::Json ResultJson(const SimulationResult& result) {
  tooljson::Json json;
  json["outcome"] = OutcomeName(result.outcome);
  switch (result.outcome) {
    case SimulationResult::Outcome::Launch:
      // The bit count is written as the string "32" or "64" rather than a number, and as null when
      // the copy matched neither build.
      json["payload"] = result.payloadBits == 0 ? tooljson::Json(nullptr) : tooljson::Json(std::to_string(result.payloadBits));
      json["temporary_copy"] = ResultUtf8(result, result.temporaryCopy);
      json["road"] = result.shellRoad ? "shell" : "direct";
      if (result.shellRoad) {
        json["verb"] = ResultUtf8(result, result.verb);
        json["parameters"] = ResultUtf8(result, result.parameters);
      } else {
        json["command_line"] = ResultUtf8(result, result.commandLine);
        json["current_directory"] = ResultUtf8(result, result.currentDirectory);
      }
      // deletesCopy has no JSON field; a false "wait" is the only sign of a detached package.
      json["wait"] = result.waits;
      break;
    case SimulationResult::Outcome::Fatal:
      // Fatal adds its error name, then falls through to share text and caption with Message.
      json["error"] = result.errorName;
      [[fallthrough]];
    case SimulationResult::Outcome::Message:
      json["text"] = ResultUtf8(result, result.text);
      json["caption"] = ResultUtf8(result, result.caption);
      break;
    case SimulationResult::Outcome::Ended:
      break;
  }
  // "notes" is left out entirely when there are none, rather than written as an empty array.
  if (!result.notes.empty()) json["notes"] = result.notes;
  return json;
}

// One line with a trailing line break, so several reports can be written one after another.
std::string FormatJsonReport(const SimulationResult& result) { return tooljson::JsonText(ResultJson(result)) + "\n"; }

}  // namespace simulator
