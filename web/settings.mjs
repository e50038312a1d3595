// The settings as the user types them, read and checked without the page, so
// that Node's tests take the same rules.
import { highestRate } from './sound_reading.mjs';

const lowestRate = 3000;
// The library's grid of gains: quarters of a dB from 0 down to -48.
const lowestPeak = -48;
const peakStep = 0.25;

// The rate in samples per second, or null for a text that is none.
function parseRate(text) {
  const trimmed = text.trim();
  const number = Number(trimmed);
  return /^\d+$/.test(trimmed) && number >= lowestRate && number <= highestRate ? number : null;
}

// A peak in dB on the library's grid, or undefined for a text that is none.
// A typed minus sign (U+2212) counts as one; a comma, a plus sign or an
// exponent do not, as each has a reading that would be a different peak.
function parsePeak(text) {
  const written = text.trim().replace(/^\u2212/, '-');
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(written)) {
    return undefined;
  }
  const peak = Number(written);
  return peak >= lowestPeak && peak <= 0 && Number.isInteger(peak / peakStep) ? peak + 0 : undefined;
}

// One encoder's gain choice from its select ('search', 'none' or 'peak')
// and its field: { search: true }, { gain } or undefined when the peak is
// none.
function gainChoice(choice, peakText) {
  if (choice === 'search') {
    return { search: true };
  }
  if (choice === 'none') {
    return { gain: null };
  }
  const gain = parsePeak(peakText);
  return gain === undefined ? undefined : { gain };
}

export { lowestRate, lowestPeak, peakStep, parseRate, parsePeak, gainChoice };
