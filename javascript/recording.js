// readRecording: a sound file's bytes to its recording, the mono samples at
// the playing rate, as dmenc reads, mixes and resamples them, by the
// package's third module (wasm/dmrecording.wasm: sound_files' reading with
// libsndfile and libsoxr), compiled on the first call, as it is large.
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

// The call, over the module that `compile` gives when first asked.
export function recordingReader(compile) {
  let compiled;
  return async function readRecording(bytes, rate, options) {
    bytesOf(bytes, 'bytes', 'a sound file');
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
    // The bytes as they are now, after the wait.
    const input = bytesOf(bytes, 'bytes', 'a sound file');
    // An instance a call, whose memory, grown to the file and its samples,
    // goes with it.
    const instance = new WebAssembly.Instance(module, systemImports(module, () => calls.memory));
    const calls = instance.exports;
    calls._initialize();
    let read;
    try {
      const room = calls.dm_js_room(input.length) >>> 0;
      if (room === 0) {
        throw tooLarge();
      }
      new Uint8Array(calls.memory.buffer, room, input.length).set(input);
      read = calls.dm_js_read(room, input.length, rate, channel);
    } catch (error) {
      // The C++ library ends the module where it runs out of memory.
      throw error instanceof WebAssembly.RuntimeError ? tooLarge() : error;
    }
    const memory = new Uint8Array(calls.memory.buffer);
    if (!read) {
      const at = calls.dm_js_failure() >>> 0;
      const reason = new TextDecoder().decode(memory.subarray(at, memory.indexOf(0, at)));
      throw withCode(new Error(`bytes: ${reason}`), 'DM_UNREADABLE');
    }
    const at = calls.dm_js_samples() >>> 0;
    return new Float32Array(memory.buffer.slice(at, at + 4 * (calls.dm_js_sample_count() >>> 0)));
  };
}
