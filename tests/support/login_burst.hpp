#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A login of user "root" with `password`, its fields in the query of a POST with no body.
std::string loginTarget(const std::string& password);

// Sends one POST to each target at once and gives the answers' statuses in the order of the
// targets (0 where none came). Over HTTP/2 (TLS): one stream each on one connection, every
// request sent before any answer is read. Over HTTP/1.1 (plain): one connection each, every
// request sent whole but its last byte, then all last bytes together.
std::vector<int> burstOverHttp2(unsigned short port, const std::vector<std::string>& targets);
std::vector<int> burstOverHttp1(unsigned short port, const std::vector<std::string>& targets);

// How many of `statuses` are `status`.
int countOf(const std::vector<int>& statuses, int status);

}  // namespace testing_support
