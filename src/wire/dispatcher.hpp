#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::wire {

// Where a connection hands each request it has read: the server's dispatcher, which answers it
// into the response the connection gave and tells the connection on its own executor. The
// connection owns both objects and may reuse them for its next request once it has been told.
class Dispatcher {
 public:
  using Done = std::function<void()>;

  // `response` is empty; `done` runs on `connection`, at once or later. The shared pointers keep
  // both objects alive while another thread fills the response.
  virtual void dispatch(std::shared_ptr<const http::Request> request,
                        std::shared_ptr<http::Response> response,
                        boost::asio::any_io_executor connection, Done done) const = 0;

 protected:
  Dispatcher() = default;
  ~Dispatcher() = default;
  Dispatcher(const Dispatcher&) = default;
  Dispatcher& operator=(const Dispatcher&) = default;
};

}  // namespace lupre::wire
