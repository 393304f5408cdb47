#include "rookery/http/read_buffer.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace rookery::http::detail {

namespace {

// A spare is freed memory to the address sanitizer: a session that still used its
// block after giving it back is caught as a use after free would be.
void poison([[maybe_unused]] void* block) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(block, read_block_size);
#endif
}

void unpoison([[maybe_unused]] void* block) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, read_block_size);
#endif
}

// Enough spares for the connections of one worker that read at the same moment; past
// it a burst's blocks go back to the heap.
constexpr std::size_t max_spares = 64;

// The spares form a list through their own first bytes, so keeping one costs nothing.
struct Spare {
    Spare* next;
};

struct Spares {
    Spare* first = nullptr;
    std::size_t count = 0;

    ~Spares() {
        while (first) {
            Spare* s = first;
            unpoison(s);
            first = s->next;
            ::operator delete(s);
        }
    }
};

thread_local Spares spares;

}  // namespace

void* take_read_block() {
    if (Spare* s = spares.first) {
        unpoison(s);
        spares.first = s->next;
        --spares.count;
        return s;
    }
    return ::operator new(read_block_size);
}

void give_back_read_block(void* block) noexcept {
    if (spares.count >= max_spares) return ::operator delete(block);
    auto* s = static_cast<Spare*>(block);
    s->next = spares.first;
    spares.first = s;
    ++spares.count;
    poison(s);
}

}  // namespace rookery::http::detail
