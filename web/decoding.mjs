// Reads a recording through the browser's decoder, into channels at the
// playing rate.
import { messages } from './messages.mjs';

// The most frames Chromium decodes (101 minutes at 44100 Hz); DMBEST in
// the module's 4 GiB would take 14 times as many.
const mostSamples = 2 ** 28;
// A compressed file this large that fails to decode is taken to be too long.
const largeFile = 64 << 20;

// A refusal of the input, its message the user's text.
class Refusal extends Error {}

function tooLongText(rate) {
  const minutes = Math.floor(mostSamples / rate / 60);
  return `This recording is too long for the page: it holds up to ${mostSamples} samples, ` +
    `${minutes} minutes at ${rate} Hz.`;
}

// What a dropped file is, by its name.
function kindOfFile(name) {
  return /\.dm$/i.test(name) ? 'stream' : /\.(raw|pcm|s8)$/i.test(name) ? 'samples' : 'recording';
}

// A WAV file's rate, sample size, whether its samples are integers, and
// its length; null for another kind of file.
function wavFormat(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') {
    return null;
  }
  let format = null;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ' && at + 24 <= bytes.byteLength) {
      const code = view.getUint16(at + 8, true);
      format = {
        integers: code === 1 || (code === 0xfffe && at + 34 <= bytes.byteLength && view.getUint16(at + 32, true) === 1),
        rate: view.getUint32(at + 12, true),
        frameBytes: view.getUint16(at + 20, true),
        bits: view.getUint16(at + 22, true),
      };
    } else if (tag(at) === 'data' && format && format.frameBytes) {
      return { ...format, frames: Math.floor(Math.min(size, bytes.byteLength - at - 8) / format.frameBytes) };
    }
    at += 8 + size + (size % 2);
  }
  return null;
}

// Browsers decode 8- and 16-bit WAV files with `positive` (127 or 32767) for
// full scale above zero and one more below it, where libsndfile has one scale.
function rescale(channels, positive) {
  for (const channel of channels) {
    for (let i = 0; i < channel.length; i++) {
      if (channel[i] > 0) {
        channel[i] = Math.round(channel[i] * positive) / (positive + 1);
      }
    }
  }
}

// The recording's channels at `rate`, full scale +-1; throws a Refusal for
// a file that is none, and an AbortError once `signal` is aborted.
async function readRecording(file, rate, { signal } = {}) {
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch {
    throw new Refusal(messages.undecodable);
  }
  signal?.throwIfAborted();
  if (bytes.byteLength === 0) {
    throw new Refusal(messages.empty);
  }
  // Chromium refuses to decode more than mostSamples frames as if the file
  // were broken: a WAV file says its length, and a large file of another
  // kind that fails is taken to be too long.
  const wave = wavFormat(bytes);
  if (wave && wave.rate && (wave.frames / wave.rate) * rate > mostSamples) {
    throw new Refusal(tooLongText(rate));
  }
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  } catch {
    throw new Refusal(!wave && file.size > largeFile ? tooLongText(rate) : messages.undecodable);
  }
  signal?.throwIfAborted();
  if (decoded.length > mostSamples) {
    throw new Refusal(tooLongText(rate));
  }
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; c++) {
    channels.push(decoded.getChannelData(c).slice());
  }
  if (wave && wave.integers && wave.rate === rate && (wave.bits === 8 || wave.bits === 16)) {
    rescale(channels, 2 ** (wave.bits - 1) - 1);
  }
  return { channels, sourceRate: wave?.rate ?? decoded.sampleRate, rate };
}

export { Refusal, mostSamples, tooLongText, kindOfFile, readRecording };
