#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rookery/template/node.hpp"

namespace rookery::tmpl::escape {

// Reports whether name is one of the language's own escapers ("html",
// "urlquery") that stand in for a contextual escaper at a pipeline's end.
bool is_predefined_escaper(std::string_view name);

// Appends the escapers named in escapers to the pipeline p. A trailing "html"
// or "urlquery" takes the place of its equivalent escaper ("html" for the
// HTML text, RCDATA and attribute escapers, "urlquery" for the URL escaper and
// normaliser) instead of running twice; "{{html a b}}" becomes
// "{{_eval_args_ a b | html}}" for that. An escaper already in the pipeline
// (or its equivalent) is not added again.
void ensure_pipeline_contains(PipeNode& p, std::vector<std::string> escapers);

}  // namespace rookery::tmpl::escape
