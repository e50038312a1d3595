// What the page says when it refuses an input or a setting, or stops: every
// text in one place, for the page and its tests.
import { gainStepDb, lowestGainDb } from '../javascript/header.js';
import { highestRate, lowestRate } from './settings.mjs';

const messages = {
  unreadable: (reason) => `This file could not be read as sound (${reason.replace(/\.$/, '')}).`,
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
  tooLong: (most, at, fileBytes) => `This recording is too long for the page: it holds up to ${most} samples ` +
    `at the playing rate, ${Math.floor(most / at / 60)} minutes at ${at} Hz, from a file of up to ` +
    `${fileBytes / 2 ** 30} GiB. dmenc converts it.`,
  cutShort: (missing, reason) => `It is cut short: ${missing} frames of what its header says are missing` +
    `${reason ? ` (${reason.replace(/\.$/, '')})` : ''}, converted as far as it goes.`,
};

export { messages };
