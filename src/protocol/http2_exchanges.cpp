/*
 * Each open exchange records its own index in the vector, so finding its owner or removing it
 * needs no search.
 */
#include "protocol/http2_exchanges.hpp"

#include <utility>

namespace lupre::protocol {

namespace {

constexpr std::size_t keptExchanges = 8;

}  // namespace

std::shared_ptr<Http2Exchange> Http2Exchanges::make() {
  if (spare_.empty()) {
    return std::make_shared<Http2Exchange>();
  }
  std::shared_ptr<Http2Exchange> exchange = std::move(spare_.back());
  spare_.pop_back();
  return exchange;
}

void Http2Exchanges::open(std::shared_ptr<Http2Exchange> exchange) {
  exchange->slot = open_.size();
  open_.push_back(std::move(exchange));
}

std::shared_ptr<Http2Exchange> Http2Exchanges::close(Http2Exchange& exchange) {
  const std::size_t slot = exchange.slot;
  // With three open and slot 0 closing, the last moves to 0 and is renumbered; the last one itself
  // just swaps in place.
  std::swap(open_[slot], open_.back());
  open_[slot]->slot = slot;
  std::shared_ptr<Http2Exchange> closed = std::move(open_.back());
  open_.pop_back();
  return closed;
}

void Http2Exchanges::keep(std::shared_ptr<Http2Exchange> exchange) {
  // The caller must move its pointer in: a copy would count as another holder.
  if (exchange.use_count() == 1 && spare_.size() < keptExchanges) {
    exchange->clear();
    spare_.push_back(std::move(exchange));
  }
}

}  // namespace lupre::protocol
