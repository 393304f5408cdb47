#include "rookery/http/read_buffer.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace rookery::http::detail {

namespace {

// A spare is freed memory to the address sanitizer, but for its link to the next
// one, which the leak checker must still follow: a session that used its block after
// giving it back is caught as a use after free would be.
void poison([[maybe_unused]] void* block) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*),
                              read_block_size - sizeof(void*));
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

struct AnswerSpares {
    std::vector<std::string> heads;
    std::vector<std::vector<boost::asio::const_buffer>> outs;
};

thread_local AnswerSpares answer_spares;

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

void park_answer_storage(std::string& head, std::vector<boost::asio::const_buffer>& out) noexcept {
    AnswerSpares& a = answer_spares;
    // Room for every spare is made once, so parking never allocates; a spare past it
    // is simply freed.
    if (a.heads.capacity() < max_spares) {
        try {
            a.heads.reserve(max_spares);
            a.outs.reserve(max_spares);
        } catch (const std::bad_alloc&) {
            // Without room the storage is freed instead of parked: nothing is lost.
        }
    }
    if (a.heads.size() < a.heads.capacity()) a.heads.push_back(std::move(head));
    if (a.outs.size() < a.outs.capacity()) a.outs.push_back(std::move(out));
    std::string().swap(head);
    std::vector<boost::asio::const_buffer>().swap(out);
}

void take_answer_storage(std::string& head, std::vector<boost::asio::const_buffer>& out) noexcept {
    AnswerSpares& a = answer_spares;
    if (head.capacity() <= std::string().capacity() && !a.heads.empty()) {
        head.swap(a.heads.back());
        a.heads.pop_back();
    }
    if (out.capacity() == 0 && !a.outs.empty()) {
        out.swap(a.outs.back());
        a.outs.pop_back();
    }
    head.clear();
    out.clear();
}

}  // namespace rookery::http::detail
