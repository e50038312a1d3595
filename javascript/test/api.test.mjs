// The package's calls (the package built in DMCODEC_PACKAGE), in both of its
// modules, against the worked example, the native programs' bytes
// (DM_NATIVE_DMPACK, DM_NATIVE_DMEXPAND, DM_NATIVE_DMBEST), themselves cut
// into chunks and, for recordings, each other and every possible stream;
// and what they refuse.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { runInNewContext } from 'node:vm';
import { Worker } from 'node:worker_threads';

const dmcodec = await import(pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'index.js')));
// The header's names and numbers, as the package takes them from dmcodec.h.
const { DM_SEARCH_MOST_TRIES, methodNames, oldMethodNames, statusNames } =
  await import(pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'header.js')));

const modules = [await dmcodec.load({ simd: true }), await dmcodec.load({ simd: false })];

// A walk that the level can follow, with jumps that it cannot: both kinds of
// stretch for the vector paths' lanes.
function signal(length, seed) {
  const samples = new Int8Array(length);
  let state = seed;
  let value = 0;
  for (let i = 0; i < length; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    value = (state >>> 24) % 97 === 0 ? (state >>> 8) & 0xff : value + ((state >>> 16) % 3) - 1;
    samples[i] = value;
  }
  return samples;
}

// A quiet recording: two tones under a slow swell, and some noise.
function recording(length, seed) {
  const samples = new Float32Array(length);
  let state = seed;
  for (let i = 0; i < length; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    samples[i] = 0.02 * (Math.sin(i / 17) * Math.sin(i / 900) + 0.3 * Math.sin(i / 5) + 0.1 * (state / 2 ** 32 - 0.5));
  }
  return samples;
}

// Of every stream for 16 samples at no gain, the one with the least sum of
// squared errors against the targets (levels clamped to -128 .. 128, in
// 1/16 of a unit, halves up), rising at the first code where equal sums
// differ; with its figures. 16 codes cannot leave -128 .. 127.
function leastSquares16(samples) {
  const targets = Array.from(samples, (sample) => Math.floor(Math.min(128, Math.max(-128, sample * 128)) * 16 + 0.5));
  let found = { errorEnergy: Infinity };
  // From all rises down, the first code the most significant.
  for (let order = 0; order < 1 << 16; ++order) {
    const codes = ~order & 0xffff;
    let level = 0;
    let errorEnergy = 0;
    for (let k = 0; k < 16; ++k) {
      level += (codes >> (15 - k)) & 1 ? 1 : -1;
      errorEnergy += (targets[k] - 16 * level) ** 2;
    }
    if (errorEnergy < found.errorEnergy) {
      let stream = 0;
      for (let k = 0; k < 16; ++k) {
        stream |= ((codes >> (15 - k)) & 1) << k;
      }
      found = { stream: Uint8Array.of(stream & 0xff, stream >> 8), errorEnergy, codes };
    }
  }
  const gaps = [];
  let level = 0;
  for (let k = 0; k < 16; ++k) {
    level += (found.codes >> (15 - k)) & 1 ? 1 : -1;
    gaps.push(Math.abs(targets[k] - 16 * level));
  }
  const signalEnergy = targets.reduce((sum, target) => sum + target * target, 0);
  return {
    stream: found.stream,
    quality: {
      compared: 16, signalEnergy, errorEnergy: found.errorEnergy, overloaded: gaps.filter((gap) => gap > 16).length,
      largestGap: Math.max(...gaps) / 16, snrDb: 10 * Math.log10(signalEnergy / found.errorEnergy),
    },
  };
}

function native(program, input) {
  const dir = mkdtempSync(join(tmpdir(), 'dmcodec-'));
  try {
    writeFileSync(join(dir, 'in'), input);
    execFileSync(program, [join(dir, 'in'), join(dir, 'out')]);
    return new Uint8Array(readFileSync(join(dir, 'out')));
  } finally {
    rmSync(dir, { recursive: true });
  }
}

// The pages that the modules' memories grow by while `run` runs.
function pagesGrownBy(run) {
  const grow = WebAssembly.Memory.prototype.grow;
  let grown = 0;
  WebAssembly.Memory.prototype.grow = function (pages) {
    grown += pages;
    return grow.call(this, pages);
  };
  try {
    run();
  } finally {
    WebAssembly.Memory.prototype.grow = grow;
  }
  return grown;
}

const detachedCopy = (array) => {
  const copy = array.slice();
  structuredClone(copy.buffer, { transfer: [copy.buffer] });
  return copy;
};
const resizable = typeof ArrayBuffer.prototype.resize === 'function';

const ramp = Int8Array.of(0, 1, 2, 3, 4, 5, 6, 7, 5, 5, 5, 5, -2, -2, -2, -2, 3, 3, 3, 3, 3, 3, 3, 3, 0);
const rampStream = Uint8Array.of(0xfd, 0x04, 0x57);
const rampStaircase = Int8Array.of(0, 1, 0, 1, 2, 3, 4, 5, 6, 5, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2);

// Past the length where packing runs in lanes, so that every length mod 64
// cuts the lanes' stretches differently.
const base = 70000;
const samples = signal(base + 8 * 64 + 256, 1);
const nativeStream = native(process.env.DM_NATIVE_DMPACK, samples);
const nativeStaircase = native(process.env.DM_NATIVE_DMEXPAND, nativeStream);
// A stream long enough that expand writes its levels in many stretches.
const longStream = new Uint8Array(signal((1 << 20) + 5, 9).buffer);
const longStaircase = new Int8Array(native(process.env.DM_NATIVE_DMEXPAND, longStream).buffer);

for (const codec of modules) {
  const name = codec.simd ? 'vector module' : 'portable module';

  test(`${name}: the worked example`, () => {
    assert.deepEqual(codec.pack(ramp), rampStream);
    assert.deepEqual(codec.pack(new Uint8Array(ramp.buffer)), rampStream);
    // An array of another realm, and Node's Buffer, are taken as theirs.
    assert.deepEqual(codec.pack(runInNewContext('Int8Array.from(ramp)', { ramp: [...ramp] })), rampStream);
    assert.deepEqual(codec.expand(Buffer.from(rampStream)), rampStaircase);
    // An array is what it is, whatever its own properties say.
    const disguised = Object.defineProperties(Int8Array.from(ramp), {
      [Symbol.toStringTag]: { value: 'Float32Array' }, buffer: { value: new ArrayBuffer(8) }, byteLength: { value: 8 },
    });
    assert.deepEqual(codec.pack(disguised), rampStream);
    assert.deepEqual(codec.expand(rampStream), rampStaircase);
    assert.equal(codec.version, dmcodec.version);
    assert.match(codec.version, /^\d+\.\d+\.\d+$/);
  });

  test(`${name}: every length mod 64 gives the native program's bytes`, () => {
    for (let extra = 0; extra < 64; ++extra) {
      const length = base + extra;
      assert.deepEqual(codec.pack(samples.subarray(0, length)), nativeStream.subarray(0, length >> 3), `${length} samples`);
      const bytes = (base >> 3) + extra;
      assert.deepEqual(codec.expand(nativeStream.subarray(0, bytes)),
        new Int8Array(nativeStaircase.buffer, 0, 8 * bytes + 1), `${bytes} stream bytes`);
    }
  });

  test(`${name}: the worked example measured`, () => {
    // Errors 8 x 1, then 0 1 0 1 5 4 3 2, then 2 1 0 1 0 1 0 1.
    assert.deepEqual(codec.measure(ramp, rampStaircase), {
      compared: 24, signalEnergy: 328, errorEnergy: 72, overloaded: 5, largestGap: 5, snrDb: 10 * Math.log10(328 / 72),
    });
    const silent = codec.measure(new Int8Array(8), new Int8Array(9));
    assert.equal(silent.snrDb, Infinity);
  });

  test(`${name}: best gives the native program's bytes, within the range and never a larger error than pack`, () => {
    assert.deepEqual(codec.best(ramp), Uint8Array.of(0x7f, 0x80, 0xaf));
    for (const length of [8, 25, 4099, base + 7, base + 63]) {
      const input = samples.subarray(0, length);
      const stream = codec.best(input);
      assert.deepEqual(stream, native(process.env.DM_NATIVE_DMBEST, input), `${length} samples`);
      assert.equal(stream.length, length >> 3);
      const staircase = codec.expand(stream);
      let level = 0;
      for (const byte of stream) {
        for (let bit = 0; bit < 8; ++bit) {
          level += (byte >> bit) & 1 ? 1 : -1;
          assert.ok(level >= -128 && level <= 127, `${length} samples: level ${level}`);
        }
      }
      assert.ok(codec.measure(input, staircase).errorEnergy <= codec.measure(input, codec.expand(codec.pack(input))).errorEnergy);
    }
  });

  test(`${name}: prepare rounds levels half up and clips them, and a gain puts the peak at its level`, () => {
    const cases = [[0.5, 1], [-0.5, 0], [1.5, 2], [-1.5, -1], [0.49, 0], [127.49, 127], [127.5, 127], [128, 127],
      [-128, -128], [-128.5, -128], [300, 127], [-300, -128], [-0, 0]];
    const levels = Float32Array.from(cases, ([level]) => level / 128);
    assert.deepEqual(codec.prepare(levels, null), Int8Array.from(cases, ([, prepared]) => prepared));
    // A peak of 0.25 at 0 dB scales by 4 exactly, as no gain does on four times the samples.
    const quiet = recording(5003, 2);
    const peak = quiet.reduce((most, sample) => Math.max(most, Math.abs(sample)), 0);
    const toQuarter = Float32Array.from(quiet, (sample) => (sample / peak) * 0.25);
    assert.deepEqual(codec.prepare(toQuarter, 0), codec.prepare(toQuarter.map((sample) => sample * 4), null));
    for (const [gain, level] of [[-6, 64], [-48, 1], [-12.25, 31]]) {
      const prepared = codec.prepare(quiet, gain);
      assert.equal(Math.max(...prepared.map(Math.abs)), level, `peak at ${gain} dB`);
    }
    assert.deepEqual(codec.prepare(new Float32Array(9), -20), new Int8Array(9));
    assert.deepEqual(codec.prepare(new Float32Array(0), null), new Int8Array(0));
  });

  test(`${name}: gainFactor is the factor by which prepare puts the peak at its level`, () => {
    assert.equal(codec.gainFactor(null), 1);
    assert.equal(codec.gainFactor(0), 1);
    assert.equal(codec.gainFactor(-20), Math.fround(0.1));
    // A recording whose peak is 1 at full scale: its level is 128 times the factor, rounded half up.
    const peaked = Float32Array.of(1, 0.5, -0.25, 0, 0, 0, 0, 0);
    for (let quarters = 0; quarters >= -192; quarters -= 5) {
      const gain = quarters / 4;
      const factor = codec.gainFactor(gain);
      assert.ok(Math.abs(factor / 10 ** (gain / 20) - 1) < 1e-7, `${gain} dB: ${factor}`);
      assert.equal(codec.prepare(peaked, gain)[0], Math.min(127, Math.floor(128 * factor + 0.5)), `${gain} dB`);
    }
    assert.throws(() => codec.gainFactor(-0.1), (error) => error.code === 'DM_BAD_GAIN');
    assert.throws(() => codec.gainFactor(0.25), (error) => error.code === 'DM_BAD_GAIN');
    assert.throws(() => codec.gainFactor('-6'), (error) => error instanceof TypeError && error.code === 'DM_WRONG_TYPE');
  });

  test(`${name}: encodeRecording's pack and samples are pack and best of the prepared samples, and every quality is measureRecording's`, () => {
    for (const length of [8, 5003]) {
      const quiet = recording(length, 3);
      for (const gain of [null, 0, -12.25, -48]) {
        const prepared = codec.prepare(quiet, gain);
        const encoded = Object.fromEntries(methodNames.map((method) =>
          [method, codec.encodeRecording(quiet, { method, gain })]));
        const context = `${length} samples at ${gain} dB`;
        assert.deepEqual(encoded.pack.stream, codec.pack(prepared), context);
        assert.deepEqual(encoded.samples.stream, codec.best(prepared), context);
        for (const { stream, quality } of Object.values(encoded)) {
          assert.equal(stream.length, length >> 3);
          assert.deepEqual(quality, codec.measureRecording(quiet, stream, gain), context);
        }
        // The least-squares stream against the recording itself is at least as close as the others.
        assert.ok(encoded.recording.quality.errorEnergy <= encoded.samples.quality.errorEnergy, context);
        assert.ok(encoded.recording.quality.errorEnergy <= encoded.pack.quality.errorEnergy, context);
      }
      assert.deepEqual(codec.encodeRecording(quiet), codec.encodeRecording(quiet, { method: 'recording', gain: null }));
    }
  });

  test(`${name}: each word for a method, the 1.2.0 word too, gives that method's stream and search`, () => {
    const quiet = recording(5003, 3);
    const gain = -6;
    const prepared = codec.prepare(quiet, gain);
    const words = [
      ['pack', codec.pack(prepared)],
      ['samples', codec.best(prepared)],
      ['recording', codec.encodeRecording(quiet, { gain }).stream],
      // DMBEST's stream, as 1.2.0 took it.
      ['best', codec.best(prepared)],
    ];
    assert.deepEqual(words.map(([word]) => word), [...methodNames, ...Object.keys(oldMethodNames)]);
    assert.notDeepEqual(codec.best(prepared), codec.encodeRecording(quiet, { gain }).stream);
    for (const [word, stream] of words) {
      assert.deepEqual(codec.encodeRecording(quiet, { method: word, gain }).stream, stream, word);
      const method = oldMethodNames[word] ?? word;
      assert.deepEqual(codec.search(quiet, { method: word }), codec.search(quiet, { method }), word);
    }
    // The declarations type every word, the old ones apart.
    const declared = readFileSync(join(process.env.DMCODEC_PACKAGE, 'index.d.ts'), 'utf8');
    const union = (type) => [...declared.match(new RegExp(`^export type ${type} = ([^;]*);$`, 'm'))[1]
      .matchAll(/'(\w+)'/g)].map((quoted) => quoted[1]);
    assert.deepEqual(union('Method'), methodNames);
    assert.deepEqual(union('OldMethod'), Object.keys(oldMethodNames));
  });

  test(`${name}: encodeRecording's recording method gives the least-squares stream of every possible one`, () => {
    let state = 5;
    for (let round = 0; round < 12; ++round) {
      const samples = Float32Array.from({ length: 16 }, () => {
        state = (state * 69069 + 1) >>> 0;
        // Now and then past full scale, where the target is clamped.
        return state % 11 === 0 ? 1.75 - (state % 3) * 1.75 : ((state >>> 8) / 2 ** 24 - 0.5) * 0.15;
      });
      const { stream, quality } = leastSquares16(samples);
      const encoded = codec.encodeRecording(samples, { method: 'recording' });
      assert.deepEqual(encoded.stream, stream, `samples ${samples}`);
      // The library's logarithm may round its last bit otherwise.
      assert.ok(Math.abs(encoded.quality.snrDb - quality.snrDb) < 1e-12);
      assert.deepEqual({ ...encoded.quality, snrDb: quality.snrDb }, quality);
    }
  });

  test(`${name}: search never does worse than no gain, keeps its best try, and its gain gives its stream again`, () => {
    const quiet = recording(6007, 4);
    for (const method of methodNames) {
      const found = codec.search(quiet, { method });
      const unscaled = codec.encodeRecording(quiet, { method });
      assert.deepEqual(found.tries[0], { gain: null, snrDb: unscaled.quality.snrDb }, method);
      assert.ok(found.tries.length <= DM_SEARCH_MOST_TRIES, method);
      assert.ok(found.quality.snrDb >= unscaled.quality.snrDb, method);
      // So quiet a recording plays better louder.
      assert.notEqual(found.gain, null, method);
      assert.ok(found.tries.every((tried) => tried.snrDb <= found.quality.snrDb), method);
      assert.ok(found.tries.some((tried) => tried.gain === found.gain && tried.snrDb === found.quality.snrDb), method);
      assert.deepEqual(codec.encodeRecording(quiet, { method, gain: found.gain }),
        { stream: found.stream, quality: found.quality }, method);
      // Plain data, as a worker posts it, with the stream's own buffer to transfer.
      assert.deepEqual(structuredClone(found), found);
      assert.equal(found.stream.buffer.byteLength, found.stream.length);
    }
    assert.deepEqual(codec.search(quiet), codec.search(quiet, { method: 'recording' }));
    // No gain makes silence louder: it keeps no gain.
    assert.equal(codec.search(new Float32Array(64)).gain, null);
  });

  test(`${name}: search tells onTry of each try in order and finds what it finds untold; a throw from it ends it`, () => {
    const quiet = recording(6007, 4);
    for (const method of methodNames) {
      const told = [];
      const found = codec.search(quiet, { method, onTry: (...args) => told.push(args) });
      assert.deepEqual(found, codec.search(quiet, { method }), method);
      assert.deepEqual(told, found.tries.map((_, k) => [k + 1, DM_SEARCH_MOST_TRIES]), method);
    }
    // Its search holds the module's memory: a call from it is refused.
    assert.throws(() => codec.search(quiet, { onTry: () => codec.pack(ramp) }),
      (error) => error.constructor === Error && error.code === 'DM_BUSY');
    const stop = new Error('stop');
    let tries = 0;
    assert.throws(() => codec.search(quiet, { onTry: () => { tries += 1; throw stop; } }), (error) => error === stop);
    assert.equal(tries, 1);
    // The module it left mid-call serves no more; the codec goes on.
    assert.deepEqual(codec.pack(ramp), rampStream);
    assert.deepEqual(codec.search(quiet, { onTry: undefined }), codec.search(quiet));
  });

  test(`${name}: the search in rounds refuses each call out of turn or of bad arguments, and goes on as before`, () => {
    const quiet = recording(6007, 4);
    const detachedFloats = new Float32Array(16);
    structuredClone(detachedFloats.buffer, { transfer: [detachedFloats.buffer] });
    const outOfTurn = /^The search in rounds was given a result or asked for a round out of turn\.$/;
    const beginnings = [
      [() => codec.beginSearch([0, 0, 0, 0, 0, 0, 0, 0]), TypeError, 'DM_WRONG_TYPE', /^samples must be a Float32Array/],
      [() => codec.beginSearch(detachedFloats), TypeError, 'DM_DETACHED', /detached/],
      [() => codec.beginSearch(quiet, { method: 'fast' }), Error, 'DM_BAD_METHOD', /^The method is not one/],
      [() => codec.beginSearch(quiet, { method: 1 }), TypeError, 'DM_WRONG_TYPE', /^method must be/],
      [() => codec.beginSearch(quiet, { onTry() {} }), TypeError, 'DM_UNKNOWN_OPTION',
        /^options has no onTry; it takes method\.$/],
      [() => codec.beginSearch(quiet, 'pack'), TypeError, 'DM_WRONG_TYPE', /^options must be an object\.$/],
      [() => codec.beginSearch(quiet.subarray(0, 7)), Error, 'DM_TOO_SHORT', /^A recording of fewer than 8 samples/],
    ];
    const rounds = codec.beginSearch(quiet, { method: 'best' });
    assert.equal(rounds.method, 'samples');
    assert.deepEqual(rounds.found(), { gain: null, quality: {
      compared: 0, signalEnergy: 0, errorEnergy: 0, overloaded: 0, largestGap: 0, snrDb: 0,
    }, tries: [] });
    const [first, second] = rounds.round(2);
    const encoded = (gain, samples = quiet) => codec.encodeRecording(samples, { method: 'samples', gain }).quality;
    const { quality } = codec.encodeRecording(quiet, { method: 'samples', gain: first });
    const inRound = [
      [() => rounds.round(1), Error, 'DM_OUT_OF_TURN', outOfTurn],
      [() => rounds.give(-47, quality), Error, 'DM_OUT_OF_TURN', outOfTurn],
      [() => rounds.give(-6.1, quality), Error, 'DM_BAD_GAIN', /^The gain is not a peak/],
      [() => rounds.give('-6', quality), TypeError, 'DM_WRONG_TYPE', /^gain must be a number of dB or null\.$/],
      [() => rounds.give(first), TypeError, 'DM_WRONG_TYPE', /^quality must be an object/],
      [() => rounds.give(first, JSON.stringify(quality)), TypeError, 'DM_WRONG_TYPE', /^quality must be an object/],
      [() => rounds.give(first, { ...quality, errorEnergy: 1.5 }), TypeError, 'DM_WRONG_TYPE',
        /^quality\.errorEnergy must be a whole number, as encodeRecording gives it\.$/],
      [() => rounds.give(first, { ...quality, signalEnergy: 2 ** 53 }), TypeError, 'DM_WRONG_TYPE',
        /^quality\.signalEnergy must be a whole number/],
      [() => rounds.give(first, { ...quality, compared: -8 }), TypeError, 'DM_WRONG_TYPE', /^quality\.compared/],
      [() => rounds.give(first, { ...quality, snrDb: String(quality.snrDb) }), TypeError, 'DM_WRONG_TYPE',
        /^quality\.snrDb must be a number/],
      [() => rounds.give(first, encoded(first, quiet.subarray(0, 5000))), Error, 'DM_LENGTHS_MISMATCH',
        /^The quality compares 5000 levels, where the recording searched gives 6000\.$/],
    ];
    const betweenRounds = [
      [() => rounds.give(first, quality), Error, 'DM_OUT_OF_TURN', outOfTurn],
      [() => rounds.give(second, encoded(second)), Error, 'DM_OUT_OF_TURN', outOfTurn],
      ...[0, -1, 1.5, NaN, Infinity].map((width) =>
        [() => rounds.round(width), RangeError, 'DM_BAD_WIDTH', /^width must be a whole number from 1 up/]),
      [() => rounds.round('2'), TypeError, 'DM_WRONG_TYPE', /^width must be a number/],
      [() => rounds.round(), TypeError, 'DM_WRONG_TYPE', /^width must be a number/],
    ];
    const refused = (cases) => {
      for (const [call, type, code, message] of cases) {
        assert.throws(call, (error) => error instanceof type && error.code === code && message.test(error.message),
          String(call));
      }
    };
    refused(beginnings);
    refused(inRound);
    rounds.give(first, quality);
    assert.throws(() => rounds.give(first, quality), (error) => error.code === 'DM_OUT_OF_TURN');
    rounds.give(second, encoded(second));
    refused(betweenRounds);
    // None of them changed the search: it finds what search finds.
    let gains;
    while ((gains = rounds.round(3)).length > 0) {
      for (const gain of gains) {
        rounds.give(gain, encoded(gain));
      }
    }
    const { stream, ...whole } = codec.search(quiet, { method: 'samples' });
    assert.deepEqual(rounds.found(), whole);
    assert.deepEqual(rounds.round(1), []);
  });

  test(`${name}: every alignment of the view gives the same bytes`, () => {
    for (let offset = 0; offset < 16; ++offset) {
      const length = base + 8 * offset + offset;
      const copy = new Int8Array(new ArrayBuffer(length + 16), offset, length);
      copy.set(samples.subarray(0, length));
      assert.deepEqual(codec.pack(copy), nativeStream.subarray(0, length >> 3), `offset ${offset}`);
      const stream = new Uint8Array(new ArrayBuffer(length + 16), offset, length >> 3);
      stream.set(nativeStream.subarray(0, length >> 3));
      assert.deepEqual(codec.expand(stream), new Int8Array(nativeStaircase.buffer, 0, 8 * stream.length + 1));
    }
  });

  test(`${name}: streaming in any cutting gives the whole-buffer bytes`, () => {
    const whole = samples.subarray(0, base + 13);
    const cuttings = [[1], [7], [8], [9], [4095], [16384], [65536, 1], [3, 100000]];
    let state = 7;
    for (let i = 0; i < 8; ++i) {
      const random = [];
      for (let k = 0; k < 20; ++k) {
        state = (state * 69069 + 1) >>> 0;
        random.push(state % 9000);
      }
      cuttings.push(random);
    }
    for (const sizes of cuttings) {
      const encoder = new codec.Encoder();
      const decoder = new codec.Decoder();
      const stream = [];
      const staircase = [];
      for (let at = 0, k = 0; at < whole.length; ++k) {
        const chunk = whole.subarray(at, at + sizes[k % sizes.length]);
        at += chunk.length;
        const bytes = encoder.write(chunk);
        stream.push(...bytes);
        staircase.push(...decoder.write(bytes));
      }
      assert.equal(encoder.end(), whole.length % 8);
      staircase.push(...decoder.end());
      assert.deepEqual(Uint8Array.from(stream), codec.pack(whole), `chunks of ${sizes.slice(0, 3)}...`);
      assert.deepEqual(Int8Array.from(staircase), codec.expand(Uint8Array.from(stream)));
    }
    // Ended, each starts a new stream; an empty one has its starting level.
    const encoder = new codec.Encoder();
    encoder.write(ramp.subarray(0, 3));
    assert.equal(encoder.end(), 3);
    assert.deepEqual(encoder.write(ramp), rampStream);
    const decoder = new codec.Decoder();
    assert.deepEqual(decoder.end(), Int8Array.of(0));
    assert.deepEqual(decoder.write(rampStream), rampStaircase);
    assert.deepEqual(decoder.end(), new Int8Array(0));
  });

  test(`${name}: calls after one that grew the module's memory past 64 MiB, and after it is let go`, async () => {
    // Samples of 0 pack into codes that rise and fall in turn, 0x55; samples of -1 the other way, 0xAA.
    const silence = new Int8Array(72 << 20);
    const ends = (array) => [array[0], array[1], array[2], array.at(-1)];
    const packed = codec.pack(silence);
    assert.equal(packed.length, 9 << 20);
    assert.deepEqual(ends(packed), [0x55, 0x55, 0x55, 0x55]);
    // The same call again writes where the first wrote: what the first gave is the caller's still.
    assert.deepEqual(ends(codec.pack(silence.fill(-1))), [0xaa, 0xaa, 0xaa, 0xaa]);
    assert.deepEqual(ends(packed), [0x55, 0x55, 0x55, 0x55]);
    // 0x55 rises and falls in turn: levels 1, 0, 1, 0, ...; 0xAA the other way.
    const stream = new Uint8Array(9 << 20);
    const staircase = codec.expand(stream.fill(0x55));
    assert.equal(staircase.length, 8 * (9 << 20) + 1);
    assert.deepEqual(ends(staircase), [0, 1, 0, 0]);
    assert.deepEqual(ends(codec.expand(stream.fill(0xaa))), [0, -1, 0, 0]);
    assert.deepEqual(ends(staircase), [0, 1, 0, 0]);
    assert.deepEqual(codec.pack(ramp), rampStream);
    const encoder = new codec.Encoder();
    encoder.write(ramp.subarray(0, 4));
    // Past the second without a call after which the memory is let go.
    await new Promise((resolve) => setTimeout(resolve, 1100));
    assert.deepEqual(codec.expand(rampStream), rampStaircase);
    assert.deepEqual(encoder.write(ramp.subarray(4)), rampStream);
  });

  test(`${name}: a view of a resizable buffer is read at its length, and refused once the buffer shrank past it`,
    { skip: !resizable && 'this engine has no resizable ArrayBuffer' }, () => {
      const buffer = new ArrayBuffer(32, { maxByteLength: 64 });
      const tracking = new Int8Array(buffer);
      const fixed = new Int8Array(buffer, 8, 16);
      const late = new Uint8Array(buffer, 24);
      const floats = new Float32Array(buffer, 8, 4);
      tracking.set(ramp);
      buffer.resize(16);
      assert.deepEqual(codec.pack(tracking), rampStream.subarray(0, 2));
      const refusals = [
        [() => codec.pack(fixed), /^samples lies past the end of its buffer, which has shrunk\.$/],
        [() => codec.best(fixed), /^samples/],
        [() => codec.expand(late), /^stream/],
        [() => codec.measure(tracking, late), /^staircase/],
        [() => codec.measure(fixed, rampStaircase), /^samples/],
        [() => new codec.Encoder().write(fixed), /^chunk/],
        [() => new codec.Decoder().write(late), /^chunk/],
        [() => codec.prepare(floats, null), /^samples/],
        [() => codec.search(floats), /^samples/],
        [() => codec.measureRecording(new Float32Array(8), late, null), /^stream/],
      ];
      for (const [call, message] of refusals) {
        assert.throws(call,
          (error) => error instanceof TypeError && error.code === 'DM_OUT_OF_BOUNDS' && message.test(error.message));
      }
      // Grown back over them, the views are read again.
      buffer.resize(40);
      fixed.set(ramp.subarray(8, 24));
      assert.deepEqual(codec.pack(fixed), codec.pack(ramp.subarray(8, 24)));
    });

  test(`${name}: packedLength and expandedLength are the lengths of the results, as the library counts them`, () => {
    const quiet = recording(203, 10);
    for (const count of [0, 1, 7, 8, 9, 25, 203]) {
      const length = codec.packedLength(count);
      assert.equal(length, codec.pack(samples.subarray(0, count)).length, `${count} samples`);
      assert.equal(length, codec.best(samples.subarray(0, count)).length, `${count} samples`);
      assert.equal(codec.expandedLength(count), codec.expand(nativeStream.subarray(0, count)).length, `${count} bytes`);
      if (count >= 8) {
        assert.equal(length, codec.encodeRecording(quiet.subarray(0, count)).stream.length, `${count} samples`);
        assert.equal(length, codec.search(quiet.subarray(0, count), { method: 'pack' }).stream.length);
      }
    }
    // The module's size_t ends below 4 GiB.
    assert.equal(codec.packedLength(2 ** 32 - 1), 2 ** 29 - 1);
    assert.equal(codec.expandedLength(2 ** 29 - 1), 2 ** 32 - 7);
    const refusals = [
      [() => codec.expandedLength(2 ** 29), RangeError, 'DM_TOO_LONG',
        /^The output would be longer than memory can hold\.$/],
      [() => codec.packedLength(2 ** 32), RangeError, 'DM_TOO_LONG', /^The output would be longer/],
      [() => codec.expandedLength(2 ** 40), RangeError, 'DM_TOO_LONG', /^The output would be longer/],
      ...[-1, 1.5, NaN, Infinity, '8', 8n, null, undefined].flatMap((count) => [
        [() => codec.packedLength(count), TypeError, 'DM_WRONG_TYPE',
          /^sampleCount must be a whole number, 0 or more\.$/],
        [() => codec.expandedLength(count), TypeError, 'DM_WRONG_TYPE', /^streamLength must be a whole number/],
      ]),
    ];
    for (const [call, type, code, message] of refusals) {
      assert.throws(call, (error) => error instanceof type && error.code === code && message.test(error.message),
        `${call}`);
    }
  });

  test(`${name}: expand of a stream many stretches long gives the native program's bytes`, () => {
    assert.deepEqual(codec.expand(longStream), longStaircase);
    const output = new Uint8Array(longStaircase.length + 3);
    assert.deepEqual(new Int8Array(codec.expand(longStream, output).buffer, 0, longStaircase.length), longStaircase);
  });

  test(`${name}: each call writes into an output array what it gives anew, and refuses one it cannot write`, () => {
    const quiet = recording(6007, 8);
    // Each call, with an input, as [the array it gives, the rest of what it gives].
    const calls = [
      ['pack', samples, (input, output) => [codec.pack(input, output)]],
      ['best', samples.subarray(0, 4099), (input, output) => [codec.best(input, output)]],
      ['expand', nativeStream, (input, output) => [codec.expand(input, output)]],
      // Its one level, the starting one, comes when the stream ends.
      ['expand', new Uint8Array(0), (input, output) => [codec.expand(input, output)]],
      ['prepare', quiet, (input, output) => [codec.prepare(input, -6, output)]],
      ['encodeRecording', quiet, (input, output) => {
        const { stream, ...rest } = codec.encodeRecording(input, { method: 'best', gain: -6, output });
        return [stream, rest];
      }],
      ['search', quiet, (input, output) => {
        const { stream, ...rest } = codec.search(input, { method: 'pack', output });
        return [stream, rest];
      }],
    ];
    const bytes = (array) => new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
    for (const [call, input, run] of calls) {
      const [given, rest] = run(input);
      const length = given.length;
      // Where it is written: an array of a buffer with room for the input too, the rest marked.
      const room = new ArrayBuffer(input.byteLength + length + 32);
      const copyOfInput = (at) => {
        const copy = new input.constructor(room, at, input.length);
        copy.set(input);
        return copy;
      };
      const writes = [
        ['an output as long as the result', () => [input, new Uint8Array(room, 0, length)]],
        ['a longer output of the other kind, at an odd offset', () => [input, new Int8Array(room, 5, length + 9)]],
        ['an output that starts where the input does', () => [copyOfInput(16), new Uint8Array(room, 16, length)]],
        ['an output that starts inside the input',
          () => [copyOfInput(16), new Int8Array(room, 16 + input.byteLength / 2, length)]],
        ['an output that starts before the input and runs into it',
          () => [copyOfInput(4 * Math.ceil((12 + length / 2) / 4)), new Int8Array(room, 12, length)]],
        ['an output of a SharedArrayBuffer', () => [input, new Int8Array(new SharedArrayBuffer(length + 4), 4)]],
        ...resizable ? [['a view that tracks a resizable buffer at its length now', () => {
          const buffer = new ArrayBuffer(length + 64, { maxByteLength: length + 128 });
          buffer.resize(length + 2);
          return [input, new Uint8Array(buffer, 2)];
        }]] : [],
      ];
      for (const [where, place] of writes) {
        new Uint8Array(room).fill(0xa5);
        const [from, output] = place();
        const before = bytes(output).slice();
        const [written, writtenRest] = run(from, output);
        const context = `${call} into ${where}`;
        assert.equal(written.buffer, output.buffer, context);
        assert.equal(written.byteOffset, output.byteOffset, context);
        assert.equal(written.constructor, output.constructor, context);
        assert.deepEqual(bytes(written), bytes(given), context);
        assert.deepEqual(bytes(output).subarray(length), before.subarray(length), `${context}: past the result`);
        assert.deepEqual(writtenRest, rest, context);
        if (written.buffer.resizable) {
          written.buffer.resize(length + 128);
          assert.equal(written.length, length, `${context}: the part written keeps its length`);
        }
      }
      // What it cannot write into is left as it was, and no memory is grown for it.
      const tooShort = new RegExp(`^The output is ${length - 1} bytes long, where the result is ${length}\\.$`);
      const shrunk = [];
      if (resizable) {
        const buffer = new ArrayBuffer(length + 8, { maxByteLength: length + 8 });
        shrunk.push([new Uint8Array(buffer, 8, length), 'DM_OUT_OF_BOUNDS', TypeError,
          /^output lies past the end of its buffer, which has shrunk\.$/]);
        shrunk.push([new Int8Array(buffer), 'DM_OUTPUT_TOO_SMALL', Error, tooShort]);
        buffer.resize(length - 1);
        new Uint8Array(buffer).fill(0x3c);
      }
      const refusals = [
        [new Uint8Array(length - 1).fill(0x3c), 'DM_OUTPUT_TOO_SMALL', Error, tooShort],
        [detachedCopy(new Int8Array(length)), 'DM_DETACHED', TypeError, /^The buffer of output is detached\.$/],
        ...shrunk,
        [new Float32Array(length), 'DM_WRONG_TYPE', TypeError, /^output must be an Int8Array or a Uint8Array of /],
        [new Uint8ClampedArray(length), 'DM_WRONG_TYPE', TypeError, /^output must be/],
        [null, 'DM_WRONG_TYPE', TypeError, /^output must be/],
        [Array.from(given), 'DM_WRONG_TYPE', TypeError, /^output must be/],
      ];
      for (const [output, code, type, message] of refusals) {
        // A detached buffer or one shrunk past the view has no bytes to read.
        const before = output instanceof Object && output.length > 0 ? Array.from(output) : undefined;
        const grown = pagesGrownBy(() => assert.throws(() => run(input, output), (error) =>
          error.constructor === type && error.code === code && message.test(error.message), `${call}: ${code}`));
        assert.equal(grown, 0, `${call}: pages grown for ${code}`);
        if (before) {
          assert.deepEqual(Array.from(output), before, `${call}: ${code} leaves the output`);
        }
      }
    }
    // The output as the library's refusals leave it, once the recording is in.
    const notFinite = quiet.map((sample, i) => (i === 100 ? NaN : sample));
    for (const call of [
      (output) => codec.prepare(notFinite, null, output),
      (output) => codec.encodeRecording(notFinite, { output }),
      (output) => codec.search(notFinite, { output }),
    ]) {
      const output = new Uint8Array(quiet.length).fill(0x5a);
      assert.throws(() => call(output), (error) => error.code === 'DM_NOT_FINITE');
      assert.ok(output.every((byte) => byte === 0x5a), `${call}`);
    }
    // An output that onTry detaches is refused once the search is done, and the codec goes on.
    const taken = new Uint8Array(quiet.length);
    let tries = 0;
    assert.throws(() => codec.search(quiet, {
      output: taken, onTry: () => tries++ || structuredClone(taken.buffer, { transfer: [taken.buffer] }),
    }), (error) => error instanceof TypeError && error.code === 'DM_DETACHED');
    assert.ok(tries > 1);
    assert.deepEqual(codec.pack(ramp, new Uint8Array(3)), rampStream);
  });

  test(`${name}: bad input is refused with a clear error`, () => {
    const detached = detachedCopy(new Int8Array(16));
    const detachedFloats = detachedCopy(new Float32Array(16));
    const quiet = recording(64, 6);
    const gainRule = /^The gain is not a peak of 0 to -48 dB in steps of 0\.25 dB\.$/;
    const refusals = [
      [() => codec.pack([1, 2, 3]), TypeError, 'DM_WRONG_TYPE', /samples must be an Int8Array or a Uint8Array/],
      [() => codec.pack(new Int16Array(8)), TypeError, 'DM_WRONG_TYPE', /Int8Array or a Uint8Array/],
      [() => codec.pack(new Uint8ClampedArray(8)), TypeError, 'DM_WRONG_TYPE', /Int8Array or a Uint8Array/],
      [() => codec.pack({ [Symbol.toStringTag]: 'Int8Array', length: 8 }), TypeError, 'DM_WRONG_TYPE', /samples/],
      [() => codec.pack(Object.defineProperty(new Float32Array(8), Symbol.toStringTag, { value: 'Int8Array' })),
        TypeError, 'DM_WRONG_TYPE', /samples must be/],
      [() => codec.expand(new (class extends Float32Array {
        get [Symbol.toStringTag]() {
          return 'Uint8Array';
        }
      })(2)), TypeError, 'DM_WRONG_TYPE', /stream must be/],
      [() => codec.pack(), TypeError, 'DM_WRONG_TYPE', /samples/],
      [() => codec.expand('FD0457'), TypeError, 'DM_WRONG_TYPE', /stream must be/],
      [() => codec.expand(new DataView(new ArrayBuffer(4))), TypeError, 'DM_WRONG_TYPE', /stream/],
      [() => codec.pack(detached), TypeError, 'DM_DETACHED', /detached/],
      [() => codec.expand(detached), TypeError, 'DM_DETACHED', /detached/],
      [() => new codec.Encoder().write(detached), TypeError, 'DM_DETACHED', /detached/],
      [() => new codec.Decoder().write(new Float32Array(2)), TypeError, 'DM_WRONG_TYPE', /chunk/],
      [() => codec.best(null), TypeError, 'DM_WRONG_TYPE', /samples/],
      [() => codec.measure(ramp, [0]), TypeError, 'DM_WRONG_TYPE', /staircase/],
      [() => codec.measure(detached, rampStaircase), TypeError, 'DM_DETACHED', /detached/],
      // A status of the library itself: its text, its name.
      [() => codec.measure(ramp, rampStaircase.subarray(1)), Error, 'DM_LENGTHS_MISMATCH', /^The staircase is not as long as the samples give\.$/],
      [() => codec.measure(ramp.subarray(0, 7), new Int8Array(1)), Error, 'DM_LENGTHS_MISMATCH', /^The staircase is not as long as the samples give\.$/],
      // More samples than a module keeps grown, refused before they are copied in.
      [() => codec.measure(new Int8Array(65 << 20), new Int8Array(9)), Error, 'DM_LENGTHS_MISMATCH', /^The staircase/],
      // Its staircase would pass the 4 GiB that WebAssembly addresses.
      [() => codec.expand(new Uint8Array(2 ** 29 + 1)), RangeError, 'DM_TOO_LONG', /longer than memory can hold/],
      // Recordings are floats.
      [() => codec.prepare(new Int8Array(8), null), TypeError, 'DM_WRONG_TYPE', /^samples must be a Float32Array/],
      [() => codec.encodeRecording(new Float64Array(8)), TypeError, 'DM_WRONG_TYPE', /^samples must be a Float32Array/],
      [() => codec.search([0, 0, 0, 0, 0, 0, 0, 0]), TypeError, 'DM_WRONG_TYPE', /^samples must be a Float32Array/],
      [() => codec.measureRecording(quiet, quiet, null), TypeError, 'DM_WRONG_TYPE', /^stream must be/],
      [() => codec.search(detachedFloats), TypeError, 'DM_DETACHED', /detached/],
      // Gains in dB on the library's grid, or null; refused before anything is copied.
      ...[0.25, -48.25, -3.1, -0.125, NaN, Infinity, -Infinity].flatMap((gain) => [
        [() => codec.prepare(quiet, gain), Error, 'DM_BAD_GAIN', gainRule],
        [() => codec.encodeRecording(quiet, { gain }), Error, 'DM_BAD_GAIN', gainRule],
        [() => codec.measureRecording(quiet, new Uint8Array(8), gain), Error, 'DM_BAD_GAIN', gainRule],
      ]),
      [() => codec.prepare(new Float32Array(65 << 18), 1), Error, 'DM_BAD_GAIN', gainRule],
      [() => codec.prepare(quiet), TypeError, 'DM_WRONG_TYPE', /^gain must be a number of dB or null\.$/],
      [() => codec.prepare(quiet, '-3'), TypeError, 'DM_WRONG_TYPE', /^gain must be/],
      [() => codec.measureRecording(quiet, new Uint8Array(8)), TypeError, 'DM_WRONG_TYPE', /^gain must be/],
      // Methods by name, and options by name.
      ...['fast', 'Pack', 'toString', ''].map((method) =>
        [() => codec.search(quiet, { method }), Error, 'DM_BAD_METHOD', /^The method is not one of the library's\.$/]),
      [() => codec.encodeRecording(quiet, { method: 2 }), TypeError, 'DM_WRONG_TYPE',
        /^method must be 'pack', 'samples' or 'recording'\.$/],
      [() => codec.search(quiet, { method: null }), TypeError, 'DM_WRONG_TYPE', /^method must be/],
      [() => codec.encodeRecording(quiet, 'pack'), TypeError, 'DM_WRONG_TYPE', /^options must be an object\.$/],
      [() => codec.search(quiet, null), TypeError, 'DM_WRONG_TYPE', /^options must be an object\.$/],
      [() => codec.encodeRecording(quiet, { gian: -3 }), TypeError, 'DM_UNKNOWN_OPTION',
        /^options has no gian; it takes method, gain and output\.$/],
      [() => codec.search(quiet, { gain: -3 }), TypeError, 'DM_UNKNOWN_OPTION',
        /^options has no gain; it takes method, onTry and output\.$/],
      [() => codec.search(quiet, { onTry: 'progress' }), TypeError, 'DM_WRONG_TYPE', /^onTry must be a function\.$/],
      // The lengths that measureRecording's stream must have, checked before the samples are copied.
      [() => codec.measureRecording(new Float32Array(65 << 18), new Uint8Array(8), null), Error, 'DM_LENGTHS_MISMATCH',
        /^The stream is 8 bytes long, where 17039360 samples give 2129920\.$/],
      [() => codec.measureRecording(quiet, new Uint8Array(9), -3), Error, 'DM_LENGTHS_MISMATCH',
        /^The stream is 9 bytes long, where 64 samples give 8\.$/],
    ];
    // A refused call grows nothing in the module, so that it keeps nothing.
    for (const [call, type, code, message] of refusals) {
      const grown = pagesGrownBy(() =>
        assert.throws(call, (error) => error instanceof type && error.code === code && message.test(error.message)));
      assert.equal(grown, 0, `pages grown by ${call}`);
    }
    // What only the library can tell, once the samples are in: its status, and the next call as ever.
    const notFinite = [NaN, Infinity, -Infinity].map((bad) => quiet.map((sample, i) => (i === 40 ? bad : sample)));
    const statuses = [
      ...notFinite.flatMap((samples) => [
        [() => codec.prepare(samples, null), 'DM_NOT_FINITE', /^A sample of the recording is not a finite number\.$/],
        [() => codec.encodeRecording(samples, { method: 'pack' }), 'DM_NOT_FINITE', /^A sample/],
        [() => codec.search(samples), 'DM_NOT_FINITE', /^A sample/],
        [() => codec.measureRecording(samples, new Uint8Array(8), -3), 'DM_NOT_FINITE', /^A sample/],
      ]),
      [() => codec.encodeRecording(quiet.subarray(0, 7)), 'DM_TOO_SHORT',
        /^A recording of fewer than 8 samples gives no stream\.$/],
      [() => codec.measureRecording(quiet.subarray(0, 7), new Uint8Array(0), null), 'DM_TOO_SHORT', /^A recording/],
      [() => codec.search(new Float32Array(0), { method: 'pack' }), 'DM_TOO_SHORT', /^A recording/],
    ];
    for (const [call, code, message] of statuses) {
      assert.throws(call, (error) => error.constructor === Error && error.code === code && message.test(error.message)
        && statusNames[error.status] === code);
      assert.deepEqual(codec.prepare(quiet.subarray(0, 2), null), Int8Array.of(0, 0));
    }
    // A refusal leaves the streaming state as it was.
    const encoder = new codec.Encoder();
    encoder.write(ramp.subarray(0, 5));
    assert.throws(() => encoder.write(detached), TypeError);
    assert.deepEqual(encoder.write(ramp.subarray(5)), rampStream);
  });
}

// As a caller on threads runs it: each round's gains spread over the
// workers, each quality given back as it comes, the stream of the gain
// found kept after each round.
test('a search in rounds on three worker threads finds search\'s gain, tries and stream by each method', async () => {
  const quiet = recording(40009, 9);
  const workers = Array.from({ length: 3 }, () =>
    new Worker(new URL('./encoding_worker.mjs', import.meta.url), { workerData: { samples: quiet } }));
  // What the round under way does with each encode that comes back, and with a worker's error.
  let round;
  for (const worker of workers) {
    worker.on('message', (done) => round.take(done)).on('error', (error) => round.fail(error));
  }
  try {
    for (const method of methodNames) {
      for (const width of [3, 5, 200]) {
        const rounds = dmcodec.beginSearch(quiet, { method });
        let kept = null;
        let gains;
        while ((gains = rounds.round(width)).length > 0) {
          const encodes = await new Promise((resolve, reject) => {
            const given = [];
            round = {
              take(done) {
                rounds.give(done.gain, done.quality);
                given.push(done);
                if (given.length === gains.length) {
                  resolve(given);
                }
              },
              fail: reject,
            };
            gains.forEach((gain, index) => workers[index % workers.length].postMessage({ method: rounds.method, gain }));
          });
          const { gain } = rounds.found();
          kept = encodes.find((done) => done.gain === gain)?.stream ?? kept;
        }
        const { stream, ...found } = dmcodec.search(quiet, { method });
        assert.deepEqual(rounds.found(), found, `${method}, rounds of ${width}`);
        assert.deepEqual(kept, stream, `${method}, rounds of ${width}`);
      }
    }
  } finally {
    await Promise.all(workers.map((worker) => worker.terminate()));
  }
});

test('the vector module is chosen where the engine has the vector instructions', () => {
  assert.equal(dmcodec.simd, true);
});

// The modules export every call of dmcodec.h but those that
// javascript/CMakeLists.txt names as ones JavaScript does without.
test('codec.js makes every call that the modules export, and no other', () => {
  const source = readFileSync(join(process.env.DMCODEC_PACKAGE, 'codec.js'), 'utf8');
  const made = [...new Set(Array.from(source.matchAll(/\.(dm_\w+)\(/g), (match) => match[1]))].sort();
  for (const name of ['dmcodec', 'dmcodec-portable']) {
    const module = new WebAssembly.Module(readFileSync(join(process.env.DMCODEC_PACKAGE, 'wasm', `${name}.wasm`)));
    const exported = WebAssembly.Module.exports(module).filter((entry) => entry.kind === 'function')
      .map((entry) => entry.name).sort();
    assert.deepEqual(exported, made, `${name}.wasm exports a call that codec.js does not make, or the reverse: ` +
      'give the call a wrapper, or name it in javascript/CMakeLists.txt as one that JavaScript does without');
  }
});

test('the package exports each call of a loaded module, and its declarations declare each export', () => {
  assert.deepEqual(Object.keys(dmcodec).sort(), ['load', 'readRecording', ...Object.keys(modules[0])].sort());
  const declarations = readFileSync(join(process.env.DMCODEC_PACKAGE, 'index.d.ts'), 'utf8');
  const declared = Array.from(declarations.matchAll(/^export (?:const|function|class) (\w+)/gm), (match) => match[1]);
  assert.deepEqual(declared.sort(), Object.keys(dmcodec).sort());
});
