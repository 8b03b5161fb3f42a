#pragma once

#include "http/router.hpp"
#include "service/service.hpp"

namespace lupre::service {

// Registers every route of the service, in the order of its route table, each handed the parts
// of `service` it needs. `service` must outlive `router`.
void registerRoutes(http::Router& router, Service& service);

}  // namespace lupre::service
