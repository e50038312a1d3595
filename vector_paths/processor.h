#pragma once

#include "instruction_sets.h"

namespace dm {

// Whether this processor runs the paths of `set`, for a set whose paths are
// built here. The processor is asked once, at the first call.
bool processor_has(InstructionSet set);

}  // namespace dm
