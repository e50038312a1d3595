// What JavaScript takes from dmcodec.h, as codec/dm_api.cmake writes it from
// the header: the build refuses a copy that differs.
const statusNames = [
  'DM_OK',
  'DM_NULL_POINTER',
  'DM_OUTPUT_TOO_SMALL',
  'DM_TOO_LONG',
  'DM_BUFFERS_OVERLAP',
  'DM_BAD_STATE',
  'DM_WORK_TOO_SMALL',
  'DM_LENGTHS_MISMATCH',
  'DM_NOT_FINITE',
  'DM_BAD_GAIN',
  'DM_BAD_METHOD',
  'DM_TOO_SHORT',
  'DM_OUT_OF_TURN',
];
const methodNames = [
  'pack',
  'samples',
  'recording',
];
// Earlier names of methods, each with the method's name now.
const oldMethodNames = {
  best: 'samples',
};
const DM_NO_GAIN = 1;
const DM_LOWEST_GAIN = -192;
const DM_SEARCH_MOST_TRIES = 14;
// Gains in dB: from 0 down to lowestGainDb, in steps of gainStepDb.
const gainStepDb = 0.25;
const lowestGainDb = DM_LOWEST_GAIN * gainStepDb;

export { statusNames, methodNames, oldMethodNames, DM_NO_GAIN, DM_LOWEST_GAIN, DM_SEARCH_MOST_TRIES, gainStepDb, lowestGainDb };
