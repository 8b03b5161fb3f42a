#pragma once

#include <utility>

#include "http/continuation.hpp"
#include "http/response.hpp"

namespace lupre::http {

// Where a handler runs, which decides how long it may take. No handler may hold up the I/O
// threads, so anything that can wait or work for long runs elsewhere.
enum class Pace {
  quick,    // on the I/O thread where the request arrived: it never waits, and moves instead
  waits,    // waits or works for long (a wake-all's walk, a busy lock): on the worker pool
  changes,  // changes a table and waits for the disk: on threads of their own, so that changes
            // never queue behind readers' work, which would undo the lock's preference for writers
  heavy,    // CPU-heavy work (a bcrypt comparison): on the low-priority threads, so that the
            // rest of the service, the login page included, is answered at once
};

struct Answered {};
// The outcome of a handler whose answer is in the response.
inline constexpr Answered answered{};

// What a handler did with its request: answered it, or asks, having written nothing, to move
// it to the threads of a pace where its continuation answers it in a fresh response. A quick
// handler moves when a table it needs is busy (it asks with a try, which never waits) or when
// it would work for long.
class [[nodiscard]] Outcome {
 public:
  // Implicit, so that a handler says `return answered;`.
  Outcome(Answered /*unused*/) {}

  // The move of a handler that has written nothing to `unwritten`, the response it was given.
  // What it wrote would be lost, and the work behind it perhaps done twice, so a move after a
  // write is a programming error, refused here: a debug build stops; otherwise `rest` is
  // dropped at once (giving back what it holds) and the request is answered as a fault.
  static Outcome moveTo(const Response& unwritten, Pace pace, Continuation rest);

  bool moves() const { return static_cast<bool>(rest_); }
  // Whether the handler asked to move after writing: a fault, answered 500.
  bool movedAfterWriting() const { return movedAfterWriting_; }
  Pace pace() const { return pace_; }
  // The continuation of a move, handed over once.
  Continuation takeRest() { return std::exchange(rest_, {}); }

 private:
  Outcome(Pace pace, Continuation rest) : pace_(pace), rest_(std::move(rest)) {}

  Pace pace_ = Pace::quick;
  Continuation rest_;
  bool movedAfterWriting_ = false;
};

}  // namespace lupre::http
