// One conversion of an input: the reading of its file, its workers and
// their reports, and its end. The page hears of it through its hooks:
//   createReader(): a new worker running reader.mjs, for a recording;
//   createWorker(): a new worker running worker.mjs;
//   threads: how many workers may run at once (navigator.hardwareConcurrency);
//   progress(reports): each leading worker's last report, as progress.mjs
//     takes them;
//   refused(message): the input cannot be converted, said for the user;
//   done(answer, source): the workers' answers as one, and what they are of:
//     { kind, name, rate }, and for a recording its choices, its sourceRate
//     and the reader's missingFrames and stopReason.
// Once refused, done or ended, it terminates its workers and tells nothing
// more.
import { messages } from './messages.mjs';
import { encoders } from './protocol.mjs';
import { answered } from './progress.mjs';

// The samples at the playing rate that the page holds, the same in every
// browser: a sample costs some 10 bytes in the page (the recording, each
// encoder's samples and staircase) and as many in a worker (its copy, its
// module's and its results), so 2^28 (101 minutes at 44100 Hz) come to
// 5 GiB, what a browser's tab may well be given; the encoders' module,
// which wasm32 bounds at 4 GiB, holds 4.3 bytes a sample at most.
const mostSamples = 2 ** 28;
// The bytes of a recording's file that the page reads: the reader's module
// holds them beside the samples at the rate, 1 GiB at most, in wasm32's
// 4 GiB too.
const mostFileBytes = 2 ** 31;

const tooLongMessage = (rate) => messages.tooLong(mostSamples, rate, mostFileBytes);

// The copies of a recording that the workers may hold at once, in samples:
// three of 2^25, one for each encoder, and fewer of a longer recording.
const mostSamplesInWorkers = 3 * 2 ** 25;

// How many workers a recording of `length` samples has: one for each
// thread, as many as memory holds copies of it, at least one.
function workerCount(length, threads) {
  return Math.max(1, Math.min(threads, Math.floor(mostSamplesInWorkers / length)));
}

// The encoders' names cut into `count` runs in their order, the first the
// longest: each worker's to lead, none for those past the encoders.
function leadsOf(names, count) {
  const runs = Math.min(count, names.length);
  const cut = (index) => Math.ceil((index * names.length) / runs);
  return Array.from({ length: count }, (_, index) => (index < runs ? names.slice(cut(index), cut(index + 1)) : []));
}

// The width of a search's rounds: the workers shared among the searches.
const widthOf = (workers, searches) => Math.max(1, Math.floor(workers / Math.max(1, searches)));

function failureText(failure, rate) {
  if (failure.code === 'DM_TOO_LONG' || failure.code === 'RangeError') {
    return tooLongMessage(rate);
  }
  if (failure.code === 'DM_UNREADABLE') {
    return messages.unreadable(failure.message);
  }
  return failure.code === 'DM_TOO_SHORT' ? messages.shortRecording : failure.message;
}

// Why the page refuses a recording read: null for none. One cut short is
// converted as far as it goes, as dmenc converts it.
function refusalOf({ samples }, rate) {
  if (samples.length > mostSamples) {
    return tooLongMessage(rate);
  }
  return samples.length < 8 ? messages.shortRecording : null;
}

// Converts `input`, { kind, file }, at `rate`; `chosen` is each encoder's
// gain choice by name, for a recording. Returns { end }, which stops it.
function startConversion({ kind, file }, rate, chosen, hooks) {
  const ending = new AbortController();
  const ended = () => ending.signal.aborted;
  let workers = [];

  function end() {
    ending.abort();
    for (const worker of workers) {
      worker.terminate();
    }
    workers = [];
  }

  function refuse(message) {
    end();
    hooks.refused(message);
  }

  // Runs each request in a worker of its own, at once, and gives the
  // answers of those that lead (the others only encode gains asked of them)
  // as one. A leading worker's search posts each round's gains; each goes to
  // a worker that has nothing to do, and once all are encoded the round's
  // results go back to the search, with the width of its next round: the
  // free workers shared among the searches still running. A lead that has
  // answered goes on encoding gains, unless it gave its mix back with its
  // answer: then it holds no recording.
  function run(requests, source) {
    const leading = requests.flatMap(({ leads }, index) => (leads ? [index] : []));
    const answers = leading.map(() => null);
    const reports = leading.map(() => null);
    // A leading worker is at its own work but while its search waits for a
    // round; any worker encodes one gain at a time.
    const ownWork = requests.map(({ leads }) => leads);
    const encoding = requests.map(() => false);
    const retired = requests.map(() => false);
    const searches = requests.reduce((count, { searches: led = 0 }) => count + led, 0);
    let searchesEnded = 0;
    // The gains waiting for a worker, the needed first, and each round's
    // encodes by the name of its encoder.
    const waiting = [];
    const rounds = new Map();

    const widthNow = () => widthOf(retired.filter((done) => !done).length, searches - searchesEnded);

    function dispatch() {
      for (let index = 0; index < workers.length && waiting.length > 0; ++index) {
        if (!ownWork[index] && !encoding[index] && !retired[index]) {
          encoding[index] = true;
          workers[index].postMessage({ encode: waiting.shift() });
        }
      }
    }

    function encoded(data, index) {
      encoding[index] = false;
      const round = rounds.get(data.name);
      round.encodes.push(data);
      if (round.encodes.length === round.gains.length) {
        rounds.delete(data.name);
        ownWork[round.lead] = true;
        workers[round.lead].postMessage({ given: { name: data.name, encodes: round.encodes, width: widthNow() } },
          round.encodes.map((done) => done.stream.buffer));
      }
    }

    function answer(data, index) {
      const lead = leading.indexOf(index);
      answers[lead] = data;
      reports[lead] = answered;
      ownWork[index] = false;
      retired[index] = Boolean(data.mono);
      searchesEnded += requests[index].searches ?? 0;
      if (answers.every(Boolean)) {
        end();
        hooks.done({
          results: answers.flatMap((each) => each.results),
          drawn: { lanes: answers.flatMap((each) => each.drawn.lanes) },
          mono: answers.at(-1).mono,
        }, source);
      }
    }

    workers = requests.map(({ request, transfer }, index) => {
      const worker = hooks.createWorker();
      worker.onmessage = ({ data }) => {
        if (ended()) {
          return;
        }
        if (data.progress) {
          reports[leading.indexOf(index)] = data.progress;
          hooks.progress(reports);
        } else if (data.failure) {
          refuse(failureText(data.failure, rate));
        } else if (data.round) {
          ownWork[index] = false;
          rounds.set(data.round.name, { lead: index, gains: data.round.gains, encodes: [] });
          waiting.push(...data.round.gains.map((gain) => ({ name: data.round.name, gain })));
        } else if (data.encoded) {
          encoded(data.encoded, index);
        } else {
          answer(data.answer, index);
        }
        dispatch();
      };
      worker.onerror = (event) => {
        event.preventDefault();
        if (!ended()) {
          refuse(tooLongMessage(rate));
        }
      };
      worker.postMessage(request, transfer);
      return worker;
    });
    dispatch();
  }

  // The reader's samples, a copy for each worker but the last, which takes
  // them themselves; the last lead gives them back, for the page to play.
  function encodeRecording(read) {
    const why = refusalOf(read, rate);
    if (why !== null) {
      refuse(why);
      return;
    }
    const { samples } = read;
    const names = encoders.map(({ name }) => name).filter((name) => chosen[name]);
    const searches = (group) => group.filter((name) => chosen[name].search).length;
    // Without a search no gains are asked of a worker that leads nothing.
    const count = workerCount(samples.length, hooks.threads);
    const groups = leadsOf(names, searches(names) > 0 ? count : Math.min(count, names.length));
    const width = widthOf(groups.length, searches(names));
    const requests = groups.map((group, index) => {
      const copy = index === groups.length - 1 ? samples : samples.slice();
      const choicesOf = Object.fromEntries(group.map((name) => [name, chosen[name]]));
      const request = { kind: 'recording', rate, samples: copy, choices: choicesOf, width,
        givesMix: group.length > 0 && !groups[index + 1]?.length };
      return { request, transfer: [copy.buffer], leads: group.length > 0, searches: searches(group) };
    });
    const { sourceRate, missingFrames, stopReason } = read;
    run(requests, { kind: 'recording', name: file.name, rate, choices: chosen, sourceRate, missingFrames, stopReason });
  }

  // The reader takes the file itself, and reads it piece by piece.
  function convertRecording() {
    const why = file.size === 0 ? messages.empty : file.size > mostFileBytes ? tooLongMessage(rate) : null;
    if (why !== null) {
      refuse(why);
      return;
    }
    hooks.progress([{ step: 0, steps: 0, label: 'Reading the recording', fraction: 0 }]);
    const reader = hooks.createReader();
    workers = [reader];
    reader.onmessage = ({ data }) => {
      if (ended()) {
        return;
      }
      reader.terminate();
      workers = [];
      if (data.failure) {
        refuse(failureText(data.failure, rate));
      } else {
        encodeRecording(data.read);
      }
    };
    // A worker the browser ends has run out of memory.
    reader.onerror = (event) => {
      event.preventDefault();
      if (!ended()) {
        refuse(tooLongMessage(rate));
      }
    };
    reader.postMessage({ file, rate });
  }

  // A sample file's or a stream's bytes, or null once refused (or ended).
  // Each byte holds `samplesPerByte` samples; fewer than `fewestBytes` are
  // too few samples.
  async function bytesToConvert({ empty, samplesPerByte, fewestBytes = 1 }) {
    let bytes = null;
    try {
      bytes = await file.arrayBuffer();
    } catch {
      // As no bytes at all.
    }
    if (ended()) {
      return null;
    }
    const length = bytes?.byteLength ?? 0;
    const why = length === 0 ? empty
      : length < fewestBytes ? messages.fewSamples
        : samplesPerByte * length > mostSamples ? tooLongMessage(rate) : null;
    if (why !== null) {
      refuse(why);
      return null;
    }
    return bytes;
  }

  async function convertSamples() {
    const bytes = await bytesToConvert({ empty: messages.empty, samplesPerByte: 1, fewestBytes: 8 });
    if (bytes !== null) {
      run([{ request: { kind: 'samples', rate, samples: new Int8Array(bytes) }, transfer: [bytes], leads: true }],
        { kind: 'samples', name: file.name, rate });
    }
  }

  async function convertStream() {
    const bytes = await bytesToConvert({ empty: messages.noStream, samplesPerByte: 8 });
    if (bytes !== null) {
      run([{ request: { kind: 'stream', rate, stream: new Uint8Array(bytes) }, transfer: [bytes], leads: true }],
        { kind: 'stream', name: file.name, rate });
    }
  }

  ({ recording: convertRecording, samples: convertSamples, stream: convertStream })[kind]();
  return { end };
}

export { leadsOf, mostFileBytes, mostSamples, startConversion, tooLongMessage, workerCount };
