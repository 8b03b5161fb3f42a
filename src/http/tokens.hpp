#pragma once

namespace lupre::http {

// A character of an HTTP token (tchar): letters, digits and !#$%&'*+-.^_`|~.
bool isHttpTokenChar(char c);

// One of the MIME special characters ()<>@,;:\"/[]?=, which end a MIME token.
bool isMimeSpecial(char c);

// A character of a MIME token: printable ASCII other than space and the specials.
bool isMimeTokenChar(char c);

}  // namespace lupre::http
