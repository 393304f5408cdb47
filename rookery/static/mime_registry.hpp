#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

namespace rookery::static_files {

// Extension to media type, as the HTTP server's file answers look it up.
//
// Filled during start-up on the main thread (add_type, register_mime_table) and only
// read afterwards: lookups from many threads are safe once no thread adds any more.
class MimeRegistry {
  public:
    // A registry holding the platform's own few modern web types (".mjs", ".wasm",
    // ".webp", ".avif", ".woff", ".woff2"), which the framework's table lacks.
    MimeRegistry();

    // Registers type for extension (with its leading point, as given: ".css").
    // Returns false and stores nothing when type is no valid media type: a type token,
    // "/", a subtype token, optionally ";" and parameters of the form token=value
    // (token or quoted string). A "text/" type naming no charset is stored with
    // "; charset=utf-8" appended. A later call for the same extension replaces it.
    bool add_type(std::string_view extension, std::string_view type);

    // The type registered for extension (".CSS" included), tried exactly and then in
    // lower case; empty text when neither is known. The view stays valid while the
    // registry lives and nothing is added.
    std::string_view type_by_extension(std::string_view extension) const;

  private:
    std::unordered_map<std::string, std::string> types_;
};

// Reports whether text is a valid media type by the rule of add_type.
bool is_valid_media_type(std::string_view text);

// The process's registry, which file answers use unless given another. Made before
// main (it holds only constant start data) and written only by start-up.
MimeRegistry& platform_mime_registry();

// The start hook that hands the framework's MIME table to registry; rows whose type
// the registry refuses are skipped without a word. Never fails.
void register_mime_table(MimeRegistry& registry);

// The same for the process's registry: the first start hook of the run operation.
void register_mime_table();

}  // namespace rookery::static_files
