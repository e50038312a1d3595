// The page: inputs, settings and the worker's results, wired to the
// drawing and the player. The build makes one script of this module and
// those it imports, and the worker comes from a text in the page, as a page
// opened from its file may load neither modules nor workers by URL.
import { messages } from './messages.mjs';
import { encoders } from './protocol.mjs';
import { gainChoice, parseRate, peakLabel } from './settings.mjs';
import { betterSentence } from './format.mjs';
import { answered, progressOf } from './progress.mjs';
import { Refusal, kindOfFile, mostSamples, readRecording, tooLongMessage } from './sound_reading.mjs';
import { showBlocks } from './results.mjs';
import { createPlayer, soundOf } from './playback.mjs';
import { createDrawing } from './drawing.mjs';

const byId = (id) => document.getElementById(id);
// Up to this many samples each encoder has a worker of its own, so that
// their searches run at once; beyond it the copies of the channels that
// each would need take too much memory, and one worker runs them in turn.
const mostSamplesAtOnce = 2 ** 25;

// Each encoder's gain: a choice and, for a peak of the user's, its field.
for (const { name, title } of encoders) {
  const field = byId('gain-field').content.firstElementChild.cloneNode(true);
  const part = (key) => field.querySelector(`[data-part=${key}]`);
  part('choice').id = `gain-choice-${name}`;
  part('choice-label').htmlFor = `gain-choice-${name}`;
  part('choice-label').textContent = title;
  part('peak').id = `gain-${name}`;
  part('peak-label').prepend(peakLabel);
  byId('gain-fields').append(field);
}

const controls = {
  rate: byId('rate'),
  rateOther: byId('rate-other'),
  choices: encoders.map(({ name }) => [name, byId(`gain-choice-${name}`), byId(`gain-${name}`)]),
};
const inputs = { 'sound-file': 'recording', 'sample-file': 'samples', 'stream-file': 'stream' };
const player = createPlayer(byId('blocks'), (text) => say(text));
const drawing = createDrawing({
  canvas: byId('waveform'), scroll: byId('scroll'), zoomIn: byId('zoom-in'), zoomOut: byId('zoom-out'),
  caption: byId('waveform-caption'),
});

let workerUrl = null;
// The job running: its workers, the reading it may still wait for, its
// input and the settings, as typed, that it runs with.
let job = null;
// What "Convert again" converts: { kind, file, from }, `from` the id of the
// file input that holds it (none for a file dropped).
let again = null;
// The input and settings of the results shown.
let shown = null;
// What had the focus when the user started the conversion: while it still
// has, the results or the refusal take it.
let startedFrom = null;
let busyTimer = 0;
// The last input chosen: one chosen while an earlier is still being read
// or converted replaces it.
let latest = 0;

function setState(state) {
  document.body.dataset.state = state;
}

// Tells through the polite live region; the alert is for refusals.
function say(text) {
  byId('notice').textContent = text;
}

function endJob() {
  latest++;
  for (const worker of job?.workers ?? []) {
    worker.terminate();
  }
  job?.reading.abort();
  job = null;
  clearTimeout(busyTimer);
  byId('busy').hidden = true;
}

// Whether the focus is where the user left it on starting, or lost with
// the progress bar: then what comes of the conversion may take it.
function focusIsOurs() {
  const active = document.activeElement;
  return !active || active === document.body || active === startedFrom || byId('busy').contains(active);
}

// Focuses `element` and scrolls it into view: its top to the window's top
// for 'start'; for 'center', to the middle unless wholly in view already.
function bringForward(element, block) {
  element.focus({ preventScroll: true });
  const { top, bottom } = element.getBoundingClientRect();
  if (block === 'start' || top < 0 || bottom > window.innerHeight) {
    element.scrollIntoView({ block });
  }
}

// What "Convert again" converts from now on, with the settings it takes.
function offerAgain(input) {
  again = input;
  byId('convert').disabled = input === null;
  byId('gains').hidden = input !== null && input.kind !== 'recording';
}

// Refuses a setting: a job still running for an earlier input is dropped
// too, what is shown stays, and the input stays chosen for "Convert again"
// once the setting is mended.
function refuse(message) {
  const ours = focusIsOurs();
  endJob();
  byId('message').textContent = message;
  say('');
  setState('error');
  if (ours) {
    bringForward(byId('message'), 'center');
  }
}

// Refuses the file itself: the inputs and "Convert again" go back to the
// file of the results shown, if any.
function refuseFile(message) {
  emptyInputs();
  const input = shown?.input ?? null;
  if (input?.from) {
    const files = new DataTransfer();
    files.items.add(input.file);
    byId(input.from).files = files.files;
  }
  offerAgain(input);
  refuse(message);
}

function cancel() {
  const ours = focusIsOurs();
  endJob();
  byId('message').textContent = '';
  say(byId('results').hidden ? messages.cancelledBeforeResults : messages.cancelled);
  setState('cancelled');
  if (ours) {
    byId('convert').focus();
  }
}

const rateText = () => (controls.rate.value === 'other' ? controls.rateOther.value : controls.rate.value);

// Everything typed that a result depends on, to tell when it changes.
function settingsNow(kind) {
  const gains = kind === 'recording'
    ? controls.choices.map(([, choice, peak]) => [choice.value, choice.value === 'peak' ? peak.value.trim() : ''])
    : null;
  return JSON.stringify({ rate: rateText().trim(), gains });
}

// Each encoder's gain choice by name; undefined when a typed peak is none.
function choices() {
  const chosen = {};
  for (const [name, choice, peak] of controls.choices) {
    chosen[name] = gainChoice(choice.value, peak.value);
    if (chosen[name] === undefined) {
      return undefined;
    }
  }
  return chosen;
}

function showProgress(reports) {
  const { value, label } = progressOf(reports);
  const bar = byId('progress');
  if (value === null) {
    bar.removeAttribute('value');
  } else {
    bar.value = value;
  }
  byId('progress-label').textContent = label;
}

function busySoon() {
  clearTimeout(busyTimer);
  busyTimer = setTimeout(() => {
    byId('busy').hidden = false;
  }, 300);
}

function failureText(failure, rate) {
  if (failure.code === 'DM_TOO_LONG' || failure.code === 'RangeError') {
    return tooLongMessage(rate);
  }
  return failure.code === 'DM_TOO_SHORT' ? messages.shortRecording : failure.message;
}

// Runs each request in a worker of its own, at once, and shows their
// answers as one; the bar shows once they have taken more than a moment.
function run(requests, source) {
  if (!workerUrl) {
    const text = byId('worker-source').textContent;
    workerUrl = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  }
  const { rate } = requests[0].request;
  const answers = requests.map(() => null);
  const reports = requests.map(() => null);
  job.workers = requests.map(({ request, transfer }, index) => {
    const worker = new Worker(workerUrl);
    worker.onmessage = ({ data }) => {
      if (data.progress) {
        reports[index] = data.progress;
        showProgress(reports);
      } else if (data.failure) {
        refuseFile(failureText(data.failure, rate));
      } else {
        answers[index] = data.answer;
        reports[index] = answered;
        if (answers.every(Boolean)) {
          const { input, settings } = job;
          endJob();
          shown = { input, settings };
          show({
            results: answers.flatMap((answer) => answer.results),
            drawn: { lanes: answers.flatMap((answer) => answer.drawn.lanes) },
            mono: answers[0].mono,
          }, source);
        }
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      refuseFile(tooLongMessage(rate));
    };
    worker.postMessage(request, transfer);
    return worker;
  });
}

async function convertRecording(file, rate, chosen, ticket) {
  showProgress([{ step: 0, steps: 0, label: 'Reading the recording', fraction: 0 }]);
  let read;
  try {
    read = await readRecording(file, rate, { signal: job.reading.signal });
  } catch (error) {
    if (ticket === latest) {
      refuseFile(error instanceof Refusal ? error.message : messages.undecodable);
    }
    return;
  }
  if (ticket !== latest) {
    return;
  }
  if (read.channels[0].length < 8) {
    refuseFile(messages.shortRecording);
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

// A sample file's or a stream's bytes, or null once refused (or left for
// a newer input). Each byte holds `samplesPerByte` samples; fewer than
// `fewestBytes` are too few samples.
async function bytesToConvert(file, rate, ticket, { empty, samplesPerByte, fewestBytes = 1 }) {
  let bytes = null;
  try {
    bytes = await file.arrayBuffer();
  } catch {
    // As no bytes at all.
  }
  if (ticket !== latest) {
    return null;
  }
  const length = bytes?.byteLength ?? 0;
  const why = length === 0 ? empty
    : length < fewestBytes ? messages.fewSamples
      : samplesPerByte * length > mostSamples ? tooLongMessage(rate) : null;
  if (why !== null) {
    refuseFile(why);
    return null;
  }
  return bytes;
}

async function convertSamples(file, rate, ticket) {
  const bytes = await bytesToConvert(file, rate, ticket, { empty: messages.empty, samplesPerByte: 1, fewestBytes: 8 });
  if (bytes !== null) {
    run([{ request: { kind: 'samples', rate, samples: new Int8Array(bytes) }, transfer: [bytes] }],
      { kind: 'samples', name: file.name, rate });
  }
}

async function convertStream(file, rate, ticket) {
  const bytes = await bytesToConvert(file, rate, ticket, { empty: messages.noStream, samplesPerByte: 8 });
  if (bytes !== null) {
    run([{ request: { kind: 'stream', rate, stream: new Uint8Array(bytes) }, transfer: [bytes] }],
      { kind: 'stream', name: file.name, rate });
  }
}

function convert(input) {
  startedFrom = document.activeElement;
  say('');
  offerAgain(input);
  const rate = parseRate(rateText());
  if (rate === null) {
    refuse(messages.rate);
    return;
  }
  const chosen = input.kind === 'recording' ? choices() : null;
  if (chosen === undefined) {
    refuse(messages.gain);
    return;
  }
  endJob();
  job = { workers: [], reading: new AbortController(), input, settings: settingsNow(input.kind) };
  byId('message').textContent = '';
  setState('working');
  busySoon();
  const convertKind = { recording: convertRecording, samples: convertSamples, stream: convertStream };
  convertKind[input.kind](input.file, rate, ...(chosen ? [chosen] : []), latest);
}

// What the player plays for each result: the original at the result's gain,
// on the same scale as its staircase, levels over 128.
function soundsOf(answer, rate) {
  const sounds = new Map();
  for (const result of answer.results) {
    if (answer.mono) {
      const { mono } = answer;
      const { factor } = result;
      sounds.set(`original-${result.name}`,
        () => soundOf(mono.length, rate, (i) => Math.min(1, Math.max(-1, mono[i] * factor))));
    } else if (result.samples) {
      sounds.set(`original-${result.name}`, () => soundOf(result.samples.length, rate, (i) => result.samples[i] / 128));
    }
    const levels = result.staircase.subarray(1);
    sounds.set(`staircase-${result.name}`, () => soundOf(levels.length, rate, (i) => levels[i] / 128));
  }
  return sounds;
}

function sourceText(source) {
  const what = { recording: 'the recording', samples: 'the sample file', stream: 'the stream' }[source.kind];
  const resampled = source.sourceRate && source.sourceRate !== source.rate ? ` (from ${source.sourceRate} Hz)` : '';
  return `From ${what} ${source.name}, at ${source.rate} Hz${resampled}.`;
}

function show(answer, source) {
  showBlocks(byId('blocks'), byId('result-block'), answer.results, source);
  player.offer(soundsOf(answer, source.rate));
  byId('source').textContent = sourceText(source);
  const better = source.kind === 'stream' ? '' : betterSentence(answer.results);
  byId('better').textContent = better;
  byId('better').hidden = better === '';
  byId('meaning').hidden = source.kind === 'stream';
  const ours = focusIsOurs();
  byId('results').hidden = false;
  drawing.show(answer.drawn, source.rate);
  // The sentence of which is better is on the results, which the focus
  // reads; a setting changed while they were made is told with them.
  const outOfDate = markOutOfDate({ told: false });
  say([`New results from ${source.name}.`, ...(outOfDate ? [messages.outOfDate] : [])].join(' '));
  setState('done');
  if (ours) {
    bringForward(byId('results'), 'start');
  }
}

// Marks the results shown out of date while a setting differs from theirs,
// and tells when that changes unless `told` is false; returns whether they
// are.
function markOutOfDate({ told = true } = {}) {
  const outOfDate = shown !== null && settingsNow(shown.input.kind) !== shown.settings;
  const mark = byId('out-of-date');
  if (outOfDate !== !mark.hidden) {
    mark.hidden = !outOfDate;
    mark.textContent = outOfDate ? messages.outOfDate : '';
    byId('results').classList.toggle('stale', outOfDate);
    if (outOfDate && told) {
      say(messages.outOfDate);
    }
  }
  return outOfDate;
}

function settingChanged() {
  byId('rate-other-field').hidden = controls.rate.value !== 'other';
  for (const [, choice, peak] of controls.choices) {
    peak.closest('label').hidden = choice.value !== 'peak';
  }
  markOutOfDate();
}

// Empties the file inputs but `kept`, so that only the file in use shows.
function emptyInputs(kept = null) {
  for (const id of Object.keys(inputs).filter((key) => key !== kept)) {
    byId(id).value = '';
  }
}

// Wiring.
for (const [id, kind] of Object.entries(inputs)) {
  byId(id).addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) {
      emptyInputs(id);
      convert({ kind, file, from: id });
    }
  });
}
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  const { files } = event.dataTransfer;
  if (files.length > 1) {
    startedFrom = document.activeElement;
    refuseFile(messages.oneFileAtATime(files.length));
  } else if (files.length === 1) {
    emptyInputs();
    const head = new Uint8Array(await files[0].slice(0, 64).arrayBuffer());
    convert({ kind: kindOfFile(files[0].name, head), file: files[0], from: null });
  }
});
byId('convert').addEventListener('click', () => again && convert(again));
byId('cancel').addEventListener('click', cancel);
byId('stop').addEventListener('click', () => player.stop());
for (const control of [controls.rate, controls.rateOther, ...controls.choices.flatMap(([, c, p]) => [c, p])]) {
  control.addEventListener('input', settingChanged);
  control.addEventListener('change', settingChanged);
}
emptyInputs();
settingChanged();
