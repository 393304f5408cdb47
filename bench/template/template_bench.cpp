// Parse and execution speed of a representative page, and the heap
// allocations one execution makes (counted by replacing the global
// operator new in this binary). Run: build/bench/template/template_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rookery/template/set.hpp"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replacements pair malloc with free on purpose; the compiler cannot see
// that new and delete below belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using rookery::tmpl::Set;
using rookery::value::List;
using rookery::value::Map;
using rookery::value::Value;

// About 2 KB of output with some twenty actions: variables, conditions, a
// range over a list of maps, a defined partial and printf.
constexpr const char* page =
    R"({{define "item"}}<li class="{{if .Sale}}sale{{else}}item{{end}}"><a href="/p/{{.ID}}">{{.Name}}</a> <span>{{printf "%.2f" .Price}}</span></li>
{{end}}<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>{{.Title}} - {{.Website}}</title>
  <link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
  {{$user := .User}}
  <header>
    <h1>{{.Title}}</h1>
    {{if $user}}<p class="greeting">Welcome back, {{$user}}! You have {{.Unread}} unread messages.</p>{{else}}<p><a href="/login">Sign in</a></p>{{end}}
  </header>
  <main>
    <p>This page lists the products of the week. Prices include taxes; shipping is free above fifty.
    Contact us at {{.Email}} with any question about an order, a delivery or a return.</p>
    <p>Every product is made by a small workshop that we visit each year. Returns are accepted within
    thirty days of delivery; the item must be unused and in its original packing. Gift wrapping is
    available at checkout for every order, whatever its size.</p>
    <ul class="products">
    {{range $i, $p := .Products}}{{template "item" $p}}{{end}}
    </ul>
    {{with .Notice}}<div class="notice">{{.}}</div>{{end}}
    <p class="count">{{len .Products}} products, page {{.Page}} of {{.Pages}}.</p>
  </main>
  <footer>
    <p>&copy; {{.Year}} {{.Website}} - all rights reserved. Pattern: {{.RouterPattern}}</p>
  </footer>
</body>
</html>
)";

Value page_data() {
    List products;
    const char* names[] = {"Copper kettle", "Linen apron",  "Oak cutting board", "Enamel mug",
                           "Cast iron pan", "Wool blanket", "Glass carafe",      "Beeswax candles",
                           "Clay planter",  "Birch broom"};
    for (int i = 0; i < 10; ++i) {
        products.push_back(Map{
            {"ID", 1000 + i}, {"Name", names[i]}, {"Price", 9.5 + i * 3.25}, {"Sale", i % 3 == 0}});
    }
    return Map{{"Title", "Products of the week"},
               {"Website", "shop.example.org"},
               {"Email", "help@shop.example.org"},
               {"User", "Ada"},
               {"Unread", 3},
               {"Products", products},
               {"Notice", "Orders placed today ship tomorrow."},
               {"Page", 1},
               {"Pages", 4},
               {"Year", 2026},
               {"RouterPattern", "/"}};
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        Set set;
        set.parse("index.tpl", page);
        benchmark::DoNotOptimize(set.contains("item"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse);

void BM_Execute(benchmark::State& state) {
    Set set;
    set.parse("index.tpl", page);
    Value data = page_data();
    std::string out;
    set.execute("index.tpl", data, out);  // prepares the set, warms the buffers
    std::size_t bytes = out.size();
    long before = allocations.load();
    for (auto _ : state) {
        out.clear();  // keeps its capacity, as a pooled request buffer does
        set.execute("index.tpl", data, out);
        benchmark::DoNotOptimize(out.data());
    }
    long after = allocations.load();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["allocs_per_exec"] =
        static_cast<double>(after - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Execute);

// What handing a Value around costs: texts of up to 23 bytes are copied in
// place, longer ones and containers share their storage by reference count.
void BM_ValueCopy(benchmark::State& state) {
    const Value values[] = {Value("short text"), Value(std::string(100, 'x')), page_data()};
    const Value& v = values[state.range(0)];
    long before = allocations.load();
    for (auto _ : state) {
        Value copy = v;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["allocs_per_copy"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ValueCopy)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
