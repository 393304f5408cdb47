#include "rookery/context/context.hpp"

#include "rookery/context/context_pool.hpp"

namespace rookery::context {
namespace {

// A URL-encoded body larger than this gives no values unless the road copied the
// body first: the bound keeps a client from making the server hold an arbitrary
// amount of decoded form data.
constexpr std::size_t max_urlencoded_body = std::size_t{10} << 20;

}  // namespace

void RouteParams::set(std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) {
            values_[i].assign(value);
            return;
        }
    names_.emplace_back(name);
    values_.emplace_back(value);
}

std::string_view RouteParams::get(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return values_[i];
    return {};
}

std::map<std::string, std::string> RouteParams::all() const {
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < names_.size(); ++i) out.emplace(names_[i], values_[i]);
    return out;
}

void Context::reset(http::Request& request, http::ResponseWriter& writer) {
    request_ = &request;
    writer_ = &writer;
    params_.clear();
    data_.clear();
    form_.clear();
    form_decoded_ = false;
    body_copy_.reset();
    output_status = 0;
    xsrf_token.clear();
    session.reset();
}

void Context::drop_request_data() {
    // Names and values of ordinary forms fit in this; a bigger one is not kept.
    constexpr std::size_t kept_room = 64 * 1024;
    form_.clear_and_trim(kept_room);
    form_decoded_ = false;
    body_copy_.reset();
}

Form& Context::form() {
    if (!form_decoded_) {
        form_decoded_ = true;
        // A malformed piece is dropped; what decodes counts.
        parse_urlencoded(request_->raw_query, form_);
    }
    return form_;
}

void Context::parse_form(std::int64_t max_memory) {
    if (form_decoded_) return;
    form_decoded_ = true;
    const http::Request& req = *request_;
    std::string_view body = body_copy_ ? std::string_view(*body_copy_) : std::string_view(req.body);
    std::string_view content_type = req.fields.get("Content-Type");

    if (content_type.find("multipart/form-data") != std::string_view::npos) {
        parse_urlencoded(req.raw_query, form_);
        if (media_type(content_type) == "multipart/form-data")
            parse_multipart(body, media_type_param(content_type, "boundary"), max_memory, form_);
        return;
    }
    const bool takes_body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (takes_body && media_type(content_type) == "application/x-www-form-urlencoded" &&
        (body_copy_ || body.size() <= max_urlencoded_body))
        parse_urlencoded(body, form_);
    parse_urlencoded(req.raw_query, form_);
}

std::string_view Context::param(std::string_view name) {
    std::string_view routed = params_.get(name);
    if (!routed.empty()) return routed;
    const std::string* found = form().first(name);
    return found ? std::string_view(*found) : std::string_view{};
}

void DataMap::set(std::string_view key, value::Value value) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < used_; ++i)
        if (entries_[i].first == key) {
            entries_[i].second = std::move(value);
            return;
        }
    if (used_ == entries_.size()) entries_.emplace_back();
    entries_[used_].first.assign(key);
    entries_[used_].second = std::move(value);
    ++used_;
}

value::Value DataMap::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < used_; ++i)
        if (entries_[i].first == key) return entries_[i].second;
    return value::Value();
}

bool DataMap::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < used_; ++i)
        if (entries_[i].first == key) return true;
    return false;
}

void DataMap::clear() {
    std::lock_guard lock(mutex_);
    // Values may hold shared storage: let it go now rather than at the slot's reuse.
    for (std::size_t i = 0; i < used_; ++i) entries_[i].second = value::Value();
    used_ = 0;
    // The last built map is kept for the next request unless it holds shared
    // storage, which is let go now like the entries'.
    if (built_.kind() == value::Kind::map)
        for (const auto& [k, v] : built_.map())
            if (v.shares_storage()) {
                built_ = value::Value();
                break;
            }
}

}  // namespace rookery::context

namespace rookery::context {

namespace {
thread_local std::vector<std::unique_ptr<Context>> free_contexts;
}

std::unique_ptr<Context> ContextPool::take() {
    if (free_contexts.empty()) return std::make_unique<Context>();
    auto ctx = std::move(free_contexts.back());
    free_contexts.pop_back();
    return ctx;
}

void ContextPool::give_back(std::unique_ptr<Context> ctx) {
    ctx->drop_request_data();
    if (free_contexts.size() < max_idle_per_thread) free_contexts.push_back(std::move(ctx));
}

}  // namespace rookery::context

namespace rookery::context {

namespace {

// Reports whether built holds exactly the entries. Only texts, integers,
// booleans and nil are compared: equal floats may still print differently
// (0 and -0), and comparing lists or maps could cost more than building the
// map anew, so an entry of another kind always counts as changed.
bool same_entries(const value::Value& built, const std::vector<std::pair<std::string, value::Value>>& entries,
                  std::size_t used) {
    if (built.map().size() != used) return false;
    for (std::size_t i = 0; i < used; ++i) {
        const value::Value& v = entries[i].second;
        const value::Kind k = v.kind();
        if (k == value::Kind::float64 || k == value::Kind::complex128 || k >= value::Kind::list) return false;
        const value::Value* b = built.find(entries[i].first);
        if (!b || !(*b == v)) return false;
    }
    return true;
}

}  // namespace

value::Value DataMap::to_value() const {
    std::lock_guard lock(mutex_);
    if (built_.kind() == value::Kind::map && same_entries(built_, entries_, used_)) return built_;
    value::Map map;
    for (std::size_t i = 0; i < used_; ++i) map.insert_or_assign(entries_[i].first, entries_[i].second);
    built_ = value::Value(std::move(map));
    return built_;
}

}  // namespace rookery::context
