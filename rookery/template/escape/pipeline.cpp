#include "rookery/template/escape/pipeline.hpp"

#include <memory>
#include <set>

namespace rookery::tmpl::escape {
namespace {

// The equivalent predefined escaper, or the name itself. The HTML escapers all
// escape NUL, quotes, "&", "<" and ">"; the URL escaper and "urlquery" both
// encode every reserved character. The normaliser is weaker than "urlquery",
// so only "urlquery" may stand in for it, never the reverse.
std::string_view normalize_esc_fn(std::string_view e) {
    if (e == "_html_template_attrescaper" || e == "_html_template_htmlescaper" ||
        e == "_html_template_rcdataescaper")
        return "html";
    if (e == "_html_template_urlescaper" || e == "_html_template_urlnormalizer") return "urlquery";
    return e;
}

std::unique_ptr<CommandNode> ident_command(const std::string& name, Pos pos) {
    auto cmd = std::make_unique<CommandNode>(pos);
    cmd->args.push_back(std::make_unique<IdentifierNode>(pos, name));
    return cmd;
}

const IdentifierNode* leading_identifier(const CommandNode& cmd) {
    if (cmd.args.empty() || cmd.args[0]->type != NodeType::identifier) return nullptr;
    return static_cast<const IdentifierNode*>(cmd.args[0].get());
}

}  // namespace

bool is_predefined_escaper(std::string_view name) { return name == "html" || name == "urlquery"; }

void ensure_pipeline_contains(PipeNode& p, std::vector<std::string> escapers) {
    if (escapers.empty()) return;
    // The escaping pass has refused predefined escapers anywhere but last.
    std::size_t keep = p.cmds.size();
    if (keep > 0) {
        CommandNode& last = *p.cmds.back();
        const IdentifierNode* id = leading_identifier(last);
        if (id && is_predefined_escaper(id->ident)) {
            const std::string esc = id->ident;
            if (p.cmds.size() == 1 && last.args.size() > 1) {
                // {{esc a b}} -> {{_eval_args_ a b | esc}}, so that esc can merge below.
                const Pos at = last.args[0]->pos;
                last.args[0] = std::make_unique<IdentifierNode>(at, "_eval_args_");
                p.cmds.push_back(ident_command(esc, p.pos));
                ++keep;
            }
            bool dup = false;
            for (std::string& e : escapers) {
                if (normalize_esc_fn(esc) == normalize_esc_fn(e)) {
                    e = esc;
                    dup = true;
                }
            }
            // The predefined escaper is re-added in its equivalent's place.
            if (dup) --keep;
        }
    }
    std::vector<std::unique_ptr<CommandNode>> cmds;
    std::set<std::string, std::less<>> inserted;
    for (std::size_t i = 0; i < keep; ++i) {
        if (const IdentifierNode* id = leading_identifier(*p.cmds[i]))
            inserted.emplace(normalize_esc_fn(id->ident));
        cmds.push_back(std::move(p.cmds[i]));
    }
    for (const std::string& e : escapers) {
        // An escaper that a pipeline already has (its tree escaped before) is not added twice.
        if (inserted.contains(normalize_esc_fn(e))) continue;
        cmds.push_back(ident_command(e, p.pos));
    }
    p.cmds = std::move(cmds);
}

}  // namespace rookery::tmpl::escape
