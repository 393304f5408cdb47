#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/escape/context.hpp"
#include "rookery/template/escape/error.hpp"
#include "rookery/template/escape/escape.hpp"
#include "rookery/template/escape/funcs.hpp"
#include "rookery/template/escape/pipeline.hpp"
#include "rookery/template/escape/refusal.hpp"
#include "rookery/template/escape/transition.hpp"

namespace rookery::tmpl::escape {
namespace {

// A {{break}} or {{continue}}: the context it jumps back to the loop with.
struct Jump {
    Context context;
    std::string location;
    int line = 0;
};

// The jumps of the innermost {{range}} being escaped.
struct RangeContext {
    RangeContext* outer = nullptr;
    std::vector<Jump> breaks;
    std::vector<Jump> continues;
};

// What one preparation shares between the escapers it nests.
struct Pass {
    Set& set;
    // The trees as parsed. Copies for other contexts are made from these, so
    // a template escaped for element text does not hand its escapers on to
    // its copies.
    std::map<std::string, std::unique_ptr<Tree>, std::less<>> pristine;
    // Every copy made. A copy made by an attempt that is thrown away may still
    // be named by that attempt's edits, so none is freed before the pass ends.
    std::vector<std::unique_ptr<Tree>> copies;
    // Nodes visited for the template being escaped. A {{range}} body is
    // escaped twice (to check loop re-entry), so nested ranges cost 2^depth;
    // past the budget the template is refused instead of hanging start-up.
    std::size_t steps = 0;
};

constexpr std::size_t max_steps = std::size_t{1} << 20;

std::shared_ptr<Error> make_error(ErrorCode code, std::string location, int line,
                                  std::string description) {
    auto e = std::make_shared<Error>();
    e->code = code;
    e->location = std::move(location);
    e->line = line;
    e->description = std::move(description);
    return e;
}

bool starts_with_fold(std::string_view s, std::string_view upper_prefix) {
    if (s.size() < upper_prefix.size()) return false;
    for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper_prefix[i]) return false;
    }
    return true;
}

// Where "<script", "</script" or "<!--" (any case) starts at s[i].
bool is_special_script_tag(std::string_view s, std::size_t i) {
    const std::string_view rest = s.substr(i + 1);
    return starts_with_fold(rest, "SCRIPT") || starts_with_fold(rest, "/SCRIPT") ||
           rest.starts_with("!--");
}

bool contains_special_script_tag(std::string_view s) {
    for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1))
        if (is_special_script_tag(s, i)) return true;
    return false;
}

// Inside a JS literal "</script" would still end the element and "<!--"
// change how it ends; "\x3C" is the same character to the script.
std::string escape_special_script_tags(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<' && is_special_script_tag(s, i))
            out += "\\x3C";
        else
            out += s[i];
    }
    return out;
}

bool contains_js_line_terminator(std::string_view s) {
    return s.find_first_of("\n\r") != std::string_view::npos ||
           s.find("\u2028") != std::string_view::npos || s.find("\u2029") != std::string_view::npos;
}

class Escaper {
  public:
    explicit Escaper(Pass& pass) : pass_(pass) {}

    // Escapes the template `name` called (or executed) in context c from
    // `node`; returns its end context and the name of the copy escaped.
    std::pair<Context, std::string> escape_tree(const Context& c, const Node& node,
                                                const std::string& name, int line);
    // Applies the edits to the trees and hands the copies to the set.
    void commit();
    // Takes over what a successful nested escaper found.
    void absorb(Escaper& e1);

    std::map<std::string, Context, std::less<>> output;  // end context by (derived) name
    std::map<std::string, Tree*, std::less<>> derived;
    const Tree* tree = nullptr;  // the tree being walked, for error locations
    RangeContext* range = nullptr;

  private:
    Context escape(const Context& c, Node& n);
    Context escape_action(Context c, ActionNode& n);
    Context escape_branch(const Context& c, BranchNode& n, std::string_view node_name);
    Context escape_list(Context c, ListNode* n);
    Context escape_text(Context c, TextNode& n);
    Context compute_out_ctx(const Context& c, Tree& t);
    std::pair<Context, bool> escape_template_body(const Context& c, Tree& t);
    std::pair<Context, bool> escape_list_conditionally(
        const Context& c, ListNode* n, const std::function<bool(Escaper&, const Context&)>& ok);
    Tree* lookup(std::string_view name);
    std::string where(const Node& n) const { return tree ? location(*tree, n) : std::string(); }

    Pass& pass_;
    std::set<std::string, std::less<>> called_;
    std::map<ActionNode*, std::vector<std::string>> action_edits_;
    std::map<TemplateNode*, std::string> template_edits_;
    std::map<TextNode*, std::string> text_edits_;
};

Tree* Escaper::lookup(std::string_view name) {
    if (Tree* t = pass_.set.find_tree(name)) return t;
    if (const auto it = derived.find(name); it != derived.end()) return it->second;
    return nullptr;
}

Context Escaper::escape(const Context& c, Node& n) {
    if (c.state == State::error) return c;
    if (++pass_.steps > max_steps)
        return error_context(make_error(
            ErrorCode::output_context, where(n), 0,
            "template too complex to escape: more than " + std::to_string(max_steps) + " steps"));
    switch (n.type) {
        case NodeType::action:
            return escape_action(c, static_cast<ActionNode&>(n));
        case NodeType::break_:
        case NodeType::continue_: {
            if (range == nullptr) return c;
            const int line = n.type == NodeType::break_ ? static_cast<BreakNode&>(n).line
                                                        : static_cast<ContinueNode&>(n).line;
            auto& jumps = n.type == NodeType::break_ ? range->breaks : range->continues;
            jumps.push_back(Jump{c, where(n), line});
            Context dead;
            dead.state = State::dead;
            return dead;
        }
        case NodeType::if_:
            return escape_branch(c, static_cast<BranchNode&>(n), "if");
        case NodeType::range:
            return escape_branch(c, static_cast<BranchNode&>(n), "range");
        case NodeType::with:
            return escape_branch(c, static_cast<BranchNode&>(n), "with");
        case NodeType::list:
            return escape_list(c, static_cast<ListNode*>(&n));
        case NodeType::text:
            return escape_text(c, static_cast<TextNode&>(n));
        case NodeType::template_: {
            auto& t = static_cast<TemplateNode&>(n);
            auto [c1, name] = escape_tree(c, t, t.name, t.line);
            if (name != t.name) template_edits_[&t] = name;
            return c1;
        }
        default:
            return c;
    }
}

Context Escaper::escape_action(Context c, ActionNode& n) {
    // "{{$x := .}}" sets a variable and writes nothing.
    if (!n.pipe->decl.empty()) return c;
    c = nudge(c);
    const auto& cmds = n.pipe->cmds;
    for (std::size_t pos = 0; pos < cmds.size(); ++pos) {
        if (cmds[pos]->args.empty() || cmds[pos]->args[0]->type != NodeType::identifier) continue;
        const std::string& ident = static_cast<IdentifierNode&>(*cmds[pos]->args[0]).ident;
        if (!is_predefined_escaper(ident)) continue;
        // Its output would be escaped again, or, in an unquoted value, "html"
        // leaves the blanks that end the value.
        if (pos < cmds.size() - 1 ||
            (c.state == State::attr && c.delim == Delim::space_or_tag_end && ident == "html"))
            return error_context(
                make_error(ErrorCode::predefined_escaper, where(n), n.line,
                           "predefined escaper " + fmt::quote(ident) + " disallowed in template"));
    }
    std::vector<std::string> s;
    switch (c.state) {
        case State::error:
            return c;
        case State::url:
        case State::css_dq_str:
        case State::css_sq_str:
        case State::css_dq_url:
        case State::css_sq_url:
        case State::css_url:
            switch (c.url_part) {
                case UrlPart::none:
                    s.push_back("_html_template_urlfilter");
                    [[fallthrough]];
                case UrlPart::pre_query:
                    if (c.state == State::css_dq_str || c.state == State::css_sq_str)
                        s.push_back("_html_template_cssescaper");
                    else
                        s.push_back("_html_template_urlnormalizer");
                    break;
                case UrlPart::query_or_frag:
                    s.push_back("_html_template_urlescaper");
                    break;
                case UrlPart::unknown:
                    return error_context(
                        make_error(ErrorCode::ambig_context, where(n), n.line,
                                   to_string(n) + " appears in an ambiguous context within a URL"));
            }
            break;
        case State::js:
            s.push_back("_html_template_jsvalescaper");
            // A "/" after a value divides.
            c.js_ctx = JsCtx::div_op;
            break;
        case State::js_dq_str:
        case State::js_sq_str:
            s.push_back("_html_template_jsstrescaper");
            break;
        case State::js_tmpl_lit:
            s.push_back("_html_template_jstmpllitescaper");
            break;
        case State::js_regexp:
            s.push_back("_html_template_jsregexpescaper");
            break;
        case State::css:
            s.push_back("_html_template_cssvaluefilter");
            break;
        case State::text:
            s.push_back("_html_template_htmlescaper");
            break;
        case State::rcdata:
            s.push_back("_html_template_rcdataescaper");
            break;
        case State::attr:
            // The delimiter decides, below.
            break;
        case State::attr_name:
        case State::tag:
            c.state = State::attr_name;
            s.push_back("_html_template_htmlnamefilter");
            break;
        case State::srcset:
            s.push_back("_html_template_srcsetescaper");
            break;
        default:
            if (is_comment(c.state)) s.push_back("_html_template_commentescaper");
            break;
    }
    switch (c.delim) {
        case Delim::none:
            break;
        case Delim::space_or_tag_end:
            s.push_back("_html_template_nospaceescaper");
            break;
        default:
            s.push_back("_html_template_attrescaper");
            break;
    }
    action_edits_[&n] = std::move(s);
    return c;
}

Context Escaper::escape_branch(const Context& c, BranchNode& n, std::string_view node_name) {
    const bool is_range = node_name == "range";
    RangeContext first{range, {}, {}};
    if (is_range) range = &first;
    Context c0 = escape_list(c, n.list.get());
    if (is_range) {
        // A {{break}} or {{continue}} goes back to the loop's end.
        auto join_jumps = [&](Context c0, RangeContext& rc) {
            for (auto [jumps, what] : {std::pair{&rc.breaks, "at range loop break: "},
                                       std::pair{&rc.continues, "at range loop continue: "}}) {
                for (const Jump& j : *jumps) {
                    c0 = join(c0, j.context, j.location, "range");
                    if (c0.state == State::error) {
                        c0.err->line = j.line;
                        c0.err->description = what + c0.err->description;
                        return c0;
                    }
                }
            }
            return c0;
        };
        if (c0.state != State::error) c0 = join_jumps(c0, first);
        range = first.outer;
        if (c0.state == State::error) return c0;
        // The body can run again: it must end where it started the second time.
        RangeContext again{range, {}, {}};
        range = &again;
        const Context c1 = escape_list_conditionally(c0, n.list.get(), nullptr).first;
        c0 = join(c0, c1, where(n), node_name);
        if (c0.state == State::error) {
            range = again.outer;
            // Loop re-entry is the branch developers overlook: say so.
            c0.err->line = n.line;
            c0.err->description = "on range loop re-entry: " + c0.err->description;
            return c0;
        }
        c0 = join_jumps(c0, again);
        range = again.outer;
        if (c0.state == State::error) return c0;
    }
    const Context c1 = escape_list(c, n.else_list.get());
    return join(c0, c1, where(n), node_name);
}

Context Escaper::escape_list(Context c, ListNode* n) {
    if (n == nullptr) return c;
    for (auto& m : n->nodes) {
        c = escape(c, *m);
        if (c.state == State::dead) break;
    }
    return c;
}

std::pair<Context, bool> Escaper::escape_list_conditionally(
    const Context& c, ListNode* n, const std::function<bool(Escaper&, const Context&)>& ok) {
    Escaper e1(pass_);
    e1.range = range;
    e1.tree = tree;
    e1.output = output;
    const Context c1 = e1.escape_list(c, n);
    const bool accepted = ok && ok(e1, c1);
    if (accepted) absorb(e1);
    return {c1, accepted};
}

void Escaper::absorb(Escaper& e1) {
    for (auto& [k, v] : e1.output) output[k] = v;
    for (auto& [k, v] : e1.derived) derived[k] = v;
    called_.insert(e1.called_.begin(), e1.called_.end());
    for (auto& [k, v] : e1.action_edits_) action_edits_[k] = std::move(v);
    for (auto& [k, v] : e1.template_edits_) template_edits_[k] = std::move(v);
    for (auto& [k, v] : e1.text_edits_) text_edits_[k] = std::move(v);
}

std::pair<Context, std::string> Escaper::escape_tree(const Context& c, const Node& node,
                                                     const std::string& name, int line) {
    std::string dname = mangle(c, name);
    called_.insert(dname);
    if (const auto it = output.find(dname); it != output.end()) return {it->second, dname};
    Tree* t = lookup(name);
    if (t == nullptr)
        return {error_context(make_error(ErrorCode::no_such_template, where(node), line,
                                         "no such template " + fmt::quote(name))),
                dname};
    if (dname != name) {
        Tree* dt = lookup(dname);
        if (dt == nullptr) {
            const auto p = pass_.pristine.find(name);
            auto copy = copy_tree(p != pass_.pristine.end() ? *p->second : *t);
            copy->name = dname;
            dt = copy.get();
            pass_.copies.push_back(std::move(copy));
            derived[dname] = dt;
        }
        t = dt;
    }
    return {compute_out_ctx(c, *t), dname};
}

Context Escaper::compute_out_ctx(const Context& c, Tree& t) {
    auto [c1, ok] = escape_template_body(c, t);
    if (!ok) {
        // A recursive template: try its end context as the assumed one.
        auto [c2, ok2] = escape_template_body(c1, t);
        if (ok2) {
            c1 = c2;
            ok = true;
        }
    }
    if (!ok && c1.state != State::error)
        return error_context(make_error(ErrorCode::output_context, location(t, *t.root), 0,
                                        "cannot compute output context for template " + t.name));
    return c1;
}

std::pair<Context, bool> Escaper::escape_template_body(const Context& c, Tree& t) {
    auto accept = [&](Escaper& e1, const Context& c1) {
        if (c1.state == State::error) return false;
        // Not called recursively: c1 is the true end context. Otherwise it is
        // only right if it matches the assumption below.
        if (!e1.called_.contains(t.name)) return true;
        return c == c1;
    };
    // Assume the template ends where it starts, so that recursive calls stop
    // at the output lookup in escape_tree.
    output[t.name] = c;
    const Tree* saved = tree;
    tree = &t;
    auto r = escape_list_conditionally(c, t.root.get(), accept);
    tree = saved;
    return r;
}

Context Escaper::escape_text(Context c, TextNode& n) {
    const std::string_view s = n.text;
    std::string b;
    std::size_t written = 0, i = 0;
    while (i != s.size()) {
        auto [c1, nread] = context_after_text(c, s.substr(i));
        const std::size_t i1 = i + nread;
        if (c.state == State::text || c.state == State::rcdata) {
            std::size_t end = i1;
            if (c1.state != c.state) {
                for (std::size_t j = end; j > i; --j) {
                    if (s[j - 1] == '<') {
                        end = j - 1;
                        break;
                    }
                }
            }
            // A "<" that starts no tag is written as a reference, so the page
            // parses as the escaper read it.
            for (std::size_t j = i; j < end; ++j) {
                if (s[j] == '<' && !starts_with_fold(s.substr(j), "<!DOCTYPE")) {
                    b.append(s.substr(written, j - written));
                    b += "&lt;";
                    written = j + 1;
                }
            }
        } else if (is_comment(c.state) && c.delim == Delim::none) {
            // Comments are dropped. A JS block comment holding a line break
            // counts as a line break (automatic semicolons), else as a blank.
            if (c.state == State::js_block_cmt)
                b += contains_js_line_terminator(s.substr(written, i1 - written)) ? '\n' : ' ';
            else if (c.state == State::css_block_cmt)
                b += ' ';
            written = i1;
        }
        if (c.state != c1.state && is_comment(c1.state) && c1.delim == Delim::none) {
            // Keep what precedes the comment opener.
            std::size_t cs = i1 - 2;
            if (c1.state == State::html_cmt || c1.state == State::js_html_open_cmt)
                cs -= 2;
            else if (c1.state == State::js_html_close_cmt)
                cs -= 1;
            b.append(s.substr(written, cs - written));
            written = i1;
        }
        if (is_in_script_literal(c.state) && contains_special_script_tag(s.substr(i, i1 - i))) {
            b.append(s.substr(written, i - written));
            b += escape_special_script_tags(s.substr(i, i1 - i));
            written = i1;
        }
        if (i == i1 && c.state == c1.state)
            // Every transition consumes or changes state; this only guards against a hang.
            return error_context(make_error(ErrorCode::bad_html, where(n), 0,
                                            "cannot follow the text from " + to_string(c)));
        c = std::move(c1);
        i = i1;
    }
    if (written != 0 && c.state != State::error) {
        if (!is_comment(c.state) || c.delim != Delim::none) b.append(s.substr(written));
        text_edits_[&n] = std::move(b);
    }
    return c;
}

void Escaper::commit() {
    for (auto& [n, cmds] : action_edits_) ensure_pipeline_contains(*n->pipe, cmds);
    for (auto& [n, name] : template_edits_) n->name = name;
    for (auto& [n, text] : text_edits_) n->text = std::move(text);
    for (auto& [name, t] : derived) {
        for (auto& copy : pass_.copies) {
            if (copy.get() == t) {
                pass_.set.add_tree(std::move(copy));
                break;
            }
        }
    }
    // The set holds the copies now; lookups find them there.
    derived.clear();
    called_.clear();
    action_edits_.clear();
    template_edits_.clear();
    text_edits_.clear();
}

}  // namespace

void install(Set& set) { set.set_prepare(escape_set); }

void escape_set(Set& set) {
    for (const auto& [name, f] : escaper_functions()) set.add_func(name, Func{f, 0, true, {}, escaper_text_filter(name)});
    Pass pass{set, {}, {}};
    std::vector<std::string> names;
    for (const auto& [name, tree] : set.trees()) {
        names.push_back(name);
        pass.pristine.emplace(name, copy_tree(*tree));
    }
    Escaper root(pass);
    std::vector<std::pair<std::string, Error>> refused;
    for (const std::string& name : names) {
        Tree* tree = set.find_tree(name);
        pass.steps = 0;
        Escaper e1(pass);
        e1.output = root.output;
        e1.tree = tree;
        Context c = e1.escape_tree(Context{}, *tree->root, name, 0).first;
        std::shared_ptr<Error> err;
        if (c.err) {
            err = c.err;
            err->name = name;
        } else if (c.state != State::text) {
            err = make_error(ErrorCode::end_context, "", 0,
                             "ends in a non-text context: " + to_string(c));
            err->name = name;
        }
        if (err) {
            // Nothing of a failed attempt is kept: its edits and copies go.
            refused.emplace_back(name, *err);
            continue;
        }
        root.absorb(e1);
        root.commit();
    }
    // After every template has been escaped, so that none is escaped against
    // a refusal.
    for (const auto& [name, err] : refused) refuse(set, name, err, root.output.contains(name));
}

}  // namespace rookery::tmpl::escape
