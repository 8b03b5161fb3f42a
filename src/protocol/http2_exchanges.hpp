#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "protocol/http2_exchange.hpp"

namespace lupre::protocol {

// The exchanges of one HTTP/2 connection's open streams, in no order, and a few of its closed
// streams' kept for the next, their buffers with them: enough for a browser's burst of
// requests, few enough that a connection once busy holds little while it idles.
class Http2Exchanges {
 public:
  // One for a new stream, a kept one if there is one; it is not open until open() says so.
  std::shared_ptr<Http2Exchange> make();
  void open(std::shared_ptr<Http2Exchange> exchange);
  // Takes an open exchange out of the open ones, and gives its owner.
  std::shared_ptr<Http2Exchange> close(Http2Exchange& exchange);
  // Keeps a closed exchange for a later stream, emptied, unless a handler still holds it (the
  // client reset the stream meanwhile: it goes when the handler is done) or enough are kept.
  void keep(std::shared_ptr<Http2Exchange> exchange);

  // The open exchange's owner, to share with what refers to its parts.
  const std::shared_ptr<Http2Exchange>& owner(const Http2Exchange& exchange) const {
    return open_[exchange.slot];
  }
  const std::vector<std::shared_ptr<Http2Exchange>>& open() const { return open_; }

 private:
  std::vector<std::shared_ptr<Http2Exchange>> open_;
  std::vector<std::shared_ptr<Http2Exchange>> spare_;
};

}  // namespace lupre::protocol
