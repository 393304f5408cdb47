#pragma once

namespace rookery::tls {

// Initialises OpenSSL for the process, without the clean-up it would otherwise run at
// exit: the first stop signal ends the process while other server tasks still run,
// and they must not find the library torn down under them. Call before anything else
// in the process uses OpenSSL; later calls do nothing.
void start_openssl();

}  // namespace rookery::tls
