// The page's pure modules under Node: what the user types, how figures and
// names read, which encoder the page names as better, the guide's figures
// beside them, and what the progress bar shows.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { gainChoice, parsePeak, parseRate } from '../settings.mjs';
import { betterSentence, figureText, fixed2 } from '../format.mjs';
import { downloadNames } from '../downloads.mjs';
import { guideFigures, guideRates, guideSnrs } from '../guide.mjs';
import { answered, progressOf } from '../progress.mjs';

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
    ['c1.dmbest.dm', '', 'c1.dmbest.staircase.wav', 'c1.dmbest.dm'],
    ['song.wav', 'dmpack', 'song.dmpack.staircase.wav', 'song.dmpack.dm'],
    ['song.FLAC', 'recording', 'song.recording.staircase.wav', 'song.recording.dm'],
    ['song.dmpack.raw', 'dmpack', 'song.dmpack.staircase.wav', 'song.dmpack.dm'],
    ['take.2.ogg', 'dmbest', 'take.2.dmbest.staircase.wav', 'take.2.dmbest.dm'],
    ['notes.txt', 'dmbest', 'notes.txt.dmbest.staircase.wav', 'notes.txt.dmbest.dm'],
    ['.wav', 'dmpack', '.wav.dmpack.staircase.wav', '.wav.dmpack.dm'],
  ];
  for (const [input, encoder, staircase, stream] of cases) {
    const names = downloadNames(input, encoder);
    assert.deepEqual([names.staircase, names.stream], [staircase, stream], `${input} by '${encoder}'`);
  }
  assert.equal(downloadNames('song.wav', 'dmpack').samples, 'song.dmpack.raw');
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

test('a rate the guide did not measure takes the figures of the nearest by ratio', () => {
  const cases = [[8000, 8000], [3000, 8000], [9000, 8000], [15000, 11025], [16000, 22050], [32000, 44100],
    [768000, 44100]];
  for (const [rate, measured] of cases) {
    const index = guideRates.indexOf(measured);
    assert.deepEqual(guideFigures('dmbest', rate),
      { rate: measured, speech: guideSnrs.dmbest.speech[index], music: guideSnrs.dmbest.music[index] }, String(rate));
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
