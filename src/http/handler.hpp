#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "http/request.hpp"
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

// The rest of a handler's work after a move: it runs on the threads of the move's pace, may
// wait there, and answers in the fresh response it is given. It owns what the first part took
// and must hold once per request (a login's guess); dropped unrun, it gives that back.
using Continuation = std::function<void(Response&, const Request&)>;

struct Answered {};
// The outcome of a handler whose answer is in the response.
inline constexpr Answered answered{};

// What a handler did with its request: answered it, or asks, having written nothing, to move
// it to the threads of a pace where its continuation answers it. A quick handler moves when a
// table it needs is busy (it asks with a try, which never waits) or when it would work for long.
class [[nodiscard]] Outcome {
 public:
  // Implicit, so that a handler says `return answered;`.
  Outcome(Answered /*unused*/) {}

  static Outcome moveTo(Pace pace, Continuation rest) { return {pace, std::move(rest)}; }

  bool moves() const { return static_cast<bool>(rest_); }
  Pace pace() const { return pace_; }
  // The continuation of a move, handed over once.
  Continuation takeRest() { return std::exchange(rest_, nullptr); }

 private:
  Outcome(Pace pace, Continuation rest) : pace_(pace), rest_(std::move(rest)) {}

  Pace pace_ = Pace::quick;
  Continuation rest_;
};

class Handler;

// A function that answers or moves.
template <typename F>
concept MovingFunction = !std::same_as<std::remove_cvref_t<F>, Handler> &&
                         std::is_invocable_r_v<Outcome, F&, Response&, const Request&>;

// A function that always answers where it runs.
template <typename F>
concept AnsweringFunction = std::invocable<F&, Response&, const Request&> &&
    std::is_void_v<std::invoke_result_t<F&, Response&, const Request&>>;

// A route's handler: builds the answer to one request, or moves it (Outcome). One that always
// answers where it runs may return nothing. It never knows which protocol carries it.
class Handler {
 public:
  Handler() = default;

  // Implicit, both: a function is a handler.
  template <MovingFunction F>
  Handler(F run) : run_(std::move(run)) {}

  template <AnsweringFunction F>
  Handler(F answer)
      : run_([answer = std::move(answer)](Response& response, const Request& request) mutable {
          answer(response, request);
          return Outcome(answered);
        }) {}

  Outcome operator()(Response& response, const Request& request) const {
    return run_(response, request);
  }

 private:
  std::function<Outcome(Response&, const Request&)> run_;
};

}  // namespace lupre::http
