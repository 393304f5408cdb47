#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "harness.hpp"

namespace e2e {

// Debian's nginx as a peer: started by the test with a prefix directory and a
// configuration of its own, listening on 127.0.0.1:port; stopped when the object goes.
class Nginx {
public:
    // upstream: the servers of the upstream block "app" ("server 127.0.0.1:9000;");
    // location: the body of "location /" ("fastcgi_pass app; ...").
    Nginx(unsigned short port, std::string_view upstream, std::string_view location);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // What nginx logged, for failure messages.
    std::string error_log() const;

private:
    WorkDir dir_;
    pid_t pid_ = -1;
};

// The location body that passes every request to the upstream "app" over FastCGI on
// kept connections, with the variables Debian's fastcgi_params file sets.
std::string fastcgi_location();

}  // namespace e2e
