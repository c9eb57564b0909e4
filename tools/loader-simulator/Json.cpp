/*
 * Builds one JSON object as text by appending "name":value pairs to a string, separated by commas,
 * in the order they are added.
 */
#include "tools/loader-simulator/Json.h"

namespace simulator {

void JsonObject::AddRaw(const std::string& name, const std::string& json) {
  if (!fields_.empty()) fields_ += ",";
  // Names are quoted here but not checked for repeats. `json` goes in unchanged, so it must
  // already be valid JSON.
  fields_ += tooltext::JsonQuoted(name) + ":" + json;
}

void JsonObject::Add(const std::string& name, const std::string& utf8Value) {
  AddRaw(name, tooltext::JsonQuoted(utf8Value));
}
void JsonObject::Add(const std::string& name, bool value) { AddRaw(name, value ? "true" : "false"); }
void JsonObject::Add(const std::string& name, const std::vector<std::string>& utf8Values) {
  std::string array;
  for (const std::string& value : utf8Values) array += (array.empty() ? "" : ",") + tooltext::JsonQuoted(value);
  AddRaw(name, "[" + array + "]");
}
void JsonObject::AddNull(const std::string& name) { AddRaw(name, "null"); }

}  // namespace simulator
