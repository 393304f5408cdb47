#pragma once
#include <memory>
#include <string>

namespace rookery::db::mysql {

// A shared library loaded at run time (dlopen on Linux, LoadLibrary on Windows). It
// stays loaded for the life of the process: connections made through its functions may
// outlive whoever loaded it.
class SharedLibrary {
  public:
    // Loads the library of that file name, searched the platform's usual way. Returns
    // null and sets error to the platform's text when it cannot be loaded.
    static std::unique_ptr<SharedLibrary> load(const std::string& name, std::string& error);

    // The address of the exported function called name, or null.
    void* symbol(const char* name) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace rookery::db::mysql
