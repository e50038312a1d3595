#include "best_encoder.h"

#include "best_paths.h"
#include "best_search.h"
#include "built_paths.h"

namespace dm {

std::size_t best_work_length(std::size_t sample_count, const BestLimits& limits) {
    return best_search::work_length(sample_count, limits);
}

std::size_t best_work_length(std::size_t sample_count) { return best_work_length(sample_count, best_limits); }

const PathTable<BestFunction>& best_paths() {
    constinit static TableBuiltOnce<BestFunction> table;
    return table.get(best_bytes_in<InstructionSet::portable>,
                     []<InstructionSet set>() { return BestFunction{best_bytes_in<set>}; });
}

const PathTable<RecordingFunction>& best_recording_paths() {
    constinit static TableBuiltOnce<RecordingFunction> table;
    return table.get(best_recording_in<InstructionSet::portable>,
                     []<InstructionSet set>() { return RecordingFunction{best_recording_in<set>}; });
}

void best_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work) {
    best_paths().chosen()(samples, sample_count, packed, work, best_limits);
}

}  // namespace dm
