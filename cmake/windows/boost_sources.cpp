// Boost.JSON and Boost.URL compiled into the program: the Windows build has Boost's headers
// only, no built Boost libraries.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
