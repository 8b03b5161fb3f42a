#pragma once

#include "http/router.hpp"

// Registers every route of the service, in the order of its route table.
void registerRoutes(http::Router& router);
