// A block of the C library's heap, for the systems with no huge pages to ask
// for (Windows, WASI).
#include <cstdlib>

#include "system.h"

namespace dm::sys {

Block::~Block() { std::free(data_); }

bool Block::resize(std::size_t length) {
    void* grown = std::realloc(data_, length == 0 ? 1 : length);
    if (grown == nullptr) {
        return false;
    }
    data_ = static_cast<std::uint8_t*>(grown);
    return true;
}

}  // namespace dm::sys
