#include "access/login_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(LoginPage, HasItsExactShape) {
  EXPECT_EQ(loginPage.size(), 748u);
  EXPECT_EQ(std::count(loginPage.begin(), loginPage.end(), '\n'), 26);
  EXPECT_EQ(std::count(loginPage.begin(), loginPage.end(), '\t'), 43);
  EXPECT_EQ(loginPage.front(), '\n');
  EXPECT_EQ(loginPage.back(), '\n');
  EXPECT_TRUE(loginPage.starts_with("\n<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n"));
  EXPECT_TRUE(loginPage.ends_with("\t\t</form>\n\t</div>\n</body>\n</html>\n"));
  EXPECT_TRUE(std::all_of(loginPage.begin(), loginPage.end(), [](char c) {
    return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F);
  }));
  EXPECT_EQ(loginPage.find(" \n"), std::string_view::npos);
}

TEST(LoginPage, PostsTheTwoFieldsToItself) {
  for (const char* piece : {
           "\t\t<form method=\"POST\" class=\"card p-4 shadow-sm\">\n",
           "\t\t\t\t<input type=\"text\" name=\"username\" class=\"form-control\" required>\n",
           "\t\t\t\t<input type=\"password\" name=\"password\" class=\"form-control\" required>\n",
           "\t<link href=\"/static/css/bootstrap.min.css\" rel=\"stylesheet\">\n",
           "\t<link rel=\"icon\" href=\"/static/favicon.ico\" type=\"image/x-icon\">\n",
       }) {
    EXPECT_NE(loginPage.find(piece), std::string_view::npos) << piece;
  }
  EXPECT_EQ(loginPage.find("action="), std::string_view::npos);
}

}  // namespace
