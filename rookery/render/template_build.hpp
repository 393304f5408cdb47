#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rookery/render/template_store.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/template/set.hpp"

namespace rookery::render {

// A template file that a template names and that cannot be opened. Thrown through
// the build, not returned: at start-up it ends the process, during a render it is the
// request's caught failure. what(): "can't find template file:" and the name.
class MissingTemplateFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BuildOptions {
    std::string views;  // the views directory, as the setting names it
    tmpl::Delims delims;
    const tmpl::FuncMap* funcs = nullptr;
};

// Reports whether name is a template file name: it ends in ".tpl", ".html" or ".gohtml"
// (compared with case).
bool is_template_file(std::string_view name);

// Finds every template file below the views directory and builds its set into store:
// every file, or only those named in only (the walk still covers the whole tree).
// Returns the failure text of the first file that fails, after logging it; throws
// MissingTemplateFile. A missing views directory builds nothing and succeeds.
std::optional<std::string> build_templates(TemplateStore& store, const BuildOptions& options,
                                           const std::vector<std::string>* only = nullptr);

}  // namespace rookery::render
