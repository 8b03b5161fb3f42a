#pragma once

#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "service/service.hpp"

namespace testing_support {

// A service of the test's own, empty at first, and its route table with every route's policy.
class ServiceRoutes {
 public:
  ServiceRoutes();
  ServiceRoutes(const ServiceRoutes&) = delete;
  ServiceRoutes& operator=(const ServiceRoutes&) = delete;

  // The answer of the route table to `request`, run on the calling thread (a quick route that
  // would wait simply waits there).
  lupre::http::Response answer(const lupre::http::Request& request) const;

  lupre::service::Service service;

 private:
  lupre::http::Router router_;
};

}  // namespace testing_support
