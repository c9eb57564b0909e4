// The tools' JSON output, through nlohmann-json: a value built field by field
// in the order the output shows them, written as text in one place.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tooljson {

// A JSON value whose objects keep their fields in the order they were added.
using Json = nlohmann::ordered_json;

// `value` as JSON text: on one line without spaces when `indent` is negative,
// else `indent` spaces a level. Bytes of a string that are not UTF-8 (a file
// name that is not, say) become U+FFFD, one for each malformed sequence, so
// the text is always valid JSON; it never throws for a string.
std::string JsonText(const Json& value, int indent = -1);

}  // namespace tooljson
