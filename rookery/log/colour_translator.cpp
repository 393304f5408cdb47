#include "rookery/log/colour_translator.hpp"

#include <vector>

namespace rookery::log {
namespace {

// "1;34" gives {1, 34}; "" gives {0}, as a bare ESC "[m" resets.
std::vector<int> sgr_parameters(std::string_view digits) {
    std::vector<int> parameters{0};
    for (const char c : digits) {
        if (c == ';')
            parameters.push_back(0);
        else if (parameters.back() < 100000)  // an absurd run of digits must not overflow
            parameters.back() = parameters.back() * 10 + (c - '0');
    }
    return parameters;
}

}  // namespace

void ColourTranslator::write(std::string_view bytes) {
    std::string plain;
    plain.reserve(bytes.size());
    for (const char c : bytes) {
        if (state_ == State::escape) {
            if (c == '[') {
                pending_ += c;
                state_ = State::parameters;
                continue;
            }
            // Not a sequence of ours: the ESC is text, and this byte is read afresh.
            plain += pending_;
            pending_.clear();
            state_ = State::text;
        }
        if (state_ == State::parameters) {
            if ((c >= '0' && c <= '9') || c == ';') {
                pending_ += c;
                continue;
            }
            if (c == 'm') {
                console_.write_text(plain);
                plain.clear();
                console_.set_graphic_rendition(
                    sgr_parameters(std::string_view(pending_).substr(2)));
            }
            pending_.clear();
            state_ = State::text;
            continue;
        }
        if (c == '\x1b') {
            pending_.assign(1, c);
            state_ = State::escape;
        } else {
            plain += c;
        }
    }
    if (!plain.empty()) console_.write_text(plain);
}

}  // namespace rookery::log
