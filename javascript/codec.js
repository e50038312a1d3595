// The library's calls over a compiled module of it, and which module an
// engine takes. Plain script apart from its first and last lines, so that a
// page can run it in a worker built from its text and header.js's.
import {
  DM_LOWEST_GAIN, DM_NO_GAIN, DM_SEARCH_MOST_TRIES, gainStepDb, methodNames, oldMethodNames, statusNames,
} from './header.js';

// The smallest module that uses a 128-bit vector instruction: an engine that
// validates it runs the module with the vector paths.
const simdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

// dm_status's and dm_method's values by name; a method's earlier names are
// taken too, so that callers written for them keep working.
const statuses = Object.fromEntries(statusNames.map((name, value) => [name, value]));
const methods = new Map(methodNames.map((name, value) => [name, value]));
for (const [old, name] of Object.entries(oldMethodNames)) {
  methods.set(old, methods.get(name));
}
// Words as a sentence lists them: 'a, b or c'.
const listed = (words, conjunction) =>
  (words.length === 1 ? words[0] : `${words.slice(0, -1).join(', ')} ${conjunction} ${words.at(-1)}`);
const methodWords = listed(methodNames.map((name) => `'${name}'`), 'or');

const pageBytes = 65536;
const mostBytes = 2 ** 32; // all that wasm32 addresses
// A module's memory only grows: past keptBytes it is kept while calls keep
// coming, and left to the garbage collector once none has come for idleMs;
// the next call then starts in a fresh instance.
const keptBytes = 64 << 20;
const idleMs = 1000;
// expand writes its levels through the module's memory this many stream
// bytes at a time, each stretch copied out while it is still in the cache:
// all of them copied out at once would cost as much again as expanding.
const expandStretch = 1 << 16;
// A streaming call's state (a dm_encoder or a dm_decoder) starts the
// scratch, and the count that the call writes lies at countOffset.
const stateBytes = 4;
const countOffset = 8;
const size = (view, at) => view.getUint32(at, true);
const energy = (view, at) => Number(view.getBigUint64(at, true));
const whole = (view, at) => view.getInt32(at, true);
const real = (view, at) => view.getFloat64(at, true);
// The fields of what the calls write back, as layouts.c gives their offsets
// in the module: each struct's in its order there, and how each is read;
// then the size of a dm_search_result.
const qualityFields = [['compared', size], ['signalEnergy', energy], ['errorEnergy', energy],
  ['overloaded', size], ['largestGap', whole], ['snrDb', real]];
const recordingQualityFields = [['compared', size], ['signalEnergy', energy], ['errorEnergy', energy],
  ['overloaded', size], ['largestGap', real], ['snrDb', real]];
const searchResultFields = ['gain', 'quality', 'tries', 'triedGains', 'triedSnrDb', 'size'];
// How a field read so is written back, and which numbers it holds.
const writers = new Map([
  [size, { write: (view, at, value) => view.setUint32(at, value, true), holds: 'a whole number',
    takes: (value) => Number.isInteger(value) && value >= 0 && value < 2 ** 32 }],
  [energy, { write: (view, at, value) => view.setBigUint64(at, BigInt(value), true), holds: 'a whole number',
    takes: (value) => Number.isSafeInteger(value) && value >= 0 }],
  [real, { write: (view, at, value) => view.setFloat64(at, value, true), holds: 'a number',
    takes: (value) => typeof value === 'number' }],
]);

// Each struct's fields as { name: [offset, read] }, from the module's table.
function layoutsOf(view) {
  let at = 0;
  const next = () => view.getUint32(4 * at++, true);
  const fields = (list) => Object.fromEntries(list.map(([name, read]) => [name, [next(), read]]));
  const quality = fields(qualityFields);
  const recordingQuality = fields(recordingQualityFields);
  const searchResult = Object.fromEntries(searchResultFields.map((name) => [name, next()]));
  return { quality, recordingQuality, searchResult };
}

const fieldsOf = (view, at, fields) =>
  Object.fromEntries(Object.entries(fields).map(([name, [offset, read]]) => [name, read(view, at + offset)]));
// The library counts gains in quarters of a dB; JavaScript gives them in dB,
// null for none.
const decibels = (quarters) => (quarters === DM_NO_GAIN ? null : quarters * gainStepDb);

function isDetached(buffer) {
  if (typeof buffer.detached === 'boolean') {
    return buffer.detached;
  }
  try {
    new Uint8Array(buffer, 0, 0);
    return false;
  } catch {
    return true;
  }
}

function withCode(error, code) {
  error.code = code;
  return error;
}

// What a typed array is, read by %TypedArray%'s own getters: a value's own
// properties cannot change them, and they read an array of any realm (a
// frame's or a worker's arrays are not this one's instances).
const typedArray = Object.getPrototypeOf(Int8Array.prototype);
const getterOf = (key) => Object.getOwnPropertyDescriptor(typedArray, key).get;
const kindOf = getterOf(Symbol.toStringTag);
const bufferOf = getterOf('buffer');
const byteOffsetOf = getterOf('byteOffset');
const byteLengthOf = getterOf('byteLength');

// The bytes of a typed array of one of `kinds`, at any offset of any buffer.
function contentOf(view, name, kinds, wanted) {
  if (!kinds.includes(kindOf.call(view))) {
    throw withCode(new TypeError(`${name} must be ${wanted}.`), 'DM_WRONG_TYPE');
  }
  const buffer = bufferOf.call(view);
  try {
    // Throws for a detached buffer and for a resizable one shrunk past the
    // view's end, whose lengths read as 0 and would give an empty result.
    typedArray.values.call(view);
  } catch {
    if (isDetached(buffer)) {
      throw withCode(new TypeError(`The buffer of ${name} is detached.`), 'DM_DETACHED');
    }
    throw withCode(new TypeError(`${name} lies past the end of its buffer, which has shrunk.`), 'DM_OUT_OF_BOUNDS');
  }
  return new Uint8Array(buffer, byteOffsetOf.call(view), byteLengthOf.call(view));
}

const bytesOf = (view, name, what) =>
  contentOf(view, name, ['Int8Array', 'Uint8Array'], `an Int8Array or a Uint8Array of ${what}`);
const floatsOf = (view, name) => contentOf(view, name, ['Float32Array'], 'a Float32Array of samples');

// The first `length` bytes of a caller's output array, as a view of its
// kind made here, whatever its class or own properties say.
function writtenPart(output, length) {
  const Kind = kindOf.call(output) === 'Int8Array' ? Int8Array : Uint8Array;
  return new Kind(bufferOf.call(output), byteOffsetOf.call(output), length);
}

// A count as the module's size_t takes it, or the library's refusal of one
// past it.
function countOf(count, name) {
  if (!Number.isInteger(count) || count < 0) {
    throw withCode(new TypeError(`${name} must be a whole number, 0 or more.`), 'DM_WRONG_TYPE');
  }
  return count;
}

// The options given, refusing a name the call does not take, which would
// otherwise be a choice silently left at its default.
function optionsOf(options, names) {
  if (options === undefined) {
    return {};
  }
  if (typeof options !== 'object' || options === null) {
    throw withCode(new TypeError('options must be an object.'), 'DM_WRONG_TYPE');
  }
  for (const name of Object.keys(options)) {
    if (!names.includes(name)) {
      throw withCode(new TypeError(`options has no ${name}; it takes ${listed(names, 'and')}.`), 'DM_UNKNOWN_OPTION');
    }
  }
  return options;
}

const align = (bytes) => Math.ceil(bytes / 16) * 16;

class Codec {
  #module;
  #idleTimer;
  #calls;
  #memory;
  #base;
  // The table index of the module's report of a try, and the onTry of the
  // search running, if any.
  #tried;
  #onTry;
  // Where the fields of what the calls write back lie, and the room for
  // them before a call's input: a streaming state and a count, or the
  // largest of them, a dm_search_result.
  #layouts;
  #scratchBytes;
  // The library's factor of each gain, by its quarters of a dB below 0.
  #gainFactors;
  // The package's calls are a Codec's public fields, in the order that
  // load() gives them; all the rest is private.
  version;
  simd;

  constructor(module, simd) {
    this.#module = module;
    this.#instantiate();
    this.simd = simd;
    this.version = this.#text(this.#calls.dm_version_string());
  }

  #instantiate() {
    const report = { tried: (context, tries) => this.#onTry(tries, DM_SEARCH_MOST_TRIES) };
    const instance = new WebAssembly.Instance(this.#module, { dmcodec: report });
    this.#calls = instance.exports;
    this.#memory = instance.exports.memory;
    this.#base = align(instance.exports.__heap_base.value);
    this.#tried = this.#count(instance.exports.dm_js_tried.value);
    this.#layouts = layoutsOf(new DataView(this.#memory.buffer, instance.exports.dm_js_layouts.value));
    this.#scratchBytes = align(this.#layouts.searchResult.size);
    const factors = this.#count(instance.exports.dm_js_gain_factors.value);
    this.#gainFactors = new Float32Array(this.#memory.buffer.slice(factors, factors + 4 * (1 - DM_LOWEST_GAIN)));
  }

  // Called once a call's results are taken out of the memory. Calls on
  // large inputs, together or each in a task of its own (a worker's
  // messages), reuse one grown memory whose pages are already in, rather
  // than each growing and faulting in a fresh one.
  #release() {
    clearTimeout(this.#idleTimer);
    if (this.#memory.buffer.byteLength <= keptBytes) {
      return;
    }
    this.#idleTimer = setTimeout(() => this.#instantiate(), idleMs);
    // Node would otherwise wait for it before exiting.
    this.#idleTimer?.unref?.();
  }

  #text(address) {
    const bytes = new Uint8Array(this.#memory.buffer, address);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  #fail(status) {
    const error = new Error(this.#text(this.#calls.dm_status_text(status)));
    error.code = statusNames[status] ?? 'DM_UNKNOWN_STATUS';
    error.status = status;
    return error;
  }

  #tooLong() {
    return withCode(new RangeError(this.#fail(statuses.DM_TOO_LONG).message), 'DM_TOO_LONG');
  }

  // A refused call lets go of the memory it grew, as one that succeeds does.
  #check(status) {
    if (status !== 0) {
      this.#release();
      throw this.#fail(status);
    }
  }

  // Lays out a call: scratch, then an input of `inputLength` bytes, then an
  // output of `outputLength`, then `workLength` bytes for the call, growing
  // the memory to hold them. Returns the addresses; the views of memory made
  // before are stale after it.
  #layout(inputLength, outputLength, workLength = 0) {
    this.#idle();
    const input = this.#base + this.#scratchBytes;
    const output = input + align(inputLength);
    const work = output + align(outputLength);
    const end = work + workLength;
    if (end > mostBytes) {
      throw this.#tooLong();
    }
    const missing = end - this.#memory.buffer.byteLength;
    if (missing > 0) {
      try {
        this.#memory.grow(Math.ceil(missing / pageBytes));
      } catch {
        throw this.#tooLong();
      }
    }
    return { scratch: this.#base, input, output, work };
  }

  #idle() {
    if (this.#onTry) {
      throw withCode(new Error('onTry cannot call the codec: the search that it is told of holds its memory.'),
        'DM_BUSY');
    }
  }

  #put(address, bytes) {
    new Uint8Array(this.#memory.buffer, address, bytes.length).set(bytes);
  }

  #take(address, length, Type) {
    const taken = new Type(this.#memory.buffer.slice(address, address + length));
    this.#release();
    return taken;
  }

  // The caller's array for a result of `length` bytes, checked as an input
  // is; one shorter than the result is refused, a longer one keeps the rest.
  #outputOf(output, length, what) {
    const bytes = bytesOf(output, 'output', what);
    if (bytes.length < length) {
      const error = this.#fail(statuses.DM_OUTPUT_TOO_SMALL);
      error.message = `The output is ${bytes.length} bytes long, where the result is ${length}.`;
      throw error;
    }
    return bytes;
  }

  #newBytes(length) {
    try {
      return new Uint8Array(length);
    } catch {
      throw this.#tooLong();
    }
  }

  // How a call gives its result of `length` bytes once it is in the
  // module: in a new array of Type, or written into the start of the
  // caller's output. The output is checked now, before anything is copied,
  // and again once the call is done, which a search's onTry can change.
  #resultTo(output, length, Type, what) {
    if (output === undefined) {
      return (address) => this.#take(address, length, Type);
    }
    this.#outputOf(output, length, what);
    return (address) => {
      try {
        this.#outputOf(output, length, what).set(new Uint8Array(this.#memory.buffer, address, length));
      } finally {
        this.#release();
      }
      return writtenPart(output, length);
    };
  }

  #packedLength(count) {
    this.#idle();
    if (count >= mostBytes) {
      throw this.#tooLong();
    }
    return this.#calls.dm_packed_length(count) >>> 0;
  }

  #expandedLength(length) {
    if (length >= mostBytes) {
      throw this.#tooLong();
    }
    const { scratch } = this.#layout(0, 0);
    const status = this.#calls.dm_expanded_length(length, scratch);
    if (status === statuses.DM_TOO_LONG) {
      throw this.#tooLong();
    }
    this.#check(status);
    return this.#count(scratch);
  }

  #count(address) {
    return new DataView(this.#memory.buffer).getUint32(address, true);
  }

  // What a call wrote to the scratch, read before the memory is let go.
  #scratch() {
    return new DataView(this.#memory.buffer, this.#base, this.#scratchBytes);
  }

  // A gain in dB as the library's quarters, refused as the library would
  // refuse it but before anything is copied.
  #quarters(gain) {
    if (gain === null) {
      return DM_NO_GAIN;
    }
    if (typeof gain !== 'number') {
      throw withCode(new TypeError('gain must be a number of dB or null.'), 'DM_WRONG_TYPE');
    }
    const quarters = gain / gainStepDb;
    if (!Number.isInteger(quarters) || quarters < DM_LOWEST_GAIN || quarters > 0) {
      throw this.#fail(statuses.DM_BAD_GAIN);
    }
    return quarters;
  }

  #method(method) {
    if (typeof method !== 'string') {
      throw withCode(new TypeError(`method must be ${methodWords}.`), 'DM_WRONG_TYPE');
    }
    if (!methods.has(method)) {
      throw this.#fail(statuses.DM_BAD_METHOD);
    }
    return methods.get(method);
  }

  packedLength = (sampleCount) => this.#packedLength(countOf(sampleCount, 'sampleCount'));

  expandedLength = (streamLength) => this.#expandedLength(countOf(streamLength, 'streamLength'));

  pack = (samples, output) => {
    const bytes = bytesOf(samples, 'samples', 'samples');
    const length = this.#packedLength(bytes.length);
    const result = this.#resultTo(output, length, Uint8Array, 'stream bytes');
    const at = this.#layout(bytes.length, length);
    this.#put(at.input, bytes);
    this.#check(this.#calls.dm_pack(at.input, bytes.length, at.output, length));
    return result(at.output);
  };

  best = (samples, output) => {
    const bytes = bytesOf(samples, 'samples', 'samples');
    const length = this.#packedLength(bytes.length);
    const result = this.#resultTo(output, length, Uint8Array, 'stream bytes');
    const workLength = this.#calls.dm_best_work_length(bytes.length) >>> 0;
    const at = this.#layout(bytes.length, length, workLength);
    this.#put(at.input, bytes);
    this.#check(this.#calls.dm_best(at.input, bytes.length, at.output, length, at.work, workLength));
    return result(at.output);
  };

  // The whole stream is copied in before any level is written, so that an
  // output over the stream's own bytes gets the same levels.
  expand = (stream, output) => {
    const bytes = bytesOf(stream, 'stream', 'stream bytes');
    const length = this.#expandedLength(bytes.length);
    const target = output === undefined ? this.#newBytes(length) : this.#outputOf(output, length, 'levels');
    const stretch = Math.min(bytes.length, expandStretch);
    const capacity = 8 * stretch + 1;
    const at = this.#layout(bytes.length, capacity);
    // A decoder's state, set as zero bytes.
    const count = at.scratch + countOffset;
    new Uint8Array(this.#memory.buffer, at.scratch, stateBytes).fill(0);
    this.#put(at.input, bytes);
    let written = 0;
    const copyOut = (status) => {
      this.#check(status);
      const taken = this.#count(count);
      target.set(new Uint8Array(this.#memory.buffer, at.output, taken), written);
      written += taken;
    };
    for (let done = 0; done < bytes.length; done += stretch) {
      copyOut(this.#calls.dm_decoder_write(at.scratch, at.input + done, Math.min(stretch, bytes.length - done),
        at.output, capacity, count));
    }
    copyOut(this.#calls.dm_decoder_end(at.scratch, at.output, capacity, count));
    this.#release();
    return output === undefined ? new Int8Array(target.buffer) : writtenPart(output, length);
  };

  measure = (samples, staircase) => {
    const sampleBytes = bytesOf(samples, 'samples', 'samples');
    const levels = bytesOf(staircase, 'staircase', 'levels');
    // The library's rule, checked before the copy of what may be most of
    // 4 GiB of samples.
    const compared = sampleBytes.length - (sampleBytes.length % 8);
    if (compared === 0 || levels.length !== compared + 1) {
      throw this.#fail(statuses.DM_LENGTHS_MISMATCH);
    }
    const at = this.#layout(sampleBytes.length, levels.length);
    this.#put(at.input, sampleBytes);
    this.#put(at.output, levels);
    this.#check(this.#calls.dm_measure(at.input, sampleBytes.length, at.output, levels.length, at.scratch));
    const figures = fieldsOf(this.#scratch(), 0, this.#layouts.quality);
    this.#release();
    return figures;
  };

  prepare = (samples, gain, output) => {
    const floats = floatsOf(samples, 'samples');
    const quarters = this.#quarters(gain);
    const count = floats.length / 4;
    const result = this.#resultTo(output, count, Int8Array, 'levels');
    const at = this.#layout(floats.length, count);
    this.#put(at.input, floats);
    this.#check(this.#calls.dm_prepare(at.input, count, quarters, at.output, count));
    return result(at.output);
  };

  gainFactor = (gain) => {
    const quarters = this.#quarters(gain);
    return quarters === DM_NO_GAIN ? 1 : this.#gainFactors[-quarters];
  };

  measureRecording = (samples, stream, gain) => {
    const floats = floatsOf(samples, 'samples');
    const bytes = bytesOf(stream, 'stream', 'stream bytes');
    const quarters = this.#quarters(gain);
    const count = floats.length / 4;
    // The library's rule, checked before the copy of what may be most of
    // 4 GiB of samples. The library's text for the status speaks of a
    // staircase; this call takes a stream.
    const expected = Math.floor(count / 8);
    if (bytes.length !== expected) {
      const error = this.#fail(statuses.DM_LENGTHS_MISMATCH);
      error.message = `The stream is ${bytes.length} bytes long, where ${count} samples give ${expected}.`;
      throw error;
    }
    const at = this.#layout(floats.length, bytes.length);
    this.#put(at.input, floats);
    this.#put(at.output, bytes);
    this.#check(this.#calls.dm_measure_recording(at.input, count, quarters, at.output, bytes.length, at.scratch));
    const figures = fieldsOf(this.#scratch(), 0, this.#layouts.recordingQuality);
    this.#release();
    return figures;
  };

  // Lays out a call that writes a recording's stream, with the work area
  // that workLength(count) gives, and copies the recording in; `result`
  // gives the stream.
  #encoding(floats, workLength, output) {
    const count = floats.length / 4;
    const length = this.#packedLength(count);
    const result = this.#resultTo(output, length, Uint8Array, 'stream bytes');
    const work = workLength(count) >>> 0;
    const at = this.#layout(floats.length, length, work);
    this.#put(at.input, floats);
    return { ...at, count, length, workLength: work, result };
  }

  encodeRecording = (samples, options) => {
    const floats = floatsOf(samples, 'samples');
    const { method = 'recording', gain = null, output } = optionsOf(options, ['method', 'gain', 'output']);
    const code = this.#method(method);
    const quarters = this.#quarters(gain);
    const at = this.#encoding(floats, (count) => this.#calls.dm_encode_work_length(count, code), output);
    this.#check(this.#calls.dm_encode_recording(at.input, at.count, quarters, code, at.output, at.length, at.work,
      at.workLength, at.scratch));
    const figures = fieldsOf(this.#scratch(), 0, this.#layouts.recordingQuality);
    return { stream: at.result(at.output), quality: figures };
  };

  search = (samples, options) => {
    const floats = floatsOf(samples, 'samples');
    const { method = 'recording', onTry, output } = optionsOf(options, ['method', 'onTry', 'output']);
    const code = this.#method(method);
    if (onTry !== undefined && typeof onTry !== 'function') {
      throw withCode(new TypeError('onTry must be a function.'), 'DM_WRONG_TYPE');
    }
    const at = this.#encoding(floats, (count) => this.#calls.dm_search_work_length(count, code), output);
    let status;
    this.#onTry = onTry;
    try {
      status = this.#calls.dm_search_reporting(at.input, at.count, code, at.output, at.length, at.work,
        at.workLength, at.scratch, onTry ? this.#tried : 0, 0);
    } catch (error) {
      // Thrown by onTry through the module, which is left mid-call: a fresh
      // instance serves the next call.
      this.#instantiate();
      throw error;
    } finally {
      this.#onTry = undefined;
    }
    this.#check(status);
    const { gain, quality, tries } = this.#searchResult();
    return { gain, stream: at.result(at.output), quality, tries };
  };

  // The dm_search_result that a call wrote to the scratch.
  #searchResult() {
    const view = this.#scratch();
    const { searchResult } = this.#layouts;
    const tries = Array.from({ length: size(view, searchResult.tries) }, (_, k) => ({
      gain: decibels(whole(view, searchResult.triedGains + 4 * k)),
      snrDb: real(view, searchResult.triedSnrDb + 8 * k),
    }));
    const gain = decibels(whole(view, searchResult.gain));
    return { gain, quality: fieldsOf(view, searchResult.quality, this.#layouts.recordingQuality), tries };
  }

  beginSearch = (samples, options) => {
    const floats = floatsOf(samples, 'samples');
    const { method = 'recording' } = optionsOf(options, ['method']);
    const code = this.#method(method);
    const count = floats.length / 4;
    if (count < 8) {
      throw this.#fail(statuses.DM_TOO_SHORT);
    }
    const state = new Uint8Array(this.#calls.dm_search_state_length() >>> 0);
    this.#onState(state, 0, (at) => this.#calls.dm_search_begin(at.input, state.length));
    this.#release();
    return new this.#SearchRounds(state, methodNames[code], count - (count % 8));
  };

  // One call of the search in rounds on a state kept in JavaScript: the
  // state is put in as the input, before an output of `outputLength` bytes,
  // and taken back once the call succeeds.
  #onState(state, outputLength, invoke) {
    const at = this.#layout(state.length, outputLength);
    this.#put(at.input, state);
    this.#check(invoke(at));
    state.set(new Uint8Array(this.#memory.buffer, at.input, state.length));
    return at;
  }

  #round(state, width) {
    if (typeof width !== 'number') {
      throw withCode(new TypeError('width must be a number of gains.'), 'DM_WRONG_TYPE');
    }
    if (!Number.isInteger(width) || width < 1) {
      throw withCode(new RangeError(`width must be a whole number from 1 up, not ${width}.`), 'DM_BAD_WIDTH');
    }
    // No round hands out more gains than the grid has, and no gain.
    const room = Math.min(width, 2 - DM_LOWEST_GAIN);
    const at = this.#onState(state, 4 * room, (place) =>
      this.#calls.dm_search_round(place.input, state.length, place.output, room, place.scratch));
    const gains = new Int32Array(this.#take(at.output, 4 * this.#count(at.scratch), Uint8Array).buffer);
    return Array.from(gains, decibels);
  }

  #give(state, compared, gain, quality) {
    const quarters = this.#quarters(gain);
    if (typeof quality !== 'object' || quality === null) {
      throw withCode(new TypeError('quality must be an object, as encodeRecording gives it.'), 'DM_WRONG_TYPE');
    }
    const fields = Object.entries(this.#layouts.recordingQuality);
    for (const [name, [, read]] of fields) {
      const { holds, takes } = writers.get(read);
      if (!takes(quality[name])) {
        throw withCode(new TypeError(`quality.${name} must be ${holds}, as encodeRecording gives it.`),
          'DM_WRONG_TYPE');
      }
    }
    if (quality.compared !== compared) {
      const error = this.#fail(statuses.DM_LENGTHS_MISMATCH);
      error.message = `The quality compares ${quality.compared} levels, where the recording searched gives ${compared}.`;
      throw error;
    }
    this.#onState(state, 0, (at) => {
      const view = this.#scratch();
      for (const [name, [offset, read]] of fields) {
        writers.get(read).write(view, offset, quality[name]);
      }
      return this.#calls.dm_search_give(at.input, state.length, quarters, at.scratch);
    });
    this.#release();
  }

  #found(state) {
    this.#onState(state, 0, (at) => this.#calls.dm_search_found(at.input, state.length, at.scratch));
    const found = this.#searchResult();
    this.#release();
    return found;
  }

  // A search's state and what its qualities must compare; `codec` is the
  // Codec, `this` the search.
  #SearchRounds = ((codec) =>
    class SearchRounds {
      #state;
      #compared;
      method;
      constructor(state, method, compared) {
        this.#state = state;
        this.#compared = compared;
        this.method = method;
      }
      round(width) {
        return codec.#round(this.#state, width);
      }
      give(gain, quality) {
        codec.#give(this.#state, this.#compared, gain, quality);
      }
      found() {
        return codec.#found(this.#state);
      }
    })(this);

  // One streaming call on a state kept in JavaScript: the state is put
  // before the input, the call writes a count after it, and the state is
  // taken back whatever the status.
  #run(state, input, capacity, invoke) {
    const at = this.#layout(input.length, capacity);
    const count = at.scratch + countOffset;
    this.#put(at.scratch, state);
    this.#put(at.input, input);
    const status = invoke(this.#calls, { ...at, count, capacity });
    state.set(new Uint8Array(this.#memory.buffer, at.scratch, state.length));
    this.#check(status);
    return { output: at.output, count: this.#count(count) };
  }

  #encoderWrite(state, chunk) {
    const bytes = bytesOf(chunk, 'chunk', 'samples');
    const done = this.#run(state, bytes, Math.floor(bytes.length / 8) + 1, (calls, at) =>
      calls.dm_encoder_write(at.scratch, at.input, bytes.length, at.output, at.capacity, at.count));
    return this.#take(done.output, done.count, Uint8Array);
  }

  #encoderEnd(state) {
    return this.#run(state, new Uint8Array(0), 0, (calls, at) => calls.dm_encoder_end(at.scratch, at.count)).count;
  }

  #decoderWrite(state, chunk) {
    const bytes = bytesOf(chunk, 'chunk', 'stream bytes');
    const done = this.#run(state, bytes, 8 * bytes.length + 1, (calls, at) =>
      calls.dm_decoder_write(at.scratch, at.input, bytes.length, at.output, at.capacity, at.count));
    return this.#take(done.output, done.count, Int8Array);
  }

  #decoderEnd(state) {
    const done = this.#run(state, new Uint8Array(0), 1, (calls, at) =>
      calls.dm_decoder_end(at.scratch, at.output, at.capacity, at.count));
    return this.#take(done.output, done.count, Int8Array);
  }

  // Each object a state of its own; `codec` is the Codec, `this` the object.
  Encoder = ((codec) =>
    class Encoder {
      #state = new Uint8Array(stateBytes);
      write(chunk) {
        return codec.#encoderWrite(this.#state, chunk);
      }
      end() {
        return codec.#encoderEnd(this.#state);
      }
    })(this);

  Decoder = ((codec) =>
    class Decoder {
      #state = new Uint8Array(stateBytes);
      write(chunk) {
        return codec.#decoderWrite(this.#state, chunk);
      }
      end() {
        return codec.#decoderEnd(this.#state);
      }
    })(this);
}

// The package's calls over `module`, which is the vector one if `simd`, as
// a plain object.
function wrap(module, simd) {
  return { ...new Codec(module, simd) };
}

export { bytesOf, optionsOf, simdProbe, withCode, wrap };
