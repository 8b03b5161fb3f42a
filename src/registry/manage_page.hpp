#pragma once

#include <string>

#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// What the management page shows: every machine of the registry.
struct ManagePageData {
  const MachineTable& Machines;
};

// Appends the page for `data`, from the built-in template `manage`: one row per machine, in byte
// order of the names, each value escaped for the place where it stands.
void renderManagePage(std::string& out, const ManagePageData& data);

// The management page on "/manage" and on every path no other route takes: the guard, then the
// page of `registry` as it stands, rendered under the read lock. Method, path and query play no
// part. Quick; moves to the worker pool while the registry is busy or large.
http::Outcome manageHandler(http::Response& response, const http::Request& request,
                            const MachineRegistry& registry);

}  // namespace lupre::registry
