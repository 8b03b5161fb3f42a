#include "net/connection_budget.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace lupre::net {

ConnectionSlot::ConnectionSlot(std::string client, Executor executor)
    : client_(std::move(client)),
      executor_(std::move(executor)),
      since_(Clock::now().time_since_epoch().count()) {}

ConnectionTicket::ConnectionTicket(ConnectionBudget& budget, std::shared_ptr<ConnectionSlot> slot)
    : budget_(&budget), slot_(std::move(slot)) {}

ConnectionTicket::~ConnectionTicket() {
  giveBack();
}

ConnectionTicket::ConnectionTicket(ConnectionTicket&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), slot_(std::move(other.slot_)) {}

ConnectionTicket& ConnectionTicket::operator=(ConnectionTicket&& other) noexcept {
  if (this != &other) {
    giveBack();
    budget_ = std::exchange(other.budget_, nullptr);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

void ConnectionTicket::giveBack() {
  if (slot_) {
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

ConnectionBudget::ConnectionBudget(std::size_t total, std::size_t share, std::size_t requestBytes,
                                   std::size_t stalledAnswerBytes)
    : total_(total), share_(share), requests_(requestBytes), stalledAnswers_(stalledAnswerBytes) {}

ConnectionBudget::Admission ConnectionBudget::admit(const std::string& client,
                                                    ConnectionSlot::Executor executor) {
  Admission admission;
  std::vector<std::shared_ptr<ConnectionSlot>> picked;
  {
    const std::lock_guard lock(mutex_);
    std::size_t& held = perClient_[client];
    if (held >= share_) {
      if (held == 0) {
        perClient_.erase(client);  // a share of 0: nothing may stay behind for this client
      }
      admission.overShare = true;
      return admission;
    }
    // Picked connections are as good as gone: each new one past the total needs one more.
    if (live_.size() - picked_ >= total_ && pickLocked(1, picked) == 0) {
      if (held == 0) {
        perClient_.erase(client);
      }
      return admission;
    }
    ++held;
    auto slot = std::make_shared<ConnectionSlot>(client, std::move(executor));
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
    pickLocked(count, picked);
  }
  close(picked);
  return picked.size();
}

std::size_t ConnectionBudget::roomComing() const {
  const std::lock_guard lock(mutex_);
  return picked_;
}

std::size_t ConnectionBudget::pickLocked(std::size_t count,
                                         std::vector<std::shared_ptr<ConnectionSlot>>& picked) {
  candidates_.clear();
  for (std::size_t i = 0; i < live_.size(); ++i) {
    const ConnectionSlot& slot = *live_[i];
    const ConnectionState state = slot.state_.load(std::memory_order_relaxed);
    if (state != ConnectionState::answering && !slot.picked_.load(std::memory_order_relaxed)) {
      candidates_.push_back({{state, slot.since_.load(std::memory_order_relaxed)}, i});
    }
  }
  const std::size_t n = std::min(count, candidates_.size());
  std::partial_sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n),
                    candidates_.end());
  for (std::size_t i = 0; i < n; ++i) {
    const std::shared_ptr<ConnectionSlot>& slot = live_[candidates_[i].second];
    slot->picked_.store(true, std::memory_order_relaxed);
    picked.push_back(slot);
  }
  picked_ += n;
  return n;
}

// Each close runs on the connection's own loop, where its state is exact: one that has begun
// answering since it was picked keeps going.
void ConnectionBudget::close(const std::vector<std::shared_ptr<ConnectionSlot>>& picked) {
  for (const std::shared_ptr<ConnectionSlot>& slot : picked) {
    boost::asio::post(slot->executor_, [this, slot] {
      if (slot->state_.load(std::memory_order_relaxed) == ConnectionState::answering ||
          !slot->closer_) {
        unpick(*slot);
        return;
      }
      slot->closer_();
    });
  }
}

void ConnectionBudget::unpick(ConnectionSlot& slot) {
  const std::lock_guard lock(mutex_);
  if (slot.picked_.exchange(false, std::memory_order_relaxed)) {
    --picked_;
  }
}

void ConnectionBudget::leave(ConnectionSlot& slot) {
  const std::lock_guard lock(mutex_);
  // Cleared, so that a close still on its way to the loop does not count it once more.
  if (slot.picked_.exchange(false, std::memory_order_relaxed)) {
    --picked_;
  }
  const std::size_t index = slot.index_;
  if (index + 1 != live_.size()) {
    live_[index] = std::move(live_.back());
    live_[index]->index_ = index;
  }
  live_.pop_back();
  if (const auto held = perClient_.find(slot.client_);
      held != perClient_.end() && --held->second == 0) {
    perClient_.erase(held);
  }
}

}  // namespace lupre::net
