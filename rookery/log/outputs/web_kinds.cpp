/*
 * Registers the output kinds that send through libcurl.
 */
#include "rookery/log/outputs/web_kinds.hpp"

#include <memory>

#include "rookery/log/outputs/curl_transfer.hpp"
#include "rookery/log/outputs/smtp_output.hpp"
#include "rookery/log/outputs/webhook_output.hpp"

namespace rookery::log::outputs {

void register_web_kinds(OutputKinds& kinds) {
    // libcurl is started before any of its kinds can be created through the table.
    start_curl();
    kinds.add("jianliao", [] { return std::make_unique<JianliaoOutput>(); });
    kinds.add("slack", [] { return std::make_unique<SlackOutput>(); });
    kinds.add("smtp", [] { return std::make_unique<SmtpOutput>(); });
}

}  // namespace rookery::log::outputs
