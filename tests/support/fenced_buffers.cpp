/*
 * Zeroes the gap before the copied bytes, and frees the block with the same alignment it was
 * allocated with, as C++ requires.
 */
#include "fenced_buffers.h"

#include <new>

PlacedBytes::PlacedBytes(const std::uint8_t* bytes, std::size_t size, std::size_t offset)
    : block_(static_cast<std::uint8_t*>(::operator new (offset + size, std::align_val_t{boundary}))),
      size_(size),
      offset_(offset) {
    std::fill_n(block_, offset, std::uint8_t{0});
    std::copy_n(bytes, size, block_ + offset);
}

PlacedBytes::~PlacedBytes() { ::operator delete (block_, std::align_val_t{boundary}); }
