#pragma once
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace rookery::http {

// A session's read buffer starts at this size: enough for the header of an ordinary
// request in one read, small enough that many connections stay cheap.
inline constexpr std::size_t read_block_size = 4096;

namespace detail {

// One block of read_block_size bytes, from the calling thread's spares when it has
// one. A connection gives its block back while it waits for its next request and
// takes one again when the request comes, so a steady stream of requests reuses the
// same few blocks and allocates nothing. The spares are per thread because a session
// lives on one worker; a thread keeps at most a few dozen and frees the rest, and
// frees all when it ends.
void* take_read_block();
void give_back_read_block(void* block) noexcept;

// The storage of an answer's header block and of its buffer list, parked with the
// calling thread while a connection waits for its next request and taken back for
// its next answer, as read blocks are: an idle connection holds neither, and a
// steady stream of requests allocates nothing. park() leaves both empty; take() fills
// empty ones from the thread's spares when it has some (their contents are cleared).
void park_answer_storage(std::string& head, std::vector<boost::asio::const_buffer>& out) noexcept;
void take_answer_storage(std::string& head, std::vector<boost::asio::const_buffer>& out) noexcept;

}  // namespace detail

// Allocates blocks of read_block_size bytes through the thread's spares and anything
// else from the heap. Stateless: any two compare equal.
template <class T>
struct ReadBlockAllocator {
    using value_type = T;

    ReadBlockAllocator() = default;
    template <class U>
    ReadBlockAllocator(const ReadBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) == read_block_size) return static_cast<T*>(detail::take_read_block());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) == read_block_size) return detail::give_back_read_block(p);
        ::operator delete(p);
    }

    template <class U>
    bool operator==(const ReadBlockAllocator<U>&) const noexcept {
        return true;
    }
};

// The buffer a session reads requests into.
using ReadBuffer = boost::beast::basic_flat_buffer<ReadBlockAllocator<char>>;

}  // namespace rookery::http
