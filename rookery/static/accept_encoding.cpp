/*
 * Picks a response coding from an Accept-Encoding value in one pass over its comma-separated
 * pieces. A known coding without parameters wins at once; otherwise the highest nonzero weight
 * seen so far is remembered and returned at the end. Coding names map through a fixed table to the
 * text that is sent, so "*" yields "gzip" and "identity" yields empty text.
 */
#include "rookery/static/accept_encoding.hpp"

#include <charconv>
#include <string>

namespace rookery::static_files {

namespace {

struct Encoder {
    std::string_view coding;  // as the client names it
    std::string_view name;    // as recorded and sent
};

constexpr Encoder encoders[] = {
    {"gzip", "gzip"}, {"deflate", "deflate"}, {"*", "gzip"}, {"identity", ""}};

const Encoder* find_encoder(std::string_view coding) {
    for (const auto& e : encoders)
        if (e.coding == coding) return &e;
    return nullptr;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The weight text with every "q=" taken out, read whole as a decimal number. A
// blank, as in "gzip; q=0.8", makes it unreadable, and unreadable counts as 0.
double read_weight(std::string_view text) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops both characters of each "q=" pair, so "q=0.5" leaves "0.5".
        if (text[i] == 'q' && i + 1 < text.size() && text[i + 1] == '=') {
            ++i;
            continue;
        }
        digits.push_back(text[i]);
    }
    std::string_view number = digits;
    // One leading "+" is stripped because from_chars does not accept it; "+-1" and "++1" keep
    // theirs and so fail to read.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+')
        number.remove_prefix(1);
    double weight = 0;
    const auto* end = number.data() + number.size();
    auto [ptr, ec] = std::from_chars(number.data(), end, weight);
    // Trailing text also makes the weight unreadable: "0.5x" gives 0.
    if (ec != std::errc() || ptr != end) return 0;
    return weight;
}

}  // namespace

std::string_view choose_encoding(std::string_view accept_encoding) {
    const Encoder* best = nullptr;
    double best_weight = 0;
    while (!accept_encoding.empty()) {
        const auto comma = accept_encoding.find(',');
        const auto piece = trim(accept_encoding.substr(0, comma));
        accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                      : comma + 1);
        if (piece.empty()) continue;
        const auto semi = piece.find(';');
        const Encoder* encoder = find_encoder(piece.substr(0, semi));
        if (encoder == nullptr) continue;
        // Example: for "deflate;q=0.9, gzip" the first piece is recorded with weight 0.9, then the
        // plain "gzip" returns at once.
        if (semi == std::string_view::npos) return encoder->name;
        const auto weight_text = piece.substr(semi + 1);
        if (weight_text.find(';') != std::string_view::npos) continue;
        const double weight = read_weight(weight_text);
        if (weight != 0 && weight > best_weight) {
            best = encoder;
            best_weight = weight;
        }
    }
    // No usable piece leaves best unset, and empty text means no compression.
    return best == nullptr ? std::string_view() : best->name;
}

}  // namespace rookery::static_files
