// Every path of the encoder writes what the plain loops write, on any samples
// at any alignment.
#include "fuzz_support.h"
#include "pack_paths.h"
#include "reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes samples = fuzz::place_input(data, size);
    fuzz::check_every_path("pack", dm::pack_paths(), samples, reference::pack(samples.bytes()));
    return 0;
}
