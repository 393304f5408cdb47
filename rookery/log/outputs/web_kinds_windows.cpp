#include "rookery/log/outputs/web_kinds.hpp"

namespace rookery::log::outputs {

// Debian builds no libcurl for mingw: the mail and chat outputs are not offered.
void register_web_kinds(OutputKinds&) {}

}  // namespace rookery::log::outputs
