// What the page says when it refuses an input or a setting, or stops: every
// text in one place, for the page and its tests.
const messages = {
  undecodable: 'This file could not be decoded as sound.',
  empty: 'The file is empty.',
  fewSamples: 'A sample file needs at least 8 samples.',
  noStream: 'The stream has no bytes.',
  rate: 'The rate must be a whole number of samples per second from 3000 to 768000.',
  gain: 'A peak must be a number of dB from -48 to 0 in steps of 0.25, such as -12.25.',
  shortRecording: 'A recording needs at least 8 samples at the playing rate.',
  cancelled: 'Conversion cancelled; the results shown are those from before.',
  outOfDate: 'Out of date: a setting has changed since these results. Convert again to bring them up to date.',
  noSoundDevice: 'Nothing plays: this browser has no sound device running.',
};

export { messages };
