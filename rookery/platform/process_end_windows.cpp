#include "rookery/platform/process_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rookery::platform {
namespace {

// The C runtime that mingw links against has no quick_exit: its part is kept here.
std::mutex& lock() {
    static std::mutex* m = new std::mutex;  // never destroyed: used at the very end
    return *m;
}

std::vector<void (*)()>& functions() {
    static auto* list = new std::vector<void (*)()>;
    return *list;
}

}  // namespace

void at_process_end(void (*function)()) {
    std::lock_guard guard(lock());
    functions().push_back(function);
}

void end_process(int status) {
    std::vector<void (*)()> run;
    {
        std::lock_guard guard(lock());
        run = functions();
    }
    for (auto f = run.rbegin(); f != run.rend(); ++f) (*f)();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace rookery::platform
