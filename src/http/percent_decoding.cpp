/*
 * Checks the escapes with Boost.URL first and decodes only a view that passed, so a malformed one
 * yields nullopt.
 */
#include "http/percent_decoding.hpp"

#include <boost/url/pct_string_view.hpp>

namespace lupre::http {

std::optional<std::string> decodePercent(std::string_view encoded, bool plusIsSpace) {
  const auto valid = boost::urls::make_pct_string_view(encoded);
  if (!valid) {
    return std::nullopt;
  }
  boost::urls::encoding_opts options;
  options.space_as_plus = plusIsSpace;
  return valid->decode(options);
}

}  // namespace lupre::http
