// A tiny JSON emitter for the simulator's --json output: one object of
// strings, booleans and arrays of strings, written in the order the fields
// are added.
#pragma once

#include <string>
#include <vector>

#include "tools/common/JsonString.h"

namespace simulator {

class JsonObject {
 public:
  void Add(const std::string& name, const std::string& utf8Value);
  void Add(const std::string& name, const char* utf8Value) { Add(name, std::string(utf8Value)); }
  void Add(const std::string& name, bool value);
  void Add(const std::string& name, const std::vector<std::string>& utf8Values);  // an array of strings
  void AddNull(const std::string& name);
  // `json` as it is: an object or an array written elsewhere.
  void AddRaw(const std::string& name, const std::string& json);
  // The object on one line: {"name":value,...}
  std::string Text() const { return "{" + fields_ + "}"; }

 private:
  std::string fields_;
};

}  // namespace simulator
