// One conversion of an input: the reading of its file, a worker for each
// request made of it, their reports, and its end. The page hears of it
// through its hooks:
//   createWorker(): a new worker running worker.mjs;
//   progress(reports): each worker's last report, as progress.mjs takes them;
//   refused(message): the input cannot be converted, said for the user;
//   done(answer, source): the workers' answers as one, and what they are of.
// Once refused, done or ended, it terminates its workers and tells nothing
// more.
import { messages } from './messages.mjs';
import { encoders } from './protocol.mjs';
import { answered } from './progress.mjs';
import { Refusal, mostSamples, readRecording, tooLongMessage } from './sound_reading.mjs';

// Up to this many samples each encoder has a worker of its own, so that
// their searches run at once; beyond it the copies of the channels that
// each would need take too much memory, and one worker runs them in turn.
const mostSamplesAtOnce = 2 ** 25;

function failureText(failure, rate) {
  if (failure.code === 'DM_TOO_LONG' || failure.code === 'RangeError') {
    return tooLongMessage(rate);
  }
  return failure.code === 'DM_TOO_SHORT' ? messages.shortRecording : failure.message;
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

  // Runs each request in a worker of its own, at once, and gives their
  // answers as one.
  function run(requests, source) {
    const answers = requests.map(() => null);
    const reports = requests.map(() => null);
    workers = requests.map(({ request, transfer }, index) => {
      const worker = hooks.createWorker();
      worker.onmessage = ({ data }) => {
        if (ended()) {
          return;
        }
        if (data.progress) {
          reports[index] = data.progress;
          hooks.progress(reports);
        } else if (data.failure) {
          refuse(failureText(data.failure, rate));
        } else {
          answers[index] = data.answer;
          reports[index] = answered;
          if (answers.every(Boolean)) {
            end();
            hooks.done({
              results: answers.flatMap((answer) => answer.results),
              drawn: { lanes: answers.flatMap((answer) => answer.drawn.lanes) },
              mono: answers[0].mono,
            }, source);
          }
        }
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
  }

  async function convertRecording() {
    hooks.progress([{ step: 0, steps: 0, label: 'Reading the recording', fraction: 0 }]);
    let read;
    try {
      read = await readRecording(file, rate, { signal: ending.signal });
    } catch (error) {
      if (!ended()) {
        refuse(error instanceof Refusal ? error.message : messages.undecodable);
      }
      return;
    }
    if (ended()) {
      return;
    }
    if (read.channels[0].length < 8) {
      refuse(messages.shortRecording);
      return;
    }
    // Each encoder in a worker of its own while copies of the channels are
    // small; the last takes the channels themselves.
    const groups = read.channels[0].length <= mostSamplesAtOnce ? encoders.map(({ name }) => [name])
      : [encoders.map(({ name }) => name)];
    const requests = groups.map((names, index) => {
      const channels = index === groups.length - 1 ? read.channels : read.channels.map((channel) => channel.slice());
      const choicesOf = Object.fromEntries(names.map((name) => [name, chosen[name]]));
      const request = { kind: 'recording', rate, channels, choices: choicesOf };
      return { request, transfer: channels.map((channel) => channel.buffer) };
    });
    run(requests, { kind: 'recording', name: file.name, rate, choices: chosen, sourceRate: read.sourceRate });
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
      run([{ request: { kind: 'samples', rate, samples: new Int8Array(bytes) }, transfer: [bytes] }],
        { kind: 'samples', name: file.name, rate });
    }
  }

  async function convertStream() {
    const bytes = await bytesToConvert({ empty: messages.noStream, samplesPerByte: 8 });
    if (bytes !== null) {
      run([{ request: { kind: 'stream', rate, stream: new Uint8Array(bytes) }, transfer: [bytes] }],
        { kind: 'stream', name: file.name, rate });
    }
  }

  ({ recording: convertRecording, samples: convertSamples, stream: convertStream })[kind]();
  return { end };
}

export { startConversion };
