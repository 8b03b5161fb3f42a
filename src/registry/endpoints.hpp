#pragma once

#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "registry/machine_file_writer.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// "/list": the whole registry as JSON, in exactly the machine file's form. Quick; moves to the
// worker pool while the registry is busy or large.
http::Outcome listHandler(http::Response& response, const http::Request& request,
                          const MachineRegistry& registry);

// "/add": the fields "name" and "mac" (body before query), trimmed; sets the name to the MAC
// text exactly as trimmed, through `writer`, and redirects (303) to "/manage" once the machine
// file holds the change. When the file could not be written, the change is undone and the
// answer is 500 "not saved, so not changed: REASON". Every method alike.
void addHandler(http::Response& response, const http::Request& request, MachineFileWriter& writer);

// "/remove": the field "name", trimmed; deletes it (a missing name is no error) through
// `writer`, and answers as "/add" does. Every method alike.
void removeHandler(http::Response& response, const http::Request& request,
                   MachineFileWriter& writer);

}  // namespace lupre::registry
