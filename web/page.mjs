// The page: inputs, settings, the worker's results, the drawing and the
// player. The build makes one script of this module and those it imports,
// and the worker comes from a text in the page, as a page opened from its
// file may load neither modules nor workers by URL.
import { messages } from './messages.mjs';

const byId = (id) => document.getElementById(id);
// The gain recipe of the audio guide: the peak at 44100 Hz, less 10 dB per
// decade of rate below it.
const peakAt44100 = { speech: -15, music: -12, effects: -18 };
const lowestRate = 3000;
const highestRate = 768000;
// The most frames Chromium decodes (101 minutes at 44100 Hz); DMBEST in
// the module's 4 GiB would take 14 times as many.
const mostSamples = 2 ** 28;
// A compressed file this large that fails to decode is taken to be too long.
const largeFile = 64 << 20;
const encoders = ['dmpack', 'dmbest'];
const titles = { dmpack: "DMPACK's rule", dmbest: 'DMBEST' };

// One block of figures and downloads for each encoder.
for (const name of encoders) {
  const block = byId('result-block').content.firstElementChild.cloneNode(true);
  block.id = `result-${name}`;
  block.classList.add(name);
  block.setAttribute('aria-labelledby', `${name}-heading`);
  const heading = block.querySelector('h3');
  heading.id = `${name}-heading`;
  heading.textContent = titles[name];
  for (const anchor of block.querySelectorAll('[data-download]')) {
    anchor.id = `download-${anchor.dataset.download}-${name}`;
    anchor.setAttribute('aria-label', `${titles[name]}: ${anchor.textContent}`);
  }
  byId('blocks').append(block);
}

const controls = {
  rate: byId('rate'),
  rateOther: byId('rate-other'),
  kind: byId('kind'),
  gains: encoders.map((name) => byId(`gain-${name}`)),
};
const canvas = byId('waveform');
const scroll = byId('scroll');
const player = byId('player');

let worker = null;
let workerUrl = null;
let lastInput = null;
let shown = null;
let view = { start: 0, span: 0 };
let audio = null;
let playing = null;
let busyTimer = 0;
// The last input chosen: one chosen while an earlier is still being read
// or decoded replaces it.
let latest = 0;

function setState(state) {
  document.body.dataset.state = state;
}

// Refuses the input: a job still running for an earlier one is dropped
// too, and what is shown stays.
function refuse(message) {
  latest++;
  worker?.terminate();
  worker = null;
  clearTimeout(busyTimer);
  byId('busy').hidden = true;
  byId('message').textContent = message;
  setState('error');
}

function rate() {
  const value = controls.rate.value === 'other' ? controls.rateOther.value : controls.rate.value;
  const number = Number(value);
  return value !== '' && Number.isInteger(number) && number >= lowestRate && number <= highestRate ? number : null;
}

function gains() {
  return controls.gains.map((field) => {
    if (field.validity.badInput) {
      return undefined;
    }
    if (field.value.trim() === '') {
      return null;
    }
    const number = Number(field.value);
    return Number.isFinite(number) ? number : undefined;
  });
}

function fillGains() {
  const chosen = rate();
  if (chosen === null) {
    return;
  }
  const peak = Math.round(peakAt44100[controls.kind.value] + 10 * Math.log10(chosen / 44100));
  for (const field of controls.gains) {
    field.value = String(peak);
  }
}

// As C's printf("%.2f"): the nearest, and an exact half to the even digit.
function fixed2(value) {
  if (!Number.isFinite(value)) {
    return Number.isNaN(value) ? 'nan' : value > 0 ? 'inf' : '-inf';
  }
  const long = Math.abs(value).toFixed(20);
  const point = long.indexOf('.');
  if (/^50*$/.test(long.slice(point + 3))) {
    const hundredths = Number(long.slice(0, point) + long.slice(point + 1, point + 3));
    const even = hundredths % 2 === 0 ? hundredths : hundredths + 1;
    const digits = String(even).padStart(3, '0');
    return `${value < 0 && even !== 0 ? '-' : ''}${digits.slice(0, -2)}.${digits.slice(-2)}`;
  }
  return value.toFixed(2);
}

function startWorker() {
  if (!workerUrl) {
    const source = byId('worker-source').textContent;
    workerUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  }
  worker?.terminate();
  worker = new Worker(workerUrl);
  return worker;
}

function showProgress({ step, steps, label, fraction }) {
  const progress = byId('progress');
  if (steps) {
    progress.value = (step - 1 + fraction) / steps;
  } else {
    progress.removeAttribute('value');
  }
  byId('progress-label').textContent = steps ? `Step ${step} of ${steps}: ${label}` : label;
}

function busySoon() {
  clearTimeout(busyTimer);
  busyTimer = setTimeout(() => {
    byId('busy').hidden = false;
  }, 300);
}

// Runs one job in a fresh worker (a job still running is dropped); the bar
// shows once it has taken more than a moment.
function run(message, transfer, onAnswer) {
  setState('working');
  busySoon();
  const current = startWorker();
  current.onmessage = ({ data }) => {
    if (data.progress) {
      showProgress(data.progress);
      return;
    }
    current.terminate();
    worker = null;
    if (data.failure) {
      refuse(data.failure.code === 'DM_TOO_LONG' || data.failure.code === 'RangeError'
        ? tooLong(message.rate) : data.failure.message);
      return;
    }
    clearTimeout(busyTimer);
    byId('busy').hidden = true;
    byId('message').textContent = '';
    onAnswer(data.answer);
    setState('done');
  };
  current.onerror = (event) => {
    event.preventDefault();
    refuse(tooLong(message.rate));
  };
  current.postMessage(message, transfer);
}

function tooLong(at) {
  const minutes = Math.floor(mostSamples / at / 60);
  return `This recording is too long for the page: it holds up to ${mostSamples} samples, ` +
    `${minutes} minutes at ${at} Hz.`;
}

async function bytesOf(file) {
  try {
    return await file.arrayBuffer();
  } catch {
    return null;
  }
}

// A WAV file's rate, sample size, whether its samples are integers, and
// its length; null for another kind of file.
function wavFormat(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') {
    return null;
  }
  let format = null;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ' && at + 24 <= bytes.byteLength) {
      const code = view.getUint16(at + 8, true);
      format = {
        integers: code === 1 || (code === 0xfffe && at + 34 <= bytes.byteLength && view.getUint16(at + 32, true) === 1),
        rate: view.getUint32(at + 12, true),
        frameBytes: view.getUint16(at + 20, true),
        bits: view.getUint16(at + 22, true),
      };
    } else if (tag(at) === 'data' && format && format.frameBytes) {
      return { ...format, frames: Math.floor(Math.min(size, bytes.byteLength - at - 8) / format.frameBytes) };
    }
    at += 8 + size + (size % 2);
  }
  return null;
}

async function convertRecording(file, at, peaks, ticket) {
  const bytes = await bytesOf(file);
  if (ticket !== latest) {
    return;
  }
  if (bytes === null || bytes.byteLength === 0) {
    refuse(bytes === null ? messages.undecodable : messages.empty);
    return;
  }
  // Chromium refuses to decode more than mostSamples frames as if the file
  // were broken: a WAV file says its length, and a large file of another
  // kind that fails is taken to be too long.
  const wave = wavFormat(bytes);
  if (wave && wave.rate && (wave.frames / wave.rate) * at > mostSamples) {
    refuse(tooLong(at));
    return;
  }
  showProgress({ step: 0, steps: 0, label: 'Decoding the recording', fraction: 0 });
  busySoon();
  // Browsers put 8- and 16-bit samples above zero on a scale of their own.
  const positive = wave && wave.integers && wave.rate === at && (wave.bits === 8 || wave.bits === 16)
    ? 2 ** (wave.bits - 1) - 1 : 0;
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, at).decodeAudioData(bytes);
  } catch {
    if (ticket === latest) {
      refuse(!wave && file.size > largeFile ? tooLong(at) : messages.undecodable);
    }
    return;
  }
  if (ticket !== latest) {
    return;
  }
  if (decoded.length > mostSamples) {
    refuse(tooLong(at));
    return;
  }
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; c++) {
    channels.push(decoded.getChannelData(c).slice());
  }
  run({ kind: 'recording', channels, gains: peaks, positive, rate: at }, channels.map((channel) => channel.buffer),
    (answer) => show(answer, { kind: 'recording', name: file.name, rate: at, peaks, original: decoded }));
}

// A sample file's or a stream's bytes, or null once refused (or left for
// a newer input). Each byte holds `samplesPerByte` samples; fewer than
// `fewestBytes` are too few samples.
async function bytesToConvert(file, at, ticket, { empty, samplesPerByte, fewestBytes = 1 }) {
  const bytes = await bytesOf(file);
  if (ticket !== latest) {
    return null;
  }
  const length = bytes?.byteLength ?? 0;
  const why = length === 0 ? empty
    : length < fewestBytes ? messages.fewSamples
      : samplesPerByte * length > mostSamples ? tooLong(at) : null;
  if (why !== null) {
    refuse(why);
    return null;
  }
  return bytes;
}

async function convertSamples(file, at, ticket) {
  const bytes = await bytesToConvert(file, at, ticket, { empty: messages.empty, samplesPerByte: 1, fewestBytes: 8 });
  if (bytes !== null) {
    run({ kind: 'samples', samples: new Int8Array(bytes), rate: at }, [bytes],
      (answer) => show(answer, { kind: 'samples', name: file.name, rate: at }));
  }
}

async function convertStream(file, at, ticket) {
  const bytes = await bytesToConvert(file, at, ticket, { empty: messages.noStream, samplesPerByte: 8 });
  if (bytes !== null) {
    run({ kind: 'stream', stream: new Uint8Array(bytes), rate: at }, [bytes],
      (answer) => show(answer, { kind: 'stream', name: file.name, rate: at }));
  }
}

function convert(input) {
  const at = rate();
  if (at === null) {
    refuse(messages.rate);
    return;
  }
  const peaks = gains();
  if (input.kind === 'recording' && peaks.includes(undefined)) {
    refuse(messages.gain);
    return;
  }
  lastInput = input;
  byId('convert').disabled = false;
  setState('working');
  latest++;
  if (input.kind === 'recording') {
    convertRecording(input.file, at, peaks, latest);
  } else if (input.kind === 'samples') {
    convertSamples(input.file, at, latest);
  } else {
    convertStream(input.file, at, latest);
  }
}

// The staircase's WAV file: 8-bit unsigned mono PCM at the rate.
function wav(levels, at) {
  const header = new DataView(new ArrayBuffer(44));
  const tag = (offset, word) => [...word].forEach((c, i) => header.setUint8(offset + i, c.charCodeAt(0)));
  const pad = levels.length % 2;
  tag(0, 'RIFF');
  header.setUint32(4, 36 + levels.length + pad, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 1, true);
  header.setUint32(24, at, true);
  header.setUint32(28, at, true);
  header.setUint16(32, 1, true);
  header.setUint16(34, 8, true);
  tag(36, 'data');
  header.setUint32(40, levels.length, true);
  const unsigned = new Uint8Array(levels.length + pad);
  for (let i = 0; i < levels.length; i++) {
    unsigned[i] = levels[i] + 128;
  }
  return new Blob([header, unsigned], { type: 'audio/wav' });
}

function link(id, blob, name) {
  const anchor = byId(id);
  if (anchor.href.startsWith('blob:')) {
    URL.revokeObjectURL(anchor.href);
  }
  if (blob === null) {
    anchor.removeAttribute('href');
    anchor.parentElement.hidden = true;
    return;
  }
  anchor.href = URL.createObjectURL(blob);
  anchor.download = name;
  anchor.parentElement.hidden = false;
}

function show(answer, source) {
  stop();
  const base = source.name.replace(/\.[^.]*$/, '') || 'sound';
  const isStream = source.kind === 'stream';
  shown = { ...source, ...answer, buffers: {} };
  const what = { recording: 'the recording', samples: 'the sample file', stream: 'the stream' }[source.kind];
  byId('source').textContent = `From ${what} ${source.name}, at ${source.rate} Hz` +
    (source.kind === 'recording'
      ? `; peaks ${source.peaks.map((peak) => (peak === null ? 'untouched' : `at ${peak} dB`)).join(' and ')}.`
      : '.');
  byId('dmpack-heading').textContent = isStream ? 'The stream' : titles.dmpack;
  byId('result-dmbest').hidden = isStream;
  byId('play-dmbest').hidden = isStream;
  byId('play-original').hidden = isStream;
  byId('play-dmpack').textContent = isStream ? 'Play the staircase' : "Play DMPACK's staircase";
  document.querySelector('.key.dmpack').textContent = isStream ? 'the staircase' : "DMPACK's staircase";
  document.querySelector('.key.dmbest').hidden = isStream;
  document.querySelector('.key.samples').hidden = isStream;
  answer.results.forEach((result, index) => {
    const name = encoders[index];
    const block = byId(`result-${name}`);
    const field = (key) => block.querySelector(`[data-field=${key}]`);
    const figures = result.figures;
    field('snr').textContent = figures ? `${fixed2(figures.snrDb)} dB` : '—';
    field('overload').textContent = figures && figures.compared
      ? `${fixed2((100 * figures.overloaded) / figures.compared)} %` : '—';
    field('gap').textContent = figures ? String(figures.largestGap) : '—';
    link(`download-stream-${name}`, isStream ? null : new Blob([result.stream]), `${base}.${name}.dm`);
    link(`download-samples-${name}`, result.samples ? new Blob([result.samples]) : null, `${base}.${name}.raw`);
    link(`download-staircase-${name}`, wav(result.staircase, source.rate), `${base}.${name}.staircase.wav`);
  });
  byId('results').hidden = false;
  const length = answer.drawn.staircases[0].values.length;
  view = { start: 0, span: Math.max(length, 1) };
  draw();
}

// Drawing: each series is its values with the least and most of each
// block of them, for an envelope when a pixel holds many values.
const block = 256;

function extent(series, from, to) {
  let low = 127;
  let high = -128;
  let i = from;
  const take = (least, most) => {
    if (least < low) {
      low = least;
    }
    if (most > high) {
      high = most;
    }
  };
  for (; i < to && i % block !== 0; i++) {
    take(series.values[i], series.values[i]);
  }
  for (; i + block <= to; i += block) {
    take(series.least[i / block], series.most[i / block]);
  }
  for (; i < to; i++) {
    take(series.values[i], series.values[i]);
  }
  return [low, high];
}

function draw() {
  if (!shown) {
    return;
  }
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  const style = getComputedStyle(document.documentElement);
  const series = [
    ...shown.drawn.samples.filter(Boolean).map((s) => [s, style.getPropertyValue('--samples'), true]),
    ...shown.drawn.staircases.map((s, i) => [s, style.getPropertyValue(`--${encoders[i]}`), false]),
  ];
  const length = shown.drawn.staircases[0].values.length;
  let size = 1;
  for (const [s] of series) {
    const [low, high] = extent(s, 0, s.values.length);
    size = Math.max(size, -low, high);
  }
  const y = (level) => height / 2 - (level / (size + 1)) * (height / 2 - 2);
  context.strokeStyle = '#ddd';
  context.beginPath();
  context.moveTo(0, y(0));
  context.lineTo(width, y(0));
  context.stroke();
  const perPixel = view.span / width;
  context.lineWidth = Math.max(1, ratio);
  for (const [s, colour, filled] of series) {
    context.strokeStyle = colour;
    context.fillStyle = colour;
    if (perPixel > 1) {
      const lows = [];
      const highs = [];
      for (let x = 0; x < width; x++) {
        const from = Math.floor(view.start + x * perPixel);
        const to = Math.min(length, Math.floor(view.start + (x + 1) * perPixel));
        if (from >= to) {
          break;
        }
        const [low, high] = extent(s, from, to);
        lows.push(y(low));
        highs.push(y(high));
      }
      // The samples as a band, each staircase as the lines of its least
      // and greatest levels over it.
      context.beginPath();
      highs.forEach((value, x) => context.lineTo(x, value));
      if (filled) {
        for (let x = lows.length - 1; x >= 0; x--) {
          context.lineTo(x, lows[x] + 1);
        }
        context.closePath();
        context.fill();
      } else {
        context.stroke();
        context.beginPath();
        lows.forEach((value, x) => context.lineTo(x, value));
        context.stroke();
      }
    } else {
      // A sample a column or more wide: samples as a line, levels as steps.
      const end = Math.min(length, Math.ceil(view.start + view.span));
      const x = (i) => ((i - view.start) / view.span) * width;
      context.beginPath();
      for (let i = Math.floor(view.start); i < end; i++) {
        if (filled) {
          context.lineTo(x(i + 0.5), y(s.values[i]));
        } else {
          context.lineTo(x(i), y(s.values[i]));
          context.lineTo(x(i + 1), y(s.values[i]));
        }
      }
      context.stroke();
    }
  }
  scroll.max = String(Math.max(0, length - view.span));
  scroll.value = String(view.start);
  scroll.step = String(Math.max(1, Math.floor(view.span / 100)));
  const seconds = (samples) => (samples / shown.rate).toFixed(3);
  byId('view').textContent = ` · shown: ${seconds(view.start)} s to ${seconds(view.start + view.span)} s`;
}

function setView(start, span) {
  const length = shown ? shown.drawn.staircases[0].values.length : 0;
  const newSpan = Math.min(Math.max(length, 1), Math.max(16, Math.round(span)));
  view = { span: newSpan, start: Math.min(Math.max(0, Math.round(start)), Math.max(0, length - newSpan)) };
  draw();
}

function zoom(factor) {
  setView(view.start + (view.span - view.span * factor) / 2, view.span * factor);
}

// Playback.
function stop() {
  if (playing) {
    playing.onended = null;
    playing.stop();
    playing = null;
  }
  player.dataset.playing = '';
}

function bufferOf(levels, at) {
  const buffer = new AudioBuffer({ length: Math.max(1, levels.length), numberOfChannels: 1, sampleRate: at });
  const channel = buffer.getChannelData(0);
  for (let i = 0; i < levels.length; i++) {
    channel[i] = levels[i] / 128;
  }
  return buffer;
}

function play(which) {
  if (!shown) {
    return;
  }
  stop();
  audio ??= new AudioContext();
  let buffer = shown.buffers[which];
  if (!buffer) {
    if (which === 'original') {
      buffer = shown.original ?? bufferOf(shown.results[0].samples, shown.rate);
    } else {
      buffer = bufferOf(shown.results[encoders.indexOf(which)].staircase, shown.rate);
    }
    shown.buffers[which] = buffer;
  }
  const node = new AudioBufferSourceNode(audio, { buffer });
  node.connect(audio.destination);
  node.onended = () => {
    if (playing === node) {
      playing = null;
      player.dataset.playing = '';
    }
  };
  playing = node;
  player.dataset.playing = which;
  audio.resume();
  node.start();
}

// Wiring.
const inputs = { 'sound-file': 'recording', 'sample-file': 'samples', 'stream-file': 'stream' };
for (const [id, kind] of Object.entries(inputs)) {
  byId(id).addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) {
      convert({ kind, file });
    }
  });
}
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (file) {
    convert({ kind: 'recording', file });
  }
});
byId('convert').addEventListener('click', () => lastInput && convert(lastInput));
controls.rate.addEventListener('change', () => {
  byId('rate-other-field').hidden = controls.rate.value !== 'other';
  fillGains();
});
controls.rateOther.addEventListener('change', fillGains);
controls.kind.addEventListener('change', fillGains);
for (const name of ['original', ...encoders]) {
  byId(`play-${name}`).addEventListener('click', () => play(name));
}
byId('stop').addEventListener('click', stop);
byId('zoom-in').addEventListener('click', () => zoom(0.5));
byId('zoom-out').addEventListener('click', () => zoom(2));
scroll.addEventListener('input', () => setView(Number(scroll.value), view.span));
canvas.addEventListener('keydown', (event) => {
  const moves = {
    '+': () => zoom(0.5),
    '=': () => zoom(0.5),
    '-': () => zoom(2),
    ArrowUp: () => zoom(0.5),
    ArrowDown: () => zoom(2),
    ArrowLeft: () => setView(view.start - view.span / 8, view.span),
    ArrowRight: () => setView(view.start + view.span / 8, view.span),
    PageUp: () => setView(view.start - view.span, view.span),
    PageDown: () => setView(view.start + view.span, view.span),
    Home: () => setView(0, view.span),
    End: () => setView(Infinity, view.span),
  };
  if (moves[event.key]) {
    event.preventDefault();
    moves[event.key]();
  }
});
canvas.addEventListener('wheel', (event) => {
  if (!shown) {
    return;
  }
  event.preventDefault();
  zoom(event.deltaY > 0 ? 2 : 0.5);
}, { passive: false });
window.addEventListener('resize', draw);
for (const id of Object.keys(inputs)) {
  byId(id).value = '';
}
fillGains();
