#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "base/thread_pools.hpp"
#include "http/router.hpp"

namespace http {

// Runs each request through the router and its handler on the thread that the route's pace
// asks for, completes the answer (Date, a derived Content-Type) in the response the connection
// gave, and tells the connection on its own executor. The connection owns both objects and may
// reuse them for its next request once it has been told.
class Dispatcher {
 public:
  using Done = std::function<void()>;

  Dispatcher(const Router& router, WorkerPool& waiting, WorkerPool& changing, WorkerPool& heavy)
      : router_(router), waiting_(waiting), changing_(changing), heavy_(heavy) {}

  // `response` is empty; `done` runs on `connection`: at once for a quick route, later for the
  // others. The shared pointers keep both objects alive while a worker fills the response.
  void dispatch(std::shared_ptr<const Request> request, std::shared_ptr<Response> response,
                boost::asio::any_io_executor connection, Done done) const;

 private:
  const Router& router_;
  WorkerPool& waiting_;
  WorkerPool& changing_;
  WorkerPool& heavy_;
};

// Whether an answer with this status may carry a body (not 1xx, 204 or 304).
bool statusAllowsBody(int status);

// The server's part of every answer: "Date", a "Content-Type" derived from the body when the
// handler set none, no body where the status allows none. "Content-Length" is written by the
// protocol from the body's size.
void completeResponse(Response& response);

}  // namespace http
