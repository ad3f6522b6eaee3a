// Shared libraries loaded by name with dlopen, so the loader's own search
// (LD_LIBRARY_PATH, the system folders) decides which file is used.
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

DynamicLibrary::~DynamicLibrary() {
    if (m_handle) ::dlclose(m_handle);
}

bool DynamicLibrary::open(const std::string& name) {
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
    m_error.clear();
    m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* e = ::dlerror();
        m_error = e ? e : "cannot load " + name;
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const std::string& name) const {
    if (!m_handle) return nullptr;
    ::dlerror();
    return ::dlsym(m_handle, name.c_str());
}

}  // namespace platform
