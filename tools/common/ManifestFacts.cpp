/*
 * Pulls the few facts the loader cares about out of manifest text by string search. Comments are
 * cut first, then start tags are found by name and their attributes and text are read; the results
 * can then be compared or printed. Only the first requestedExecutionLevel and the first dpiAware
 * count, while every supportedOS is kept in document order.
 */
#include "tools/common/ManifestFacts.h"

#include <ctype.h>

namespace toolmanifest {
namespace {

// One start tag as Tags finds it; for a self-closing tag the attributes end with its '/'.
struct Tag {
  std::string attributes;  // the text between the element's name and '>'
  std::string content;     // the text up to the next '<'
};

// Drops each <!-- ... --> span, so "a<!--b-->c" gives "ac". A comment that is never closed drops
// everything after its start.
std::string WithoutComments(const std::string& text) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t open = text.find("<!--", at);
    out += text.substr(at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) return out;
    const size_t close = text.find("-->", open + 4);
    if (close == std::string::npos) return out;
    at = close + 3;
  }
}

// Every start tag of element `name`, with or without a namespace prefix.
std::vector<Tag> Tags(const std::string& text, const std::string& name) {
  std::vector<Tag> tags;
  // Each hit of the name is checked. The prefix walk-back and the '<' test keep only start tags,
  // so "</dpiAware>" is skipped because '/' precedes the name.
  for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += name.size()) {
    size_t start = at;
    if (start > 0 && text[start - 1] == ':') {  // a namespace prefix: <ms_asmv3:name
      --start;
      while (start > 0 && (isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_' ||
                           text[start - 1] == '-' || text[start - 1] == '.'))
        --start;
    }
    if (start == 0 || text[start - 1] != '<') continue;
    const size_t after = at + name.size();
    // The name must end at white space, '>' or '/', so "dpiAwareness" does not count as
    // "dpiAware".
    if (after >= text.size() || !(isspace(static_cast<unsigned char>(text[after])) || text[after] == '>' || text[after] == '/'))
      continue;
    const size_t close = text.find('>', after);
    // A tag that is never closed ends the search, since no later '>' exists.
    if (close == std::string::npos) break;
    Tag tag;
    tag.attributes = text.substr(after, close - after);
    const size_t next = text.find('<', close);
    tag.content = text.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
    tags.push_back(tag);
  }
  return tags;
}

// Finds name="value" or name='value', with spaces allowed around '='. A match must start the text
// or follow white space, so "Id" inside "xId" is skipped. An opening quote that is never closed
// gives "" at once. For ` level="asInvoker" uiAccess='false'`, the name level gives "asInvoker".
std::string Attribute(const std::string& attributes, const std::string& name) {
  for (size_t at = 0; (at = attributes.find(name, at)) != std::string::npos; at += name.size()) {
    if (at > 0 && !isspace(static_cast<unsigned char>(attributes[at - 1]))) continue;
    size_t p = at + name.size();
    while (p < attributes.size() && isspace(static_cast<unsigned char>(attributes[p]))) ++p;
    if (p >= attributes.size() || attributes[p] != '=') continue;
    ++p;
    while (p < attributes.size() && isspace(static_cast<unsigned char>(attributes[p]))) ++p;
    if (p >= attributes.size() || (attributes[p] != '"' && attributes[p] != '\'')) continue;
    const size_t end = attributes.find(attributes[p], p + 1);
    if (end == std::string::npos) return "";
    return attributes.substr(p + 1, end - p - 1);
  }
  return "";
}

// Strips leading and trailing white space; text made only of spaces becomes "".
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names of the supportedOS Ids that Windows defines.
std::string SystemName(const std::string& id) {
  static const struct {
    const char* id;
    const char* name;
  } kSystems[] = {
      {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "Vista"}, {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "7"},
      {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "8"},     {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "8.1"},
      {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "10"},
  };
  // Only the comparison is lower-cased. An Id not in the table comes back as written, and a
  // missing Id gives "".
  for (const auto& system : kSystems)
    if (Lower(id) == system.id) return system.name;
  return id;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  // An empty list reads "none".
  return out.empty() ? "none" : out;
}

std::string OrNone(const std::string& value) { return value.empty() ? "none" : value; }

}  // namespace

// Equal when all four facts match; supportedOS must match in order as well as in content.
bool ManifestFacts::operator==(const ManifestFacts& other) const {
  return executionLevel == other.executionLevel && uiAccess == other.uiAccess && dpiAware == other.dpiAware &&
         supportedOS == other.supportedOS;
}

ManifestFacts ReadManifestFacts(const std::string& text) {
  const std::string xml = WithoutComments(text);
  ManifestFacts facts;
  const std::vector<Tag> levels = Tags(xml, "requestedExecutionLevel");
  if (!levels.empty()) {
    // Attribute returns "" when level or uiAccess is absent, which the struct treats as absent.
    facts.executionLevel = Attribute(levels[0].attributes, "level");
    facts.uiAccess = Attribute(levels[0].attributes, "uiAccess");
  }
  const std::vector<Tag> dpi = Tags(xml, "dpiAware");
  // The element's text is trimmed, so "<dpiAware> true </dpiAware>" gives "true".
  if (!dpi.empty()) facts.dpiAware = Trimmed(dpi[0].content);
  // A supportedOS without an Id still adds an entry, "", since SystemName passes unknown text
  // through.
  for (const Tag& tag : Tags(xml, "supportedOS")) facts.supportedOS.push_back(SystemName(Attribute(tag.attributes, "Id")));
  return facts;
}

std::string DescribeManifest(const ManifestFacts& facts) {
  return OrNone(facts.executionLevel) + ", uiAccess " + OrNone(facts.uiAccess) + ", dpiAware " +
         OrNone(facts.dpiAware) + ", supportedOS " + Joined(facts.supportedOS);
}

std::vector<std::string> ManifestDifferences(const ManifestFacts& facts, const ManifestFacts& stub) {
  std::vector<std::string> differences;
  const auto compare = [&](const char* what, const std::string& mine, const std::string& stubs) {
    if (mine != stubs) differences.push_back(std::string(what) + " " + OrNone(mine) + " (the stub's: " + OrNone(stubs) + ")");
  };
  compare("requestedExecutionLevel", facts.executionLevel, stub.executionLevel);
  compare("uiAccess", facts.uiAccess, stub.uiAccess);
  compare("dpiAware", facts.dpiAware, stub.dpiAware);
  // The lists are compared as joined text, so the same systems in another order count as a
  // difference.
  compare("supportedOS", Joined(facts.supportedOS), Joined(stub.supportedOS));
  return differences;
}

}  // namespace toolmanifest
