/*
 * Fills the logger's table of output kinds with the factories of this library's outputs.
 */
#include "rookery/log/outputs/register.hpp"

#include <memory>
#include <mutex>

#include "rookery/log/logger.hpp"
#include "rookery/log/output_kinds.hpp"
#include "rookery/log/outputs/conn_output.hpp"
#include "rookery/log/outputs/file_output.hpp"
#include "rookery/log/outputs/multifile_output.hpp"
#include "rookery/log/outputs/web_kinds.hpp"

namespace rookery::log::outputs {

void register_output_kinds() {
    static std::once_flag once;
    // call_once turns repeat calls into no-ops. start_logging runs before any kind is added, and
    // the libcurl kinds come last through register_web_kinds.
    std::call_once(once, [] {
        start_logging();
        auto& kinds = output_kinds();
        kinds.add("conn", [] { return std::make_unique<ConnOutput>(); });
        kinds.add("file", [] { return std::make_unique<FileOutput>(); });
        kinds.add("multifile", [] { return std::make_unique<MultiFileOutput>(); });
        register_web_kinds(kinds);
    });
}

}  // namespace rookery::log::outputs
