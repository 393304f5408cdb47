#pragma once
#include <string>

#include "rookery/http/fields.hpp"

namespace rookery::http {

// What the server hands the handler for one request. The session owns it and
// reuses it for the next request on the connection (clear() keeps capacity).
struct Request {
    std::string method;       // as sent, case kept ("GET", "get", "PROPFIND")
    std::string target;       // the request target exactly as in the request line
    std::string path;         // percent-decoded path of the target, without query;
                              // empty for an authority-form target ("CONNECT h:443")
                              // and for an absolute-form target without a path
    std::string raw_query;    // the text after the first "?", undecoded
    std::string proto;        // as sent: "HTTP/1.1", "HTTP/1.0", or a higher minor
                              // version such as "HTTP/1.2", which is served as 1.1
    int version = 11;         // 10 or 11
    std::string host;         // the Host field, or the authority of an absolute target
    std::string remote_addr;  // "127.0.0.1:50412" or "[::1]:50412" (IPv4-mapped shown as IPv4)
    Fields fields;            // every field as received (names as sent, Host included),
                              // plus "Cache-Control: no-cache" when the first Pragma
                              // value is "no-cache" and no Cache-Control came
    std::string body;         // the whole body, de-chunked
    bool keep_alive = true;   // what the client asked for
    bool is_tls = false;      // the client reached the server over TLS: set by the transport for
                              // the connection's life (a gateway's HTTPS under FastCGI)

    void clear();
};

}  // namespace rookery::http
