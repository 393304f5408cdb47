// The static-file step on a cache hit, without a socket: the cost of one answer from
// the cache (clean, look up, revalidate by stat, fill the writer, serialise) and the
// heap allocations it makes after warm-up, which should be none or nearly so.
// Usage: static_step_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "rookery/http/serializer.hpp"
#include "rookery/static/static_step.hpp"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace rookery;

// A working directory with static/css/site.css (1 KB), removed at exit.
struct Tree {
    Tree() {
        std::string pattern = "/tmp/rookery-static-bench-XXXXXX";
        path = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(path + "/static/css");
        std::ofstream(path + "/static/css/site.css") << std::string(1024, 'x');
    }
    ~Tree() {
        std::error_code ignored;  // a directory left behind in /tmp harms nothing
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void hit(benchmark::State& state, const char* accept_encoding) {
    static Tree tree;
    static_files::register_mime_table();
    static_files::StaticFiles files;
    files.options.working_dir = tree.path;
    files.options.enable_gzip = true;
    http::Fields fields;
    fields.add("Host", "bench");
    fields.add("Accept-Encoding", accept_encoding);
    const std::function<void(std::string_view)> answer_error = [](std::string_view) {};
    const static_files::StaticRequest request{"GET", "/static/css/site.css", "", fields,
                                              answer_error};
    http::ResponseWriter w;
    std::string head;
    std::vector<boost::asio::const_buffer> out;
    auto once = [&] {
        w.reset();
        static_files::try_answer(request, w, files);
        http::detail::Committer::finish(w, http::RequestFacts{}, head, out);
    };
    for (int i = 0; i < 100; ++i) once();  // warm-up: the cache entry, buffers, capacity
    const long before = allocations.load();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs_per_hit"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_StaticHitPlain(benchmark::State& state) { hit(state, "identity"); }
void BM_StaticHitGzip(benchmark::State& state) { hit(state, "gzip, deflate"); }
BENCHMARK(BM_StaticHitPlain);
BENCHMARK(BM_StaticHitGzip);

}  // namespace

BENCHMARK_MAIN();
