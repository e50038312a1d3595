// Reading a recording the user chose: WAV files by the page itself, other
// containers by the browser's decoder, each refused with a message of its
// own. At the file's own rate the samples are libsndfile's, as dmenc reads
// them: k / 2^(bits-1) for integers, (b - 128) / 128 for 8-bit WAV, floats
// as stored.
import { messages } from './messages.mjs';
import { highestRate } from './settings.mjs';
import { monoOf } from './mixing.mjs';

// The page's limit of samples at the playing rate, as many frames as
// Chromium decodes (101 minutes at 44100 Hz); DMBEST in the module's 4 GiB
// would take 14 times as many.
const mostSamples = 2 ** 28;
// Chromium refuses to decode more frames than this, counted at the file's
// own rate, as if the file were broken.
const mostDecodedFrames = 2 ** 28;
// Bytes of samples read at a time, so that a long file is never held whole.
const pieceBytes = 8 << 20;
const ieeeFloat = 3;
const pcm = 1;
const extensible = 0xfffe;

// What the page refuses a recording with; `message` is the user's text.
class Refusal extends Error {
  constructor(message) {
    super(message);
    this.name = 'Refusal';
  }
}

// The too-long text at the playing rate `at`.
function tooLongMessage(at) {
  return messages.tooLong(mostSamples, at);
}

// The endings by which a file without a sound signature is a stream or
// a sample file.
const streamExtension = 'dm';
const sampleFileExtensions = ['raw', 'pcm', 's8'];

const tagAt = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));
const extensionOf = (name) => /\.([^./\\]*)$/.exec(name)?.[1].toLowerCase() ?? '';

// What a dropped file is: a sound container by its first bytes (twelve
// bytes of a signature are no accident, and a misnamed WAV file still
// plays), else by its name's extension, else a recording, so that the
// decoder says what it makes of it. `bytes` are the file's first bytes.
function kindOfFile(name, bytes) {
  const head = new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, Math.min(12, bytes.byteLength));
  const tag = (at) => (head.byteLength >= at + 4 ? tagAt(head, at) : '');
  const container = (tag(0) === 'RIFF' && tag(8) === 'WAVE') || tag(0) === 'fLaC' || tag(0) === 'OggS' ||
    (tag(0) === 'FORM' && (tag(8) === 'AIFF' || tag(8) === 'AIFC')) || tag(0).startsWith('ID3');
  const extension = extensionOf(name);
  if (container) {
    return 'recording';
  }
  if (extension === streamExtension) {
    return 'stream';
  }
  return sampleFileExtensions.includes(extension) ? 'samples' : 'recording';
}

// The page's own reading of a RIFF/WAVE header, `head` being the file's
// first bytes: null if it is no WAV file, else the sample layout and where
// the samples are. Refuses a WAV file it cannot read or one cut short.
async function wavLayout(file, head) {
  if (head.byteLength < 12 || tagAt(head, 0) !== 'RIFF' || tagAt(head, 8) !== 'WAVE') {
    return null;
  }
  // Chunks past the first bytes (a long tag before the samples) are read
  // where they are.
  const bytesOfChunk = (start, end) => (end <= head.byteLength ? head.subarray(start, end) : bytesAt(file, start, end));
  let format = null;
  let data = null;
  for (let at = 12; at + 8 <= file.size && !(format && data);) {
    const header = await bytesOfChunk(at, at + 8);
    const size = new DataView(header.buffer, header.byteOffset, 8).getUint32(4, true);
    const tag = tagAt(header, 0);
    if (tag === 'fmt ' && size >= 16 && at + 8 + size <= file.size) {
      const body = await bytesOfChunk(at + 8, at + 8 + size);
      format = wavFormat(new DataView(body.buffer, body.byteOffset, size), size);
    } else if (tag === 'data') {
      data = { start: at + 8, size };
    }
    at += 8 + size + (size % 2);
  }
  // A rate beyond any playing rate is a broken header.
  if (!format || !data || !format.channels || !format.rate || format.rate > highestRate) {
    throw new Refusal(messages.undecodable);
  }
  const { code, bits, channels, frameBytes } = format;
  const sampleBytes = Math.ceil(bits / 8);
  const readable = (code === pcm && sampleBytes >= 1 && sampleBytes <= 4) ||
    (code === ieeeFloat && (bits === 32 || bits === 64));
  if (!readable || frameBytes !== sampleBytes * channels) {
    throw new Refusal(messages.wavKind(code, bits));
  }
  const frames = Math.floor(data.size / frameBytes);
  if (data.start + frames * frameBytes > file.size) {
    throw new Refusal(messages.cutShort(frames, Math.floor(Math.max(0, file.size - data.start) / frameBytes)));
  }
  if (frames === 0) {
    throw new Refusal(messages.empty);
  }
  return { ...format, sampleBytes, frames, dataStart: data.start };
}

// A fmt chunk's code (an extensible one's subformat), rate and layout.
function wavFormat(view, size) {
  let code = view.getUint16(0, true);
  if (code === extensible && size >= 26) {
    code = view.getUint16(24, true);
  }
  return {
    code,
    channels: view.getUint16(2, true),
    rate: view.getUint32(4, true),
    frameBytes: view.getUint16(12, true),
    bits: view.getUint16(14, true),
  };
}

// Puts the interleaved frames of `bytes` into `channels` from frame
// `first` on, as libsndfile reads them into floats.
function takeFrames(bytes, layout, channels, first) {
  const { code, sampleBytes } = layout;
  const width = channels.length;
  const count = bytes.byteLength / (sampleBytes * width);
  const spread = (values, scale) => {
    for (let c = 0; c < width; c++) {
      const channel = channels[c];
      for (let f = 0, i = c; f < count; f++, i += width) {
        channel[first + f] = values[i] * scale;
      }
    }
  };
  if (code === ieeeFloat) {
    spread(sampleBytes === 4 ? new Float32Array(bytes.buffer, bytes.byteOffset, count * width)
      : new Float64Array(bytes.buffer, bytes.byteOffset, count * width), 1);
  } else if (sampleBytes === 1) {
    for (let c = 0; c < width; c++) {
      for (let f = 0, i = c; f < count; f++, i += width) {
        channels[c][first + f] = (bytes[i] - 128) / 128;
      }
    }
  } else if (sampleBytes === 2) {
    spread(new Int16Array(bytes.buffer, bytes.byteOffset, count * width), 2 ** -15);
  } else if (sampleBytes === 4) {
    spread(new Int32Array(bytes.buffer, bytes.byteOffset, count * width), 2 ** -31);
  } else {
    for (let c = 0; c < width; c++) {
      for (let f = 0, i = 3 * c; f < count; f++, i += 3 * width) {
        channels[c][first + f] = ((bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 24 >> 8))) * 2 ** -23;
      }
    }
  }
}

async function bytesAt(file, start, end) {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

function abortIf(signal) {
  if (signal?.aborted) {
    throw new DOMException('The reading was cancelled.', 'AbortError');
  }
}

// Reads a WAV file's samples piece by piece, each piece's channels given
// to `take` with the number of its first frame.
async function readWavSamples(file, layout, signal, take) {
  const frameBytes = layout.sampleBytes * layout.channels;
  const piece = Math.max(1, Math.floor(pieceBytes / frameBytes)) * frameBytes;
  const end = layout.dataStart + layout.frames * frameBytes;
  for (let at = layout.dataStart; at < end; at += piece) {
    abortIf(signal);
    take(await bytesAt(file, at, Math.min(end, at + piece)), (at - layout.dataStart) / frameBytes);
  }
  abortIf(signal);
}

// A container's own rate, frame count and sample size where it says them
// cheaply (FLAC STREAMINFO; Ogg Vorbis or Opus identification header and
// the last page's granule position), else null. `head` is the file's first
// bytes, `tail` its last ones.
function containerLength(head, tail) {
  let at = 0;
  if (tagAt(head, 0).startsWith('ID3') && head.byteLength >= 10) {
    at = 10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]);
  }
  if (tagAt(head, at) === 'fLaC' && at + 26 <= head.byteLength && (head[at + 4] & 0x7f) === 0) {
    const s = at + 8;
    const rate = (head[s + 10] << 12) | (head[s + 11] << 4) | (head[s + 12] >> 4);
    const bits = (((head[s + 12] & 1) << 4) | (head[s + 13] >> 4)) + 1;
    const frames = (head[s + 13] & 0x0f) * 2 ** 32 +
      new DataView(head.buffer, head.byteOffset + s + 14, 4).getUint32(0, false);
    return rate ? { rate, frames, bits } : null;
  }
  if (tagAt(head, 0) !== 'OggS' || head.byteLength < 28) {
    return null;
  }
  const packet = 27 + head[26];
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const word = String.fromCharCode(...head.subarray(packet, packet + 8));
  let rate;
  let skipped = 0;
  if (word.startsWith('\x01vorbis') && packet + 16 <= head.byteLength) {
    rate = view.getUint32(packet + 12, true);
  } else if (word === 'OpusHead' && packet + 12 <= head.byteLength) {
    // Opus always decodes at 48000 Hz; the header's rate is only the input's.
    rate = 48000;
    skipped = view.getUint16(packet + 10, true);
  } else {
    return null;
  }
  const last = lastOggGranule(tail);
  return rate && last !== null ? { rate, frames: Math.max(0, last - skipped), bits: 0 } : null;
}

function lastOggGranule(tail) {
  for (let at = tail.byteLength - 27; at >= 0; at--) {
    if (tail[at] === 0x4f && tagAt(tail, at) === 'OggS') {
      const view = new DataView(tail.buffer, tail.byteOffset + at + 6, 8);
      return view.getUint32(4, true) * 2 ** 32 + view.getUint32(0, true);
    }
  }
  return null;
}

// A browser decoder's integers put back on libsndfile's scale: Chromium
// divides positive values by 2^(bits-1) - 1. Then some positive value is
// 1, or no whole number of 2^-(bits-1), which libsndfile never reads.
function undoDecoderScale(channels, bits) {
  if (bits < 2 || bits > 24) {
    return;
  }
  const step = 2 ** (bits - 1);
  const shrunk = channels.some((channel) => channel.some((v) => v >= 1 || (v > 0 && !Number.isInteger(v * step))));
  if (!shrunk) {
    return;
  }
  for (const channel of channels) {
    for (let i = 0; i < channel.length; i++) {
      if (channel[i] > 0) {
        channel[i] = Math.round(channel[i] * (step - 1)) / step;
      }
    }
  }
}

// A tone that a resampler from `from` to `to` Hz should leave no trace of
// at `trace`: above the new half when going down (else it folds back), or
// its image above the old half when going up.
function resamplingProbe(from, to) {
  const frequency = to < from ? (to + from) / 4 : 0.4 * from;
  return { frequency, trace: to < from ? to - frequency : from - frequency };
}

// The amplitude of `frequency` in `samples` at `rate`, by Goertzel's
// recurrence, for a tone of amplitude 1 that lasts the whole of them.
function amplitudeAt(samples, rate, frequency) {
  const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  let previous = 0;
  let before = 0;
  for (const sample of samples) {
    const next = sample + coefficient * previous - before;
    before = previous;
    previous = next;
  }
  const power = previous * previous + before * before - coefficient * previous * before;
  return (2 * Math.sqrt(Math.max(0, power))) / samples.length;
}

// What the browser's resampling of a tone leaves where none should be, in
// dB below the tone, given its resampler.
async function resamplingTrace(resample, from, to) {
  const { frequency, trace } = resamplingProbe(from, to);
  const tone = Float32Array.from({ length: 8192 }, (_, i) => 0.5 * Math.sin((2 * Math.PI * frequency * i) / from));
  const resampled = await resample(tone, from, to);
  // The ends, where a filter's ramp lies, are left out.
  const middle = resampled.subarray(resampled.length >> 3, resampled.length - (resampled.length >> 3));
  return -20 * Math.log10(amplitudeAt(middle, to, trace) / 0.5);
}

// A resampler leaving a trace above this many dB is the linear kind that
// Chromium's buffers play through; a filtering one leaves 60 dB or more.
const cleanResampling = 50;

// The browser's decoder, for the containers the page does not read, and
// its resampling of a buffer, where it filters: a WAV file at another rate
// is read by the page and resampled by the browser, or else decoded by it.
const browserAudio = {
  async decode(bytes, rate) {
    const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    return Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  },
  async resample(mono, from, to) {
    const context = new OfflineAudioContext(1, Math.ceil((mono.length * to) / from), to);
    const buffer = new AudioBuffer({ length: mono.length, numberOfChannels: 1, sampleRate: from });
    buffer.copyToChannel(mono, 0);
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(context.destination);
    source.start();
    return (await context.startRendering()).getChannelData(0);
  },
  filters: new Map(),
  // Whether resample() filters from `from` to `to` Hz, asked once a pair.
  async resamplesCleanly(from, to) {
    const key = `${from}:${to}`;
    if (!this.filters.has(key)) {
      this.filters.set(key, resamplingTrace(this.resample, from, to).then((dB) => dB >= cleanResampling));
    }
    return this.filters.get(key);
  },
};

// The recording in `file` (a File or Blob) at the playing `rate`:
// { channels, sourceRate, rate }, samples of full scale +-1, sourceRate
// null where the container does not say it cheaply (MP3, AAC). A WAV file
// is read here, and resampled by the browser where it does so cleanly;
// every other file goes to the browser's decoder, which also resamples. Throws a Refusal with the user's text, or
// an AbortError once `signal` aborts; `audio` stands in for the browser.
async function readRecording(file, rate, { signal, audio = browserAudio } = {}) {
  abortIf(signal);
  if (file.size === 0) {
    throw new Refusal(messages.empty);
  }
  const head = await bytesAt(file, 0, Math.min(file.size, 1 << 16));
  abortIf(signal);
  const layout = await wavLayout(file, head);
  if (layout && (layout.frames / layout.rate) * rate > mostSamples) {
    throw new Refusal(tooLongMessage(rate));
  }
  if (layout?.rate === rate) {
    const channels = Array.from({ length: layout.channels }, () => new Float32Array(layout.frames));
    await readWavSamples(file, layout, signal, (bytes, first) => takeFrames(bytes, layout, channels, first));
    return { channels, sourceRate: rate, rate };
  }
  if (layout && await audio.resamplesCleanly(layout.rate, rate)) {
    // The mean at the file's rate, as dmenc mixes before it resamples; a
    // long file's channels would not all fit.
    const mono = new Float32Array(layout.frames);
    await readWavSamples(file, layout, signal, (bytes, first) => {
      const frames = bytes.byteLength / (layout.sampleBytes * layout.channels);
      const channels = Array.from({ length: layout.channels }, () => new Float32Array(frames));
      takeFrames(bytes, layout, channels, 0);
      monoOf(channels, mono.subarray(first, first + frames));
    });
    const resampled = await audio.resample(mono, layout.rate, rate);
    abortIf(signal);
    return { channels: [resampled], sourceRate: layout.rate, rate };
  }
  const known = layout ? { rate: layout.rate, frames: layout.frames, bits: layout.bits }
    : containerLength(head, await bytesAt(file, Math.max(0, file.size - (1 << 16)), file.size));
  if (known && (known.frames / known.rate) * rate > mostSamples) {
    throw new Refusal(tooLongMessage(rate));
  }
  const bytes = await file.arrayBuffer();
  abortIf(signal);
  let channels;
  try {
    channels = await audio.decode(bytes, rate);
  } catch {
    abortIf(signal);
    throw new Refusal(known && known.frames > mostDecodedFrames
      ? messages.browserLimit(known.frames, known.rate, mostDecodedFrames) : messages.undecodable);
  }
  abortIf(signal);
  if (channels[0].length > mostSamples) {
    throw new Refusal(tooLongMessage(rate));
  }
  if (channels[0].length === 0) {
    // A few samples resampled may come to none.
    throw new Refusal(known?.frames ? messages.shortRecording : messages.empty);
  }
  if (known && known.rate === rate) {
    undoDecoderScale(channels, known.bits);
  }
  return { channels, sourceRate: known?.rate ?? null, rate };
}

export {
  Refusal, browserAudio, cleanResampling, containerLength, kindOfFile, mostSamples, readRecording,
  resamplingTrace, sampleFileExtensions, streamExtension, tooLongMessage, undoDecoderScale,
};
