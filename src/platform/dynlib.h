// Loading a shared library by name through the loader's normal search.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    [[nodiscard]] bool open(const std::string& name);  // e.g. "libmirror_api.so"
    void* symbol(const std::string& name) const;
    bool isOpen() const { return m_handle != nullptr; }
    std::string error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace platform
