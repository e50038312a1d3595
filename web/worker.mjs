// The page's work, away from its controls: the encoders, their figures and
// the drawing's overviews. The build puts the library's wrapper (codec.js)
// and the modules' bytes (wasmModules, base64) before it.
import { encoders, failureOf, overviewBlock, sampleEncoders, streamLane } from './protocol.mjs';
import { fromBase64 } from './base64.mjs';
import { staircaseWav } from './downloads.mjs';
import { DM_SEARCH_MOST_TRIES, methodNames } from '../javascript/header.js';

const simdEngine = WebAssembly.validate(simdProbe);
const library = wrap(new WebAssembly.Module(fromBase64(simdEngine ? wasmModules.simd : wasmModules.portable)),
  simdEngine);

// An engine runs a module's code unoptimised until it has run for a while,
// and a call that has begun so ends so: each method encodes a made-up
// recording once, before any recording comes, so that a search's first
// encodes run the optimised code.
const warmUp = Float32Array.from({ length: 1 << 16 }, (_, k) => Math.sin(k / 7) / 2);
for (const method of methodNames) {
  library.encodeRecording(warmUp, { method, gain: -6 });
}

// DMPACK's rule goes through the encoder in pieces of this many samples, to
// move the progress bar.
const piece = 1 << 22;

// What a sample of the recording is multiplied by at a gain, on the scale
// of full scale 1: the library's levels over 128, by the library's factor
// of the gain, so that the original plays at the staircase's level.
function factorOf(peak, gain) {
  return gain === null || peak === 0 ? 1 : Math.fround((128 * library.gainFactor(gain)) / peak) / 128;
}

// The samples are finite, as the reader gives them: a comparison finds their
// largest magnitude in a sixth of Math.max's time.
function peakOf(mono) {
  let peak = 0;
  for (let k = 0; k < mono.length; k++) {
    const magnitude = Math.abs(mono[k]);
    if (magnitude > peak) {
      peak = magnitude;
    }
  }
  return peak;
}

function packInPieces(samples, progress) {
  const encoder = new library.Encoder();
  const stream = new Uint8Array(Math.floor(samples.length / 8));
  let at = 0;
  for (let start = 0; start < samples.length; start += piece) {
    progress(start / samples.length);
    const bytes = encoder.write(samples.subarray(start, start + piece));
    stream.set(bytes, at);
    at += bytes.length;
  }
  encoder.end();
  return stream;
}

// Least and greatest value of each block, so that the page draws an
// envelope of an hour without reading every sample.
function overview(values) {
  const blocks = Math.ceil(values.length / overviewBlock);
  const least = new Int8Array(blocks);
  const most = new Int8Array(blocks);
  for (let b = 0; b < blocks; b++) {
    let low = 127;
    let high = -128;
    const end = Math.min(values.length, (b + 1) * overviewBlock);
    for (let i = b * overviewBlock; i < end; i++) {
      const value = values[i];
      if (value < low) {
        low = value;
      }
      if (value > high) {
        high = value;
      }
    }
    least[b] = low;
    most[b] = high;
  }
  return { values, least, most };
}

// Tells the page which step of how many runs, and how far it is.
function teller(steps) {
  return (step, label, fraction = 0) => postMessage({ progress: { step, steps, label, fraction } });
}

// The drawing's lane of a result: its samples (as many as the staircase
// has levels after the first) behind its staircase.
function laneOf({ name, title, samples, staircase }) {
  const levels = staircase.subarray(1);
  return { name, title, samples: samples && overview(samples.subarray(0, levels.length)), staircase: overview(levels) };
}

// The recording, whose gains this worker encodes when asked.
let held = null;
// What each search of this worker waits for, by its encoder's name: the
// encodes of its round.
const rounds = new Map();

// The package's search of the mono recording by a method, its encodes made
// in rounds by the conversion's workers, this one too: it posts each round's
// gains and takes their encodes back, with the width of its next round.
async function searchInRounds(mono, method, width, progress) {
  const search = library.beginSearch(mono, { method });
  let stream = null;
  for (let gains, next = width; (gains = search.round(next)).length > 0;) {
    const given = new Promise((resolve) => {
      rounds.set(method, resolve);
    });
    postMessage({ round: { name: method, gains } });
    const { encodes, width: wider } = await given;
    for (const { gain, quality } of encodes) {
      search.give(gain, quality);
    }
    const found = search.found();
    stream = encodes.find((done) => done.gain === found.gain)?.stream ?? stream;
    progress(found.tries.length / DM_SEARCH_MOST_TRIES);
    next = wider;
  }
  return { ...search.found(), stream };
}

function encodeAsked({ name, gain }) {
  const { stream, quality } = library.encodeRecording(held, { method: name, gain });
  postMessage({ encoded: { name, gain, quality, stream } }, [stream.buffer]);
}

// One encoder, the package's method of its name, on the mono recording at
// its gain choice: the search's gain, in rounds of `width` at first, or the
// user's (null for none).
async function encodeMono(mono, peak, { name, title }, choice, width, progress) {
  const method = name;
  let found;
  let noGainSnrDb;
  if (choice.search) {
    found = await searchInRounds(mono, method, width, progress);
    noGainSnrDb = found.tries.find((tried) => tried.gain === null).snrDb;
  } else {
    found = { gain: choice.gain, tries: null, ...library.encodeRecording(mono, { method, gain: choice.gain }) };
    noGainSnrDb = choice.gain === null ? found.quality.snrDb
      : library.encodeRecording(mono, { method, gain: null }).quality.snrDb;
  }
  return {
    name, title, gain: found.gain, tries: found.tries, stream: found.stream, quality: found.quality, noGainSnrDb,
    samples: library.prepare(mono, found.gain), staircase: library.expand(found.stream),
    factor: factorOf(peak, found.gain),
  };
}

// The encoders named in `choices`, in the page's order, one after another,
// and the recording back if it `givesMix`; with none, the recording is only
// held for the gains that this worker is asked to encode.
async function recording({ samples: mono, choices, width, givesMix }) {
  held = mono;
  const chosen = encoders.filter((encoder) => choices[encoder.name]);
  if (chosen.length === 0) {
    return null;
  }
  const tell = teller(chosen.length);
  const peak = peakOf(mono);
  const results = [];
  for (const [index, encoder] of chosen.entries()) {
    const label = choices[encoder.name].search ? `${encoder.title}: searching for the best gain` : encoder.title;
    tell(index + 1, label);
    results.push(await encodeMono(mono, peak, encoder, choices[encoder.name], width,
      (fraction) => tell(index + 1, label, fraction)));
  }
  return { results, drawn: { lanes: results.map(laneOf) }, mono: givesMix ? mono : null };
}

function samples({ samples: given }) {
  const tell = teller(3);
  tell(1, sampleEncoders[0].title);
  const streams = [packInPieces(given, (fraction) => tell(1, sampleEncoders[0].title, fraction))];
  tell(2, sampleEncoders[1].title);
  streams.push(library.best(given));
  tell(3, 'figures and drawing');
  const results = sampleEncoders.map(({ name, title }, index) => {
    const staircase = library.expand(streams[index]);
    return {
      name, title, gain: null, tries: null, stream: streams[index], samples: given, staircase,
      quality: library.measure(given, staircase), noGainSnrDb: null,
    };
  });
  return { results, drawn: { lanes: results.map(laneOf) } };
}

function stream({ stream: bytes }) {
  const result = { ...streamLane, stream: bytes, samples: null, staircase: library.expand(bytes), quality: null };
  return { results: [result], drawn: { lanes: [laneOf(result)] } };
}

// The downloads of a result of an input of `kind`, made here: the page's
// thread would take 0.15 s to copy those of a 3-minute song, after the
// last answer. A stream has no stream or sample file beyond its own.
function filesOf(result, kind, rate) {
  const isStream = kind === 'stream';
  return {
    stream: isStream ? null : new Blob([result.stream]),
    samples: isStream ? null : new Blob([result.samples]),
    staircase: staircaseWav(result.staircase, rate),
  };
}

// Hands the arrays over rather than copying them.
function reply(answer, { kind, rate }) {
  const buffers = new Set();
  for (const result of answer.results) {
    result.files = filesOf(result, kind, rate);
    for (const value of [result.samples, result.stream, result.staircase]) {
      if (value) {
        buffers.add(value.buffer);
      }
    }
  }
  for (const lane of answer.drawn.lanes) {
    for (const series of [lane.samples, lane.staircase]) {
      if (series) {
        buffers.add(series.least.buffer);
        buffers.add(series.most.buffer);
      }
    }
  }
  if (answer.mono) {
    buffers.add(answer.mono.buffer);
  }
  postMessage({ answer }, [...buffers]);
}

const work = { recording, samples, stream };

function fail(error) {
  postMessage({ failure: failureOf(error) });
}

onmessage = ({ data }) => {
  if (data.given) {
    rounds.get(data.given.name)(data.given);
    return;
  }
  if (data.encode) {
    try {
      encodeAsked(data.encode);
    } catch (error) {
      fail(error);
    }
    return;
  }
  Promise.resolve(data).then(work[data.kind]).then((answer) => {
    if (answer !== null) {
      reply(answer, data);
    }
  }).catch(fail);
};
