#include "rookery/render/template_build.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "rookery/log/logger.hpp"
#include "rookery/template/escape/escape.hpp"

namespace rookery::render {
namespace {

namespace fs = std::filesystem;

// A file of the views tree and the other template files of its directory.
struct Discovered {
    std::vector<std::string> names;  // in walk order
    std::map<std::string, std::vector<std::string>> groups;  // directory -> names
    std::map<std::string, std::string> group_of;             // name -> directory
};

// The operating system's text for an error, in the lower-case form the file
// system errors are shown in ("open views/a: permission denied").
std::string os_error(std::string_view op, const std::string& path, const std::error_code& ec) {
    std::string text = ec.message();
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return std::string(op) + " " + path + ": " + text;
}

std::string join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    return std::string(dir) + "/" + std::string(name);
}

// Walks dir (relative name rel), descending into each subdirectory before going on.
std::optional<std::string> walk(const fs::path& dir, const std::string& rel, Discovered& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return os_error("open", dir.string(), ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // a directory that opens but cannot be listed is passed over
        const fs::directory_entry& entry = *it;
        std::error_code sec;
        fs::file_status st = entry.symlink_status(sec);
        if (sec || fs::is_symlink(st)) continue;  // links are neither read nor followed
        const std::string name = entry.path().filename().string();
        if (fs::is_directory(st)) {
            if (auto failure = walk(entry.path(), join(rel, name), out)) return failure;
        } else if (fs::is_regular_file(st) && is_template_file(name)) {
            std::string template_name = join(rel, name);
            out.names.push_back(template_name);
            out.groups[rel].push_back(template_name);
            out.group_of[template_name] = rel;
        }
    }
    return std::nullopt;
}

// Names written as `LEFT<spaces>WORD<spaces>"name"` in text: the templates a file
// includes by name (WORD "template") or defines (WORD "define"). Only blanks count as
// spaces, as deployments have always written these actions.
std::vector<std::string> scan(std::string_view text, std::string_view left, std::string_view word) {
    std::vector<std::string> names;
    if (left.empty()) return names;
    std::size_t pos = 0;
    while ((pos = text.find(left, pos)) != std::string_view::npos) {
        std::size_t i = pos + left.size();
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t after_word = i + word.size();
        if (text.substr(i, word.size()) == word && after_word < text.size() && text[after_word] == ' ') {
            std::size_t j = after_word;
            while (j < text.size() && text[j] == ' ') ++j;
            if (j < text.size() && text[j] == '"') {
                std::size_t close = text.find('"', j + 1);
                if (close != std::string_view::npos && close > j + 1) {
                    names.emplace_back(text.substr(j + 1, close - j - 1));
                    pos = close + 1;
                    continue;
                }
            }
        }
        pos += 1;
    }
    return names;
}

enum class ReadResult { ok, cannot_open, cannot_read };

ReadResult read_file(const fs::path& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = os_error("open", path.string(), std::error_code(errno, std::generic_category()));
        return ReadResult::cannot_open;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = os_error("read", path.string(), std::error_code(errno, std::generic_category()));
        return ReadResult::cannot_read;
    }
    text = ss.str();
    return ReadResult::ok;
}

std::string dir_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

// Folds "." and ".." parts of a "/"-separated name lexically.
std::string clean_name(const std::string& name) {
    return fs::path(name).lexically_normal().generic_string();
}

class SetBuilder {
public:
    SetBuilder(tmpl::Set& set, const BuildOptions& options) : set_(set), options_(options) {}

    // Loads the file named n (referenced from the file named referrer, if any) into the
    // set with the files it includes by name. Returns its references or the failure.
    std::optional<std::string> load(const std::string& n, const std::string* referrer,
                                    std::vector<std::string>& refs) {
        fs::path file;
        std::string resolved;
        if (n.starts_with("../")) {
            std::string base = referrer ? dir_part(*referrer) : std::string();
            file = fs::path(options_.views) / base / n;
            resolved = clean_name(join(base, n));
        } else {
            file = fs::path(options_.views) / n;
            resolved = n;
        }
        std::string text, error;
        switch (read_file(file, text, error)) {
            case ReadResult::cannot_open: throw MissingTemplateFile("can't find template file:" + n);
            case ReadResult::cannot_read: return error;
            case ReadResult::ok: break;
        }
        try {
            set_.parse(n, text);
        } catch (const tmpl::Error& e) {
            return std::string(e.what());
        }
        refs = scan(text, options_.delims.left, "template");
        for (const std::string& ref : refs) {
            if (set_.contains(ref) || !is_template_file(ref)) continue;
            std::vector<std::string> nested;
            if (auto failure = load(ref, &resolved, nested)) return failure;
        }
        return std::nullopt;
    }

    // Looks for the definitions of refs the set lacks in the files of group.
    void search(const std::vector<std::string>& refs, const std::vector<std::string>& group) {
        for (const std::string& ref : refs) {
            if (set_.contains(ref)) continue;
            for (const std::string& candidate : group) {
                // A file defines a name at most once per build: a definition the scan
                // sees but the parser does not (inside a comment) must not loop forever.
                if (!searched_.insert({ref, candidate}).second) continue;
                std::string text, error;
                switch (read_file(fs::path(options_.views) / candidate, text, error)) {
                    case ReadResult::cannot_open:
                        log::trace("template file parse error, not success open file:", error);
                        continue;
                    case ReadResult::cannot_read:
                        log::trace("template file parse error, not success read file:", error);
                        continue;
                    case ReadResult::ok: break;
                }
                bool defines = false;
                for (const std::string& def : scan(text, options_.delims.left, "define"))
                    if (def == ref) defines = true;
                if (!defines) continue;
                std::vector<std::string> more;
                if (auto failure = load(candidate, nullptr, more)) {
                    log::trace("template parse file err:", *failure);
                    continue;
                }
                search(more, group);
            }
        }
    }

private:
    tmpl::Set& set_;
    const BuildOptions& options_;
    std::set<std::pair<std::string, std::string>> searched_;
};

}  // namespace

bool is_template_file(std::string_view name) {
    return name.ends_with(".tpl") || name.ends_with(".html") || name.ends_with(".gohtml");
}

std::optional<std::string> build_templates(TemplateStore& store, const BuildOptions& options,
                                           const std::vector<std::string>* only) {
    std::error_code ec;
    fs::file_status st = fs::status(options.views, ec);
    if (st.type() == fs::file_type::not_found) return std::nullopt;  // no views: no templates
    if (ec) return std::string("dir open err");

    Discovered found;
    if (fs::is_directory(st)) {
        if (auto failure = walk(options.views, "", found)) {
            // Written straight to standard output, beside the log, as the walk has always
            // reported itself.
            std::cout << "Walk() returned " << *failure << "\n" << std::flush;
            return failure;
        }
    }

    for (const std::string& name : found.names) {
        if (only && std::find(only->begin(), only->end(), name) == only->end()) continue;
        std::unique_lock lock(store.lock());
        auto set = std::make_shared<tmpl::Set>(options.funcs ? *options.funcs : tmpl::FuncMap{},
                                               options.delims);
        tmpl::escape::install(*set);
        SetBuilder builder(*set, options);
        std::vector<std::string> refs;
        std::optional<std::string> failure = builder.load(name, nullptr, refs);
        if (!failure) builder.search(refs, found.groups[found.group_of[name]]);
        if (failure) {
            lock.unlock();
            log::error("parse template err:", name, *failure);
            return failure;
        }
        store.store(options.views, name, std::move(set));
    }
    return std::nullopt;
}

}  // namespace rookery::render
