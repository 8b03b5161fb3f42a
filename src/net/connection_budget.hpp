#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory_pool.hpp"

namespace lupre::net {

// What a connection is doing, in the order in which one client's connections are closed to
// make room.
enum class ConnectionState : std::uint8_t {
  idle,        // waiting for a request: new and silent, kept alive, or lingering after its last
  unfinished,  // part of a request, or of the TLS handshake, has come and the rest has not
  answering,   // a request is being handled or answered: never closed to make room
};

// What the budget counts of one client: the connections it holds, and how many of them are
// picked to close (as good as gone when the next one is picked).
struct ClientHolding {
  std::size_t held = 0;
  std::size_t picked = 0;
  std::size_t remaining() const { return held - picked; }
};

class ConnectionBudget;

// One connection as the budget knows it. Its state is written on the connection's own loop
// and read by the accept loop when it looks for room, hence atomics; its closer is set and
// called on the connection's loop only.
class ConnectionSlot {
 public:
  using Executor = boost::asio::io_context::executor_type;
  ConnectionSlot(std::string client, ClientHolding& holding, Executor executor);

 private:
  friend class ConnectionBudget;
  friend class ConnectionTicket;

  using Clock = std::chrono::steady_clock;

  const std::string client_;
  ClientHolding& holding_;  // the budget's entry for the client, under its lock
  const Executor executor_;
  std::atomic<ConnectionState> state_{ConnectionState::idle};
  // When the state was entered or bytes last came while it was unfinished, in the clock's
  // ticks: the age by which the most silent go first.
  std::atomic<Clock::rep> since_;
  std::atomic<bool> picked_{false};  // to be closed for room; set and cleared under the lock
  std::size_t index_ = 0;            // in the budget's list, under its lock
  std::function<void()> closer_;
};

// A connection's place in the budget, held by whatever owns the connection at the moment (the
// handshake, then the protocol's connection); the place is given back when the ticket ends.
// An empty ticket (a connection outside any budget) does nothing.
class ConnectionTicket {
 public:
  ConnectionTicket() = default;
  ConnectionTicket(ConnectionBudget& budget, std::shared_ptr<ConnectionSlot> slot);
  ~ConnectionTicket();
  ConnectionTicket(ConnectionTicket&& other) noexcept;
  ConnectionTicket& operator=(ConnectionTicket&& other) noexcept;
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;

  explicit operator bool() const { return slot_ != nullptr; }

  // On the connection's loop: what it does now. The age counts from the first entry.
  void enter(ConnectionState state) const;
  // On the connection's loop: bytes of its unfinished request or handshake came, so it is
  // unfinished and its age starts again: one making progress is closed after the silent ones.
  void progressed() const;
  // The same, for whatever runs on the connection's loop without the ticket (its handshake).
  std::function<void()> progressMarker() const;
  // On the connection's loop: how it is closed when room is made for another one.
  void closeBy(std::function<void()> closer) const;
  // Whether it was picked to be closed for room (its end is then no failure to log).
  bool pickedForRoom() const;
  // The memory that the budget's connections share; none outside a budget.
  base::MemoryPools memory() const;

 private:
  void giveBack();

  ConnectionBudget* budget_ = nullptr;
  std::shared_ptr<ConnectionSlot> slot_;
};

// The connections the service holds: at most `total` (beyond, one that waits is closed for
// each new one), and at most `share` of one client (beyond, the new one is refused). Shared by
// the accept loop, which admits and makes room, and the connections' loops, which give their
// places back; its own lock covers one admission, one pick or one departure, never a wait.
// Their requests in progress share `requestBytes`, their HTTP/2 answers that wait for their
// readers `stalledAnswerBytes` (see MemoryPool).
//
// Room is made at the cost of the client that holds the most: of its connections, the idle
// ones go first, then the unfinished ones, each the most silent first; an answering one never.
// A client that holds at most `fairShare` loses none while another holds more than that: the
// new connection is refused instead. A new connection of the client holding the most, beyond
// its fair share, is refused rather than closing one of its own.
class ConnectionBudget {
 public:
  ConnectionBudget(std::size_t total, std::size_t share, std::size_t fairShare,
                   std::size_t requestBytes = std::numeric_limits<std::size_t>::max(),
                   std::size_t stalledAnswerBytes = std::numeric_limits<std::size_t>::max());
  ConnectionBudget(const ConnectionBudget&) = delete;
  ConnectionBudget& operator=(const ConnectionBudget&) = delete;

  struct Admission {
    ConnectionTicket ticket;  // empty when refused
    bool overShare = false;   // refused: the client holds its share
    bool holdsMost = false;   // refused: the client holds the most, and more than the fair share
    std::size_t closed = 0;   // connections picked to close for this one
  };
  // A new connection of `client` on the loop of `executor`. At the total, a connection of the
  // client that holds the most, counting the new one, is closed for it (see above). When that
  // is the new one's own client, the new one is refused instead, unless that client is within
  // the fair share and has one of its own to close; it is refused too when only clients within
  // the fair share have one to close while another holds more.
  Admission admit(const std::string& client, ConnectionSlot::Executor executor);

  // Closes up to `count` connections, picked one by one as for an admission; gives how many
  // were picked. A connection that is answering by the time its loop takes the close is left
  // alone.
  std::size_t makeRoom(std::size_t count);
  // How many picked connections have not gone yet: room that is on its way.
  std::size_t roomComing() const;

  std::size_t total() const { return total_; }
  std::size_t share() const { return share_; }

 private:
  friend class ConnectionTicket;

  struct Pick {
    ConnectionSlot* slot = nullptr;  // the connection to close; none when none may go
    bool newcomerHoldsMost = false;  // none, as the newcomer's own client is the one to give way
  };
  // The connection to close next. `newcomer` is the client of a connection being admitted,
  // which counts one more for it.
  Pick pickLocked(const ClientHolding* newcomer);
  void markPickedLocked(ConnectionSlot& slot, std::vector<std::shared_ptr<ConnectionSlot>>& picked);
  void close(const std::vector<std::shared_ptr<ConnectionSlot>>& picked);
  static void markProgress(ConnectionSlot& slot);
  void unpick(ConnectionSlot& slot);
  void leave(ConnectionSlot& slot);

  const std::size_t total_;
  const std::size_t share_;
  const std::size_t fairShare_;
  base::MemoryPool requests_;
  base::MemoryPool stalledAnswers_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ConnectionSlot>> live_;
  // One entry per client that holds a connection (its nodes stay put, so slots point at them).
  std::unordered_map<std::string, ClientHolding> perClient_;
  std::size_t picked_ = 0;
};

}  // namespace lupre::net
