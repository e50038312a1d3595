// WebAssembly cannot unwind before clang 16, and WASI's C++ library has no
// exceptions: a throw in a test program ends it, as an uncaught one would.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {

void* __cxa_allocate_exception(std::size_t /*size*/) {
    (void)std::fputs("a test threw an exception, which WASI cannot catch\n", stderr);
    std::abort();
}

[[noreturn]] void __cxa_throw(void* /*exception*/, void* /*type*/, void (* /*destroy*/)(void*)) { std::abort(); }

}  // extern "C"
