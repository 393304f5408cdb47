#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::http {

// One header field as it arrived or as it will be sent.
struct Field {
    std::string name;
    std::string value;
};

// An ordered list of header fields. Names compare without regard to ASCII case;
// several fields may share a name and keep their order of arrival. clear() keeps
// the capacity so that a pooled request or response allocates nothing in steady state.
class Fields {
  public:
    // Returns the first value under name, or empty text.
    std::string_view get(std::string_view name) const;
    // Reports whether a field of that name is present.
    bool has(std::string_view name) const;
    // Every value under name, in order of arrival.
    std::vector<std::string_view> values(std::string_view name) const;
    // Replaces every field of that name by one field holding value.
    void set(std::string_view name, std::string_view value);
    // Appends a field, keeping the others of the same name.
    void add(std::string_view name, std::string_view value);
    // Removes every field of that name.
    void erase(std::string_view name);
    void clear();
    // Makes this a copy of other, reusing this list's slots and their capacity.
    void assign(const Fields& other);

    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    const Field* begin() const { return fields_.data(); }
    const Field* end() const { return fields_.data() + used_; }

  private:
    // Slots past used_ keep their string capacity for the next request.
    std::vector<Field> fields_;
    std::size_t used_ = 0;
};

// Reports whether a and b are equal without regard to ASCII case.
bool iequals(std::string_view a, std::string_view b);

// Reports whether the comma-separated field value list names token, compared
// without regard to case ("keep-alive, Close" lists "close").
bool has_token(std::string_view list, std::string_view token);

// The canonical form of a header field name: the first letter and every letter
// after a hyphen in upper case, the others in lower case ("x-note" -> "X-Note").
// A name holding a blank or a non-token byte is returned unchanged.
std::string canonical_name(std::string_view name);

}  // namespace rookery::http
