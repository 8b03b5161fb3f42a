#include "http/media_type.hpp"

#include <map>

#include "base/ascii.hpp"
#include "http/tokens.hpp"
#include "text/white_space.hpp"

namespace lupre::http {

namespace {

std::string_view takeToken(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && isMimeTokenChar(text[length])) {
    ++length;
  }
  const std::string_view token = text.substr(0, length);
  text.remove_prefix(length);
  return token;
}

std::string_view skipLeadingWhiteSpace(std::string_view text) {
  const std::string_view trimmed = text::trimWhiteSpace(text);
  if (trimmed.empty()) {
    return {};
  }
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Lower-cases by Unicode's simple case mapping as far as it can matter here: only ASCII forms
// tokens, and besides ASCII only U+0130 and U+212A lower-case into it (to "i" and "k").
std::string lowerForMatching(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      lowered += base::toLowerAscii(c);
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      lowered += 'i';
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      lowered += 'k';
      i += 2;
    } else {
      lowered += c;
    }
  }
  return lowered;
}

std::optional<std::string> checkType(std::string_view type) {
  if (takeToken(type).empty()) {
    return "no media type";
  }
  if (type.empty()) {
    return std::nullopt;
  }
  if (type.front() != '/') {
    return "expected slash after first token";
  }
  type.remove_prefix(1);
  if (takeToken(type).empty()) {
    return "expected token after slash";
  }
  if (!type.empty()) {
    return "unexpected content after media subtype";
  }
  return std::nullopt;
}

// A token, or a quoted string without its quotes. A backslash escapes a following delimiter
// character only; before anything else it stands for itself, as some clients send file paths
// that way.
std::optional<std::string> takeValue(std::string_view& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  if (text.front() != '"') {
    const std::string_view token = takeToken(text);
    if (token.empty()) {
      return std::nullopt;
    }
    return std::string(token);
  }
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' && i + 1 < text.size() && isMimeSpecial(text[i + 1])) {
      value += text[++i];
      continue;
    }
    if (c == '\r' || c == '\n') {
      return std::nullopt;
    }
    value += c;
  }
  return std::nullopt;
}

struct Parameter {
  std::string name;
  std::string value;
};

// One "; name = value" at the start of `text`; `text` is advanced past it only on success.
std::optional<Parameter> takeParameter(std::string_view& text) {
  std::string_view rest = text;
  if (rest.empty() || rest.front() != ';') {
    return std::nullopt;
  }
  rest = skipLeadingWhiteSpace(rest.substr(1));
  const std::string_view name = takeToken(rest);
  if (name.empty()) {
    return std::nullopt;
  }
  rest = skipLeadingWhiteSpace(rest);
  if (rest.empty() || rest.front() != '=') {
    return std::nullopt;
  }
  rest = skipLeadingWhiteSpace(rest.substr(1));
  std::optional<std::string> value = takeValue(rest);
  if (!value) {
    return std::nullopt;
  }
  text = rest;
  return Parameter{lowerForMatching(name), std::move(*value)};
}

}  // namespace

MediaTypeReading readMediaType(std::string_view value) {
  const std::string_view base = value.substr(0, value.find(';'));
  MediaTypeReading reading;
  const std::string type(text::trimWhiteSpace(lowerForMatching(base)));
  if (std::optional<std::string> error = checkType(type)) {
    reading.error = std::move(error);
    return reading;
  }
  reading.type = type;
  std::map<std::string, std::string, std::less<>> parameters;
  std::string_view rest = value.substr(base.size());
  while (!(rest = skipLeadingWhiteSpace(rest)).empty()) {
    std::optional<Parameter> parameter = takeParameter(rest);
    if (!parameter) {
      if (text::trimWhiteSpace(rest) != ";") {
        reading.error = "invalid media parameter";
      }
      break;
    }
    const auto [known, inserted] = parameters.try_emplace(parameter->name, parameter->value);
    if (!inserted && known->second != parameter->value) {
      reading.type.clear();
      reading.error = "duplicate parameter name";
      break;
    }
  }
  return reading;
}

}  // namespace lupre::http
