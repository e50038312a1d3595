// What the page says when it refuses an input or a setting: every text in
// one place, for the page and its tests.
const messages = {
  undecodable: 'This file could not be decoded as sound.',
  empty: 'The file is empty.',
  fewSamples: 'A sample file needs at least 8 samples.',
  noStream: 'The stream has no bytes.',
  rate: 'The rate must be a whole number of samples per second from 3000 to 768000.',
  gain: 'A peak must be a number of dB, or empty for no gain.',
};

export { messages };
