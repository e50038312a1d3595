// readRecording: a sound file's bytes, or a Blob of them, to its recording,
// the mono samples at the playing rate, as dmenc reads, mixes and resamples
// them, by the package's third module (wasm/dmrecording.wasm: sound_files'
// reading with libsndfile and libsoxr), compiled on the first call, as it is
// large. Plain script apart from its first and last lines, as codec.js is,
// so that a page's worker runs readSound from its text.
import { bytesOf, optionsOf, withCode } from './codec.js';

// dmenc's -r.
const lowestRate = 1000;
const highestRate = 768000;
// The module reads only the bytes it is given: what its C library asks of
// the system (WASI's calls) is refused, as a system without files would;
// it is told of no preopened folder (EBADF for the first) and an empty
// environment (libsoxr looks up its settings there).
const notSupported = 52;
const badDescriptor = 8;
// A Blob goes into the module's memory this many bytes at a time, so that
// its bytes are never held twice.
const blobPiece = 8 << 20;

function systemImports(module, memory) {
  const answers = {
    fd_prestat_get: () => badDescriptor,
    environ_sizes_get: (count, size) => {
      const view = new DataView(memory().buffer);
      view.setUint32(count, 0, true);
      view.setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
  };
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind === 'function') {
      imports[from] ??= {};
      imports[from][name] = answers[name] ?? (() => notSupported);
    }
  }
  return imports;
}

const tooLarge = () => withCode(new RangeError('The recording does not fit the module\'s memory.'), 'DM_TOO_LONG');
const isBlob = (value) => typeof Blob === 'function' && value instanceof Blob;

// Reads the sound file in `source`, its bytes or a Blob of them, in an
// instance of the compiled recording module, whose memory, grown to the
// file and its samples, goes with it: mono at `rate`, one channel alone
// (from 1) or 0 for their mean. Gives { samples, sourceRate, missingFrames,
// stopReason }, the last two those of a file cut short, as dmenc warns of
// them. Throws DM_TOO_LONG where the module cannot hold the file and its
// samples, DM_UNREADABLE with libsndfile's words for what it does not read.
async function readSound(module, source, rate, channel) {
  const instance = new WebAssembly.Instance(module, systemImports(module, () => calls.memory));
  const calls = instance.exports;
  calls._initialize();
  const length = isBlob(source) ? source.size : source.length;
  let read;
  try {
    const room = calls.dm_js_room(length) >>> 0;
    if (room === 0) {
      throw tooLarge();
    }
    if (isBlob(source)) {
      for (let at = 0; at < length; at += blobPiece) {
        const piece = new Uint8Array(await source.slice(at, at + blobPiece).arrayBuffer());
        new Uint8Array(calls.memory.buffer, room + at, piece.length).set(piece);
      }
    } else {
      new Uint8Array(calls.memory.buffer, room, length).set(source);
    }
    read = calls.dm_js_read(room, length, rate, channel);
  } catch (error) {
    // The C++ library ends the module where it runs out of memory.
    throw error instanceof WebAssembly.RuntimeError ? tooLarge() : error;
  }
  const memory = new Uint8Array(calls.memory.buffer);
  const text = (at) => new TextDecoder().decode(memory.subarray(at >>> 0, memory.indexOf(0, at >>> 0)));
  if (!read) {
    throw withCode(new Error(text(calls.dm_js_failure())), 'DM_UNREADABLE');
  }
  const at = calls.dm_js_samples() >>> 0;
  return {
    samples: new Float32Array(memory.buffer.slice(at, at + 4 * (calls.dm_js_sample_count() >>> 0))),
    sourceRate: calls.dm_js_source_rate(),
    missingFrames: calls.dm_js_missing_frames(),
    stopReason: text(calls.dm_js_stop_reason()),
  };
}

// The call, over the module that `compile` gives when first asked.
function recordingReader(compile) {
  let compiled;
  return async function readRecording(bytes, rate, options) {
    const checkedBytes = () => {
      if (isBlob(bytes)) {
        return bytes;
      }
      try {
        return bytesOf(bytes, 'bytes', 'a sound file');
      } catch (error) {
        if (error.code === 'DM_WRONG_TYPE') {
          error.message = 'bytes must be an Int8Array, a Uint8Array or a Blob of a sound file.';
        }
        throw error;
      }
    };
    checkedBytes();
    if (!Number.isInteger(rate) || rate < lowestRate || rate > highestRate) {
      throw withCode(new RangeError(`rate must be a whole number of Hz from ${lowestRate} to ${highestRate}.`),
        'DM_BAD_RATE');
    }
    const { channel = 0 } = optionsOf(options, ['channel']);
    if (!Number.isInteger(channel) || channel < 0) {
      throw withCode(new TypeError('channel must be a whole number: 1 or more, or 0 for the mean of the channels.'),
        'DM_WRONG_TYPE');
    }
    compiled ??= compile();
    const module = await compiled;
    try {
      // The bytes as they are now, after the wait.
      return (await readSound(module, checkedBytes(), rate, channel)).samples;
    } catch (error) {
      if (error.code === 'DM_UNREADABLE') {
        error.message = `bytes: ${error.message}`;
      }
      throw error;
    }
  };
}

export { readSound, recordingReader };
