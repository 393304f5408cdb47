#pragma once
#include <memory>
#include <vector>

#include "rookery/context/context.hpp"

namespace rookery::context {

// Request contexts for reuse. Each worker thread keeps its own free list, so taking
// and returning a context needs no lock; a context returned on another thread than
// it was taken on simply joins that thread's list.
class ContextPool {
public:
    std::unique_ptr<Context> take();
    void give_back(std::unique_ptr<Context> ctx);

private:
    // Bounds what a burst of concurrent requests leaves behind per thread.
    static constexpr std::size_t max_idle_per_thread = 1024;
};

}  // namespace rookery::context
