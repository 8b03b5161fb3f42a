#include "net/tls_socket.hpp"

#include <openssl/err.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <cerrno>

namespace lupre::net {

namespace {

struct Result {
  int value;
  int savedErrno;  // errno right after the call, before anything else can change it
};

// What a finished SSL call means: done (with its bytes or an error), or a wait for the socket.
TlsSocket::Outcome classify(SSL* ssl, Result result, std::size_t bytes);

}  // namespace

TlsSocket::TlsSocket(Socket socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context), SSL_free) {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
  SSL_set_fd(ssl_.get(), socket_.native_handle());
  // A write that had to wait is retried with what is left of the caller's buffers.
  SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_accept_state(ssl_.get());
}

void TlsSocket::shutdown(Socket::shutdown_type what, boost::system::error_code& code) {
  sendCloseNotify();
  socket_.shutdown(what, code);
}

void TlsSocket::close(boost::system::error_code& code) {
  sendCloseNotify();
  socket_.close(code);
}

// The socket is non-blocking, so SSL_shutdown writes what the kernel takes now and returns. A
// connection whose handshake never finished, or that met a fatal error (OpenSSL then counts it
// as in its handshake again), must not send the alert; nor is it sent twice.
void TlsSocket::sendCloseNotify() {
  SSL* ssl = ssl_.get();
  if (!socket_.is_open() || SSL_is_init_finished(ssl) != 1 ||
      (SSL_get_shutdown(ssl) & SSL_SENT_SHUTDOWN) != 0) {
    return;
  }
  ERR_clear_error();
  SSL_shutdown(ssl);
  ERR_clear_error();  // the error queue is per thread: leave nothing for the next connection
}

TlsSocket::Outcome TlsSocket::Handshake::attempt(SSL* ssl) const {
  ERR_clear_error();
  const int value = SSL_do_handshake(ssl);
  return classify(ssl, {value, errno}, 0);
}

TlsSocket::Outcome TlsSocket::Read::attempt(SSL* ssl) const {
  if (buffer.size() == 0) {
    return {};
  }
  ERR_clear_error();
  std::size_t bytes = 0;
  const int value = SSL_read_ex(ssl, buffer.data(), buffer.size(), &bytes);
  return classify(ssl, {value, errno}, bytes);
}

TlsSocket::Outcome TlsSocket::Write::attempt(SSL* ssl) const {
  if (buffer.size() == 0) {
    return {};
  }
  ERR_clear_error();
  std::size_t bytes = 0;
  const int value = SSL_write_ex(ssl, buffer.data(), buffer.size(), &bytes);
  return classify(ssl, {value, errno}, bytes);
}

namespace {

TlsSocket::Outcome classify(SSL* ssl, Result result, std::size_t bytes) {
  using Step = TlsSocket::Step;
  if (result.value == 1) {
    return {Step::done, {}, bytes};
  }
  switch (SSL_get_error(ssl, result.value)) {
    case SSL_ERROR_WANT_READ:
      return {Step::waitRead, {}, 0};
    case SSL_ERROR_WANT_WRITE:
      return {Step::waitWrite, {}, 0};
    case SSL_ERROR_ZERO_RETURN:
      return {Step::done, boost::asio::error::eof, 0};
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      if (result.savedErrno == 0) {
        return {Step::done, boost::asio::error::eof, 0};  // the peer closed the connection
      }
      return {Step::done, {result.savedErrno, boost::system::system_category()}, 0};
    default: {
      const unsigned long code = ERR_get_error();
      ERR_clear_error();
      return {Step::done, {static_cast<int>(code), boost::asio::error::get_ssl_category()}, 0};
    }
  }
}

}  // namespace

}  // namespace lupre::net
