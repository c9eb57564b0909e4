/*
 * Parses the simulator's command line into SimulatorOptions in two passes. The rules from Rules
 * store numbers and flags straight into the options. Options that carry text are kept as given, in
 * UTF-8, in GivenTexts, and positional arguments are collected as package paths. Only after every
 * option is read does TakeTexts turn those texts into what the loader sees, because --code-page,
 * wherever it stands, decides whether they become code page 1252 bytes or stay UTF-8. Then exactly
 * one package path is required, and the loader's path is made from the package's file name when
 * --loader-path was absent.
 */
#include "tools/loader-simulator/SimulatorOptions.h"

#include <ctype.h>

#include "platform/simulated/SimulatedWindows.h"
#include "platform/unicode/UnicodeText.h"
#include "tools/common/CommandOptions.h"
#include "tools/loader-simulator/CodePage1252.h"

namespace simulator {
namespace {

using tooloptions::Flag;
using tooloptions::Option;
using tooloptions::OptionError;
using tooloptions::Value;

// Accepts decimal digits only: no sign, no spaces, no empty text. Leading zeros are allowed, so
// "010" gives 10. The limit is checked after every digit, so the value never wraps. With limit
// 0xFFFFFFFF the largest value reached is below 0xFFFFFFFF*10+9, far under 2^64. For example,
// "4294967296" fails only at its last digit.
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) return false;
  }
  return true;
}

// The code page `value` names when the simulated Windows has it.
std::optional<uint32_t> KnownCodePage(const std::string& value) {
  // Compares against each page's exact decimal spelling, so "01252" or "+1252" names no page.
  for (const uint32_t page : sim::KnownCodePages())
    if (value == std::to_string(page)) return page;
  return std::nullopt;
}

// Returns the digit's value, or -1 for any character that is not a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The options' texts as given (UTF-8). They are turned into what the loader
// sees once every option is read, since --code-page, wherever it stands,
// decides how.
struct GivenTexts {
  // Each stays nullopt while its option is not given, which TakeTexts uses to leave the option's
  // default in place.
  std::optional<std::string> releaseId, loaderPath, tempPath, arguments;
  // Keyed by the upper-case drive letter, so a later --map for the same drive replaces the earlier
  // one.
  std::map<char, std::string> networkDrives;
  std::vector<std::string> existingPaths;
};

// The lambdas hold `o`, `texts` and `version` by reference, so the returned rules are usable only
// while those live; ParseSimulatorOptions keeps all three alive through the parse.
std::vector<Option> Rules(SimulatorOptions& o, GivenTexts& texts, bool& version) {
  return {
      Value("--windows",
            [&o](const std::string& v) {
              // Splits at the first dot. "10.0.1" is refused because "0.1" is not a plain number,
              // and "10." is refused because its minor part is empty.
              const size_t dot = v.find('.');
              uint64_t major, minor;
              if (dot == std::string::npos || !ParseUnsigned(v.substr(0, dot), 0xFFFFFFFFu, major) ||
                  !ParseUnsigned(v.substr(dot + 1), 0xFFFFFFFFu, minor))
                throw OptionError("--windows wants MAJOR.MINOR, such as 10.0 or 5.1, not \"" + v + "\"");
              o.majorVersion = static_cast<uint32_t>(major);
              o.minorVersion = static_cast<uint32_t>(minor);
            }),
      Value("--platform-id",
            [&o](const std::string& v) {
              uint64_t n;
              if (!ParseUnsigned(v, 0xFFFFFFFFu, n)) throw OptionError("--platform-id wants a number, not \"" + v + "\"");
              o.platformId = static_cast<uint32_t>(n);
            }),
      Flag("--version-query-fails", o.versionQueryFails),
      Value("--service-pack",
            [&o](const std::string& v) {
              uint64_t n;
              if (!ParseUnsigned(v, 0xFFFF, n))
                throw OptionError("--service-pack wants a number from 0 to 65535, not \"" + v + "\"");
              o.servicePackMajor = static_cast<uint16_t>(n);
              // A given --service-pack turns the query back on. So --no-service-pack-query
              // followed by --service-pack=3 leaves a working query, while the reverse order makes
              // the query fail.
              o.servicePackQueryFails = false;
            }),
      Flag("--no-service-pack-query", o.servicePackQueryFails),
      Value("--release-id",
            [&](const std::string& v) {
              // Only the form is set here. The text is converted in TakeTexts, and only if the
              // form is still Text then, so a later --release-id-hex or --no-release-id wins over
              // it.
              o.releaseIdForm = SimulatorOptions::ReleaseIdForm::Text;
              texts.releaseId = v;
            }),
      Value("--release-id-hex",
            [&o](const std::string& v) {
              std::string bytes;
              int high = -1;
              for (char c : v) {
                // Spaces are skipped only between whole bytes. "31 39" gives two bytes, while "3
                // 1" fails because the space inside a pair is not a digit.
                if (c == ' ' && high < 0) continue;  // spaces may separate whole bytes
                const int digit = HexDigit(c);
                if (digit < 0)
                  throw OptionError("--release-id-hex wants hexadecimal bytes, such as 3139303300, not \"" + v + "\"");
                if (high < 0) {
                  high = digit;
                } else {
                  // The first digit of each pair is the high half. For example, "3F" gives 3*16+15
                  // = 63.
                  bytes += static_cast<char>(high * 16 + digit);
                  high = -1;
                }
              }
              if (high >= 0) throw OptionError("--release-id-hex has an odd number of hexadecimal digits");
              o.releaseIdForm = SimulatorOptions::ReleaseIdForm::RawBytes;
              // Raw bytes skip UTF-8 and code page handling and are stored at once. This also
              // makes an earlier --release-id's text be ignored in TakeTexts.
              o.releaseId = bytes;
            }),
      Flag("--no-release-id", [&o] { o.releaseIdForm = SimulatorOptions::ReleaseIdForm::Missing; }),
      Flag("--wow64", [&o] { o.wow64 = true; }),
      Flag("--no-wow64", [&o] { o.wow64 = false; }),
      Flag("--no-IsWow64Process", [&o] { o.hasIsWow64Process = false; }),
      Flag("--admin", [&o] { o.administrator = true; }),
      Flag("--no-admin", [&o] { o.administrator = false; }),
      Flag("--no-CheckTokenMembership", [&o] { o.hasCheckTokenMembership = false; }),
      Value("--loader-path",
            [&texts](const std::string& v) {
              // Looked for in the UTF-8 text: in a double-byte code page a
              // character may end in the byte of a backslash.
              const size_t slash = v.rfind('\\');
              // Needs a backslash with at least one character after it, so "setup.exe" and
              // "C:\Downloads\" are both refused. The conversion happens later, in TakeTexts.
              if (slash == std::string::npos || slash + 1 == v.size())
                throw OptionError("--loader-path wants a full path to a file, such as C:\\Downloads\\setup.exe");
              texts.loaderPath = v;
            }),
      Value("--temp", texts.tempPath),
      Value("--map",
            [&texts](const std::string& v) {
              // Needs a letter, ":=" and at least one character after it. The letter is
              // upper-cased, so m: and M: name the same drive.
              if (v.size() < 4 || !isalpha(static_cast<unsigned char>(v[0])) || v[1] != ':' || v[2] != '=')
                throw OptionError("--map wants X:=\\\\server\\share, not \"" + v + "\"");
              texts.networkDrives[static_cast<char>(toupper(static_cast<unsigned char>(v[0])))] = v.substr(3);
            }),
      Value("--exists",
            [&texts](const std::string& v) {
              // Each --exists is appended, so repeated options add up rather than replace one
              // another.
              if (v.empty()) throw OptionError("--exists wants a path");
              texts.existingPaths.push_back(v);
            }),
      Value("--short-path",
            [&o](const std::string& v) {
              // Splits at the last '=', so LONG may contain '=' but SHORT may not. For example,
              // "a=b=c" maps "a=b" to "c". Both parts are stored as UTF-8 and checked in
              // TakeTexts.
              const size_t equals = v.rfind('=');
              if (equals == std::string::npos || equals == 0 || equals + 1 == v.size())
                throw OptionError("--short-path wants --code-page and LONG=SHORT, not \"" + v + "\"");
              o.shortPaths[v.substr(0, equals)] = v.substr(equals + 1);
            }),
      Flag("--open-fails", o.openFails),
      Flag("--create-fails", o.createFails),
      Flag("--write-short", o.writeShort),
      Flag("--start-fails", o.startFails),
      Value("--command-line", texts.arguments),
      Value("--code-page",
            [&o](const std::string& v) {
              // An unknown value leaves codePage empty, but the throw that follows fails the whole
              // parse anyway.
              o.codePage = KnownCodePage(v);
              if (!o.codePage)
                throw OptionError("--code-page wants an ANSI code page of Windows: 874, 932, 936, 949, 950 or 1250 "
                                  "to 1258, not \"" + v + "\"");
            }),
      Flag("--json", o.json),
      Flag("--matrix", o.matrix),
      Flag("--version", version),
  };
}

// `utf8`, given by `what` (an option), as the loader sees it: in code page
// 1252, or with --code-page UTF-8 still, for the simulated Windows to
// convert. Throws when it is not UTF-8 (with or without --code-page) or,
// without --code-page, holds a character that 1252 lacks.
std::string ToLoaderText(const SimulatorOptions& o, const std::string& what, const std::string& utf8) {
  std::string out, problem;
  // With --code-page the text is only checked to be UTF-8 and is passed on unchanged, for the
  // simulated Windows to convert. Without it the text must convert to 1252, and
  // Utf8ToCodePage1252's own reason becomes the error.
  if (o.codePage ? !unicode::IsUtf8(utf8) : !Utf8ToCodePage1252(utf8, out, problem))
    throw OptionError(what + " " + (o.codePage ? "is not valid UTF-8" : problem));
  return o.codePage ? utf8 : out;
}

// The given texts into `o`, as the loader sees them.
void TakeTexts(const GivenTexts& texts, SimulatorOptions& o) {
  // Converted only while the form is still Text, so raw bytes from --release-id-hex are never
  // overwritten.
  if (texts.releaseId && o.releaseIdForm == SimulatorOptions::ReleaseIdForm::Text)
    o.releaseId = ToLoaderText(o, "--release-id", *texts.releaseId);
  if (texts.loaderPath) o.loaderPath = ToLoaderText(o, "--loader-path", *texts.loaderPath);
  if (texts.tempPath) o.tempPath = ToLoaderText(o, "--temp", *texts.tempPath);
  // The map is ordered by letter, so when several shares are bad the error names the lowest drive
  // letter.
  for (const auto& [letter, share] : texts.networkDrives) o.networkDrives[letter] = ToLoaderText(o, "--map", share);
  for (const std::string& path : texts.existingPaths) o.existingPaths.push_back(ToLoaderText(o, "--exists", path));
  if (texts.arguments) o.arguments = ToLoaderText(o, "--command-line", *texts.arguments);
  // Checked here rather than in the --short-path rule, because --code-page may come after it on
  // the line.
  if (!o.shortPaths.empty() && !o.codePage) throw OptionError("--short-path wants --code-page");
  // Long and short paths are only checked for valid UTF-8. The result is discarded because
  // shortPaths keeps them as UTF-8.
  for (const auto& [longPath, shortPath] : o.shortPaths) ToLoaderText(o, "--short-path", longPath + shortPath);
}

// Only the error is set; every other field keeps its default.
ParsedOptions Fail(const std::string& error) {
  ParsedOptions result;
  result.error = error;
  return result;
}

}  // namespace

ParsedOptions ParseSimulatorOptions(const std::vector<std::string>& arguments) {
  ParsedOptions result;
  SimulatorOptions& options = result.options;
  GivenTexts texts;
  std::vector<std::string> packages;
  try {
    const tooloptions::ParsedOptions parsed =
        tooloptions::ParseOptions(arguments, Rules(options, texts, result.version), [&](const std::string& a) {
          packages.push_back(a);
        });
    // Help and version return before TakeTexts and before the package check. So "--version" alone
    // needs no package, and a bad text never hides the help.
    if (parsed.help || result.version) {
      result.ok = true;
      result.help = parsed.help;
      return result;
    }
    result.given = parsed.given;
    result.optionsEnd = parsed.optionsEnd;
    TakeTexts(texts, options);
  } catch (const OptionError& error) {
    const std::string reason = error.what();
    // 15 is the length of "unknown option ". Only that kind of error gets a pointer to --help.
    return Fail(reason.compare(0, 15, "unknown option ") == 0 ? reason + " (see --help)" : reason);
  }

  if (packages.empty()) return Fail("no package file given (see --help)");
  // Only the first two paths are named, however many were given.
  if (packages.size() > 1) return Fail("more than one package file given: " + packages[0] + " and " + packages[1]);
  options.packagePath = packages[0];

  if (options.loaderPath.empty()) {
    // The file name is taken after the last '/' of the host path, not a backslash. For example,
    // "out/setup.exe" gives "C:\Downloads\setup.exe", while a path ending in '/' names no file.
    const size_t slash = options.packagePath.rfind('/');
    const std::string name = slash == std::string::npos ? options.packagePath : options.packagePath.substr(slash + 1);
    if (name.empty()) return Fail("the package path " + options.packagePath + " names no file");
    try {
      // The name goes through the same conversion as an option's text, so without --code-page a
      // name that 1252 cannot hold fails here and the error points to --loader-path.
      options.loaderPath = "C:\\Downloads\\" + ToLoaderText(options, "the package file's name", name);
    } catch (const OptionError& error) {
      return Fail(std::string(error.what()) + "; give the loader's path with --loader-path");
    }
  }
  result.ok = true;
  return result;
}

// Must be kept in step with Rules, the exit codes and the JSON fields of SimulationReport. The
// shared kOptionRules text is inserted after the opening section.
std::string SimulatorHelpText() {
  return R"(Usage: loader-simulator PACKAGE [options]
  or:  loader-simulator --version

Runs the setup loader's own code on PACKAGE (a loader file with its package
appended, read from disk) in a simulated Windows, and prints what the loader
would do there: the message box it shows, or the setup program it starts.
Nothing is written to disk. Exit code: 0 whenever the run was simulated,
whatever the loader did; 1 when the package cannot be read; 2 for a bad
option.

)" + std::string(tooloptions::kOptionRules) + R"(
Of two options that contradict each other (--wow64 and --no-wow64, say) the
later counts. Text is UTF-8 (text that is not is refused, with --code-page
too) and reaches the loader in code page 1252; a character that 1252 lacks
is an error unless --code-page is given.

The Windows
  --windows=MAJOR.MINOR      the version GetVersionExA reports (default 10.0,
                             which Windows 11 reports too): 4.0 Windows 95 or
                             NT 4, 4.10 98, 4.90 ME, 5.0 2000, 5.1 XP, 6.0
                             Vista, 6.1 7, 6.2 8, 6.3 8.1, 10.0 10
  --platform-id=N            dwPlatformId (default 2, the NT family; give 1 for
                             Windows 95, 98 and ME)
  --version-query-fails      the run's version query fails
  --service-pack=N           wServicePackMajor of the second version query,
                             made on Windows 2000 only (default 0: none)
  --no-service-pack-query    that second query fails
  --release-id=TEXT          the ReleaseId registry value, stored as a text
                             with its NUL (default 2009, which Windows 10 20H2
                             and later keep there)
  --release-id-hex=HEX       the ReleaseId value as raw bytes, e.g. 3139303300
  --no-release-id            no ReleaseId value
  --wow64, --no-wow64        64-bit Windows or not (default: 64-bit for
                             version 6.0 and later, 32-bit before)
  --no-IsWow64Process        IsWow64Process is missing (counts as 32-bit)
  --admin, --no-admin        member of Administrators or not (default: not,
                             which is what a program started without
                             elevation sees under UAC, even for an
                             administrator's account)
  --no-CheckTokenMembership  CheckTokenMembership is missing (counts as not a
                             member)
  --code-page=N              the ANSI code page: 1252 (the default), or any
                             other of Windows: 874 (Thai), 932 (Japanese),
                             936 (simplified Chinese), 949 (Korean), 950
                             (traditional Chinese), 1250 to 1258 (Central
                             European, Cyrillic, Western, Greek, Turkish,
                             Hebrew, Arabic, Baltic, Vietnamese). Given, names
                             the code page cannot spell are accepted: the ANSI
                             calls see a look-alike or '?' for each such
                             character, the wide calls the name, and every
                             file or folder with such a name has a short (8.3)
                             name, made as ____~1 from its ASCII letters

Files and the start
  --loader-path=PATH         the loader's full path (default C:\Downloads\ and
                             the package file's name); the process's current
                             folder is the loader's folder
  --command-line=TEXT        the arguments exactly as typed after the program
                             name (default none); the loader's command line is
                             its quoted path, a space, then TEXT
  --temp=PATH                what GetTempPathA reports (default
                             C:\Users\User\AppData\Local\Temp\); that folder
                             exists; --temp= (empty) makes it report nothing
  --map=X:=\\server\share    drive X: is a mapped network drive (repeatable)
  --exists=PATH              a file, or with a trailing backslash a folder,
                             that exists, with its parent folders (repeatable)
  --short-path=LONG=SHORT    with --code-page: the whole short (8.3) path a
                             real Windows gives the file or folder LONG,
                             instead of one made as ____~1 (repeatable). It
                             names the short forms of LONG's folders too, and
                             each folder whose name differs from its short
                             form there takes that form: give
                             C:\Setup Files\Иван.exe=C:\SETUPF~1\____~J3S.EXE
                             and C:\Setup Files is C:\SETUPF~1 as well

  The folders that exist besides: C:\, C:\Downloads\, C:\Temp\, C:\Work\,
  C:\Windows\system32\, the loader's folder and the temp folder. A folder
  named after /temp in --command-line exists only when --exists makes it;
  otherwise the copy fails with TempCopyFailed, as it does on Windows: add
  --exists=D:\Scratch\ to try "/temp D:\Scratch". A file that --exists puts
  under the loader's name in the copy's folder makes the copy take a numbered
  name (setup2.exe), as does "/temp" alone, whose folder holds the loader.

Faults
  --open-fails               the loader cannot open its own file (held open for
                             writing elsewhere)
  --create-fails             the temporary copy cannot be created
  --write-short              the disk is full: writing the copy writes nothing
  --start-fails              CreateProcessA and ShellExecuteExA fail (a
                             restriction policy, a declined elevation prompt)

Output
  --json                     one JSON object instead of text
  --matrix                   every Windows from 95 to 11, 32-bit and 64-bit, as
                             administrator and not, silent (/S) and not: one
                             line per outcome (see below)
  -h, --help                 this text
  --version                  the version, and the loader.exe installed
                             with the simulator (beside it, else in
                             ../share/setup-loader/) with its identity and
                             release

The outcome is "launch" (the setup program is started), "fatal" (one of the
loader's own four errors: PackageDamaged, PackageTruncated, TempCopyFailed,
LaunchFailed), "message" (the package refuses this Windows with its own
text), or, rarely, "ended" (the process ended silently, as the loader does
when the heap refuses memory).

JSON fields: outcome; for "fatal": error (the name above), text and caption;
for "message": text and caption; for "launch": payload ("32" or "64"),
temporary_copy, road ("direct" or "shell"), command_line and
current_directory (direct), verb and parameters (shell), and wait (false when
the package is detached: the loader neither waits nor deletes the copy).
Strings are the Unicode of their code page bytes (1252 unless --code-page
names another). "notes", when there
are any, lists hints for a reader, such as a start that a real Windows of
this version would refuse (the setup program's machine or the Windows
version it is linked for), ending there in LaunchFailed.

--matrix: each row is the run that loader-simulator makes with the row's
options added to those given (which may not set the Windows or the user):
Windows 95, 98, ME, NT 4, 2000 (no service pack, SP3, SP4), XP, Vista, 7,
8, 8.1 and 10, 32-bit and 64-bit (XP x64 as 5.2), Windows 10 at the edges of
the package's ReleaseId range and just outside them and without a ReleaseId,
and Windows 11 (10.0, ReleaseId 2009, 64-bit); each as an administrator and
not, with and without /S added to the command line. The text folds the
rows with one outcome: first the users of one Windows, then Windows in a
row. With --json, one object per row on its own line: windows, bits,
administrator, silent, options (the row's options) and result (the object
a single --json run prints).
)";
}

}  // namespace simulator
