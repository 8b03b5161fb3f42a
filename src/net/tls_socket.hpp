#pragma once

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "net/socket.hpp"

namespace lupre::net {

// A TLS connection in which OpenSSL reads and writes the socket itself. Asio's own TLS stream
// passes every byte through a pair of memory buffers, two extra copies each way and 34 KiB per
// connection for good; here Asio only waits until the socket can be read or written. It meets
// Asio's stream requirements, so Beast reads HTTP/1.1 from it as from a plain socket.
class TlsSocket {
 public:
  using Socket = net::Socket;
  using executor_type = Socket::executor_type;
  using next_layer_type = Socket;
  using lowest_layer_type = Socket::lowest_layer_type;

  // About what OpenSSL takes for one connection's handshake (its record buffers and the
  // handshake's state), all of it freed when a handshake fails: what such a connection
  // reports as freed, so that a stream of them gives its memory back.
  static constexpr std::size_t handshakeMemory = 48 * 1024;

  TlsSocket(Socket socket, SSL_CTX* context);

  executor_type get_executor() { return socket_.get_executor(); }
  Socket& next_layer() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
  SSL* native_handle() const { return ssl_.get(); }

  // As a plain socket's shutdown and close, but with TLS's close_notify first, so that the peer
  // can tell a complete answer from one cut short by an attacker. The alert goes out only if
  // the socket takes it at once: a peer that is gone, or reads nothing, gets none, and the I/O
  // thread never waits for it.
  void shutdown(Socket::shutdown_type what, boost::system::error_code& code);
  void close(boost::system::error_code& code);

  // `heard` is called on the socket's executor each time the client's bytes arrive before the
  // handshake is done (a client making progress, unlike a silent one).
  template <class Token>
  auto async_handshake(std::function<void()> heard, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code)>(
        Driver<Handshake>{this, Handshake{std::move(heard)}}, token, socket_);
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        Driver<Read>{this, Read{firstBuffer<boost::asio::mutable_buffer>(buffers)}}, token,
        socket_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        Driver<Write>{this, Write{gather(buffers)}}, token, socket_);
  }

 public:
  // The result of one attempt at an operation: finished, or waiting for the socket.
  enum class Step { done, waitRead, waitWrite };
  struct Outcome {
    Step step = Step::done;
    boost::system::error_code error;
    std::size_t bytes = 0;
  };

 private:
  // Each operation makes one attempt at a time, saying whether it is finished or what to wait for.
  struct Handshake {
    std::function<void()> heard;
    Outcome attempt(SSL* ssl) const;
    void readable() const {
      if (heard) {
        heard();
      }
    }
    template <class Self>
    static void complete(Self& self, const Outcome& outcome) {
      self.complete(outcome.error);
    }
  };
  struct Read {
    boost::asio::mutable_buffer buffer;
    Outcome attempt(SSL* ssl) const;
    void readable() const {}
    template <class Self>
    static void complete(Self& self, const Outcome& outcome) {
      self.complete(outcome.error, outcome.bytes);
    }
  };
  struct Write {
    boost::asio::const_buffer buffer;
    Outcome attempt(SSL* ssl) const;
    void readable() const {}
    template <class Self>
    static void complete(Self& self, const Outcome& outcome) {
      self.complete(outcome.error, outcome.bytes);
    }
  };

  // Runs one operation: an attempt now, and another after each wait the socket needs. One that
  // finishes at once still completes through the executor, never inside its own start.
  template <class Operation>
  struct Driver {
    TlsSocket* tls;
    Operation operation;
    bool waited = false;
    bool waitedToRead = false;
    std::optional<Outcome> finished = std::nullopt;

    template <class Self>
    void operator()(Self& self, const boost::system::error_code& waitError = {}) {
      if (finished) {
        Operation::complete(self, *finished);
        return;
      }
      if (waitedToRead && !waitError) {
        operation.readable();
      }
      // A connection closed meanwhile has given its descriptor back; another socket or file
      // may hold that number by now, so nothing more may be read from or written to it.
      const Outcome outcome = waitError ? Outcome{Step::done, waitError, 0}
                              : !tls->socket_.is_open()
                                  ? Outcome{Step::done, boost::asio::error::bad_descriptor, 0}
                                  : operation.attempt(tls->ssl_.get());
      if (outcome.step != Step::done) {
        waited = true;
        waitedToRead = outcome.step == Step::waitRead;
        tls->socket_.async_wait(
            outcome.step == Step::waitRead ? Socket::wait_read : Socket::wait_write,
            std::move(self));
      } else if (waited) {
        Operation::complete(self, outcome);
      } else {
        finished = outcome;
        boost::asio::post(tls->socket_.get_executor(), std::move(self));
      }
    }
  };

  template <class Buffer, class Buffers>
  static Buffer firstBuffer(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      if (Buffer buffer(*it); buffer.size() > 0) {
        return buffer;
      }
    }
    return Buffer();
  }

  // Small pieces (an answer's head and its body, say) go out as one TLS record, copied into one
  // buffer of a record's size. A large first piece is written as it stands.
  template <class Buffers>
  boost::asio::const_buffer gather(const Buffers& buffers) {
    const auto first = firstBuffer<boost::asio::const_buffer>(buffers);
    if (first.size() >= recordSize || boost::asio::buffer_size(buffers) == first.size()) {
      return first;
    }
    if (!gathered_) {
      gathered_ = std::make_unique_for_overwrite<char[]>(recordSize);
    }
    const std::size_t size =
        boost::asio::buffer_copy(boost::asio::buffer(gathered_.get(), recordSize), buffers);
    return boost::asio::const_buffer(gathered_.get(), size);
  }

  void sendCloseNotify();

  static constexpr std::size_t recordSize = 16 * 1024;

  Socket socket_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  std::unique_ptr<char[]> gathered_;
};

}  // namespace lupre::net
