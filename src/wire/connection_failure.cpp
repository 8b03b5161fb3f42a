#include "wire/connection_failure.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "net/tls_context.hpp"

namespace lupre::wire {

namespace {

bool isOrdinaryEnd(const boost::system::error_code& code) {
  namespace error = boost::asio::error;
  using boost::beast::http::error::end_of_stream;
  using boost::beast::http::error::partial_message;
  using boost::beast::http::error::short_read;
  // A pending operation completes with operation_aborted when this side closes the socket, so a
  // local close stays silent too. stream_truncated is a TLS peer that dropped the connection
  // without its closing alert.
  return code == error::eof || code == error::connection_reset || code == error::broken_pipe ||
         code == error::connection_aborted || code == error::operation_aborted ||
         code == error::bad_descriptor || code == error::not_connected ||
         code == error::timed_out || code == boost::asio::ssl::error::stream_truncated ||
         code == end_of_stream || code == partial_message || code == short_read;
}

}  // namespace

void logFailure(std::string_view protocol, const boost::system::error_code& code,
                std::string_view what, const std::string& remoteAddr) {
  if (isOrdinaryEnd(code)) {
    return;
  }
  std::string line(protocol);
  line += ": ";
  line += what;
  line += ' ';
  line += remoteAddr;
  line += ": ";
  line += net::describeTlsError(code);
  // Any client can make its connections fail as often as it likes: one line a minute at most.
  static base::LimitedLog failures;
  failures.write(line);
}

}  // namespace lupre::wire
