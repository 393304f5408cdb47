#include "rookery/db/mysql/shared_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace rookery::db::mysql {

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& error) {
    // dlerror's text is per thread but shared by every caller on it: read it at once.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error = text ? text : "cannot be loaded";
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace rookery::db::mysql
