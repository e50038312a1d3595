// The page: inputs, settings and the worker's results, wired to the
// drawing and the player. The build makes one script of this module and
// those it imports, and the worker comes from a text in the page, as a page
// opened from its file may load neither modules nor workers by URL.
import { messages } from './messages.mjs';
import { encoders } from './protocol.mjs';
import { gainChoice, parseRate, peakLabel } from './settings.mjs';
import { betterSentence } from './format.mjs';
import { progressOf } from './progress.mjs';
import { kindOfFile } from './file_kinds.mjs';
import { startConversion } from './conversion.mjs';
import { showBlocks } from './results.mjs';
import { createPlayer, soundsOf } from './playback.mjs';
import { createDrawing } from './drawing.mjs';

const byId = (id) => document.getElementById(id);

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

// The workers' scripts, from their texts in the page.
const scriptUrl = (id) => URL.createObjectURL(new Blob([byId(id).textContent], { type: 'text/javascript' }));
const workerUrl = scriptUrl('worker-source');
const readerUrl = scriptUrl('reader-source');
// A reader starts ahead of the file it reads, so that its module is compiled
// by the time one is chosen; each recording takes it and starts the next.
let readerAhead = new Worker(readerUrl);
function nextReader() {
  const reader = readerAhead;
  readerAhead = new Worker(readerUrl);
  return reader;
}
// So do the encoding workers, one for each thread, their module compiled
// and its encoders' code made ready: those that a conversion takes are made
// again once it is over, not while it works.
const threads = navigator.hardwareConcurrency || 1;
const workersAhead = [];
function makeWorkersAhead() {
  while (workersAhead.length < threads) {
    workersAhead.push(new Worker(workerUrl));
  }
}
makeWorkersAhead();

// What the page keeps between events:
//   job: the conversion running (conversion.mjs), its input, the settings,
//     as typed, that it runs with, and the timer that shows its bar;
//   again: what "Convert again" converts, { kind, file, from }, `from` the
//     id of the file input that holds it (none for a file dropped);
//   shown: the input and settings of the results shown;
//   startedFrom: what had the focus when the user started the conversion:
//     while it still has, the results or the refusal take it.
const page = { job: null, again: null, shown: null, startedFrom: null };

function setState(state) {
  document.body.dataset.state = state;
}

// Tells through the polite live region; the alert is for refusals.
function say(text) {
  byId('notice').textContent = text;
}

function endJob() {
  if (page.job) {
    setTimeout(makeWorkersAhead);
  }
  page.job?.conversion.end();
  clearTimeout(page.job?.busyTimer);
  page.job = null;
  byId('busy').hidden = true;
}

// Whether the focus is where the user left it on starting, or lost with
// the progress bar: then what comes of the conversion may take it.
function focusIsOurs() {
  const active = document.activeElement;
  return !active || active === document.body || active === page.startedFrom || byId('busy').contains(active);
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
  page.again = input;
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
  const input = page.shown?.input ?? null;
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

// The timer that shows the bar once the conversion has taken more than a
// moment.
function busySoon() {
  return setTimeout(() => {
    byId('busy').hidden = false;
  }, 300);
}

// What the page does with what a conversion tells it.
const conversionHooks = {
  createReader: nextReader,
  createWorker: () => workersAhead.pop() ?? new Worker(workerUrl),
  threads,
  progress: showProgress,
  refused: refuseFile,
  done(answer, source) {
    const { input, settings } = page.job;
    endJob();
    page.shown = { input, settings };
    show(answer, source);
  },
};

function convert(input) {
  page.startedFrom = document.activeElement;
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
  // An input chosen while an earlier is still being read or converted
  // replaces it.
  endJob();
  byId('message').textContent = '';
  setState('working');
  page.job = {
    input, settings: settingsNow(input.kind), busyTimer: busySoon(),
    conversion: startConversion(input, rate, chosen, conversionHooks),
  };
}

function sourceText(source) {
  const what = { recording: 'the recording', samples: 'the sample file', stream: 'the stream' }[source.kind];
  const resampled = source.sourceRate && source.sourceRate !== source.rate ? ` (from ${source.sourceRate} Hz)` : '';
  const cutShort = source.missingFrames > 0 ? ` ${messages.cutShort(source.missingFrames, source.stopReason)}` : '';
  return `From ${what} ${source.name}, at ${source.rate} Hz${resampled}.${cutShort}`;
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
  const outOfDate = page.shown !== null && settingsNow(page.shown.input.kind) !== page.shown.settings;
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
    page.startedFrom = document.activeElement;
    refuseFile(messages.oneFileAtATime(files.length));
  } else if (files.length === 1) {
    emptyInputs();
    const head = new Uint8Array(await files[0].slice(0, 64).arrayBuffer());
    convert({ kind: kindOfFile(files[0].name, head), file: files[0], from: null });
  }
});
byId('convert').addEventListener('click', () => page.again && convert(page.again));
byId('cancel').addEventListener('click', cancel);
byId('stop').addEventListener('click', () => player.stop());
for (const control of [controls.rate, controls.rateOther, ...controls.choices.flatMap(([, c, p]) => [c, p])]) {
  control.addEventListener('input', settingChanged);
  control.addEventListener('change', settingChanged);
}
emptyInputs();
settingChanged();
