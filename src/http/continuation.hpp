#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::http {

// The rest of a handler's work after a move: it runs once, on the threads of the move's pace,
// may wait there, and answers in the fresh response it is given. It owns what the first part
// took and must hold once per request (a login's guess), so it is moved and never copied;
// dropped unrun, it gives that back. The function lives on the heap, so a move only passes
// a pointer on and cannot throw.
class Continuation {
 public:
  Continuation() = default;

  // Implicit: a function is a continuation.
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Continuation> &&
           std::invocable<std::decay_t<F>&, Response&, const Request&>) Continuation(F&& rest)
      : held_(std::make_unique<Held<std::decay_t<F>>>(std::forward<F>(rest))) {}

  explicit operator bool() const noexcept { return held_ != nullptr; }

  void operator()(Response& response, const Request& request) { held_->run(response, request); }

 private:
  struct Runnable {
    Runnable() = default;
    Runnable(const Runnable&) = delete;
    Runnable& operator=(const Runnable&) = delete;
    Runnable(Runnable&&) = delete;
    Runnable& operator=(Runnable&&) = delete;
    virtual ~Runnable() = default;
    virtual void run(Response& response, const Request& request) = 0;
  };

  template <typename F>
  struct Held final : Runnable {
    template <typename G>
    explicit Held(G&& given) : function(std::forward<G>(given)) {}
    void run(Response& response, const Request& request) override {
      std::invoke(function, response, request);
    }
    F function;
  };

  std::unique_ptr<Runnable> held_;
};

}  // namespace lupre::http
