// The page's pure modules under Node: what the user types, how figures and
// names read, which encoder the page names as better, the guide's figures
// beside them, what the progress bar shows, and how a conversion runs its
// workers, here stand-ins.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { gainChoice, parsePeak, parseRate } from '../settings.mjs';
import { betterSentence, figureText, fixed2 } from '../format.mjs';
import { downloadNames } from '../downloads.mjs';
import { guideFigures, guideRates, guideSnrs } from '../guide.mjs';
import { answered, progressOf } from '../progress.mjs';
import { leadsOf, mostFileBytes, startConversion, tooLongMessage, workerCount } from '../conversion.mjs';
import { kindOfFile } from '../file_kinds.mjs';
import { messages } from '../messages.mjs';
import { encoders } from '../protocol.mjs';
import { methodNames } from '../../javascript/header.js';

test('a peak is taken as typed only when it reads one way and lies on the library grid', () => {
  const cases = [
    ['-12', -12], ['\u221212', -12], ['-12.25', -12.25], ['  -3.5 ', -3.5], ['0', 0], ['-0', 0], ['-48', -48],
    ['-.75', -0.75], ['-12.', -12],
    ['-12,5', undefined], ['abc', undefined], ['+30', undefined], ['30', undefined], ['0.25', undefined],
    ['-48.25', undefined], ['-12.1', undefined], ['', undefined], ['-1e1', undefined], ['- 12', undefined],
    ['--12', undefined], ['-12dB', undefined], ['Infinity', undefined], ['0x10', undefined],
  ];
  for (const [text, peak] of cases) {
    assert.equal(parsePeak(text), peak, JSON.stringify(text));
  }
});

test('each gain choice gives the request that the worker takes, or none for a peak that is none', () => {
  assert.deepEqual(gainChoice('search', 'abc'), { search: true });
  assert.deepEqual(gainChoice('none', 'abc'), { gain: null });
  assert.deepEqual(gainChoice('peak', '\u22126.25'), { gain: -6.25 });
  assert.equal(gainChoice('peak', '-6,25'), undefined);
});

test('a rate is a whole number of samples per second within the page\'s range', () => {
  const cases = [['3000', 3000], [' 768000 ', 768000], ['16001', 16001], ['2999', null], ['768001', null],
    ['8000.5', null], ['8e3', null], ['', null], ['-8000', null]];
  for (const [text, rate] of cases) {
    assert.equal(parseRate(text), rate, JSON.stringify(text));
  }
});

test('a dropped file is a recording by its signature, else a stream or a sample file by its name', () => {
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  const cases = [
    ['song.dm', [1, 2, 3], 'stream'],
    ['SONG.DM', [], 'stream'],
    ['voice.raw', [0xff, 0xfb, 0x90], 'samples'],
    ['voice.pcm', [], 'samples'],
    ['voice.s8', [5], 'samples'],
    ['misnamed.raw', ascii('RIFF\x24\0\0\0WAVEfmt '), 'recording'],
    ['song.mp3', [0xff, 0xfb, 0x90], 'recording'],
    ['song.flac', ascii('fLaC'), 'recording'],
    ['no name', ascii('OggS'), 'recording'],
    ['archive.dm.wav', ascii('FORM\0\0\0\0AIFF'), 'recording'],
    ['tagged.dm', ascii('ID3\x04'), 'recording'],
    ['notes.txt', ascii('hello'), 'recording'],
  ];
  for (const [name, bytes, kind] of cases) {
    assert.equal(kindOfFile(name, new Uint8Array(bytes)), kind, name);
  }
});

test('figures read as C\'s %.2f reads them, halves to the even digit', () => {
  const cases = [[0.125, '0.12'], [0.375, '0.38'], [2.5, '2.50'], [-0.005, '-0.01'], [-0.001, '-0.00'],
    [1 / 3, '0.33'], [Infinity, 'inf'], [-Infinity, '-inf'], [NaN, 'nan']];
  for (const [value, text] of cases) {
    assert.equal(fixed2(value), text, String(value));
  }
});

test('figures read as dmenc writes them: rounded as %.2f, then without the zeros that end them', () => {
  const cases = [[3.1, '3.1'], [3.104, '3.1'], [2.5, '2.5'], [40, '40'], [100, '100'], [0.125, '0.12'],
    [0.004, '0'], [-0.001, '0'], [-0.005, '-0.01'], [-12.25, '-12.25'], [10.999, '11'], [Infinity, 'inf'],
    [-Infinity, '-inf']];
  for (const [value, text] of cases) {
    assert.equal(figureText(value), text, String(value));
  }
});

test('downloads are named from the input with one known ending off, an encoder\'s name never twice', () => {
  const cases = [
    ['c1.dm', '', 'c1.staircase.wav', 'c1.dm'],
    ['c1.samples.dm', '', 'c1.samples.staircase.wav', 'c1.samples.dm'],
    ['song.wav', 'pack', 'song.pack.staircase.wav', 'song.pack.dm'],
    ['song.FLAC', 'recording', 'song.recording.staircase.wav', 'song.recording.dm'],
    ['song.pack.raw', 'pack', 'song.pack.staircase.wav', 'song.pack.dm'],
    ['take.2.ogg', 'samples', 'take.2.samples.staircase.wav', 'take.2.samples.dm'],
    ['notes.txt', 'samples', 'notes.txt.samples.staircase.wav', 'notes.txt.samples.dm'],
    ['.wav', 'pack', '.wav.pack.staircase.wav', '.wav.pack.dm'],
  ];
  for (const [input, encoder, staircase, stream] of cases) {
    const names = downloadNames(input, encoder);
    assert.deepEqual([names.staircase, names.stream], [staircase, stream], `${input} by '${encoder}'`);
  }
  assert.equal(downloadNames('song.wav', 'pack').samples, 'song.pack.raw');
});

test('the sentence names the encoder with the highest SNR, and tells ties as the figures shown read', () => {
  const result = (title, snrDb) => ({ title, quality: { snrDb } });
  const cases = [
    [[result('A', 1), result('B', 2.5), result('C', 0.5)],
      'B sounds closest to the original by SNR (2.5 dB); then A (1 dB), then C (0.5 dB).'],
    [[result('A', 2.001), result('B', 1.998), result('C', 0.5)],
      'A and B tie as closest to the original by SNR (2 dB); then C (0.5 dB).'],
    [[result('A', 1), result('B', 3), result('C', 1)],
      'B sounds closest to the original by SNR (3 dB); then A and C, tied (1 dB).'],
    [[result('A', Infinity), result('B', 40)], 'A sounds closest to the original by SNR (inf); then B (40 dB).'],
    [[result('A', -Infinity), result('B', -Infinity)], 'Both tie by SNR, at -inf dB.'],
    [[result('A', 4), result('B', 4), result('C', 4)], 'All 3 tie by SNR, at 4 dB.'],
  ];
  for (const [results, sentence] of cases) {
    assert.equal(betterSentence(results), sentence);
  }
});

test('the guide\'s figures are the means of its measurements, rounded as its tables are', () => {
  const [header, ...lines] = readFileSync(new URL('../../docs/audio_measurements.tsv', import.meta.url), 'utf8')
    .trim().split('\n').map((line) => line.split('\t'));
  const runs = lines.map((line) => Object.fromEntries(header.map((name, index) => [name, line[index]])));
  for (const [name, { encoder, recipe, ...kinds }] of Object.entries(guideSnrs)) {
    for (const kind of ['speech', 'music']) {
      const means = guideRates.map((rate) => {
        const snrs = runs.filter((run) => run.set === 'guide' && run.kind === kind && Number(run.rate) === rate
          && run.encoder === encoder && run.recipe === (recipe === 'recipe' ? `${kind} recipe` : recipe))
          .map((run) => Number(run.snr_db));
        assert.ok(snrs.length > 0, `no runs of ${name}, ${kind} at ${rate} Hz`);
        return Number((snrs.reduce((sum, snr) => sum + snr, 0) / snrs.length).toFixed(1));
      });
      assert.deepEqual(kinds[kind], means, `${name}, ${kind}`);
    }
  }
});

test('the page\'s encoders are the package\'s methods by name and in order, each with a title and the guide\'s figures', () => {
  assert.deepEqual(encoders.map(({ name }) => name), methodNames);
  assert.deepEqual(Object.keys(guideSnrs), methodNames);
  for (const { name, title } of encoders) {
    assert.equal(typeof title, 'string', name);
  }
});

test('a rate the guide did not measure takes the figures of the nearest by ratio', () => {
  const cases = [[8000, 8000], [3000, 8000], [9000, 8000], [15000, 11025], [16000, 22050], [32000, 44100],
    [768000, 44100]];
  for (const [rate, measured] of cases) {
    const index = guideRates.indexOf(measured);
    assert.deepEqual(guideFigures('samples', rate),
      { rate: measured, speech: guideSnrs.samples.speech[index], music: guideSnrs.samples.music[index] }, String(rate));
  }
});

test('the bar moves with each worker\'s tries, never back when one answers, and its label says each thing once', () => {
  const mixing = { step: 1, steps: 2, label: 'mixing the channels', fraction: 0 };
  const searching = (title, tries) => ({ step: 2, steps: 2, label: `${title}: searching for the best gain`,
    fraction: tries / 14 });
  const cases = [
    [[{ step: 0, steps: 0, label: 'Reading the recording', fraction: 0 }], null, 'Reading the recording'],
    [[mixing, mixing, mixing], 0, 'Mixing the channels'],
    [[searching('A', 7), null, mixing], 0.75 / 3, 'A: searching for the best gain; mixing the channels'],
    [[searching('A', 7), mixing, searching('C', 0)], (0.75 + 0 + 0.5) / 3,
      'A: searching for the best gain; mixing the channels; C: searching for the best gain'],
    [[answered, searching('B', 14), searching('C', 7)], (1 + 1 + 0.75) / 3,
      'B: searching for the best gain; C: searching for the best gain'],
    [[answered, answered, searching('C', 7)], (1 + 1 + 0.75) / 3, 'Step 2 of 2: C: searching for the best gain'],
    [[{ step: 3, steps: 4, label: 'B: searching for the best gain', fraction: 0.5 }], 0.625,
      'Step 3 of 4: B: searching for the best gain'],
  ];
  for (const [reports, value, label] of cases) {
    assert.deepEqual(progressOf(reports), { value, label }, JSON.stringify(reports));
  }
});

// A worker that keeps what it was sent and answers as the test says.
class StandInWorker {
  constructor() {
    this.terminated = false;
  }

  // Keeps the first message, the request, and every message in `posted`.
  postMessage(message, transfer) {
    this.request ??= message;
    this.transfer ??= transfer;
    this.posted = [...(this.posted ?? []), message];
  }

  terminate() {
    this.terminated = true;
  }

  // Posts `data` to the page, as the worker would, unless terminated.
  send(data) {
    if (!this.terminated) {
      this.onmessage({ data });
    }
  }
}

// A recording's file of `count` bytes, which the stand-in reader reads as
// as many samples of a half.
const recordingFile = (count) => new File([new Uint8Array(count)], 'tone.wav');
const readAsHalves = ({ rate }, length) => ({
  read: { samples: new Float32Array(length).fill(0.5), sourceRate: rate, missingFrames: 0, stopReason: '' },
});

// Stands in for the reader: once it has taken the file's bytes, it answers
// as `answer` says of the request and their length.
class StandInReader extends StandInWorker {
  constructor(answer) {
    super();
    this.answer = answer;
  }

  postMessage(message, transfer) {
    super.postMessage(message, transfer);
    message.file.arrayBuffer().then((bytes) => this.send(this.answer(message, bytes.byteLength)));
  }
}

const chosenGains = { pack: { gain: null }, samples: { search: true }, recording: { gain: -6 } };

// Starts converting `input` with stand-in workers, as many at once as
// `threads`, and a stand-in reader answering as `read` says; `heard` is what
// the page is told, in order, and `made` resolves to `workers` once `count`
// are.
function convertWithStandIns(input, count,
  { rate = 8000, threads = 3, chosen = chosenGains, read = readAsHalves } = {}) {
  const workers = [];
  const readers = [];
  const heard = [];
  let allMade;
  const made = new Promise((resolve) => {
    allMade = resolve;
  });
  const conversion = startConversion(input, rate, input.kind === 'recording' ? chosen : null, {
    threads,
    createReader() {
      readers.push(new StandInReader(read));
      return readers.at(-1);
    },
    createWorker() {
      workers.push(new StandInWorker());
      if (workers.length === count) {
        allMade(workers);
      }
      return workers.at(-1);
    },
    progress: (reports) => heard.push(['progress', structuredClone(reports)]),
    refused: (message) => heard.push(['refused', message]),
    done: (answer, source) => heard.push(['done', answer, source]),
  });
  return { conversion, heard, made, workers, readers };
}

const recording = { kind: 'recording', file: recordingFile(16) };
// The last encoder's lead gives the mix back.
const answerOf = (name) => ({ results: [{ name }], drawn: { lanes: [{ name }] },
  mono: name === methodNames.at(-1) ? { of: name } : null });
// Settles what the conversion still waits for: any reading that is not cut off.
const settled = () => new Promise((resolve) => {
  setTimeout(resolve, 20);
});

test('a recording is read by a reader of its own, from the file itself, then goes to a worker for each encoder, '
  + 'with its own gain and samples of its own', async () => {
  const { made, heard, readers } = convertWithStandIns(recording, encoders.length);
  const workers = await made;
  assert.equal(readers.length, 1);
  assert.deepEqual(readers[0].posted, [{ file: recording.file, rate: 8000 }]);
  assert.equal(readers[0].request.file, recording.file, 'the file handed over, not its bytes');
  assert.ok(readers[0].terminated, 'the reader left running once it has read');
  assert.deepEqual(workers.map((worker) => worker.request.choices),
    encoders.map(({ name }) => ({ [name]: chosenGains[name] })));
  const buffers = workers.map((worker) => worker.request.samples.buffer);
  assert.equal(new Set(buffers).size, workers.length, 'a buffer shared by two workers');
  for (const worker of workers) {
    const { kind, rate, samples } = worker.request;
    assert.deepEqual({ kind, rate }, { kind: 'recording', rate: 8000 });
    assert.deepEqual([...samples], Array(16).fill(0.5));
    assert.deepEqual(worker.transfer, [samples.buffer]);
  }
  assert.deepEqual(heard, [['progress', [{ step: 0, steps: 0, label: 'Reading the recording', fraction: 0 }]]]);
});

test('the answers, in whatever order they come, are given once, as one, in the encoders\' order', async () => {
  const orders = [[0, 1, 2], [2, 1, 0], [1, 2, 0]];
  for (const order of orders) {
    const { made, heard } = convertWithStandIns(recording, encoders.length);
    const workers = await made;
    heard.length = 0;
    const report = { step: 1, steps: 2, label: 'mixing the channels', fraction: 0.5 };
    workers[order[0]].send({ progress: report });
    for (const index of order) {
      assert.equal(heard.some(([what]) => what === 'done'), false, `done before worker ${index} answered`);
      workers[index].send({ answer: answerOf(encoders[index].name) });
    }
    const expected = Array(encoders.length).fill(null);
    expected[order[0]] = report;
    const names = encoders.map(({ name }) => ({ name }));
    assert.deepEqual(heard, [['progress', expected],
      ['done', { results: names, drawn: { lanes: names }, mono: { of: 'recording' } },
        { kind: 'recording', name: 'tone.wav', rate: 8000, choices: chosenGains, sourceRate: 8000,
          missingFrames: 0, stopReason: '' }]],
    JSON.stringify(order));
    assert.ok(workers.every((worker) => worker.terminated));
  }
});

test('each worker\'s progress is passed on beside the others\' last, an answered worker\'s as answered', async () => {
  const { made, heard } = convertWithStandIns(recording, encoders.length);
  const workers = await made;
  heard.length = 0;
  const searching = (fraction) => ({ step: 2, steps: 2, label: 'searching', fraction });
  workers[1].send({ progress: searching(0.25) });
  workers[2].send({ progress: searching(0.5) });
  workers[1].send({ answer: answerOf('samples') });
  workers[2].send({ progress: searching(0.75) });
  assert.deepEqual(heard, [
    ['progress', [null, searching(0.25), null]],
    ['progress', [null, searching(0.25), searching(0.5)]],
    ['progress', [null, answered, searching(0.75)]],
  ]);
});

test('a failure ends the conversion: the other workers are stopped, and what they still say is not heard', async () => {
  const errorEvent = () => {
    const event = { prevented: false };
    event.preventDefault = () => {
      event.prevented = true;
    };
    return event;
  };
  const cases = [
    [{ failure: { code: 'DM_TOO_LONG', message: 'too long' } }, tooLongMessage(8000)],
    [{ failure: { code: 'RangeError', message: 'out of memory' } }, tooLongMessage(8000)],
    [{ failure: { code: 'DM_TOO_SHORT', message: 'too short' } }, messages.shortRecording],
    [{ failure: { code: 'DM_BAD_GAIN', message: 'The gain is off the grid.' } }, 'The gain is off the grid.'],
    ['error', tooLongMessage(8000)],
  ];
  for (const [failure, message] of cases) {
    const { made, heard } = convertWithStandIns(recording, encoders.length);
    const workers = await made;
    heard.length = 0;
    workers[0].send({ answer: answerOf('pack') });
    const event = errorEvent();
    if (failure === 'error') {
      workers[1].onerror(event);
      assert.ok(event.prevented, 'the error left to the console');
    } else {
      workers[1].send(failure);
    }
    assert.ok(workers.every((worker) => worker.terminated), JSON.stringify(failure));
    workers[2].onmessage({ data: { answer: answerOf('recording') } });
    workers[2].onmessage({ data: { failure: { code: 'DM_TOO_LONG', message: '' } } });
    workers[2].onerror(errorEvent());
    assert.deepEqual(heard, [['refused', message]], JSON.stringify(failure));
  }
});

test('ending stops every worker, and a conversion ended while reading starts none', async () => {
  const running = convertWithStandIns(recording, encoders.length);
  const workers = await running.made;
  running.heard.length = 0;
  running.conversion.end();
  assert.ok(workers.every((worker) => worker.terminated));
  for (const worker of workers) {
    worker.onmessage({ data: { answer: answerOf(worker.request.kind) } });
  }
  assert.deepEqual(running.heard, []);

  for (const input of [recording, { kind: 'samples', file: new File([new Uint8Array(8)], 's.raw') },
    { kind: 'stream', file: new File([new Uint8Array(1)], 's.dm') }]) {
    const reading = convertWithStandIns(input, 1);
    reading.conversion.end();
    await settled();
    assert.equal(reading.workers.length, 0, input.kind);
    assert.deepEqual(reading.heard.filter(([what]) => what !== 'progress'), [], input.kind);
  }
});

test('a sample file and a stream go to one worker as their bytes, and too few bytes are refused', async () => {
  const samples = new Int8Array([1, -2, 3, -4, 5, -6, 7, -8]);
  const cases = [
    [{ kind: 'samples', file: new File([samples], 's.raw') }, { kind: 'samples', rate: 8000, samples }],
    [{ kind: 'stream', file: new File([new Uint8Array([0xa5])], 's.dm') },
      { kind: 'stream', rate: 8000, stream: new Uint8Array([0xa5]) }],
  ];
  for (const [input, request] of cases) {
    const { made, heard } = convertWithStandIns(input, 1);
    const [worker] = await made;
    assert.deepEqual(worker.request, request);
    assert.deepEqual(worker.transfer, [(worker.request.samples ?? worker.request.stream).buffer]);
    worker.send({ answer: { ...answerOf(input.kind), mono: null } });
    assert.deepEqual(heard.at(-1)[2], { kind: input.kind, name: input.file.name, rate: 8000 });
  }
  const refusals = [
    [{ kind: 'samples', file: new File([], 'e.raw') }, messages.empty],
    [{ kind: 'samples', file: new File([new Uint8Array(7)], 'f.raw') }, messages.fewSamples],
    [{ kind: 'stream', file: new File([], 'e.dm') }, messages.noStream],
  ];
  for (const [input, message] of refusals) {
    const { workers, heard } = convertWithStandIns(input, 1);
    await settled();
    assert.equal(workers.length, 0, input.file.name);
    assert.deepEqual(heard.filter(([what]) => what !== 'progress'), [['refused', message]], input.file.name);
  }
});

test('a recording the reader refuses, or reads too short or too long, is refused, and one too large for the reader '
  + 'is refused unread; one cut short is converted, said to be', async () => {
  const read = (fields) => () => ({ read: { ...readAsHalves({ rate: 8000 }, 16).read, ...fields } });
  const cases = [
    ['not sound', recordingFile(16), () => ({ failure: { code: 'DM_UNREADABLE', message: 'Format not recognised.' } }),
      messages.unreadable('Format not recognised.')],
    ['out of memory', recordingFile(16), () => ({ failure: { code: 'DM_TOO_LONG', message: '' } }),
      tooLongMessage(8000)],
    ['seven samples', recordingFile(7), readAsHalves, messages.shortRecording],
    ['too many samples', recordingFile(16), read({ samples: { length: 2 ** 28 + 1 } }), tooLongMessage(8000)],
    ['empty', new File([], 'e.wav'), readAsHalves, messages.empty],
    ['too large', { name: 'huge.wav', size: mostFileBytes + 1 }, readAsHalves, tooLongMessage(8000)],
  ];
  for (const [what, file, answer, message] of cases) {
    const { workers, readers, heard } = convertWithStandIns({ kind: 'recording', file }, 1, { read: answer });
    await settled();
    assert.equal(workers.length, 0, what);
    assert.ok(readers.every((reader) => reader.terminated), what);
    assert.equal(readers.length, ['empty', 'too large'].includes(what) ? 0 : 1, what);
    assert.deepEqual(heard.filter(([kind]) => kind !== 'progress'), [['refused', message]], what);
  }
  const cut = convertWithStandIns(recording, 1,
    { read: read({ missingFrames: 600, stopReason: 'Unspecified internal error.' }), threads: 1 });
  const [worker] = await cut.made;
  worker.send({ answer: answerOf('recording') });
  assert.deepEqual(cut.heard.at(-1)[2], { kind: 'recording', name: 'tone.wav', rate: 8000, choices: chosenGains,
    sourceRate: 8000, missingFrames: 600, stopReason: 'Unspecified internal error.' });
  // A reader that the browser ends.
  const { readers, heard } = convertWithStandIns(recording, 1, { read: () => ({}) });
  const event = { preventDefault() {
    this.prevented = true;
  } };
  readers[0].onerror(event);
  assert.ok(event.prevented && readers[0].terminated);
  assert.deepEqual(heard.at(-1), ['refused', tooLongMessage(8000)]);
});

test('a recording has a worker for each thread while memory holds copies of it, and its encoders are led in order', () => {
  const cases = [
    [16, 16, 16], [8000, 3, 3], [8000, 2, 2], [8000, 1, 1], [2 ** 25, 16, 3], [2 ** 25 + 1, 16, 2],
    [3 * 2 ** 24, 16, 2], [3 * 2 ** 24 + 1, 16, 1], [2 ** 28, 16, 1], [7938000, 15, 12],
  ];
  for (const [length, threads, count] of cases) {
    assert.equal(workerCount(length, threads), count, `${length} samples, ${threads} threads`);
  }
  const leads = [
    [1, [methodNames]],
    [2, [methodNames.slice(0, 2), methodNames.slice(2)]],
    [3, methodNames.map((name) => [name])],
    [5, [...methodNames.map((name) => [name]), [], []]],
  ];
  for (const [count, groups] of leads) {
    assert.deepEqual(leadsOf(methodNames, count), groups, `${count} workers`);
  }
});

// Each stand-in's messages after its request.
const postedAfterRequest = (workers) => workers.map((worker) => worker.posted.slice(1));
const searching = Object.fromEntries(methodNames.map((name) => [name, { search: true }]));

test('a search\'s rounds are encoded by the workers that are free, and the round goes back once all is encoded', async () => {
  const { made, heard } = convertWithStandIns(recording, 6, { threads: 6, chosen: searching });
  const workers = await made;
  assert.deepEqual(workers.map((worker) => worker.request.choices),
    [...methodNames.map((name) => ({ [name]: { search: true } })), {}, {}, {}]);
  // DMPACK's search takes one gain at a time; the least-squares ones share
  // the five other workers, the first the wider.
  assert.deepEqual(workers.map((worker) => worker.request.width), [1, 3, 2, 1, 1, 1]);
  assert.deepEqual(workers.map((worker) => worker.request.givesMix), [false, false, true, false, false, false]);
  assert.equal(new Set(workers.map((worker) => worker.request.samples.buffer)).size, 6);
  const quality = (gain) => ({ snrDb: gain ?? 0 });
  const encoded = (name, gain) => ({ encoded: { name, gain, quality: quality(gain), stream: Uint8Array.of(-gain) } });
  // A lead that posts a round is free to encode its gains, as are the
  // workers that lead nothing; the leads still mixing are not.
  workers[2].send({ round: { name: 'recording', gains: [null, -20.25] } });
  workers[0].send({ round: { name: 'pack', gains: [null, -20.25] } });
  workers[1].send({ round: { name: 'samples', gains: [null, -20.25, -32] } });
  assert.deepEqual(postedAfterRequest(workers), [
    [{ encode: { name: 'pack', gain: null } }],
    [{ encode: { name: 'samples', gain: null } }],
    [{ encode: { name: 'recording', gain: null } }],
    [{ encode: { name: 'recording', gain: -20.25 } }],
    [{ encode: { name: 'pack', gain: -20.25 } }],
    [{ encode: { name: 'samples', gain: -20.25 } }],
  ]);
  // The gain left waits for the first worker free; each worker has one at a time.
  workers[3].send(encoded('recording', -20.25));
  assert.deepEqual(workers[3].posted.at(-1), { encode: { name: 'samples', gain: -32 } });
  workers[2].send(encoded('recording', null));
  assert.deepEqual(workers[2].posted.at(-1), { given: { name: 'recording', width: 2, encodes: [
    { name: 'recording', gain: -20.25, quality: quality(-20.25), stream: Uint8Array.of(20) },
    { name: 'recording', gain: null, quality: quality(null), stream: Uint8Array.of(0) },
  ] } });
  // Each gain went to one worker only.
  assert.equal(postedAfterRequest(workers).flat().filter((message) => message.encode).length, 7);
  // The pack's lead answers and goes on encoding: the other searches share
  // all six workers.
  workers[4].send(encoded('pack', -20.25));
  workers[0].send(encoded('pack', null));
  assert.deepEqual(workers[0].posted.at(-1).given.encodes.map((done) => done.gain), [-20.25, null]);
  workers[0].send({ answer: answerOf('pack') });
  workers[1].send(encoded('samples', null));
  workers[5].send(encoded('samples', -20.25));
  workers[3].send(encoded('samples', -32));
  assert.equal(workers[1].posted.at(-1).given.width, 3);
  workers[2].send({ round: { name: 'recording', gains: [-10, -5, -15, -30, -40, -45] } });
  assert.deepEqual(postedAfterRequest(workers).map((posted) => posted.at(-1).encode?.gain),
    [-10, undefined, -5, -15, -30, -40]);
  for (const [index, gain] of [[0, -10], [2, -5], [3, -15], [4, -30], [5, -40], [0, -45]]) {
    workers[index].send(encoded('recording', gain));
  }
  assert.deepEqual(workers[2].posted.at(-1).given.encodes.map((done) => done.gain), [-10, -5, -15, -30, -40, -45]);
  // The recording's lead gives the mix back with its answer: it holds no
  // recording any more, and the search left has the five others.
  workers[2].send({ answer: answerOf('recording') });
  workers[1].send({ round: { name: 'samples', gains: [-1, -2, -3, -4, -5, -6] } });
  assert.deepEqual(postedAfterRequest(workers).map((posted) => posted.at(-1).encode?.gain),
    [-1, -2, undefined, -3, -4, -5]);
  for (const [index, gain] of [[0, -1], [1, -2], [3, -3], [4, -4], [5, -5], [0, -6]]) {
    workers[index].send(encoded('samples', gain));
  }
  assert.equal(workers[1].posted.at(-1).given.width, 5);
  assert.equal(workers[2].posted.at(-1).given.name, 'recording');
  workers[1].send({ answer: answerOf('samples') });
  // Only the leads report, and answer.
  const names = methodNames.map((name) => ({ name }));
  assert.deepEqual(heard.at(-1), ['done', { results: names, drawn: { lanes: names }, mono: { of: 'recording' } },
    { kind: 'recording', name: 'tone.wav', rate: 8000, choices: searching, sourceRate: 8000,
    missingFrames: 0, stopReason: '' }]);
  assert.ok(workers.every((worker) => worker.terminated));
});

test('without a search a recording has no worker that leads nothing', async () => {
  const chosen = { pack: { gain: null }, samples: { gain: -6 }, recording: { gain: -12.25 } };
  const { made } = convertWithStandIns(recording, 3, { threads: 8, chosen });
  const workers = await made;
  await settled();
  assert.equal(workers.length, 3);
  assert.deepEqual(workers.map((worker) => worker.request.choices),
    methodNames.map((name) => ({ [name]: chosen[name] })));
});

test('with fewer threads than encoders a worker leads several, and each search\'s rounds share the workers', async () => {
  const cases = [
    [1, [methodNames], [3]],
    [2, [methodNames.slice(0, 2), methodNames.slice(2)], [1, 1]],
  ];
  for (const [threads, groups] of cases) {
    const { made, heard } = convertWithStandIns(recording, threads, { threads, chosen: searching });
    const workers = await made;
    assert.deepEqual(workers.map((worker) => Object.keys(worker.request.choices)), groups, `${threads} threads`);
    assert.ok(workers.every((worker) => worker.request.width === 1), `${threads} threads`);
    assert.deepEqual(workers.map((worker) => worker.request.givesMix), [...Array(threads - 1).fill(false), true]);
    const report = { step: 2, steps: 3, label: 'searching', fraction: 0.5 };
    workers[0].send({ progress: report });
    assert.deepEqual(heard.at(-1), ['progress', [report, ...Array(threads - 1).fill(null)]]);
    // A lead encodes its own gains when no other worker is free.
    workers[0].send({ round: { name: 'pack', gains: [null] } });
    assert.deepEqual(workers[0].posted.at(-1), { encode: { name: 'pack', gain: null } });
  }
});

test('a worker that fails an encode asked of it ends the conversion', async () => {
  const { made, heard } = convertWithStandIns(recording, 4, { threads: 4, chosen: searching });
  const workers = await made;
  workers[1].send({ round: { name: 'samples', gains: [null, -20.25] } });
  workers[3].send({ failure: { code: 'DM_TOO_LONG', message: 'too long' } });
  assert.ok(workers.every((worker) => worker.terminated));
  assert.deepEqual(heard.at(-1), ['refused', tooLongMessage(8000)]);
});

test('a lead whose search runs encodes only that search\'s gains, DMPACK\'s first, and any once its searches end',
  async () => {
    const { made } = convertWithStandIns(recording, 4, { threads: 4, chosen: searching });
    const workers = await made;
    const encoded = (name, gain) => ({ encoded: { name, gain, quality: { snrDb: 0 }, stream: new Uint8Array(1) } });
    const asked = (index) => workers[index].posted.slice(1).map((message) =>
      (message.encode ? `${message.encode.name} ${message.encode.gain}` : Object.keys(message)[0]));
    workers[1].send({ round: { name: 'samples', gains: [null, -20.25, -32] } });
    workers[0].send({ round: { name: 'pack', gains: [null] } });
    workers[3].send(encoded('samples', -20.25));
    workers[1].send(encoded('samples', null));
    workers[0].send(encoded('pack', null));
    // The samples' lead, free, takes none of the recording's gains, nor the
    // recording's lead any of the samples'.
    workers[2].send({ round: { name: 'recording', gains: [null, -20.25, -32, -40] } });
    workers[3].send(encoded('samples', -32));
    assert.deepEqual(asked(1), ['samples null', 'given']);
    assert.deepEqual(workers[1].posted.at(-1).given.encodes.map((done) => done.gain), [-20.25, null, -32]);
    assert.deepEqual(asked(2), ['recording null']);
    assert.deepEqual(asked(3), ['samples -20.25', 'samples -32', 'recording -20.25']);
    // DMPACK's gains, cheap, go before the least-squares ones waiting.
    workers[0].send({ round: { name: 'pack', gains: [-10] } });
    workers[0].send(encoded('pack', -10));
    assert.deepEqual(asked(0), ['pack null', 'given', 'pack -10', 'given']);
    workers[0].send({ answer: answerOf('pack') });
    assert.deepEqual(asked(0).at(-1), 'recording -32');
  });
