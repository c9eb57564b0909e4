#include "tools/package-builder/CommandLine.h"

#include <ctype.h>

#include <functional>

#include "package/StubTypes.h"
#include "tools/common/CommandOptions.h"

namespace packagebuilder {
namespace {

const char kUsage[] =
    "Usage: package-builder build [options] -o OUT\n"
    "  or:  package-builder inspect FILE [--json]\n"
    "  or:  package-builder extract FILE [options]\n"
    "  or:  package-builder --help\n"
    "  or:  package-builder --version\n"
    "\n";

const char kCommands[] =
    "build: appends a setup package to a loader image and writes the result to OUT.\n"
    "  Each setup program must be a Windows GUI or console program of its build, not a\n"
    "  DLL; a warning names the accepted Windows that are older than it is linked for.\n"
    "\n"
    "  --stub FILE                    the unsigned loader image (default: loader.exe beside\n"
    "                                 package-builder, else ../share/setup-loader/loader.exe\n"
    "                                 from its folder); sign the built package afterwards\n"
    "  --setup32 FILE                 the 32-bit setup program (an x86 Windows program)\n"
    "  --setup64 FILE                 the 64-bit setup program (an x86-64 Windows program)\n"
    "  --no-64bit                     no 64-bit program: the 32-bit one serves every Windows\n"
    "                                 (the default without --setup64)\n"
    "  --refuse-64bit                 no 64-bit program, and 64-bit Windows is refused\n"
    "  --systems LIST                 supported Windows versions, comma-separated, from\n"
    "                                 95,98,me,nt4,2000,xp,vista,7,8,8.1,10,later (default: all)\n"
    "  --systems-raw HEX              the supported-systems set as a 64-bit number\n"
    "  --release-ids MIN-MAX          Windows 10 releases accepted (default 0-65535)\n"
    "  --elevation 0|1|2              shell start of a silent run for a non-administrator:\n"
    "                                 0 \"open\", 1 \"runas\", 2 \"open\" with /noadmin (default 0)\n"
    "  --architecture-text TEXT       shown when the architecture is refused (UTF-8)\n"
    "  --architecture-text-file FILE  the same, read from a UTF-8 file\n"
    "  --system-text TEXT             shown when the Windows version is refused; %USER%\n"
    "                                 stands for the version's name (UTF-8)\n"
    "  --system-text-file FILE        the same, read from a UTF-8 file\n"
    "  --extra-inside FILE            data the loader does not read, inside the checksum range\n"
    "  --extra-outside FILE           the same, after the checksum range\n"
    "  --detached                     the loader neither waits for the setup program nor\n"
    "                                 deletes its copy\n"
    "  --lzma-preset N[e]             liblzma preset 0..9, as xz names them; \"e\" for the\n"
    "                                 slower extreme variant, a little smaller (default 6)\n"
    "  --dictionary-size N            the LZMA window in bytes, suffix K, M or G allowed,\n"
    "                                 stored as given (default: the preset's, 8M for 6 and\n"
    "                                 64M for 9, cut to the largest setup program). The\n"
    "                                 loader holds the whole window in memory while it\n"
    "                                 decodes, beside the compressed and the decoded program:\n"
    "                                 a smaller one spares the user's machine memory and\n"
    "                                 makes the package larger\n"
    "  --smallest                     the smallest package: preset 9e with a window as large\n"
    "                                 as the largest setup program (the slowest build, and\n"
    "                                 the most memory on the user's machine)\n"
    "  --lc N  --lp N  --pb N         LZMA literal context, literal position and position\n"
    "                                 bits (default 3, 0, 2; lc + lp at most 4)\n"
    "  --end-marker                   end each compressed stream with an end marker\n"
    "  --no-program-check             pack setup files that are not Windows programs of their\n"
    "                                 build (to try the loader's LaunchFailed); no Windows\n"
    "                                 starts them\n"
    "  --icon FILE                    the author's icon in place of the loader's: an .ico\n"
    "                                 of images from 16 to 256 pixels, BMP or PNG\n"
    "  --version-info KEY=VALUE       a string of the version resource (UTF-8; repeatable):\n"
    "                                 FileVersion and ProductVersion (1 to 4 numbers up to\n"
    "                                 65535, also the fixed versions), ProductName,\n"
    "                                 FileDescription, CompanyName, LegalCopyright,\n"
    "                                 OriginalFilename or any other key\n"
    "  --version-info-file FILE       the same, one KEY=VALUE a line, from a UTF-8 file\n"
    "  --version-language LANG[:CP]   the version resource's language and code page\n"
    "                                 (default 0409:1200, U.S. English in UTF-16)\n"
    "  -o, --output OUT               the file to write\n"
    "\n"
    "inspect: prints the package in FILE and checks it as the loader does, with the\n"
    "  stub's identities, icon, version resource and manifest (those also for a loader\n"
    "  image without a package).\n"
    "\n"
    "  --json                         the same facts as one JSON object (UTF-8: a byte of the\n"
    "                                 file's name that is not UTF-8 becomes U+FFFD)\n"
    "\n"
    "extract: writes what the package in FILE holds, after checking its size and checksum\n"
    "  as the loader does; each part exactly as build took it. Nothing is written on an error.\n"
    "\n"
    "  --payload32 OUT                the 32-bit setup program, decoded (build's --setup32)\n"
    "  --payload64 OUT                the 64-bit setup program, decoded (build's --setup64)\n"
    "  --data-inside OUT              the data inside the checksum range (--extra-inside)\n"
    "  --data-outside OUT             the data after the checksum range (--extra-outside)\n"
    "\n"
    "--version: the version, and the default stub with its identity and release.\n"
    "\n"
    "Exit status: 0 done; 1 the build failed or a check failed; 2 a command-line error.\n";

[[noreturn]] void Fail(const std::string& reason) { throw UsageError(reason); }

uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t max) {
  if (text.empty() || text.size() > 20) Fail(option + " needs a number, not \"" + text + "\"");
  uint64_t value = 0;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) Fail(option + " needs a number, not \"" + text + "\"");
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) Fail(option + " " + text + " is too large");
    value = value * 10 + digit;
  }
  if (value > max) Fail(option + " " + text + " is above " + std::to_string(max));
  return value;
}

uint32_t ParseDictionarySize(const std::string& option, const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  std::string suffix = text.substr(digits);
  for (char& c : suffix) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  unsigned shift;
  if (suffix.empty() || suffix == "B") shift = 0;
  else if (suffix == "K" || suffix == "KIB") shift = 10;
  else if (suffix == "M" || suffix == "MIB") shift = 20;
  else if (suffix == "G" || suffix == "GIB") shift = 30;
  else Fail(option + " needs a number with an optional K, M or G, not \"" + text + "\"");
  const uint64_t value = ParseNumber(option, text.substr(0, digits), UINT32_MAX);
  if ((value << shift) >> shift != value || (value << shift) >= 0x80000000u)
    Fail(option + " " + text + " is 2 GiB or more; the loader refuses a dictionary that large");
  return static_cast<uint32_t>(value << shift);
}

// A liblzma preset as xz names it: 0..9, with "e" for the extreme variant.
void ParsePreset(const std::string& option, const std::string& text, packagewriter::LzmaSettings& lzma) {
  const bool extreme = text.size() == 2 && (text[1] == 'e' || text[1] == 'E');
  if ((text.size() != 1 && !extreme) || !isdigit(static_cast<unsigned char>(text[0])))
    Fail(option + " needs a preset 0..9, optionally with e (6, 9e), not \"" + text + "\"");
  lzma.preset = static_cast<uint32_t>(text[0] - '0');
  lzma.extreme = extreme;
}

uint64_t ParseSystems(const std::string& option, const std::string& list) {
  uint64_t set = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const int element = packagewriter::SystemElement(name);
    if (element < 0)
      Fail(option + ": unknown system \"" + name + "\" (known: 95,98,me,nt4,2000,xp,vista,7,8,8.1,10,later)");
    set |= 1ull << element;
    if (comma == std::string::npos) return set;
    start = comma + 1;
  }
}

uint64_t ParseHex64(const std::string& option, const std::string& text) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.empty() || digits.size() > 16) Fail(option + " needs a hexadecimal number of up to 16 digits, not \"" + text + "\"");
  uint64_t value = 0;
  for (char c : digits) {
    if (!isxdigit(static_cast<unsigned char>(c)))
      Fail(option + " needs a hexadecimal number of up to 16 digits, not \"" + text + "\"");
    value = (value << 4) | static_cast<uint64_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
  }
  return value;
}

void ParseReleaseRange(const std::string& option, const std::string& text, BuildOptions& build) {
  const size_t dash = text.find('-');
  auto part = [&](const std::string& s) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
      Fail(option + " needs MIN-MAX, two numbers 0..65535, not \"" + text + "\"");
    const unsigned long v = std::stoul(s);
    if (v > 0xFFFF) Fail(option + " needs MIN-MAX, two numbers 0..65535, not \"" + text + "\"");
    return static_cast<uint16_t>(v);
  };
  if (dash == std::string::npos) Fail(option + " needs MIN-MAX, two numbers 0..65535, not \"" + text + "\"");
  build.minReleaseId = part(text.substr(0, dash));
  build.maxReleaseId = part(text.substr(dash + 1));
  if (build.minReleaseId > build.maxReleaseId)
    Fail(option + " " + text + ": MIN is above MAX, so no release would be accepted");
}

using tooloptions::Flag;
using tooloptions::Option;
using tooloptions::Value;

// An option whose value is a file name, which may not be empty.
Option FileName(const std::string& names, std::optional<std::string>& target) {
  const std::string name = names.substr(0, names.find('|'));
  return Value(names, [name, &target](const std::string& v) {
    if (v.empty()) Fail(name + " needs a file name");
    target = v;
  });
}

// Reads `arguments[1..]` (after the command's name) by `table`; `positional`
// takes the other arguments. False when --help was asked for.
bool ParseCommandOptions(const std::vector<std::string>& arguments, const std::vector<Option>& table,
                         const std::function<void(const std::string&)>& positional) {
  return !tooloptions::ParseOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()), table, positional)
              .help;
}

CommandLine ParseBuild(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.command = CommandLine::Command::Build;
  BuildOptions& b = line.build;
  bool systemsGiven = false, systemsRawGiven = false, no64 = false, refuse64 = false, smallest = false;
  bool presetGiven = false;
  auto number = [](const char* name, uint32_t& target, uint64_t max) {
    return Value(name, [name, &target, max](const std::string& v) {
      target = static_cast<uint32_t>(ParseNumber(name, v, max));
    });
  };
  std::optional<std::string> stub, output;
  const std::vector<Option> table = {
      FileName("--stub", stub),
      FileName("--setup32", b.setup32),
      FileName("--setup64", b.setup64),
      Flag("--no-64bit", no64),
      Flag("--refuse-64bit", refuse64),
      Value("--systems",
            [&](const std::string& v) {
              systemsGiven = true;
              b.supportedSystems = ParseSystems("--systems", v);
            }),
      Value("--systems-raw",
            [&](const std::string& v) {
              systemsRawGiven = true;
              b.supportedSystems = ParseHex64("--systems-raw", v);
            }),
      Value("--release-ids", [&](const std::string& v) { ParseReleaseRange("--release-ids", v, b); }),
      Value("--elevation", [&](const std::string& v) { b.elevationMode = static_cast<uint8_t>(ParseNumber("--elevation", v, 2)); }),
      Value("--architecture-text", b.architectureText.text),
      FileName("--architecture-text-file", b.architectureText.file),
      Value("--system-text", b.systemText.text),
      FileName("--system-text-file", b.systemText.file),
      FileName("--extra-inside", b.extraInside),
      FileName("--extra-outside", b.extraOutside),
      Flag("--detached", b.detached),
      Value("--lzma-preset",
            [&](const std::string& v) {
              presetGiven = true;
              ParsePreset("--lzma-preset", v, b.lzma);
            }),
      Value("--dictionary-size", [&](const std::string& v) { b.lzma.dictionarySize = ParseDictionarySize("--dictionary-size", v); }),
      Flag("--smallest", smallest),
      number("--lc", b.lzma.lc, 8),
      number("--lp", b.lzma.lp, 4),
      number("--pb", b.lzma.pb, 4),
      Flag("--end-marker", b.lzma.endMarker),
      Flag("--no-program-check", [&] { b.checkPrograms = false; }),
      FileName("--icon", b.icon),
      Value("--version-info", [&](const std::string& v) { b.versionInfo.push_back(v); }),  // repeatable
      FileName("--version-info-file", b.versionInfoFile),
      Value("--version-language", b.versionLanguage),
      FileName("-o|--output", output),
  };
  if (!ParseCommandOptions(arguments, table, [](const std::string& a) { Fail("unexpected argument \"" + a + "\" for build"); })) {
    line.command = CommandLine::Command::Help;
    return line;
  }

  if (!output) Fail("no output file: give -o OUT");
  b.output = *output;
  b.stub = stub.value_or("");
  if (!b.setup32 && !b.setup64) Fail("nothing to package: give --setup32 FILE, --setup64 FILE or both");
  if (systemsGiven && systemsRawGiven) Fail("give --systems or --systems-raw, not both");
  if (no64 && refuse64) Fail("give --no-64bit or --refuse-64bit, not both");
  if ((no64 || refuse64) && b.setup64)
    Fail(std::string(no64 ? "--no-64bit" : "--refuse-64bit") + " contradicts --setup64");
  if (refuse64) b.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
  if (b.architectureText.text && b.architectureText.file)
    Fail("give --architecture-text or --architecture-text-file, not both");
  if (b.systemText.text && b.systemText.file) Fail("give --system-text or --system-text-file, not both");
  if (!b.versionInfo.empty() && b.versionInfoFile) Fail("give --version-info or --version-info-file, not both");
  if (b.versionLanguage && b.versionInfo.empty() && !b.versionInfoFile)
    Fail("--version-language needs --version-info or --version-info-file");
  if (b.lzma.lc + b.lzma.lp > 4)
    Fail("--lc " + std::to_string(b.lzma.lc) + " with --lp " + std::to_string(b.lzma.lp) +
         ": lc + lp must be at most 4 for liblzma");
  if (smallest && presetGiven) Fail("give --smallest or --lzma-preset, not both");
  if (smallest && b.lzma.dictionarySize) Fail("give --smallest or --dictionary-size, not both");
  if (smallest) {
    b.lzma.preset = 9;
    b.lzma.extreme = true;
    b.lzma.wholeProgram = true;
  }
  if (!systemsGiven && !systemsRawGiven) b.supportedSystems = AllNamedSystems();
  return line;
}

// Reads the options of a command that takes one FILE (`arguments[0]` names
// the command) into `file`. False when --help was asked for.
bool ParseFileCommand(const std::vector<std::string>& arguments, const std::vector<Option>& table, std::string& file) {
  const std::string& command = arguments[0];
  std::optional<std::string> given;
  if (!ParseCommandOptions(arguments, table, [&](const std::string& a) {
        if (given) Fail(command + " takes one FILE, not also \"" + a + "\"");
        given = a;
      }))
    return false;
  if (!given) Fail(command + " needs a FILE");
  file = *given;
  return true;
}

CommandLine ParseInspect(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.command = CommandLine::Command::Inspect;
  const std::vector<Option> table = {Flag("--json", line.inspect.json)};
  if (!ParseFileCommand(arguments, table, line.inspect.file)) line.command = CommandLine::Command::Help;
  return line;
}

CommandLine ParseExtract(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.command = CommandLine::Command::Extract;
  ExtractOptions& e = line.extract;
  const std::vector<Option> table = {
      FileName("--payload32", e.payload32),
      FileName("--payload64", e.payload64),
      FileName("--data-inside", e.dataInside),
      FileName("--data-outside", e.dataOutside),
  };
  if (!ParseFileCommand(arguments, table, e.file)) {
    line.command = CommandLine::Command::Help;
    return line;
  }
  if (!e.payload32 && !e.payload64 && !e.dataInside && !e.dataOutside)
    Fail("nothing to extract: give --payload32, --payload64, --data-inside or --data-outside with a file name");
  return line;
}

}  // namespace

std::string UsageText() { return std::string(kUsage) + tooloptions::kOptionRules + "\n" + kCommands; }

uint64_t AllNamedSystems() {
  uint64_t set = 0;
  for (int element = 0; element < 64; ++element)
    if (!packagewriter::SystemElementName(element).empty()) set |= 1ull << element;
  return set;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) Fail("no command");
  const std::string& command = arguments[0];
  if (command == "help") return CommandLine{};
  if (command == "build") return ParseBuild(arguments);
  if (command == "inspect") return ParseInspect(arguments);
  if (command == "extract") return ParseExtract(arguments);
  // Before a command, the options of the whole tool: --help and --version.
  bool version = false;
  const std::vector<Option> table = {Flag("--version", version)};
  if (tooloptions::ParseOptions(arguments, table, [](const std::string& a) { Fail("unknown command \"" + a + "\""); })
          .help)
    return CommandLine{};
  if (!version) Fail("no command");
  CommandLine line;
  line.command = CommandLine::Command::Version;
  return line;
}

}  // namespace packagebuilder
