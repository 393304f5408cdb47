/*
 * Sends every line to one main FileOutput and also copies lines of chosen levels into files of
 * their own. apply_options reads the "separate" level names and the shared file options. It then
 * opens the main file, and after it one extra FileOutput per named level, under a name derived
 * from the main one. write, flush and close then act on the main file and on each extra file in
 * turn.
 */
#include "rookery/log/outputs/multifile_output.hpp"

#include "rookery/fmt/printf.hpp"

namespace rookery::log::outputs {
namespace {

// Maps a name to the Level whose number is its index in level_table, so the table's order must
// follow the enum's; names compare exactly, case included.
std::optional<Level> level_named(std::string_view name) {
    for (std::size_t i = 0; i < level_table.size(); ++i)
        if (level_table[i].name == name) return static_cast<Level>(i);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MultiFileOutput::apply_options(std::string_view text) {
    OptionReader reader(text);
    FileOptions options;
    std::vector<std::string> separate;
    reader.text_list("separate", separate);
    if (auto error = read_file_options(reader, options)) return error;
    std::vector<Level> levels;
    for (const auto& name : separate) {
        const auto level = level_named(name);
        // Every name is checked before any file is opened here.
        if (!level) return "option \"separate\" names no level: " + fmt::quote(name);
        levels.push_back(*level);
    }
    if (auto error = main_.open(options)) return error;
    const RotatedNames names(options.filename);
    for (const Level level : levels) {
        FileOptions own = options;
        // For "logs/app.log" and a level named "error" this gives "logs/app.error.log"; all other
        // file options are copied from the main file's.
        own.filename = names.with_infix(level_info(level).name);
        auto file = std::make_unique<FileOutput>(clock_, "multifile");
        if (auto error = file->open(own)) {
            // close() closes the main file and every extra file opened so far.
            close();
            return error;
        }
        separate_.emplace_back(level, std::move(file));
    }
    return std::nullopt;
}

std::optional<std::string> MultiFileOutput::write(std::chrono::system_clock::time_point moment,
                                                  std::string_view body, Level level) {
    std::optional<std::string> failure = main_.write(moment, body, level);
    for (const auto& [own_level, file] : separate_) {
        if (own_level != level) continue;
        // An extra file takes only lines of exactly its level. The main file's failure wins, else
        // the first extra file's, and the remaining files are still written after a failure.
        if (auto error = file->append(moment, body); error && !failure) failure = std::move(error);
    }
    return failure;
}

void MultiFileOutput::flush() {
    main_.flush();
    for (const auto& entry : separate_) entry.second->flush();
}

void MultiFileOutput::close() {
    main_.close();
    for (const auto& entry : separate_) entry.second->close();
}

}  // namespace rookery::log::outputs
