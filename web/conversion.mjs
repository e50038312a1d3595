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

// DMPACK's rule encodes in a sixth of a least-squares encoder's time: its
// search takes rounds of one gain while a least-squares search runs, and
// the least-squares searches share the other workers, the first in the
// encoders' order the wider, so that each takes as few rounds as it can.
const cheap = (name) => name === 'pack';

// The width of the next round of the search by `name`, of those `running`
// (names in the encoders' order) on `workers` workers.
function widthOf(name, running, workers) {
  const costly = running.filter((each) => !cheap(each));
  if (cheap(name)) {
    return costly.length > 0 ? 1 : Math.max(1, Math.floor(workers / running.length));
  }
  const shared = workers - (running.length - costly.length);
  const order = costly.indexOf(name);
  return Math.max(1, Math.floor(shared / costly.length) + (order < shared % costly.length ? 1 : 0));
}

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
  // workers shared among the searches still running, by what their encodes
  // cost. A lead that has answered goes on encoding gains, unless it gave
  // its mix back with its answer: then it holds no recording.
  function run(requests, source) {
    const leading = requests.flatMap(({ leads }, index) => (leads ? [index] : []));
    const answers = leading.map(() => null);
    const reports = leading.map(() => null);
    // A leading worker is at its own work but while its search waits for a
    // round; any worker encodes one gain at a time.
    const ownWork = requests.map(({ leads }) => leads);
    const encoding = requests.map(() => false);
    const retired = requests.map(() => false);
    // The searches not ended, by name, and each lead's search now.
    let running = requests.flatMap(({ searches: led = [] }) => led);
    const searchOf = requests.map(() => null);
    // The gains waiting for a worker, the cheap and the needed first, and
    // each round's encodes by the name of its encoder.
    const waiting = [];
    const rounds = new Map();

    const widthNow = (name) => widthOf(name, running, retired.filter((done) => !done).length);
    const searchEnded = (name) => {
      running = running.filter((each) => each !== name);
    };

    // A lead whose search runs takes only that search's gains: busy with
    // another's, it would hold its own round back once that is encoded.
    function dispatch() {
      for (let index = 0; index < workers.length && waiting.length > 0; ++index) {
        if (!ownWork[index] && !encoding[index] && !retired[index]) {
          const own = running.includes(searchOf[index]) ? searchOf[index] : null;
          const next = waiting.findIndex(({ name }) => own === null || name === own);
          if (next >= 0) {
            encoding[index] = true;
            workers[index].postMessage({ encode: waiting.splice(next, 1)[0] });
          }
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
        const given = { name: data.name, encodes: round.encodes, width: widthNow(data.name) };
        workers[round.lead].postMessage({ given }, round.encodes.map((done) => done.stream.buffer));
      }
    }

    function answer(data, index) {
      const lead = leading.indexOf(index);
      answers[lead] = data;
      reports[lead] = answered;
      ownWork[index] = false;
      retired[index] = Boolean(data.mono);
      for (const name of requests[index].searches ?? []) {
        searchEnded(name);
      }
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
          const { name, gains } = data.round;
          // A lead's next search starts once the one before has ended.
          if (searchOf[index] !== null && searchOf[index] !== name) {
            searchEnded(searchOf[index]);
          }
          searchOf[index] = name;
          ownWork[index] = false;
          rounds.set(name, { lead: index, gains, encodes: [] });
          const asked = gains.map((gain) => ({ name, gain }));
          if (cheap(name)) {
            waiting.unshift(...asked);
          } else {
            waiting.push(...asked);
          }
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
    const searches = (group) => group.filter((name) => chosen[name].search);
    // Without a search no gains are asked of a worker that leads nothing.
    const count = workerCount(samples.length, hooks.threads);
    const groups = leadsOf(names, searches(names).length > 0 ? count : Math.min(count, names.length));
    const requests = groups.map((group, index) => {
      const copy = index === groups.length - 1 ? samples : samples.slice();
      const choicesOf = Object.fromEntries(group.map((name) => [name, chosen[name]]));
      const [first = null] = searches(group);
      const width = first === null ? 1 : widthOf(first, searches(names), groups.length);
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
