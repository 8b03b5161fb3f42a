#include "access/login_page.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Written out line by line with its tabs, so that a stray blank, a lost line or a changed
// attribute shows as a difference; the form posts its two fields back to "/login" itself.
constexpr std::string_view expectedPage =
    "\n"
    "<!DOCTYPE html>\n"
    "<html lang=\"de\">\n"
    "<head>\n"
    "\t<meta charset=\"UTF-8\">\n"
    "\t<title>Login</title>\n"
    "\t<link href=\"/static/css/bootstrap.min.css\" rel=\"stylesheet\">\n"
    "\t<link rel=\"icon\" href=\"/static/favicon.ico\" type=\"image/x-icon\">\n"
    "</head>\n"
    "<body class=\"bg-light\">\n"
    "\t<div class=\"container mt-5\">\n"
    "\t\t<h2>Login</h2>\n"
    "\t\t<form method=\"POST\" class=\"card p-4 shadow-sm\">\n"
    "\t\t\t<div class=\"mb-3\">\n"
    "\t\t\t\t<label class=\"form-label\">Benutzername</label>\n"
    "\t\t\t\t<input type=\"text\" name=\"username\" class=\"form-control\" required>\n"
    "\t\t\t</div>\n"
    "\t\t\t<div class=\"mb-3\">\n"
    "\t\t\t\t<label class=\"form-label\">Passwort</label>\n"
    "\t\t\t\t<input type=\"password\" name=\"password\" class=\"form-control\" required>\n"
    "\t\t\t</div>\n"
    "\t\t\t<button type=\"submit\" class=\"btn btn-primary\">Login</button>\n"
    "\t\t</form>\n"
    "\t</div>\n"
    "</body>\n"
    "</html>\n";

TEST(LoginPage, IsExactlyThisDocument) {
  EXPECT_EQ(loginPage, expectedPage);
}

}  // namespace
