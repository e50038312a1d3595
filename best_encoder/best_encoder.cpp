/*
 * Offers the least-squares encoder in one variant per instruction set, for byte samples and for
 * float recordings. The two Variants structs tell a path table which function belongs to a set,
 * the portable one being handed over separately, and best_delta_stream runs the chosen byte path.
 */
#include "best_encoder.h"

#include "best_paths.h"
#include "best_search.h"
#include "built_paths.h"

namespace dm {

namespace {

struct BestVariants {
    template <InstructionSet set>
    static BestFunction of() {
        return best_bytes_in<set>;
    }
};

struct RecordingVariants {
    template <InstructionSet set>
    static RecordingFunction of() {
        return best_recording_in<set>;
    }
};

}  // namespace

std::size_t best_work_length(std::size_t sample_count, const BestLimits& limits) {
    return best_search::work_length(sample_count, limits);
}

std::size_t best_work_length(std::size_t sample_count) { return best_work_length(sample_count, best_limits); }

const PathTable<BestFunction>& best_paths() {
    constinit static TableBuiltOnce<BestFunction> table;
    return table.get<BestVariants>(best_bytes_in<InstructionSet::portable>);
}

const PathTable<RecordingFunction>& best_recording_paths() {
    constinit static TableBuiltOnce<RecordingFunction> table;
    return table.get<RecordingVariants>(best_recording_in<InstructionSet::portable>);
}

void best_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work) {
    // work must hold best_work_length(sample_count) bytes; that overload uses the same
    // best_limits, so the two must change together.
    best_paths().chosen()(samples, sample_count, packed, work, best_limits);
}

}  // namespace dm
