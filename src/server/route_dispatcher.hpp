#pragma once

#include "http/router.hpp"
#include "server/thread_pools.hpp"
#include "wire/dispatcher.hpp"

namespace lupre::server {

// Runs each request through the router and its handler on the threads its route's pace asks
// for, moves it when a quick handler asks to, completes the answer (Date, a derived
// Content-Type) and tells the connection on its own executor.
class RouteDispatcher final : public wire::Dispatcher {
 public:
  RouteDispatcher(const http::Router& router, WorkerPool& waiting, WorkerPool& changing,
                  WorkerPool& heavy)
      : router_(router), waiting_(waiting), changing_(changing), heavy_(heavy) {}

  // `done` runs at once when the route is quick and its handler answers there; later, after a
  // worker has answered, otherwise.
  void dispatch(std::shared_ptr<const http::Request> request,
                std::shared_ptr<http::Response> response, boost::asio::any_io_executor connection,
                Done done) const override;

 private:
  WorkerPool& poolFor(http::Pace pace) const;

  const http::Router& router_;
  WorkerPool& waiting_;
  WorkerPool& changing_;
  WorkerPool& heavy_;
};

}  // namespace lupre::server
