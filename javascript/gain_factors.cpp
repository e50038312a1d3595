// The library's one table of the factor of each gain, for codec.js to read
// from the module: the factors that prepare and the encoders scale by.
#include "recording_levels.h"

extern "C" {
extern const float* const dm_js_gain_factors;
const float* const dm_js_gain_factors = dm::recording::gain_factors;
}
