/* Where the fields of what the calls write back lie in the module's memory,
 * as this compiler lays them out: codec.js reads each field at its offset
 * here, in this order, and needs no copy of the layout. Last, the size of
 * the largest, which the room before each call's input holds. */
#include <stddef.h>
#include <stdint.h>

#include "dmcodec.h"

const uint32_t dm_js_layouts[] = {
    offsetof(dm_quality, compared),
    offsetof(dm_quality, signal_energy),
    offsetof(dm_quality, error_energy),
    offsetof(dm_quality, overloaded),
    offsetof(dm_quality, largest_gap),
    offsetof(dm_quality, snr_db),
    offsetof(dm_recording_quality, compared),
    offsetof(dm_recording_quality, signal_energy),
    offsetof(dm_recording_quality, error_energy),
    offsetof(dm_recording_quality, overloaded),
    offsetof(dm_recording_quality, largest_gap),
    offsetof(dm_recording_quality, snr_db),
    offsetof(dm_search_result, gain),
    offsetof(dm_search_result, quality),
    offsetof(dm_search_result, tries),
    offsetof(dm_search_result, tried_gains),
    offsetof(dm_search_result, tried_snr_db),
    sizeof(dm_search_result),
};
