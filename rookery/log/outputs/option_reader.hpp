#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::log::outputs {

// Reads an output's options text: a JSON object whose keys match option names
// regardless of case; keys that name no option are ignored. Each read leaves
// the target alone when the key is absent and records the first fault (a value
// of the wrong JSON type); error() reports it. Error texts name the option,
// never its value, because some options are secrets.
class OptionReader {
  public:
    explicit OptionReader(std::string_view options);

    void integer(std::string_view name, std::int64_t& target);
    void boolean(std::string_view name, bool& target);
    void text(std::string_view name, std::string& target);
    void text_list(std::string_view name, std::vector<std::string>& target);

    // Records a fault found by the caller, unless an earlier one stands.
    void fail(std::string error);

    const std::optional<std::string>& error() const { return error_; }

  private:
    const nlohmann::json* find(std::string_view name) const;

    nlohmann::json parsed_;
    std::optional<std::string> error_;
};

// Reads an octal file mode such as "0660"; nothing when the text is not one.
std::optional<unsigned> parse_octal_mode(std::string_view text);

}  // namespace rookery::log::outputs
