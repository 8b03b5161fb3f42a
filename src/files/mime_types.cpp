/*
 * Maps extensions to media types through two tables that are filled on the first lookup and only
 * read afterwards. System entries go in first and the built-in ones over them, so the order of
 * loading decides which wins. Lookups return views into these static tables, which stay valid
 * because nothing changes them later. Without a readable system file the built-in types still
 * work.
 */
#include "files/mime_types.hpp"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>

#include "base/ascii.hpp"

namespace lupre::files {

namespace {

struct BuiltinType {
  std::string_view extension;
  std::string_view type;
};

constexpr BuiltinType builtinTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

constexpr const char* systemTypesFile = "/etc/mime.types";

// The transparent hash, together with std::equal_to<>, lets find take a string_view without
// building a std::string for it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

using TypeMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

std::string withCharset(std::string type) {
  if (type.starts_with("text/") && base::toLowerAscii(type).find("charset=") == std::string::npos) {
    type += "; charset=utf-8";
  }
  return type;
}

struct TypeTables {
  TypeMap exact;    // extensions as written
  TypeMap lowered;  // extensions in lower case

  // The lowered table is filled first because the second insert moves `extension` away. Extensions
  // that differ only in case, such as ".C" and ".c", stay apart in `exact` but share one entry in
  // `lowered`, where the last one added wins.
  void add(std::string extension, const std::string& type) {
    lowered.insert_or_assign(base::toLowerAscii(extension), type);
    exact.insert_or_assign(std::move(extension), type);
  }
};

// Lines of "type ext ext ...", "#" starting a comment; a later line wins for an extension.
void addSystemTypes(TypeTables& tables) {
  std::ifstream file(systemTypesFile);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string type;
    if (!(fields >> type) || type.starts_with('#')) {
      continue;
    }
    type = withCharset(std::move(type));
    // A "#" word ends the list: "text/css css # old" adds only ".css". A type without extensions
    // adds nothing.
    for (std::string extension; fields >> extension && !extension.starts_with('#');) {
      tables.add("." + extension, type);
    }
  }
}

TypeTables loadTypeTables() {
  TypeTables tables;
  addSystemTypes(tables);
  for (const BuiltinType& builtin : builtinTypes) {
    tables.add(std::string(builtin.extension), std::string(builtin.type));
  }
  return tables;
}

}  // namespace

std::string_view typeByExtension(std::string_view extension) {
  // The language runs this initialisation once even when several threads make the first call
  // together.
  static const TypeTables tables = loadTypeTables();
  if (const auto found = tables.exact.find(extension); found != tables.exact.end()) {
    return found->second;
  }
  // Reached by a spelling that no table entry has, such as ".Png", which finds the type of ".png"
  // here.
  if (const auto found = tables.lowered.find(base::toLowerAscii(extension));
      found != tables.lowered.end()) {
    return found->second;
  }
  return {};
}

}  // namespace lupre::files
