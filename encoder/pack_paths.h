#pragma once

#include <cstddef>
#include <cstdint>

#include "processor.h"

namespace dm {

using PackFunction = void (*)(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed);

// pack_delta_stream runs the chosen one.
Paths<PackFunction> pack_paths();

}  // namespace dm
