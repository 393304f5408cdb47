// What contextual escaping costs an execution: the same page run through a
// plain set and through an HTML set (escape::install), plus the one-time
// escaping pass. The aim is an escaped page at no more than twice the time
// of the unescaped one. Run: build/bench/template/escape_bench
#include <benchmark/benchmark.h>

#include "rookery/template/escape/escape.hpp"
#include "rookery/template/set.hpp"

namespace {

using rookery::tmpl::Set;
using rookery::value::List;
using rookery::value::Map;
using rookery::value::Value;

// About 3 KB of output whose actions stand in every kind of place: element
// text, quoted and unquoted attributes, URLs and their queries, a script and
// a style attribute, and a partial called from text and from an attribute.
constexpr const char* page =
    R"~({{define "item"}}<li class="{{if .Sale}}sale{{else}}item{{end}}" data-id={{.ID}}><a href="/p/{{.ID}}?ref={{.Name}}" title="{{.Name}}">{{.Name}}</a> <span>{{printf "%.2f" .Price}}</span></li>
{{end}}{{define "label"}}{{.}}{{end}}<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>{{.Title}} - {{.Website}}</title>
  <link rel="stylesheet" href="/static/css/site.css">
  <script>var user = {{.User}}, unread = {{.Unread}}; var pages = "{{.Pages}}";</script>
</head>
<body style="color: {{.Colour}}">
  <header>
    <h1 title="{{template "label" .Title}}">{{template "label" .Title}}</h1>
    {{if .User}}<p class="greeting">Welcome back, {{.User}}! You have {{.Unread}} unread messages.</p>{{else}}<p><a href="/login">Sign in</a></p>{{end}}
  </header>
  <main>
    <p>This page lists the products of the week. Prices include taxes; shipping is free above fifty.
    Contact us at <a href="mailto:{{.Email}}">{{.Email}}</a> with any question about an order.</p>
    <ul class="products">
    {{range .Products}}{{template "item" .}}{{end}}
    </ul>
    {{with .Notice}}<div class="notice" onclick="dismiss({{.}})">{{.}}</div>{{end}}
    <p class="count">{{len .Products}} products, page {{.Page}} of {{.Pages}}.</p>
  </main>
  <footer>
    <p>&copy; {{.Year}} {{.Website}} - all rights reserved. Pattern: {{.RouterPattern}}</p>
  </footer>
</body>
</html>
)~";

Value page_data() {
    List products;
    const char* names[] = {"Copper kettle", "Linen apron",  "Oak & ash board", "Enamel mug",
                           "Cast iron pan", "Wool blanket", "Glass <carafe>",  "Beeswax candles",
                           "Clay planter",  "Birch broom"};
    for (int i = 0; i < 10; ++i)
        products.push_back(Map{
            {"ID", 1000 + i}, {"Name", names[i]}, {"Price", 9.5 + i * 3.25}, {"Sale", i % 3 == 0}});
    return Map{{"Title", "Products of the week"},
               {"Website", "shop.example.org"},
               {"Email", "help@shop.example.org"},
               {"User", "Ada \"the\" <Countess>"},
               {"Unread", 3},
               {"Colour", "#333"},
               {"Products", products},
               {"Notice", "Orders placed today ship tomorrow."},
               {"Page", 1},
               {"Pages", 4},
               {"Year", 2026},
               {"RouterPattern", "/"}};
}

void run(benchmark::State& state, bool escaped) {
    Set set;
    if (escaped) rookery::tmpl::escape::install(set);
    set.parse("index.tpl", page);
    const Value data = page_data();
    std::string out;
    set.execute("index.tpl", data, out);  // prepares (and escapes) the set once
    const std::size_t bytes = out.size();
    for (auto _ : state) {
        out.clear();
        set.execute("index.tpl", data, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_ExecuteUnescaped(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ExecuteUnescaped);

void BM_ExecuteEscaped(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ExecuteEscaped);

// The pass itself, paid once per set at its first execution.
void BM_ParseAndEscape(benchmark::State& state) {
    const Value data;
    for (auto _ : state) {
        Set set;
        rookery::tmpl::escape::install(set);
        set.parse("index.tpl", page);
        std::string out;
        set.execute("label", Value("x"), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndEscape);

}  // namespace

BENCHMARK_MAIN();
