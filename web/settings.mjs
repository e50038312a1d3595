// The settings as the user types them, read and checked without the page, so
// that Node's tests take the same rules.
import { gainStepDb, lowestGainDb } from '../javascript/header.js';

// The playing rates that the page takes. The lowest is the lowest at which
// the browsers' Web Audio makes a buffer (AudioBuffer), which the page plays
// in; dmenc needs none and takes rates from 1000. The highest is Web Audio's
// and dmenc's.
const lowestRate = 3000;
const highestRate = 768000;

// The label of a peak's field.
const peakLabel = `Peak (dB, ${lowestGainDb} to 0 in steps of ${gainStepDb})`;

// The rate in samples per second, or null for a text that is none.
function parseRate(text) {
  const trimmed = text.trim();
  const number = Number(trimmed);
  return /^\d+$/.test(trimmed) && number >= lowestRate && number <= highestRate ? number : null;
}

// A peak in dB on the package's grid of gains, or undefined for a text that
// is none. A typed minus sign (U+2212) counts as one; a comma, a plus sign or an
// exponent do not, as each has a reading that would be a different peak.
function parsePeak(text) {
  const written = text.trim().replace(/^\u2212/, '-');
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(written)) {
    return undefined;
  }
  const peak = Number(written);
  return peak >= lowestGainDb && peak <= 0 && Number.isInteger(peak / gainStepDb) ? peak + 0 : undefined;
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

export { lowestRate, highestRate, peakLabel, parseRate, parsePeak, gainChoice };
