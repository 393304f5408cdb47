#pragma once
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "rookery/template/set.hpp"

namespace rookery::render {

// The parsed templates: views directory -> template name -> template set. Built at
// start-up; in run mode "dev" rebuilt before every render, which is why it has a
// reader-writer lock: renders hold it shared from lookup to the end of execution, a
// rebuild holds it exclusively while it builds and stores one file's set.
class TemplateStore {
public:
    // Creates the (empty) entry for a views directory.
    void add_directory(const std::string& views);
    // Stores set under name, replacing the set stored before. Caller holds the lock.
    void store(const std::string& views, const std::string& name, std::shared_ptr<const tmpl::Set> set);
    // The set stored under name, or null. Caller holds the lock in run mode "dev".
    std::shared_ptr<const tmpl::Set> find(std::string_view views, std::string_view name) const;

    std::shared_mutex& lock() const { return mutex_; }

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::map<std::string, std::shared_ptr<const tmpl::Set>, std::less<>>,
             std::less<>>
        sets_;
};

}  // namespace rookery::render
