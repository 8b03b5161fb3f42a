#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "http/outcome.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::http {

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
