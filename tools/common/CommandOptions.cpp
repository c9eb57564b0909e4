/*
 * Parses a command line against a table of options. Each argument is matched, in any case, against
 * the '|'-separated names of the table's entries, and its value is taken after '=' or from the
 * next argument and handed to that entry's apply. Flag and Value only build entries whose lambdas
 * bind a variable or callback by reference, so those targets must outlive ParseOptions. Arguments
 * that are not options, and every argument after "--", go to the positional callback in their
 * order.
 */
#include "tools/common/CommandOptions.h"

#include <ctype.h>

namespace tooloptions {

const char kOptionRules[] =
    "Options and other arguments may come in any order; \"--\" ends the options, and\n"
    "every argument after it is taken as it is (-x.exe, say). Option names may be\n"
    "written in any case. A value follows \"=\" (--name=VALUE) or is the next\n"
    "argument, whatever it begins with (--name VALUE). An option given more than\n"
    "once keeps its last value, except one marked (repeatable), whose values add up.\n";

namespace {

// Each char goes through unsigned char, since tolower takes only values an unsigned char can hold,
// or EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `name` is one of the '|'-separated `names`, in any case.
bool Names(const std::string& names, const std::string& name) {
  // Each name between bars is compared whole, so "--OUT" matches neither part of "-o|--output";
  // both sides are lowered once, before the loop.
  const std::string wanted = Lower(name), all = Lower(names);
  for (size_t start = 0;;) {
    const size_t bar = all.find('|', start);
    // Past the last bar the length is npos, so the tail is compared to the end of the text.
    if (all.compare(start, bar == std::string::npos ? std::string::npos : bar - start, wanted) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

// With no bar, find gives npos and substr keeps the whole text.
std::string FirstName(const std::string& names) { return names.substr(0, names.find('|')); }

}  // namespace

Option Flag(const std::string& names, bool& target) {
  return {names, false, [&target](const std::string&) { target = true; }};
}

Option Flag(const std::string& names, std::function<void()> set) {
  return {names, false, [set](const std::string&) { set(); }};
}

Option Value(const std::string& names, std::function<void(const std::string& value)> apply) {
  return {names, true, std::move(apply)};
}

Option Value(const std::string& names, std::string& target) {
  return {names, true, [&target](const std::string& value) { target = value; }};
}

Option Value(const std::string& names, std::optional<std::string>& target) {
  return {names, true, [&target](const std::string& value) { target = value; }};
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments, const std::vector<Option>& table,
                           const std::function<void(const std::string& argument)>& positional) {
  ParsedOptions parsed;
  parsed.optionsEnd = arguments.size();
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" or any argument not beginning with '-' is positional, as is everything once "--"
    // has come.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      parsed.optionsEnd = i;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Help is looked for before the table, so it cannot be overridden, and the return leaves every
    // later argument unread and unapplied.
    if (Names("-h|--help", name)) {
      if (equals != std::string::npos) throw OptionError(name + " takes no value");
      parsed.help = true;
      return parsed;
    }
    const Option* option = nullptr;
    // There is no break, so when two entries share a name the later one is used.
    for (const Option& candidate : table)
      if (Names(candidate.names, name)) option = &candidate;
    if (option == nullptr) throw OptionError("unknown option " + name);
    const std::string first = FirstName(option->names);
    std::string value;
    if (!option->takesValue) {
      if (equals != std::string::npos) throw OptionError(first + " takes no value");
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      throw OptionError(first + " needs a value");
    }
    option->apply(value);
    // The first name is recorded once for each occurrence, so an option given twice appears twice.
    parsed.given.push_back(first);
  }
  return parsed;
}

}  // namespace tooloptions
