/*
 * Compiles Session<TlsStream> here once, matching the header's extern template declaration.
 */
#include "rookery/http/session_impl.hpp"
#include "rookery/tls/tls_stream.hpp"

namespace rookery::http {

template class Session<tls::TlsStream>;

}  // namespace rookery::http
