#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <optional>
#include <string>

#include "http/body_cursor.hpp"
#include "http/dispatcher.hpp"
#include "net/socket.hpp"
#include "net/tls_socket.hpp"
#include "wire/request_parser.hpp"

namespace http {

// One HTTP/1.x connection over plain TCP or TLS: reads a request (header, then the body up to
// maxBodySize), dispatches it, writes the answer, and starts over while the connection is kept
// alive. Every request is answered in order, so pipelined requests work too. Each step is a
// start and a completion; every completion checks its error first.
template <class Stream>
class Http1Connection : public std::enable_shared_from_this<Http1Connection<Stream>> {
 public:
  Http1Connection(Stream stream, const Dispatcher& dispatcher, std::string remoteAddr, bool tls);
  void start();

 private:
  // Reading a request.
  void readHeader();
  void onHeader(const boost::system::error_code& code, std::size_t bytes);
  std::optional<Response> refusalOfHeader() const;
  void acceptHeader();
  void startBody();
  void sendContinue();
  void onContinue(const boost::system::error_code& code);
  void feedBody();
  void readBody();
  void onBodyRead(const boost::system::error_code& code, std::size_t bytes);
  void onBodyError(const boost::system::error_code& code);

  // Answering it.
  void dispatchRequest();
  void writeResponse();
  void writeText(bool withBody);
  void writeFileChunk(bool withHead);
  void onFileChunk(const boost::system::error_code& code);
  void onWritten(const boost::system::error_code& code);
  void refuse(Response refusal);
  void giveBackRequestMemory();

  // Ending the connection.
  void closeGracefully();
  void discardUntilClosed();
  void onDiscarded(const boost::system::error_code& code, std::size_t bytes);
  void fail(const boost::system::error_code& code, std::string_view what);
  void closeNow();

  Stream stream_;
  const Dispatcher& dispatcher_;
  const std::string remoteAddr_;
  const bool tls_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  std::optional<BodyCursor> cursor_;
  std::string head_;
  std::unique_ptr<char[]> chunk_;  // file chunks on the way out, dropped bytes when closing
  Timer lingerTimer_;
  std::size_t discarded_ = 0;
  std::size_t headerBytes_ = 0;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool closeAfterWrite_ = false;
  bool closed_ = false;
};

extern template class Http1Connection<Socket>;
extern template class Http1Connection<TlsSocket>;

}  // namespace http
