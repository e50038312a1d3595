// What the page says when it refuses an input or a setting, or stops: every
// text in one place, for the page and its tests.
import { gainStepDb, lowestGainDb } from '../javascript/header.js';
import { highestRate, lowestRate } from './settings.mjs';

const messages = {
  undecodable: 'This file could not be decoded as sound.',
  empty: 'The file is empty.',
  fewSamples: 'A sample file needs at least 8 samples.',
  noStream: 'The stream has no bytes.',
  rate: `The rate must be a whole number of samples per second from ${lowestRate} to ${highestRate}.`,
  gain: `A peak must be a number of dB from ${lowestGainDb} to 0 in steps of ${gainStepDb}, such as -12.25.`,
  shortRecording: 'A recording needs at least 8 samples at the playing rate.',
  cancelled: 'Conversion cancelled; the results shown are those from before.',
  cancelledBeforeResults: 'Conversion cancelled.',
  oneFileAtATime: (count) => `Drop one file at a time: ${count} were dropped, and none is converted.`,
  outOfDate: 'Out of date: a setting has changed since these results. Convert again to bring them up to date.',
  noSoundDevice: 'Nothing plays: this browser has no sound device running.',
  tooLong: (most, at) => `This recording is too long for the page: it holds up to ${most} samples, ` +
    `${Math.floor(most / at / 60)} minutes at ${at} Hz.`,
  cutShort: (frames, present) => `This WAV file is cut short: its header says ${frames} frames, ` +
    `the file holds ${present}.`,
  wavKind: (code, bits) => `The page cannot read this kind of WAV file (format ${code}, ${bits} bits): ` +
    'it reads PCM integers of 8 to 32 bits and floats of 32 or 64; dmenc reads more kinds.',
  browserLimit: (frames, rate, most) => 'This browser cannot decode a file this long at its own rate: ' +
    `${frames} frames at ${rate} Hz, where it decodes up to ${most}. dmenc converts it.`,
};

export { messages };
