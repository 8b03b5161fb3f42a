#pragma once

#include <initializer_list>
#include <string>

#include "http/headers.hpp"

namespace lupre::http {

// One request, the same whether it came over HTTP/1.x or HTTP/2.
struct Request {
  // Empties it for another request; the texts keep their room.
  void clear() {
    for (std::string* text :
         {&method, &target, &path, &rawPath, &rawQuery, &host, &remoteAddr, &body}) {
      text->clear();
    }
    headers.clear();
    tls = false;
    bodyTooLarge = false;
  }

  std::string method;
  std::string target;  // the request target exactly as sent
  std::string path;    // the percent-decoded path
  std::string
      rawPath;  // the path as sent, when that is not the default escaping of `path`; else empty
  std::string rawQuery;  // what follows the first "?", undecoded
  Headers headers;       // every field, in the order of arrival
  // Where the request comes from, as the client made it (wire/peer.hpp): the connection's
  // peer, its transport and the Host field (HTTP/2: :authority), unless the peer is a trusted
  // proxy whose forwarding fields name the client, the scheme and the host instead.
  std::string host;        // "pc:8443"
  std::string remoteAddr;  // "1.2.3.4:5678", "[2001:db8::1]:5678"; forwarded: "1.2.3.4", ...
  bool tls = false;        // the client asked by https
  std::string body;
  bool bodyTooLarge = false;  // the body passed the server's bound: not kept, `body` is empty
};

}  // namespace lupre::http
