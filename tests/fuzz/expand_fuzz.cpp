// Every path of the decoder writes what the plain loops write, on any stream
// at any alignment.
#include "expand_paths.h"
#include "fuzz_support.h"
#include "reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes stream = fuzz::place_input(data, size);
    fuzz::check_every_path("expand", dm::expand_paths(), stream, reference::expand(stream.bytes()));
    return 0;
}
