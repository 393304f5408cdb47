#include "rookery/http/read_buffer.hpp"

namespace rookery::http::detail {

namespace {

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
            first = s->next;
            ::operator delete(s);
        }
    }
};

thread_local Spares spares;

}  // namespace

void* take_read_block() {
    if (Spare* s = spares.first) {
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
}

}  // namespace rookery::http::detail
