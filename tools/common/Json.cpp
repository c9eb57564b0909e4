/*
 * Renders a JSON value as text, replacing invalid UTF-8 rather than throwing.
 */
#include "tools/common/Json.h"

namespace tooljson {

std::string JsonText(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tooljson
