#include "base/os_error.hpp"

#include "base/ascii.hpp"

namespace lupre::base {

Error pathError(std::string_view operation, std::string_view path, int number) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += describeErrno(number);
  return Error(std::move(text));
}

std::string lowerFirstLetter(std::string text) {
  // System texts start with a capital ("Network is unreachable"); inside a longer error text
  // they read in lower case. Acronyms ("RPC struct is bad") keep theirs.
  const bool acronym = text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z';
  if (!text.empty() && !acronym) {
    text[0] = toLowerAscii(text[0]);
  }
  return text;
}

}  // namespace lupre::base
