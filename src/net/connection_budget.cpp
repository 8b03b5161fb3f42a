#include "net/connection_budget.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace lupre::net {

ConnectionSlot::ConnectionSlot(std::string client, ClientHolding& holding, Executor executor)
    : client_(std::move(client)),
      holding_(holding),
      executor_(std::move(executor)),
      since_(Clock::now().time_since_epoch().count()) {}

ConnectionTicket::ConnectionTicket(ConnectionBudget& budget, std::shared_ptr<ConnectionSlot> slot)
    : budget_(&budget), slot_(std::move(slot)) {}

ConnectionTicket::~ConnectionTicket() {
  giveBack();
}

// The source is left without budget or slot, so its destructor gives nothing back.
ConnectionTicket::ConnectionTicket(ConnectionTicket&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), slot_(std::move(other.slot_)) {}

ConnectionTicket& ConnectionTicket::operator=(ConnectionTicket&& other) noexcept {
  if (this != &other) {
    // The old place must go back while budget_ still points to the budget it came from.
    giveBack();
    budget_ = std::exchange(other.budget_, nullptr);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

void ConnectionTicket::giveBack() {
  if (slot_) {
    // The ticket's reference keeps the slot alive while leave drops the one in the list; the reset
    // afterwards makes a second call do nothing.
    budget_->leave(*slot_);
    slot_.reset();
  }
}

void ConnectionTicket::enter(ConnectionState state) const {
  if (slot_ && slot_->state_.exchange(state, std::memory_order_relaxed) != state) {
    slot_->since_.store(ConnectionSlot::Clock::now().time_since_epoch().count(),
                        std::memory_order_relaxed);
  }
}

void ConnectionTicket::progressed() const {
  if (slot_) {
    ConnectionBudget::markProgress(*slot_);
  }
}

std::function<void()> ConnectionTicket::progressMarker() const {
  if (!slot_) {
    return {};
  }
  return [slot = slot_] { ConnectionBudget::markProgress(*slot); };
}

void ConnectionTicket::closeBy(std::function<void()> closer) const {
  if (slot_) {
    slot_->closer_ = std::move(closer);
  }
}

bool ConnectionTicket::pickedForRoom() const {
  return slot_ && slot_->picked_.load(std::memory_order_relaxed);
}

base::MemoryPools ConnectionTicket::memory() const {
  if (budget_ == nullptr) {
    return {};
  }
  return {&budget_->requests_, &budget_->stalledAnswers_};
}

ConnectionBudget::ConnectionBudget(std::size_t total, std::size_t share, std::size_t fairShare,
                                   std::size_t requestBytes, std::size_t stalledAnswerBytes)
    : total_(total),
      share_(share),
      fairShare_(fairShare),
      requests_(requestBytes),
      stalledAnswers_(stalledAnswerBytes) {}

ConnectionBudget::Admission ConnectionBudget::admit(const std::string& client,
                                                    ConnectionSlot::Executor executor) {
  Admission admission;
  std::vector<std::shared_ptr<ConnectionSlot>> picked;
  {
    const std::lock_guard lock(mutex_);
    ClientHolding& holding = perClient_[client];
    const bool overShare = holding.held >= share_;
    // Picked connections are as good as gone: each new one past the total needs one more.
    if (overShare || live_.size() - picked_ >= total_) {
      const Pick pick = overShare ? Pick{} : pickLocked(&holding);
      if (pick.slot == nullptr) {
        if (holding.held == 0) {
          perClient_.erase(client);  // nothing may stay behind for a client that holds none
        }
        admission.overShare = overShare;
        admission.holdsMost = pick.newcomerHoldsMost;
        return admission;
      }
      markPickedLocked(*pick.slot, picked);
    }
    ++holding.held;
    auto slot = std::make_shared<ConnectionSlot>(client, holding, std::move(executor));
    slot->index_ = live_.size();
    live_.push_back(slot);
    admission.ticket = ConnectionTicket(*this, std::move(slot));
  }
  admission.closed = picked.size();
  close(picked);
  return admission;
}

std::size_t ConnectionBudget::makeRoom(std::size_t count) {
  std::vector<std::shared_ptr<ConnectionSlot>> picked;
  {
    const std::lock_guard lock(mutex_);
    for (ConnectionSlot* room = nullptr;
         picked.size() < count && (room = pickLocked(nullptr).slot) != nullptr;) {
      markPickedLocked(*room, picked);
    }
  }
  close(picked);
  return picked.size();
}

std::size_t ConnectionBudget::roomComing() const {
  const std::lock_guard lock(mutex_);
  return picked_;
}

// One pass over the connections, so that the lock is held for as long as the total takes to
// walk, whatever the clients do: it finds how many the largest client holds and the best
// connection to close, the one of the client holding the most (picked ones not counted), then
// the idle before the unfinished, then the most silent.
ConnectionBudget::Pick ConnectionBudget::pickLocked(const ClientHolding* newcomer) {
  const auto holds = [newcomer](const ClientHolding& holding) {
    return holding.remaining() + (&holding == newcomer ? 1 : 0);
  };
  std::size_t most = newcomer != nullptr ? holds(*newcomer) : 0;
  ConnectionSlot* best = nullptr;
  std::size_t bestHolds = 0;
  ConnectionState bestState = ConnectionState::answering;
  ConnectionSlot::Clock::rep bestSince = 0;
  for (const std::shared_ptr<ConnectionSlot>& slot : live_) {
    const std::size_t held = holds(slot->holding_);
    most = std::max(most, held);
    const ConnectionState state = slot->state_.load(std::memory_order_relaxed);
    if (state == ConnectionState::answering || slot->picked_.load(std::memory_order_relaxed)) {
      continue;
    }
    const ConnectionSlot::Clock::rep since = slot->since_.load(std::memory_order_relaxed);
    if (best == nullptr || held > bestHolds ||
        (held == bestHolds && (state < bestState || (state == bestState && since < bestSince)))) {
      best = slot.get();
      bestHolds = held;
      bestState = state;
      bestSince = since;
    }
  }
  if (best == nullptr) {
    return {};
  }
  // The newcomer's own client holds more than any that has one to close, or as many and more
  // than its fair share: it is the one to give way, and the newcomer goes, which costs the
  // least (no handshake is begun, and the client keeps what it holds).
  if (newcomer != nullptr &&
      (holds(*newcomer) > bestHolds || (holds(*newcomer) == bestHolds && bestHolds > fairShare_))) {
    return {nullptr, true};
  }
  // A client within the fair share keeps its connections while another holds more.
  if (bestHolds <= fairShare_ && most > fairShare_) {
    return {};
  }
  return {best, false};
}

void ConnectionBudget::markPickedLocked(ConnectionSlot& slot,
                                        std::vector<std::shared_ptr<ConnectionSlot>>& picked) {
  slot.picked_.store(true, std::memory_order_relaxed);
  ++slot.holding_.picked;
  ++picked_;
  picked.push_back(live_[slot.index_]);
}

// Each close runs on the connection's own loop, where its state is exact: one that has begun
// answering since it was picked keeps going.
void ConnectionBudget::close(const std::vector<std::shared_ptr<ConnectionSlot>>& picked) {
  for (const std::shared_ptr<ConnectionSlot>& slot : picked) {
    boost::asio::post(slot->executor_, [this, slot] {
      if (slot->state_.load(std::memory_order_relaxed) == ConnectionState::answering ||
          !slot->closer_) {
        // Without a closer there is nothing to call, so this slot too loses its mark and can be
        // picked again later.
        unpick(*slot);
        return;
      }
      slot->closer_();
    });
  }
}

void ConnectionBudget::markProgress(ConnectionSlot& slot) {
  slot.state_.store(ConnectionState::unfinished, std::memory_order_relaxed);
  slot.since_.store(ConnectionSlot::Clock::now().time_since_epoch().count(),
                    std::memory_order_relaxed);
}

void ConnectionBudget::unpick(ConnectionSlot& slot) {
  const std::lock_guard lock(mutex_);
  if (slot.picked_.exchange(false, std::memory_order_relaxed)) {
    --picked_;
    --slot.holding_.picked;
  }
}

void ConnectionBudget::leave(ConnectionSlot& slot) {
  const std::lock_guard lock(mutex_);
  // Cleared, so that a close still on its way to the loop does not count it once more.
  if (slot.picked_.exchange(false, std::memory_order_relaxed)) {
    --picked_;
    --slot.holding_.picked;
  }
  const std::size_t index = slot.index_;
  if (index + 1 != live_.size()) {
    live_[index] = std::move(live_.back());
    live_[index]->index_ = index;
  }
  live_.pop_back();
  if (--slot.holding_.held == 0) {
    perClient_.erase(slot.client_);
  }
}

}  // namespace lupre::net
