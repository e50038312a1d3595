// The page's reading of recordings, in Node: WAV files read by the page
// itself against sox's reading of the same bytes, the lengths that FLAC
// and Ogg files say, and every refusal. The browser's decoder is stood in
// for by a fake.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { messages } from '../messages.mjs';
import {
  Refusal, cleanResampling, containerLength, kindOfFile, mostSamples, readRecording, resamplingTrace, tooLongMessage,
  undoDecoderScale,
} from '../sound_reading.mjs';

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];
const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, v >>> 24];
const chunk = (tag, body) => [...ascii(tag), ...u32(body.length), ...body, ...(body.length % 2 ? [0] : [])];

// A WAV file's bytes: `samples` already in the file's sample bytes.
function wavFile({ code = 1, bits, channels = 1, rate = 8000, samples, extensible = false, before = [],
  between = [], dataSize = samples.length }) {
  const frameBytes = Math.ceil(bits / 8) * channels;
  const common = [...u16(extensible ? 0xfffe : code), ...u16(channels), ...u32(rate), ...u32(rate * frameBytes),
    ...u16(frameBytes), ...u16(bits)];
  const guidTail = [0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71];
  const format = extensible ? [...common, ...u16(22), ...u16(bits), ...u32(0), ...u16(code), ...guidTail] : common;
  const data = [...ascii('data'), ...u32(dataSize), ...samples];
  const body = [...ascii('WAVE'), ...before, ...chunk('fmt ', format), ...between, ...data];
  return new Uint8Array([...ascii('RIFF'), ...u32(body.length), ...body]);
}

const bytesOf = (typed) => [...new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength)];
const int24 = (values) => values.flatMap((v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff]);
const extremes = (bits) => [-(2 ** (bits - 1)), 2 ** (bits - 1) - 1, 0, 1, -1, 12345 % 2 ** (bits - 1), -7];

// Each kind of WAV the page reads, with the samples libsndfile reads.
const kinds = [
  { name: '8-bit unsigned', bits: 8, stored: [0, 255, 128, 129, 127, 200, 3], sox: true },
  { name: '16-bit', bits: 16, stored: bytesOf(new Int16Array(extremes(16))), sox: true },
  { name: '24-bit', bits: 24, stored: int24(extremes(24)), sox: true },
  // sox keeps 32-bit integers to 24 bits where libsndfile rounds them to float.
  { name: '32-bit', bits: 32, stored: bytesOf(new Int32Array([...extremes(32), 0x7fffffc0, 0x7fffff7f])) },
  { name: '24-bit extensible', bits: 24, extensible: true, stored: int24(extremes(24)), sox: true },
  { name: '16-bit stereo', bits: 16, channels: 2, stored: bytesOf(new Int16Array([...extremes(16), 99])), sox: true },
  { name: 'float 32', code: 3, bits: 32, stored: bytesOf(new Float32Array([1.5, -1, 0.1, -0, 1e-30])) },
  { name: 'float 32 extensible', code: 3, bits: 32, extensible: true, stored: bytesOf(new Float32Array([0.25, -2])) },
  { name: 'float 64', code: 3, bits: 64, stored: bytesOf(new Float64Array([0.1, -1 / 3, 2, 1e-300])) },
];

// What libsndfile reads from a kind's stored bytes, frame after frame.
function expected({ code = 1, bits, stored }) {
  const bytes = new Uint8Array(stored);
  if (code === 3) {
    return Float32Array.from(bits === 32 ? new Float32Array(bytes.buffer) : new Float64Array(bytes.buffer));
  }
  if (bits === 8) {
    return Float32Array.from(bytes, (b) => (b - 128) / 128);
  }
  if (bits === 24) {
    return Float32Array.from({ length: bytes.length / 3 },
      (_, i) => ((bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 24 >> 8))) / 2 ** 23);
  }
  return Float32Array.from(bits === 16 ? new Int16Array(bytes.buffer) : new Int32Array(bytes.buffer),
    (v) => v / 2 ** (bits - 1));
}

const interleaved = (channels) => Float32Array.from({ length: channels[0].length * channels.length },
  (_, i) => channels[i % channels.length][Math.floor(i / channels.length)]);
const soxReading = (wav) => new Float32Array(new Uint8Array(
  execFileSync('sox', ['-D', '-t', 'wav', '-', '-t', 'f32', '-'], { input: wav })).buffer);

// Stands in for the browser: records what the reader asked of it.
function fakeAudio({ decoded = null, failing = false, onDecode = () => {}, cleanly = false } = {}) {
  const calls = [];
  return {
    calls,
    async resamplesCleanly(from, to) {
      calls.push({ asked: [from, to] });
      return cleanly;
    },
    async resample(mono, from, to) {
      calls.push({ resample: [Array.from(mono), from, to] });
      return Float32Array.from([0.125, -0.125]);
    },
    async decode(bytes, rate) {
      calls.push({ decode: rate });
      onDecode();
      if (failing) {
        throw new DOMException('Unable to decode audio data', 'EncodingError');
      }
      return decoded.map((channel) => Float32Array.from(channel));
    },
  };
}

const refusedWith = (message) => (error) => error instanceof Refusal && error.message === message;

describe('WAV files read by the page itself', () => {
  for (const kind of kinds) {
    test(`${kind.name} at its own rate reads as libsndfile does`, async () => {
      const wav = wavFile({ ...kind, samples: kind.stored });
      const audio = fakeAudio();
      const read = await readRecording(new Blob([wav]), 8000, { audio });
      const frames = interleaved(read.channels);
      assert.deepEqual(frames, expected(kind));
      assert.equal(read.channels.length, kind.channels ?? 1);
      assert.deepEqual([read.sourceRate, read.rate], [8000, 8000]);
      assert.deepEqual(audio.calls, [], 'no browser decoder at its own rate');
      if (kind.sox) {
        assert.deepEqual(frames, soxReading(wav));
      }
    });
  }

  test('odd chunks, a long fmt chunk and a long chunk before the samples are stepped over', async () => {
    const samples = bytesOf(new Int16Array([1, -2, 3]));
    const wav = wavFile({
      bits: 16, samples, before: chunk('LIST', [1, 2, 3]), between: chunk('junk', new Array(100001).fill(7)),
    });
    const read = await readRecording(new Blob([wav]), 8000, { audio: fakeAudio() });
    assert.deepEqual(read.channels, [Float32Array.from([1, -2, 3], (v) => v / 32768)]);
    assert.deepEqual(interleaved(read.channels), soxReading(wav));
  });

  test('a file of many pieces lands where it belongs, less a last frame cut in two', async () => {
    const values = Int16Array.from({ length: 3 * (1 << 21) + 5 }, (_, i) => (i * 7919) % 65536 - 32768);
    const wav = wavFile({ bits: 16, channels: 3, samples: [], dataSize: values.byteLength });
    const read = await readRecording(new Blob([wav, values]), 8000, { audio: fakeAudio() });
    const whole = Float32Array.from(values.subarray(0, values.length - 2), (v) => v / 32768);
    assert.equal(Buffer.compare(Buffer.from(interleaved(read.channels).buffer), Buffer.from(whole.buffer)), 0);
  });

  test('at another rate a WAV file\'s mean goes to the browser\'s resampler where it filters, else to its decoder',
    async () => {
      const left = [32767, -32768, 3, 1];
      const right = [-1, -32768, 4, 2];
      const wav = wavFile({ bits: 16, channels: 2, rate: 44100,
        samples: bytesOf(new Int16Array(left.flatMap((v, i) => [v, right[i]]))) });
      const mean = Array.from(Float32Array.from(left, (v, i) => (v / 32768 + right[i] / 32768) / 2));
      const resampling = fakeAudio({ cleanly: true });
      assert.deepEqual(await readRecording(new Blob([wav]), 22050, { audio: resampling }),
        { channels: [Float32Array.from([0.125, -0.125])], sourceRate: 44100, rate: 22050 });
      assert.deepEqual(resampling.calls, [{ asked: [44100, 22050] }, { resample: [mean, 44100, 22050] }]);
      const decoded = [[0.5, 0.25], [-0.5, 0]];
      const decoding = fakeAudio({ decoded });
      assert.deepEqual(await readRecording(new Blob([wav]), 22050, { audio: decoding }),
        { channels: decoded.map((c) => Float32Array.from(c)), sourceRate: 44100, rate: 22050 });
      assert.deepEqual(decoding.calls, [{ asked: [44100, 22050] }, { decode: 22050 }]);
    });

  test('a resampler is trusted only where its probe leaves no trace: a linear one folds a tone back', async () => {
    const linear = async (samples, from, to) => Float32Array.from({ length: Math.floor(samples.length * to / from) },
      (_, n) => {
        const at = n * from / to;
        const i = Math.floor(at);
        return samples[i] + (at - i) * ((samples[i + 1] ?? 0) - samples[i]);
      });
    const filtering = async (samples, from, to) => new Float32Array(Math.floor(samples.length * to / from));
    for (const [from, to] of [[44100, 22050], [44100, 8000], [8000, 22050]]) {
      assert.ok(await resamplingTrace(linear, from, to) < cleanResampling, `linear, ${from} to ${to} Hz`);
      assert.ok(await resamplingTrace(filtering, from, to) >= cleanResampling, `filtering, ${from} to ${to} Hz`);
    }
  });

  test('a few samples that the browser resamples to none are too few, not an empty file', async () => {
    const wav = wavFile({ bits: 16, rate: 11025, samples: bytesOf(new Int16Array([1, 2, 3, 4, 5])) });
    await assert.rejects(readRecording(new Blob([wav]), 8000, { audio: fakeAudio({ decoded: [[]] }) }),
      refusedWith(messages.shortRecording));
  });
});

// A file that says it is long without holding its samples.
const claimedFile = (head, size) => ({
  size, slice: (start, end) => new Blob([head.subarray(start, Math.min(end, head.length))]),
});

describe('recordings refused', () => {
  const samples = bytesOf(new Int16Array([1, 2, 3, 4]));
  const hours = 2 * 3600 * 44100;
  const long = wavFile({ bits: 16, channels: 2, rate: 44100, samples: [], dataSize: hours * 4 });
  const cases = [
    ['an empty file', new Blob([]), messages.empty],
    ['a WAV file of no frames', new Blob([wavFile({ bits: 16, samples: [] })]), messages.empty],
    ['a WAV file cut short', new Blob([wavFile({ bits: 16, samples, dataSize: 12 })]), messages.cutShort(6, 4)],
    ['a WAV file without samples', new Blob([wavFile({ bits: 16, samples }).subarray(0, 36)]), messages.undecodable],
    ['ADPCM', new Blob([wavFile({ code: 2, bits: 4, samples })]), messages.wavKind(2, 4)],
    ['extensible A-law', new Blob([wavFile({ code: 6, bits: 8, extensible: true, samples })]), messages.wavKind(6, 8)],
    ['16-bit floats', new Blob([wavFile({ code: 3, bits: 16, samples })]), messages.wavKind(3, 16)],
    ['no channels', new Blob([wavFile({ bits: 16, channels: 0, samples })]), messages.undecodable],
    ['a rate of 4 GHz', new Blob([wavFile({ bits: 16, rate: 2 ** 32 - 1, samples })]), messages.undecodable],
    ['two hours at 44100 Hz played at 44100', claimedFile(long, long.length + hours * 4), tooLongMessage(44100)],
    ['text', new Blob(['not a sound at all']), messages.undecodable],
  ];
  for (const [name, file, message] of cases) {
    test(name, async () => {
      await assert.rejects(readRecording(file, 44100, { audio: fakeAudio({ failing: true }) }), refusedWith(message));
    });
  }

  test('the too-long text names the limit at the playing rate', () => {
    assert.equal(tooLongMessage(8000), `This recording is too long for the page: it holds up to ${mostSamples} ` +
      `samples, ${Math.floor(mostSamples / 8000 / 60)} minutes at 8000 Hz.`);
  });
});

const work = mkdtempSync(join(tmpdir(), 'sound-reading-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const soxFile = (name, ...options) => {
  const path = join(work, name);
  execFileSync('sox', ['-n', ...options.map(String), path, 'synth', 0.5, 'sine', 440]);
  return new Uint8Array(readFileSync(path));
};
const tail = (bytes) => bytes.subarray(Math.max(0, bytes.length - (1 << 16)));

describe('lengths that FLAC and Ogg files say', () => {
  const flac = soxFile('tone.flac', '-r', 44100, '-b', 16);
  const cases = [
    ['FLAC, 16-bit', flac, { rate: 44100, frames: 22050, bits: 16 }],
    ['FLAC, 24-bit', soxFile('tone24.flac', '-r', 96000, '-b', 24), { rate: 96000, frames: 48000, bits: 24 }],
    ['FLAC after an ID3 tag', new Uint8Array([...ascii('ID3'), 4, 0, 0, 0, 0, 0, 3, 9, 9, 9, ...flac]),
      { rate: 44100, frames: 22050, bits: 16 }],
    ['Ogg Vorbis', soxFile('tone.ogg', '-r', 22050, '-c', 2), { rate: 22050, frames: 11025, bits: 0 }],
    ['WAV', wavFile({ bits: 16, samples: [0, 0] }), null],
  ];
  for (const [name, bytes, length] of cases) {
    test(name, () => assert.deepEqual(containerLength(bytes, tail(bytes)), length));
  }

  test('Opus: frames at 48000 Hz less the pre-skip', () => {
    const page = (granule, packet) => [...ascii('OggS'), 0, 2, ...u32(granule), ...u32(0), ...u32(1), ...u32(0),
      ...u32(0), 1, packet.length, ...packet];
    const head = [...ascii('OpusHead'), 1, 2, ...u16(312), ...u32(16000), 0, 0, 0];
    const bytes = new Uint8Array([...page(0, head), ...page(96312, [1, 2, 3])]);
    assert.deepEqual(containerLength(bytes, tail(bytes)), { rate: 48000, frames: 96000, bits: 0 });
  });
});

// A FLAC file's first bytes that say `frames` frames at `rate`.
function flacClaiming(frames, rate, bits = 16) {
  const info = new Uint8Array(34);
  info[10] = rate >> 12;
  info[11] = (rate >> 4) & 0xff;
  info[12] = ((rate & 0xf) << 4) | (1 << 1) | ((bits - 1) >> 4);
  info[13] = (((bits - 1) & 0xf) << 4) | Math.floor(frames / 2 ** 32);
  new DataView(info.buffer).setUint32(14, frames % 2 ** 32);
  return new Uint8Array([...ascii('fLaC'), 0x80, 0, 0, 34, ...info]);
}

describe('recordings the browser decodes', () => {
  const twoHours = flacClaiming(2 * 3600 * 44100, 44100);
  const cases = [
    ['two hours of FLAC played at 8000 Hz', twoHours, 8000, messages.browserLimit(2 * 3600 * 44100, 44100, 2 ** 28)],
    ['a short FLAC file', flacClaiming(1000, 44100), 8000, messages.undecodable],
    ['an MP3 file', new Uint8Array([0xff, 0xfb, 0x90, 0x64, 0, 0, 0]), 8000, messages.undecodable],
  ];
  for (const [name, bytes, rate, message] of cases) {
    test(`${name} the decoder fails on`, async () => {
      await assert.rejects(readRecording(new Blob([bytes]), rate, { audio: fakeAudio({ failing: true }) }),
        refusedWith(message));
    });
  }

  test('two hours of FLAC played at 44100 Hz are too long before any decoding', async () => {
    const audio = fakeAudio({ failing: true });
    await assert.rejects(readRecording(new Blob([twoHours]), 44100, { audio }), refusedWith(tooLongMessage(44100)));
    assert.deepEqual(audio.calls, []);
  });

  // 16-bit values as Chromium decodes them (32767 above zero) and as
  // libsndfile reads them.
  const levels = [32767, -32768, 16384, 1, -1, 0, 20001];
  const shrunk = levels.map((k) => Math.fround(k > 0 ? k / 32767 : k / 32768));
  const libsndfile = Float32Array.from(levels, (k) => k / 32768);
  const decodedCases = [
    ['on a decoder scale of 2^15 - 1 at its own rate is put back', 44100, [shrunk, shrunk], [libsndfile, libsndfile]],
    ['already on libsndfile scale stays', 44100, [libsndfile], [libsndfile]],
    ['at another rate stays as decoded', 8000, [shrunk], [Float32Array.from(shrunk)]],
  ];
  for (const [name, rate, decoded, channels] of decodedCases) {
    test(`16-bit FLAC ${name}`, async () => {
      const read = await readRecording(new Blob([flacClaiming(levels.length, 44100)]), rate,
        { audio: fakeAudio({ decoded }) });
      assert.deepEqual(read, { channels, sourceRate: 44100, rate });
    });
  }

  test('a decoded MP3 file has no rate of its own to tell and keeps its samples', async () => {
    const read = await readRecording(new Blob([new Uint8Array([0xff, 0xfb, 0x90, 0x64])]), 44100,
      { audio: fakeAudio({ decoded: [shrunk] }) });
    assert.deepEqual(read, { channels: [Float32Array.from(shrunk)], sourceRate: null, rate: 44100 });
  });

  test('values on a decoder scale of 2^(bits-1) - 1 are put back, full scale alone too', () => {
    for (const [bits, levels] of [[24, [8388607, 5, -8388608]], [16, [32767, -32768, 32767]], [8, [127, -3]]]) {
      const step = 2 ** (bits - 1);
      const channel = Float32Array.from(levels, (k) => (k > 0 ? k / (step - 1) : k / step));
      undoDecoderScale([channel], bits);
      assert.deepEqual(channel, Float32Array.from(levels, (k) => k / step));
    }
  });
});

describe('cancelling', () => {
  test('an aborted reading throws an AbortError, not a refusal', async () => {
    const wav = new Blob([wavFile({ bits: 16, samples: [1, 0] })]);
    const aborted = AbortSignal.abort();
    await assert.rejects(readRecording(wav, 8000, { signal: aborted, audio: fakeAudio() }), { name: 'AbortError' });
    const controller = new AbortController();
    const audio = fakeAudio({ decoded: [[0.5]], onDecode: () => controller.abort() });
    await assert.rejects(readRecording(new Blob([flacClaiming(1, 8000)]), 8000, { signal: controller.signal, audio }),
      { name: 'AbortError' });
  });
});

describe('what a dropped file is', () => {
  const wav = wavFile({ bits: 16, samples: [0, 0] });
  const cases = [
    ['song.dm', [1, 2, 3], 'stream'],
    ['SONG.DM', [], 'stream'],
    ['voice.raw', [0xff, 0xfb, 0x90], 'samples'],
    ['voice.pcm', [], 'samples'],
    ['voice.s8', [5], 'samples'],
    ['misnamed.raw', wav, 'recording'],
    ['song.mp3', [0xff, 0xfb, 0x90], 'recording'],
    ['song.flac', ascii('fLaC'), 'recording'],
    ['no name', ascii('OggS'), 'recording'],
    ['archive.dm.wav', ascii('FORM\0\0\0\0AIFF'), 'recording'],
    ['notes.txt', ascii('hello'), 'recording'],
  ];
  for (const [name, bytes, kind] of cases) {
    test(`${name} is a ${kind}`, () => assert.equal(kindOfFile(name, new Uint8Array(bytes)), kind));
  }
});

// With the native dmenc and the npm package given (DM_NATIVE_DMENC and
// DMCODEC_PACKAGE, the package's folder), the page's 8-bit samples of a
// recording read at its own rate are dmenc's, byte for byte.
describe('the same samples as dmenc', { skip: !process.env.DM_NATIVE_DMENC || !process.env.DMCODEC_PACKAGE }, () => {
  const kindsOfFile = [['-b', 8, '-c', 1], ['-b', 16, '-c', 2], ['-b', 24, '-c', 3], ['-b', 32, '-c', 1],
    ['-e', 'floating-point', '-b', 32, '-c', 2], ['-e', 'floating-point', '-b', 64, '-c', 1]];
  for (const options of kindsOfFile) {
    test(options.join(' '), async () => {
      const { load } = await import(join(process.env.DMCODEC_PACKAGE, 'index.js'));
      const codec = await load();
      const recording = join(work, `${options.join('')}.wav`);
      execFileSync('sox', ['-n', '-r', 11025, ...options, recording, 'synth', 1, 'sine', 300, 'pinknoise', 'vol', 0.9]
        .map(String));
      const { channels } = await readRecording(new Blob([readFileSync(recording)]), 11025);
      const mono = Float32Array.from(channels[0],
        (_, i) => channels.reduce((sum, channel) => sum + channel[i], 0) / channels.length);
      for (const gain of ['none', -6]) {
        const samples = join(work, 'samples.raw');
        execFileSync(process.env.DM_NATIVE_DMENC, ['-r', 11025, `--gain=${gain}`, '--encoder=pack', '-f', '-q',
          `--samples=${samples}`, '-o', join(work, 'stream.dm'), recording].map(String));
        assert.deepEqual(codec.prepare(mono, gain === 'none' ? null : gain), new Int8Array(readFileSync(samples)));
      }
    });
  }
});
