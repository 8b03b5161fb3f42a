#include "server/plain_http.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/headers.hpp"
#include "protocol/http1_head.hpp"
#include "protocol/limits.hpp"
#include "protocol/refusal.hpp"
#include "protocol/request_parser.hpp"
#include "server/https_location.hpp"

namespace lupre::server {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// A browser's or curl's request head is a few hundred bytes: a longer head than this gets 400,
// one that has not come whole in this time the close.
constexpr std::size_t maxHeadSize = 8 * 1024;
constexpr std::chrono::seconds headTime{10};
// After the answer, what the client still sends (a body, say) is read and dropped for a while,
// so that the close does not reset the connection before the client has read the answer.
constexpr std::size_t maxDroppedBytes = 64 * 1024;
constexpr std::chrono::seconds dropTime{1};

protocol::Limits headLimits() {
  protocol::Limits limits;
  limits.maxHeaderSize = maxHeadSize;
  limits.maxBodySize = 0;
  return limits;
}

bool startsPlainHttp(unsigned char first) {
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

// A plain-text answer that ends the connection: the redirect to `location`, or 400 when it is
// empty.
std::string answerText(std::string_view location, bool withBody) {
  // 308 rather than 301: a script's POST (a wake, say) is repeated as a POST, not turned into
  // a GET. Not stored: a permanent redirect would be kept by the browser after the service
  // went back to plain HTTP on this port.
  const int status = location.empty() ? 400 : 308;
  const std::string body =
      protocol::refusalText(status, location.empty() ? "this port speaks HTTPS" : location) + "\n";
  http::Headers fields;
  if (!location.empty()) {
    fields.add("Location", std::string(location));
  }
  fields.add("Content-Type", "text/plain; charset=utf-8");
  fields.add("Cache-Control", "no-store");
  const std::string length = std::to_string(body.size());
  const std::array<protocol::HeadField, 2> framing{
      {{"Content-Length", length}, {"Connection", "close"}}};
  std::string answer;
  protocol::appendHead(answer, 11, status, fields, framing);
  if (withBody) {
    answer += body;
  }
  return answer;
}

// The answer to the request whose head `parser` has read.
std::string answerFor(const protocol::RequestParser& parser) {
  const http::Request& request = *parser.request();
  const std::vector<std::string_view> hosts = request.headers.all("Host");
  const std::optional<std::string> location =
      hosts.size() == 1 ? httpsLocation(hosts.front(), request.target) : std::nullopt;
  return answerText(location.value_or(""), request.method != "HEAD");
}

class PlainHttpAnswer : public std::enable_shared_from_this<PlainHttpAnswer> {
 public:
  PlainHttpAnswer(net::Socket socket, net::ConnectionTicket ticket)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        ticket_(std::move(ticket)),
        parser_(headLimits()),
        input_(maxHeadSize) {}

  void start() {
    ticket_.closeBy([weak = weak_from_this()] {
      if (const std::shared_ptr<PlainHttpAnswer> self = weak.lock()) {
        self->close();
      }
    });
    expireAfter(headTime);
    readHead();
  }

 private:
  void expireAfter(std::chrono::steady_clock::duration time) {
    deadline_.expires_after(time);
    deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& code) {
      if (!code) {
        self->close();
      }
    });
  }

  void readHead() {
    if (input_.size() == input_.max_size()) {
      send(answerText("", true));  // a head too large for any browser's or curl's
      return;
    }
    socket_.async_read_some(
        input_.prepare(input_.max_size() - input_.size()),
        [self = shared_from_this()](const boost::system::error_code& code, std::size_t bytes) {
          if (code) {
            self->close();
            return;
          }
          self->input_.commit(bytes);
          self->parseHead();
        });
  }

  void parseHead() {
    boost::system::error_code code;
    input_.consume(parser_.put(input_.data(), code));
    if (code == beast::http::error::need_more) {
      readHead();
      return;
    }
    // A head that is no request at all (a bad line, a field without a colon) is refused alike.
    send(code || !parser_.is_header_done() ? answerText("", true) : answerFor(parser_));
  }

  void send(std::string answer) {
    answer_ = std::move(answer);
    asio::async_write(
        socket_, asio::buffer(answer_),
        [self = shared_from_this()](const boost::system::error_code& written, std::size_t) {
          if (written) {
            self->close();
            return;
          }
          boost::system::error_code ignored;
          self->socket_.shutdown(net::Socket::shutdown_send, ignored);
          self->expireAfter(dropTime);
          self->dropRest();
        });
  }

  void dropRest() {
    socket_.async_read_some(
        asio::buffer(dropped_),
        [self = shared_from_this()](const boost::system::error_code& code, std::size_t bytes) {
          self->droppedBytes_ += bytes;
          if (code || self->droppedBytes_ > maxDroppedBytes) {
            self->close();
            return;
          }
          self->dropRest();
        });
  }

  void close() {
    boost::system::error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
  }

  net::Socket socket_;
  net::Timer deadline_;
  net::ConnectionTicket ticket_;
  protocol::RequestParser parser_;
  beast::flat_buffer input_;
  std::string answer_;
  std::array<char, 4096> dropped_{};
  std::size_t droppedBytes_ = 0;
};

}  // namespace

void answerPlainHttpOr(net::Socket socket, net::ConnectionTicket ticket, TlsStart tls) {
  // As a TLS handshake that has begun, for room to be made, whatever comes first.
  ticket.enter(net::ConnectionState::unfinished);
  auto waiting = std::make_shared<net::Socket>(std::move(socket));
  ticket.closeBy([weak = std::weak_ptr<net::Socket>(waiting)] {
    if (const std::shared_ptr<net::Socket> unsorted = weak.lock()) {
      boost::system::error_code ignored;
      unsorted->close(ignored);
    }
  });
  waiting->async_wait(
      net::Socket::wait_read, [waiting, ticket = std::move(ticket), tls = std::move(tls)](
                                  const boost::system::error_code& code) mutable {
        unsigned char first = 0;
        boost::system::error_code peeked = code;
        if (!peeked) {
          waiting->receive(asio::buffer(&first, 1), net::Socket::message_peek, peeked);
        }
        if (peeked || !startsPlainHttp(first)) {
          tls(std::move(*waiting), std::move(ticket));
          return;
        }
        std::make_shared<PlainHttpAnswer>(std::move(*waiting), std::move(ticket))->start();
      });
}

}  // namespace lupre::server
