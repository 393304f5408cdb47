#pragma once
#include <optional>
#include <string>
#include <vector>

#include "rookery/controller/controller.hpp"
#include "rookery/render/template_build.hpp"
#include "rookery/render/template_store.hpp"

namespace rookery::render {

// Response compression of rendered pages ("EnableGzip" with its three keys).
struct Compression {
    bool enabled = false;
    std::int64_t min_length = 20;
    int level = 1;
    std::vector<std::string> methods = {"GET"};
};

struct Renderer {
    mutable TemplateStore store;  // rebuilt per render in run mode "dev"
    BuildOptions build;
    Compression compression;
    bool dev = false;  // run mode "dev": rebuild the named template before each render
};

// The default template name: the controller type and the handler name lower-cased,
// "/" between them, then "." and the template extension (getusercontroller/get.tpl).
std::string default_template_name(std::string_view controller_type, std::string_view handler,
                                  std::string_view extension);

// The automatic rendering after a handler that wrote nothing: renders the controller's
// template (its default name when it named none) with the data map and sends it in one
// write with its Content-Length, compressed where the settings ask for it. Returns the
// execution error's text, after the debug line "template Execute err:"; nothing is
// written then. Throws errors::Failure when the template is not in the store, and
// MissingTemplateFile from a rebuild in run mode "dev".
std::optional<std::string> auto_render(controller::Controller& c, const Renderer& renderer);

}  // namespace rookery::render
