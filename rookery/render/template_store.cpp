/*
 * Keeps parsed sets in a two-level map, views directory then template name; both levels compare
 * transparently, so find looks up string_view keys without building a string.
 */
#include "rookery/render/template_store.hpp"

namespace rookery::render {

// operator[] creates the empty inner map and leaves an existing one untouched.
void TemplateStore::add_directory(const std::string& views) { sets_[views]; }

void TemplateStore::store(const std::string& views, const std::string& name,
                          std::shared_ptr<const tmpl::Set> set) {
    sets_[views].insert_or_assign(name, std::move(set));
}

std::shared_ptr<const tmpl::Set> TemplateStore::find(std::string_view views, std::string_view name) const {
    auto dir = sets_.find(views);
    if (dir == sets_.end()) return nullptr;
    auto it = dir->second.find(name);
    return it == dir->second.end() ? nullptr : it->second;
}

}  // namespace rookery::render
