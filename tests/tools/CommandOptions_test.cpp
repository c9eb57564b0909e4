// The command-line rules both tools follow, through the option table they
// share: where a value comes from, case, "--", repeats and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/CommandOptions.h"

namespace {

using tooloptions::OptionError;

// What one parse of a small table heard, as one line: "flag", "out=VALUE"
// and "add=VALUE" for each occurrence, "[ARG]" for each other argument.
struct Heard {
  // Each callback appends its event here in the order the parser calls it, space-separated.
  std::string events;
  tooloptions::ParsedOptions parsed;
};

Heard Parse(const std::vector<std::string>& arguments) {
  Heard heard;
  auto say = [&heard](const std::string& event) { heard.events += (heard.events.empty() ? "" : " ") + event; };
  // A name can list spellings separated by |; the first one is used in errors and in
  // ParsedOptions::given, as "-o" shows in the tests below.
  const std::vector<tooloptions::Option> table = {
      tooloptions::Flag("--flag", [&] { say("flag"); }),
      tooloptions::Value("-o|--output", [&](const std::string& v) { say("out=" + v); }),
      tooloptions::Value("--add", [&](const std::string& v) { say("add=" + v); }),
  };
  // The last argument receives every argument that is not an option, so its place among the
  // options is recorded too.
  heard.parsed = tooloptions::ParseOptions(arguments, table, [&](const std::string& a) { say("[" + a + "]"); });
  return heard;
}

TEST(CommandOptions, TheRulesBothToolsFollow) {
  const struct {
    const char* shows;
    std::vector<std::string> arguments;
    const char* heard;
  } rows[] = {
      {"a value after =, holding = itself", {"--output=a=b"}, "out=a=b"},
      {"an empty value after =", {"--output="}, "out="},
      {"a value as the next argument, whatever it begins with", {"--output", "-x", "--add", "--flag"},
       "out=-x add=--flag"},
      {"names in any case, and another spelling", {"--FLAG", "-O", "x", "--Output=y"}, "flag out=x out=y"},
      {"options and arguments in any order", {"a", "--flag", "b"}, "[a] flag [b]"},
      {"-- ends the options", {"--flag", "--", "-x.exe", "--flag", "--"}, "flag [-x.exe] [--flag] [--]"},
      {"- alone is an argument", {"-", "--flag"}, "[-] flag"},
      {"each occurrence is heard in turn", {"--add", "1", "--add=2"}, "add=1 add=2"},
  };
  for (const auto& row : rows) EXPECT_EQ(Parse(row.arguments).events, row.heard) << row.shows;
}

TEST(CommandOptions, RefusesWithOneLineNamingTheOption) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } rows[] = {
      {{"--frob"}, "unknown option --frob"},
      {{"--frob=1"}, "unknown option --frob"},
      {{"-x"}, "unknown option -x"},
      {{"--flag=yes"}, "--flag takes no value"},
      {{"--output"}, "-o needs a value"},
      {{"--help=yes"}, "--help takes no value"},
  };
  // Each row must throw OptionError with exactly that message; --output with no argument after it
  // is reported under its first spelling, -o.
  for (const auto& row : rows) {
    try {
      Parse(row.arguments);
      ADD_FAILURE() << row.error << ": accepted";
    } catch (const OptionError& error) {
      EXPECT_STREQ(error.what(), row.error);
    }
  }
}

TEST(CommandOptions, HelpStopsTheReadingAndGivenNamesTheOptions) {
  // -H asks for help and reading stops there, so --frob after it is neither refused nor heard.
  const Heard help = Parse({"--flag", "-H", "--frob"});
  EXPECT_TRUE(help.parsed.help);
  EXPECT_EQ(help.events, "flag");

  const Heard given = Parse({"a", "--OUTPUT=x", "--flag", "--", "b"});
  EXPECT_FALSE(given.parsed.help);
  // given lists each option used once, by its first spelling and in order; optionsEnd is 3, the
  // index of the "--" that ended the options, and with no "--" it is the argument count.
  EXPECT_EQ(given.parsed.given, (std::vector<std::string>{"-o", "--flag"}));
  EXPECT_EQ(given.parsed.optionsEnd, 3u);
  EXPECT_EQ(Parse({"--flag"}).parsed.optionsEnd, 1u);
}

}  // namespace
