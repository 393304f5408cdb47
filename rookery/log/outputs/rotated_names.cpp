/*
 * Splits a log file path once into directory, stem, last-component stem and extension. From these
 * parts it builds rotated names, tells whether a directory entry is one of them, and builds the
 * per-level names of multifile outputs.
 */
#include "rookery/log/outputs/rotated_names.hpp"

#include <cstdio>

namespace rookery::log::outputs {
namespace {

bool all_digits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// "2026-12-16" or "2026121614".
bool is_period(std::string_view text) {
    // Only the shape is checked: four, two and two digits with dashes, or ten digits.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-')
        return all_digits(text.substr(0, 4)) && all_digits(text.substr(5, 2)) &&
               all_digits(text.substr(8, 2));
    return text.size() == 10 && all_digits(text);
}

}  // namespace

RotatedNames::RotatedNames(std::string filename) : filename_(std::move(filename)) {
    const auto slash = filename_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "logs/app.log" gives "logs", "/app.log" gives "/", and a bare "app.log" gives ".".
    directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : filename_.substr(0, slash);
    const auto dot = filename_.rfind('.');
    // A dot before the last slash, as in "v1.2/app", belongs to a directory, so the whole path
    // becomes the stem and the extension stays empty.
    if (dot == std::string::npos || dot < base) {
        stem_ = filename_;
    } else {
        stem_ = filename_.substr(0, dot);
        extension_ = filename_.substr(dot);
    }
    // For "logs/app.log": stem_ is "logs/app", base_stem_ is "app" and extension_ is ".log".
    base_stem_ = stem_.substr(base);
}

std::string RotatedNames::name(const std::tm& period, bool hourly, int number) const {
    char middle[32];
    if (hourly) {
        // tm_year counts from 1900 and tm_mon from 0, hence the additions; the number is
        // zero-padded to three digits.
        std::snprintf(middle, sizeof middle, ".%04d%02d%02d%02d.%03d", period.tm_year + 1900,
                      period.tm_mon + 1, period.tm_mday, period.tm_hour, number);
    } else {
        std::snprintf(middle, sizeof middle, ".%04d-%02d-%02d.%03d", period.tm_year + 1900,
                      period.tm_mon + 1, period.tm_mday, number);
    }
    return stem_ + middle + (extension_.empty() ? ".log" : extension_);
}

bool RotatedNames::is_rotated(std::string_view entry) const {
    const std::string_view ext = extension_.empty() ? std::string_view(".log") : extension_;
    // stem "." period(10) "." number(3) extension
    if (entry.size() != base_stem_.size() + 1 + 10 + 1 + 3 + ext.size()) return false;
    // Only the last component is compared, because entry is a bare name found in directory().
    if (!entry.starts_with(base_stem_) || !entry.ends_with(ext)) return false;
    const auto rest = entry.substr(base_stem_.size());
    return rest[0] == '.' && is_period(rest.substr(1, 10)) && rest[11] == '.' &&
           all_digits(rest.substr(12, 3));
}

std::string RotatedNames::with_infix(std::string_view infix) const {
    // Unlike name(), an empty extension stays empty here: "logs/app" with "error" gives
    // "logs/app.error".
    return stem_ + "." + std::string(infix) + extension_;
}

}  // namespace rookery::log::outputs
