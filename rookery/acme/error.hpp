#pragma once
#include <stdexcept>

namespace rookery::acme {

// A failure while obtaining a certificate: the ACME server's problem document, a
// transport fault, a file in the cache directory that cannot be read or written. The
// text names the step and the URL or file, for the log line.
class AcmeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace rookery::acme
