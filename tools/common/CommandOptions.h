// The command-line rules every tool follows, and the table through which a
// command declares its options. A command lists its options, each with a
// line that says what to do with it, and hands the table and its arguments
// to ParseOptions:
//
//   bool json = false;
//   std::optional<std::string> stub;
//   const std::vector<tooloptions::Option> table = {
//       tooloptions::Flag("--json", json),
//       tooloptions::Value("--stub", stub),
//       tooloptions::Value("--lc", [&](const std::string& v) { lc = Number("--lc", v); }),
//   };
//   const tooloptions::ParsedOptions parsed = tooloptions::ParseOptions(arguments, table, positional);
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tooloptions {

// The rules, in the words each tool's --help gives them (ends with a line
// break, lines of at most 80 characters).
extern const char kOptionRules[];

// A command line that a tool cannot take: a one-line reason.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command. `names` holds its spellings separated by '|',
// the first being the one messages and ParsedOptions::given use
// ("-o|--output"). `apply` hears each occurrence in turn, with its value
// ("" for a flag), and throws OptionError for a value it refuses; an option
// whose values add up (repeatable) appends in it, any other keeps the last.
struct Option {
  std::string names;
  bool takesValue = false;
  std::function<void(const std::string& value)> apply;
};

// A flag that sets `target`.
Option Flag(const std::string& names, bool& target);
// A flag that calls `set`.
Option Flag(const std::string& names, std::function<void()> set);
// An option with a value, handed to `apply`.
Option Value(const std::string& names, std::function<void(const std::string& value)> apply);
// An option whose value is kept in `target` (the last one given).
Option Value(const std::string& names, std::string& target);
Option Value(const std::string& names, std::optional<std::string>& target);

struct ParsedOptions {
  bool help = false;               // -h or --help came; what followed it was not read
  std::vector<std::string> given;  // the options given, by their first names, in order
  size_t optionsEnd = 0;           // the index of the "--" that ended the options, else the count
};

// Reads `arguments` by `table` under the rules: each option's apply in turn,
// `positional` with every other argument. Stops at -h or --help (which no
// table lists). Throws OptionError for an unknown option, a flag given a
// value, an option without its value, or what an apply refuses.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments, const std::vector<Option>& table,
                           const std::function<void(const std::string& argument)>& positional);

}  // namespace tooloptions
