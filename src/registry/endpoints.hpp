#pragma once

#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

// "/list": the whole registry as JSON, in exactly the machine file's form. Quick; moves to the
// worker pool while the registry is busy or large.
http::Outcome listHandler(http::Response& response, const http::Request& request);

// "/add": the fields "name" and "mac" (body before query), trimmed; sets the name to the MAC
// text exactly as trimmed and redirects (303) to "/manage". Every method alike.
void addHandler(http::Response& response, const http::Request& request);

// "/remove": the field "name", trimmed; deletes it (a missing name is no error) and redirects
// (303) to "/manage". Every method alike.
void removeHandler(http::Response& response, const http::Request& request);
