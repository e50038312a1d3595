// The page in one real browser (BROWSER: chromium or firefox), opened from
// its files and from a static server, against the native programs: the
// staged page of the package in DMCODEC_PACKAGE, and DMPACK, DMBEST,
// DMEXPAND, dmenc and dm_quality from DM_NATIVE_*. SENTENCE_WAV is a 16-bit
// mono recording at 11025 Hz.
//
// In Chromium the run writes a screenshot of the page with results to
// DM_SCREENSHOT. To refresh the README's copy, run the wasm preset, then
//   pngquant --force --strip --output docs/web_page.png 32 build-wasm/web_page.png
// (Debian package pngquant, of dependencies/debian.txt's pictures line).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  choose, downloaded, drop, dropFiles, installPuppeteer, launch, openPage, prepare, serve, settle,
} from './harness.mjs';
import { checkDrawing } from './drawing_checks.mjs';
import { messages } from '../messages.mjs';
import { encoders } from '../protocol.mjs';

const browserName = process.env.BROWSER;
const work = mkdtempSync(join(tmpdir(), 'dmcodec-page-test-'));
const at = (name) => join(work, name);
let installed;
let browser;
let server;
before(async () => {
  installed = await installPuppeteer();
  browser = await launch(installed.puppeteer, browserName);
  server = await serve(process.env.DMCODEC_PACKAGE);
});
after(async () => {
  await browser?.close();
  await server?.close();
  installed?.remove();
  rmSync(work, { recursive: true, force: true });
});

const run = (variable, ...args) => execFileSync(process.env[variable], args, { encoding: 'utf8' });

// A figure of dm_quality's, which keeps its zeros, as dmenc and the page
// write it: "2.50" as "2.5".
const trimmedFigure = (text) => (/^-?\d+\.\d+$/.test(text) ? String(Number(text) + 0) : text);

// What the native programs make of a sample file: both streams, their
// staircases, and dm_quality's figures as the page shows them.
function native(name) {
  const result = {};
  for (const [encoder, program] of [['pack', 'DM_NATIVE_DMPACK'], ['samples', 'DM_NATIVE_DMBEST']]) {
    const [stream, staircase] = [at(`${name}.${encoder}.dm`), at(`${name}.${encoder}.raw`)];
    run(program, at(`${name}.raw`), stream);
    run('DM_NATIVE_DMEXPAND', stream, staircase);
    const report = run('DM_NATIVE_QUALITY', at(`${name}.raw`), staircase);
    result[encoder] = {
      stream: readFileSync(stream),
      staircase: readFileSync(staircase),
      figures: {
        snr: `${trimmedFigure(report.match(/^SNR: (\S+) dB$/m)[1])} dB`,
        overload: `${trimmedFigure(report.match(/^Overload: (\S+) %$/m)[1])} %`,
        gap: report.match(/^Largest gap: (\d+)$/m)[1],
      },
    };
  }
  return result;
}

// A WAV file's format and its levels, 8-bit WAV's unsigned bytes made signed.
function wavLevels(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  const found = {};
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) & 1)) {
    const body = bytes.subarray(at + 8, at + 8 + bytes.readUInt32LE(at + 4));
    if (bytes.toString('latin1', at, at + 4) === 'fmt ') {
      found.format = { channels: body.readUInt16LE(2), rate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
    } else if (bytes.toString('latin1', at, at + 4) === 'data') {
      found.levels = Buffer.from(body.map((byte) => byte ^ 0x80));
    }
  }
  return found;
}

// Bytes compared, and on a difference the first byte that differs, not the
// whole file.
function sameBytes(actual, expected, what) {
  assert.ok(actual, `${what}: no download`);
  if (!actual.equals(expected)) {
    let at = 0;
    while (at < Math.min(actual.length, expected.length) && actual[at] === expected[at]) {
      ++at;
    }
    assert.fail(`${what}: ${actual.length} bytes where ${expected.length} were expected, first differing at ${at}`);
  }
}

const figuresOf = (page, encoder) => page.$eval(`#result-${encoder}`, (block) => Object.fromEntries(
  ['snr', 'overload', 'gap'].map((field) => [field, block.querySelector(`[data-field=${field}]`).textContent.trim()])));

// The page's results for both encoders against the native programs'; the
// figures only for a sample file, as a recording's are against itself.
async function assertMatchesNative(page, expected, rate, { figures = true } = {}) {
  for (const encoder of ['pack', 'samples']) {
    sameBytes(await downloaded(page, `download-stream-${encoder}`), expected[encoder].stream, `${encoder}'s stream`);
    if (figures) {
      assert.deepEqual(await figuresOf(page, encoder), expected[encoder].figures, `${encoder}'s figures`);
    }
    const staircase = wavLevels(await downloaded(page, `download-staircase-${encoder}`));
    assert.deepEqual(staircase.format, { channels: 1, rate, bits: 8 }, `${encoder}'s staircase format`);
    sameBytes(staircase.levels, expected[encoder].staircase, `${encoder}'s staircase`);
  }
}

// The drawing's colours: how many, and a fingerprint that changes with it.
const drawing = (page) => page.$eval('#waveform', (canvas) => {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext('2d');
  context.drawImage(canvas, 0, 0);
  const pixels = new Uint32Array(context.getImageData(0, 0, copy.width, copy.height).data.buffer);
  const colours = new Set();
  let print = 0;
  for (let i = 0; i < pixels.length; ++i) {
    colours.add(pixels[i]);
    print = (Math.imul(print, 31) + pixels[i]) | 0;
  }
  return { colours: colours.size, print };
});

// Every block's text and downloads: a download's blob: URL is new with every
// result, so the same URLs are the same results.
const results = (page) => page.$$eval('#blocks > section', (blocks) => blocks.map((block) => ({
  text: block.textContent,
  downloads: [...block.querySelectorAll('a[download]')].map((a) => `${a.download} ${a.href}`),
})));

const messageOf = (page) => page.$eval('#message', (element) => element.textContent.trim());
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
// Whether an element's top lies in the window.
const topInView = (page, selector) => page.$eval(selector, (element) => {
  const { top } = element.getBoundingClientRect();
  return top >= -1 && top < window.innerHeight;
});
const noticeOf = (page) => page.$eval('#notice', (element) => element.textContent.trim());
const visible = (page, selector) => page.$eval(selector, (element) => element.checkVisibility());

// A figure as a number.
const numberOf = (text) => ({ inf: Infinity, '-inf': -Infinity })[text] ?? Number.parseFloat(text);

// What dmenc makes of a recording at a rate, by an encoder (--encoder's
// word, which is the page's name of it) and a gain (auto, none or dB): its line's gain
// and figures, and the bytes of its stream, sample file and staircase.
function dmenc(input, rate, encoder, gain) {
  const name = at(`dmenc-${encoder}-${gain}-${rate}`);
  const ran = spawnSync(process.env.DM_NATIVE_DMENC, ['-f', `--encoder=${encoder}`, `--gain=${gain}`, '-r',
    String(rate), '-o', `${name}.dm`, `--samples=${name}.raw`, `--preview=${name}.wav`, input], { encoding: 'utf8' });
  assert.equal(ran.status, 0, ran.stderr);
  const line = ran.stderr.match(/gain (none|\S+) ?(?:dB)?, SNR (\S+)(?: dB)?, overload (\S+) %, largest gap (\S+)$/m);
  assert.ok(line, `dmenc said: ${ran.stderr}`);
  return {
    gain: line[1] === 'none' ? null : Number(line[1]),
    figures: { snr: numberOf(line[2]), overload: numberOf(line[3]), gap: numberOf(line[4]) },
    stream: readFileSync(`${name}.dm`),
    samples: readFileSync(`${name}.raw`),
    staircase: wavLevels(readFileSync(`${name}.wav`)).levels,
  };
}

// One block's gain (null for none) and figures as numbers.
async function blockOf(page, encoder) {
  const shown = await page.$eval(`#result-${encoder}`, (block) => Object.fromEntries(
    ['gain', 'snr', 'no-gain-snr', 'overload', 'gap'].map((field) => [field,
      block.querySelector(`[data-field=${field}]`).textContent.trim()])));
  const gain = shown.gain.match(/^(?:peak at (\S+) dB|no gain),/);
  assert.ok(gain, `${encoder}'s gain reads "${shown.gain}"`);
  return {
    gain: gain[1] === undefined ? null : Number(gain[1]),
    figures: { snr: numberOf(shown.snr), overload: numberOf(shown.overload), gap: numberOf(shown.gap) },
    noGainSnr: numberOf(shown['no-gain-snr']),
  };
}

// A block's gain, figures and downloads against dmenc's for the same.
async function assertMatchesDmenc(page, encoder, expected, rate) {
  const shown = await blockOf(page, encoder);
  assert.deepEqual({ gain: shown.gain, figures: shown.figures }, { gain: expected.gain, figures: expected.figures },
    `${encoder}'s gain and figures`);
  sameBytes(await downloaded(page, `download-stream-${encoder}`), expected.stream, `${encoder}'s stream`);
  sameBytes(await downloaded(page, `download-samples-${encoder}`), expected.samples, `${encoder}'s sample file`);
  const staircase = wavLevels(await downloaded(page, `download-staircase-${encoder}`));
  assert.deepEqual(staircase.format, { channels: 1, rate, bits: 8 }, `${encoder}'s staircase format`);
  sameBytes(staircase.levels, expected.staircase, `${encoder}'s staircase`);
  return shown;
}

// What dmenc says of a file that it refuses or warns of, after its name.
function dmencWords(file) {
  const ran = spawnSync(process.env.DM_NATIVE_DMENC, ['-f', '-r', '11025', '-o', at('words.dm'), file],
    { encoding: 'utf8' });
  return ran.stderr.match(/^dmenc: '[^']*': (?:warning: )?(.+)$/m)[1];
}

// The lossy decoders' portable code, which WebAssembly runs, and their
// vector code, which dmenc runs, give floats a few parts in 10^7 apart: a
// sample may round to its neighbour, and the figures move by as little.
function assertCloseSamples(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}'s sample count`);
  let differing = 0;
  for (let k = 0; k < actual.length; k += 1) {
    const apart = Math.abs(new Int8Array(actual.buffer, actual.byteOffset)[k] - new Int8Array(expected.buffer,
      expected.byteOffset)[k]);
    assert.ok(apart <= 1, `${what}'s sample ${k} is ${apart} steps from dmenc's`);
    differing += apart;
  }
  assert.ok(differing <= actual.length / 1000, `${what}: ${differing} samples differ`);
}

function assertCloseFigures(actual, expected, what) {
  const tolerances = { snr: 0.05, overload: 0.05, gap: 1 };
  for (const [figure, most] of Object.entries(tolerances)) {
    assert.ok(Math.abs(actual[figure] - expected[figure]) <= most,
      `${what}'s ${figure} is ${actual[figure]}, dmenc's ${expected[figure]}`);
  }
}

const gainOption = (gain) => (gain === null ? 'none' : String(gain));

// Chooses a long recording and cancels its conversion once the progress
// bar shows, by Enter on the Cancel button or by a click on it: the
// button's own, as a mouse's lands where the button was when the click
// started, and the bar's label may move it meanwhile.
function cancelMidway(page, file, key) {
  return settle(page, async () => {
    await (await page.$('#sound-file')).uploadFile(file);
    await page.waitForFunction(() => !document.getElementById('busy').hidden, { timeout: 10000 });
    if (key) {
      await page.focus('#cancel');
      await page.keyboard.press(key);
    } else {
      await page.$eval('#cancel', (button) => button.click());
    }
  });
}

// A WAV file's bytes: a 16-byte fmt chunk of PCM's format code, channels,
// rate and bits, then a data chunk whose header says `frames` and which
// holds `present` of them.
function wavFile({ channels = 1, rate = 11025, bits = 16, frames, present = frames }) {
  const frameBytes = Math.ceil(bits / 8) * channels;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + frames * frameBytes, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * frameBytes, 28);
  header.writeUInt16LE(frameBytes, 32);
  header.writeUInt16LE(bits, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(frames * frameBytes, 40);
  return Buffer.concat([header, Buffer.alloc(present * frameBytes, 7)]);
}

// A sample file unlike the recording: two tones, a pseudo-random wobble and
// full-scale steps that overload both encoders; its length no multiple of 8.
function makeSamples(count) {
  const samples = Buffer.alloc(count);
  let seed = 12345;
  for (let k = 0; k < count; ++k) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const tones = 60 * Math.sin(k * 0.125) + 25 * Math.sin(k * 0.78) + ((seed >>> 24) - 128) / 16;
    const level = k % 4000 < 40 ? (k % 8000 < 40 ? 127 : -128) : Math.round(tones);
    samples.writeInt8(Math.max(-128, Math.min(127, level)), k);
  }
  return samples;
}

test(`the page in ${browserName}, from its files and from a server, gives the native programs' results`, async (t) => {
  execFileSync('sox', ['-D', process.env.SENTENCE_WAV, '-t', 'raw', '-e', 'signed-integer', '-b', '8', '-c', '1',
    at('sentence.raw')]);
  const sentenceSamples = readFileSync(at('sentence.raw'));
  const fromSentence = native('sentence');
  writeFileSync(at('tones.raw'), makeSamples(20003));
  const fromTones = native('tones');
  // Music-like and stereo at 8000 Hz: a chord whose notes differ between
  // the channels, fading in and out, and a little noise; its peak over the
  // channels is not the peak of their mix.
  execFileSync('sox', ['-n', '-r', '8000', '-b', '16', '-c', '2', at('chord.wav'), 'synth', '1.5', 'pluck', 'C3',
    'pluck', 'E4', 'synth', 'sine', 'amod', '3', 'fade', 'q', '0.2', '1.5', '0.4', 'gain', '-4']);
  // Songs at the rates of CDs and of video, converted at lower rates, as
  // libsoxr resamples them.
  const song = (name, rate, bits) => execFileSync('sox', ['-R', '-n', '-r', rate, '-b', bits, '-c', '2', at(name),
    'synth', '1.5', 'pluck', 'G2', 'pluck', 'D4', 'synth', 'sine', 'fmod', '2', 'pinknoise', 'mix', 'vol', '0.7']
    .map(String));
  song('song.wav', 44100, 16);
  song('song.flac', 48000, 24);
  const recordings = [[process.env.SENTENCE_WAV, 11025], [at('chord.wav'), 8000], [at('song.wav'), 8000],
    [at('song.flac'), 22050]];
  // A lossy song, whose decoders run portable code in WebAssembly and vector
  // code natively.
  execFileSync('sox', [at('song.wav'), '-C', '128', at('song.mp3')]);
  writeFileSync(at('not-sound.wav'), 'These words are no sound at all.\n');
  writeFileSync(at('empty.wav'), '');
  writeFileSync(at('seven.raw'), Buffer.from([1, 2, 3, 4, 3, 2, 1]));
  writeFileSync(at('empty.dm'), '');
  writeFileSync(at('cut-short.wav'), wavFile({ frames: 1000, present: 400 }));
  execFileSync('sox', ['-n', '-r', '11025', '-b', '16', '-c', '1', at('five.wav'), 'synth', '5s', 'sine', '300']);
  // Six minutes, a megabyte at 3000 Hz, are more samples at 768000 Hz than
  // the page holds.
  execFileSync('sox', ['-n', '-r', '3000', '-b', '8', '-c', '1', at('six-minutes.wav'), 'synth', '360', 'sine', '300']);
  // More frames at its own rate than the page holds samples, few at 3000 Hz:
  // 702 s at 384000 Hz, 8-bit mono.
  execFileSync('sox', ['-n', '-r', '384000', '-b', '8', '-c', '1', at('long.wav'), 'synth', '702', 'sine', '100']);
  // Long enough at 44100 Hz for a search to be under way when cancelled.
  execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', at('minute.wav'), 'synth', '60', 'pinknoise']);

  const origins = {
    'its files': pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'web', 'index.html')).href,
    'a server on 127.0.0.1': `${server.url}/web/index.html`,
  };
  for (const [origin, url] of Object.entries(origins)) {
    await t.test(`opened from ${origin}`, async (o) => {
      const { page, problems } = await openPage(browser, url);
      assert.equal(await page.$eval('body', (body) => body.dataset.state), 'idle');
      assert.equal(await downloaded(page, 'download-stream-pack'), null, 'a download before any result');

      await o.test('the first conversion cancelled with Enter says so, and leaves the focus on "Convert again"',
        async () => {
          await prepare(page, { rate: 44100 });
          assert.equal(await cancelMidway(page, at('minute.wav'), 'Enter'), 'cancelled');
          assert.equal(await noticeOf(page), messages.cancelledBeforeResults);
          assert.equal(await focused(page), 'convert');
        });

      await o.test('a recording at the rate, without gain, gives the sample file and streams of sox and the programs',
        async () => {
          await prepare(page, { rate: 11025, gains: { pack: null, samples: null } });
          assert.equal(await choose(page, '#sound-file', process.env.SENTENCE_WAV), 'done', await messageOf(page));
          for (const encoder of ['pack', 'samples']) {
            sameBytes(await downloaded(page, `download-samples-${encoder}`), sentenceSamples, `${encoder}'s sample file`);
          }
          await assertMatchesNative(page, fromSentence, 11025, { figures: false });
        });

      await o.test('the search finds dmenc\'s gains, figures and bytes, on speech, a chord, and songs in WAV and FLAC '
        + 'resampled',
        async () => {
          for (const [file, rate] of recordings) {
            await prepare(page, { rate, gains: { pack: 'search', samples: 'search', recording: 'search' } });
            assert.equal(await choose(page, '#sound-file', file), 'done', await messageOf(page));
            const snrs = {};
            // Each encoder is dmenc's of its name.
            for (const { name: encoder } of encoders) {
              const shown = await assertMatchesDmenc(page, encoder, dmenc(file, rate, encoder, 'auto'), rate);
              assert.equal(shown.noGainSnr, dmenc(file, rate, encoder, 'none').figures.snr,
                `${encoder}'s no-gain SNR`);
              snrs[encoder] = shown.figures.snr;
            }
            // DMBEST's stream is DMBEST's on the samples at the gain found.
            const { gain } = await blockOf(page, 'samples');
            const samples = dmenc(file, rate, 'pack', gainOption(gain)).samples;
            sameBytes(await downloaded(page, 'download-samples-samples'), samples, 'DMBEST\'s sample file');
            writeFileSync(at('found.raw'), samples);
            run('DM_NATIVE_DMBEST', at('found.raw'), at('found.dm'));
            const stream = await downloaded(page, 'download-stream-samples');
            sameBytes(stream, readFileSync(at('found.dm')), 'DMBEST\'s stream');
            const highest = Object.entries(snrs).sort((a, b) => b[1] - a[1])[0][0];
            const title = await page.$eval(`#${highest}-heading`, (heading) => heading.textContent);
            assert.ok((await page.$eval('#better', (p) => p.textContent)).startsWith(title), `${title} named first`);
            for (const encoder of ['pack', 'samples', 'recording']) {
              const ringed = await page.$$eval(`#result-${encoder} .plot .chosen`, (points) => points.length);
              assert.equal(ringed, (await blockOf(page, encoder)).gain === null ? 0 : 1, `${encoder}'s plot`);
            }
          }
          if (browserName === 'chromium' && origin.includes('server') && process.env.DM_SCREENSHOT) {
            await page.screenshot({ path: process.env.DM_SCREENSHOT, fullPage: true });
          }
        });

      await o.test('a file cut short converts as far as it goes, as dmenc converts it, and says so', async () => {
        await prepare(page, { rate: 8000, gains: { pack: 'search' } });
        assert.equal(await choose(page, '#sound-file', at('cut-short.wav')), 'done', await messageOf(page));
        const missing = Number(dmencWords(at('cut-short.wav')).match(/^cut short: (\d+) frames/)[1]);
        assert.ok((await page.$eval('#source', (p) => p.textContent)).endsWith(` ${messages.cutShort(missing, '')}`));
        await assertMatchesDmenc(page, 'pack', dmenc(at('cut-short.wav'), 8000, 'pack', 'auto'), 8000);
      });

      await o.test('a lossy song gets dmenc\'s gains and figures, its samples within a step of dmenc\'s', async () => {
        const rate = 8000;
        await prepare(page, { rate, gains: { pack: 'search', samples: 'search', recording: 'search' } });
        assert.equal(await choose(page, '#sound-file', at('song.mp3')), 'done', await messageOf(page));
        for (const { name: encoder } of encoders) {
          const expected = dmenc(at('song.mp3'), rate, encoder, 'auto');
          const shown = await blockOf(page, encoder);
          assert.equal(shown.gain, expected.gain, `${encoder}'s gain`);
          assertCloseFigures(shown.figures, expected.figures, encoder);
          assertCloseSamples(await downloaded(page, `download-samples-${encoder}`), expected.samples, encoder);
        }
      });

      await o.test('a recording of more frames at its own rate than the page holds samples converts at a low rate',
        { skip: origin !== 'a server on 127.0.0.1' && 'the same reading as from the server' }, async () => {
          const rate = 3000;
          await prepare(page, { rate, gains: { pack: null, samples: null, recording: null } });
          assert.equal(await choose(page, '#sound-file', at('long.wav'), 120), 'done', await messageOf(page));
          assert.match(await page.$eval('#source', (p) => p.textContent), /at 3000 Hz \(from 384000 Hz\)/);
          await assertMatchesDmenc(page, 'pack', dmenc(at('long.wav'), rate, 'pack', 'none'), rate);
          await prepare(page, { rate: 11025, gains: { pack: 'search', samples: 'search', recording: 'search' } });
        });

      await o.test('a typed peak stays the user\'s, and a changed setting marks the results out of date', async () => {
        const [file, rate] = recordings[1];
        await prepare(page, { rate, gains: { pack: '\u221212.25', recording: null } });
        assert.equal(await choose(page, '#sound-file', file), 'done', await messageOf(page));
        const typed = await assertMatchesDmenc(page, 'pack', dmenc(file, rate, 'pack', '-12.25'), rate);
        assert.equal(typed.noGainSnr, dmenc(file, rate, 'pack', 'none').figures.snr, 'the no-gain SNR beside it');
        await assertMatchesDmenc(page, 'recording', dmenc(file, rate, 'recording', 'none'), rate);
        assert.equal(await visible(page, '#out-of-date'), false, 'marked out of date when just made');
        await prepare(page, { rate: 22050 });
        assert.equal(await visible(page, '#out-of-date'), true, 'marked out of date after a new rate');
        assert.equal(await page.$eval('#out-of-date', (p) => p.textContent), messages.outOfDate);
        assert.equal(await noticeOf(page), messages.outOfDate, 'the mark announced');
        assert.equal(await page.$eval('#gain-pack', (field) => field.value), '\u221212.25', 'the typed peak');
        assert.equal(await settle(page, () => page.click('#convert')), 'done', await messageOf(page));
        assert.equal(await visible(page, '#out-of-date'), false, 'marked out of date after converting again');
        assert.match(await page.$eval('#source', (p) => p.textContent), /at 22050 Hz \(from 8000 Hz\)/);
        assert.equal(await noticeOf(page), 'New results from chord.wav.');
        assert.equal((await blockOf(page, 'pack')).gain, -12.25);
        // A rate changed while the results are made: they come marked, and
        // the mark is told with them.
        await page.$eval('#sound-file', (input) => input.addEventListener('change', () => {
          const rate = document.getElementById('rate');
          rate.value = '8000';
          rate.dispatchEvent(new Event('change'));
        }, { once: true }));
        assert.equal(await choose(page, '#sound-file', file), 'done', await messageOf(page));
        assert.match(await page.$eval('#source', (p) => p.textContent), /at 22050 Hz/);
        assert.equal(await visible(page, '#out-of-date'), true, 'marked out of date when changed while made');
        assert.equal(await noticeOf(page), `New results from chord.wav. ${messages.outOfDate}`);
        await prepare(page, { rate: 11025, gains: { pack: 'search', recording: 'search' } });
      });

      await o.test('the drawing is drawn, zooms to levels that fit, and each sound plays at its staircase\'s scale',
        async () => {
          assert.equal(await choose(page, '#sound-file', process.env.SENTENCE_WAV), 'done', await messageOf(page));
          const whole = await drawing(page);
          assert.ok(whole.colours >= 3, `${whole.colours} colours on the drawing`);
          await page.click('#zoom-in');
          for (const limit = Date.now() + 5000; (await drawing(page)).print === whole.print;) {
            assert.ok(Date.now() < limit, 'zooming in changed nothing on the drawing');
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
          await checkDrawing(page);
          const pressed = () => page.$$eval('[data-play]', (buttons) => buttons
            .filter((button) => button.getAttribute('aria-pressed') === 'true').map((button) => button.dataset.play));
          const playedPeak = () => page.$eval('#blocks', (group) => Number(group.dataset.playedPeak));
          for (const encoder of ['pack', 'recording']) {
            const { gain } = await blockOf(page, encoder);
            await page.click(`[data-play=original-${encoder}]`);
            assert.deepEqual(await pressed(), [`original-${encoder}`]);
            // The peak of the mix becomes the gain's level, as in the sample file.
            assert.ok(Math.abs(await playedPeak() - 10 ** (gain / 20)) < 1e-6, `${encoder}'s original at ${gain} dB`);
            const levels = wavLevels(await downloaded(page, `download-staircase-${encoder}`)).levels;
            await page.click(`[data-play=staircase-${encoder}]`);
            assert.deepEqual(await pressed(), [`staircase-${encoder}`]);
            const signed = new Int8Array(levels.buffer, levels.byteOffset, levels.length);
            const largest = Math.max(...Array.from(signed, Math.abs));
            assert.equal(await playedPeak(), largest / 128, `${encoder}'s staircase over 128`);
          }
          // Whether the browser runs a sound device or not, no button stays
          // pressed without one.
          await page.waitForFunction(() => document.getElementById('blocks').dataset.device, { timeout: 5000 });
          if (await page.$eval('#blocks', (group) => group.dataset.device) === 'running') {
            // A pressed button stops its sound; pressed once more, it plays.
            for (const expected of [['staircase-pack'], [], ['staircase-pack']]) {
              await page.click('[data-play=staircase-pack]');
              assert.deepEqual(await pressed(), expected);
            }
            await page.click('#stop');
          } else {
            assert.equal(await noticeOf(page), messages.noSoundDevice);
          }
          assert.deepEqual(await pressed(), []);
        });

      await o.test('each bad input shows its message and leaves the results in place', async () => {
        const badPeaks = ['-12,5', 'abc', '+30'].map((peak) => ({
          choose: ['#sound-file', process.env.SENTENCE_WAV], gains: { samples: peak }, message: messages.gain,
        }));
        const cases = [
          { choose: ['#sound-file', at('not-sound.wav')],
            message: messages.unreadable(dmencWords(at('not-sound.wav'))) },
          { choose: ['#sound-file', at('empty.wav')], message: /^The file is empty\.$/ },
          { choose: ['#sample-file', at('seven.raw')], message: /^A sample file needs at least 8 samples\.$/ },
          { choose: ['#stream-file', at('empty.dm')], message: /^The stream has no bytes\.$/ },
          { choose: ['#sound-file', at('six-minutes.wav')], rate: 768000,
            message: /^This recording is too long for the page: ./ },
          { choose: ['#sample-file', at('tones.raw')], rate: 2999,
            message: /^The rate must be a whole number of samples per second from 3000 to 768000\.$/ },
          { choose: ['#sound-file', at('five.wav')], message: messages.shortRecording },
          { choose: ['#sound-file', at('five.wav')], rate: 8000, message: messages.shortRecording },
          ...badPeaks,
          { drop: 'empty.dm', message: messages.noStream },
          { drop: 'seven.raw', message: messages.fewSamples },
        ];
        const shown = await results(page);
        for (const { choose: chosen, drop: dropped, rate = 11025, gains = {}, message } of cases) {
          const what = `${dropped ?? chosen[1]} at ${rate} Hz, ${JSON.stringify(gains)}`;
          await prepare(page, { rate, gains });
          const state = dropped ? await drop(page, dropped, readFileSync(at(dropped)))
            : await choose(page, chosen[0], chosen[1]);
          assert.equal(state, 'error', what);
          if (typeof message === 'string') {
            assert.equal(await messageOf(page), message, what);
          } else {
            assert.match(await messageOf(page), message, what);
          }
          assert.deepEqual(await results(page), shown, `the results after ${what}`);
          await prepare(page, { rate: 11025, gains: { samples: 'search' } });
        }
      });

      await o.test('a conversion cancelled leaves the results shown before, and the focus on "Convert again"',
        async () => {
          const shown = await results(page);
          await prepare(page, { rate: 44100 });
          assert.equal(await cancelMidway(page, at('minute.wav')), 'cancelled');
          assert.equal(await noticeOf(page), messages.cancelled);
          assert.equal(await visible(page, '#busy'), false, 'the progress bar');
          assert.deepEqual(await results(page), shown, 'the results after a cancel');
          assert.equal(await focused(page), 'convert');
          await prepare(page, { rate: 11025 });
        });

      await o.test('on a phone, results and refusals come into view with the focus, and a refused file gives way to '
        + 'the one shown', async () => {
        await page.setViewport({ width: 390, height: 844 });
        const fromTop = async (action) => {
          await page.evaluate(() => window.scrollTo(0, 0));
          return action();
        };
        assert.equal(await fromTop(() => choose(page, '#sound-file', process.env.SENTENCE_WAV)), 'done');
        assert.equal(await topInView(page, '#results'), true, 'the results in view');
        assert.equal(await focused(page), 'results');
        const shown = await results(page);
        for (const refused of [
          () => choose(page, '#sound-file', at('not-sound.wav')),
          () => choose(page, '#stream-file', at('empty.dm')),
          () => dropFiles(page, ['tones.raw', 'chord.wav'].map((name) => [name, readFileSync(at(name))])),
        ]) {
          assert.equal(await fromTop(refused), 'error');
          assert.equal(await topInView(page, '#message'), true, `"${await messageOf(page)}" in view`);
          assert.equal(await focused(page), 'message');
          assert.deepEqual(await page.$$eval('input[type=file]', (inputs) => inputs.map((input) => input.files[0]?.name ?? '')),
            ['sentence.wav', '', ''], `the inputs after "${await messageOf(page)}"`);
          assert.deepEqual(await results(page), shown);
        }
        assert.equal(await messageOf(page), messages.oneFileAtATime(2));
        assert.equal(await settle(page, () => page.click('#convert')), 'done', await messageOf(page));
        assert.match(await page.$eval('#source', (p) => p.textContent), /^From the recording sentence\.wav,/);
        await page.setViewport({ width: 1000, height: 800 });
      });

      await o.test('the bar moves on through the searches, its label saying each thing being done once', async () => {
        await prepare(page, { rate: 44100 });
        let label;
        const state = await settle(page, async () => {
          // The file that the cancel before left in the input, chosen again.
          const input = await page.$('#sound-file');
          await input.evaluate((element) => { element.value = ''; });
          await input.uploadFile(at('minute.wav'));
          // Past half way each worker is in its search.
          const shown = await page.waitForFunction(() => {
            const bar = document.getElementById('progress');
            return bar.hasAttribute('value') && bar.value > 0.5 && bar.value < 1
              && document.getElementById('progress-label').textContent;
          }, { timeout: 30000, polling: 50 });
          label = await shown.jsonValue();
        });
        assert.equal(state, 'done', await messageOf(page));
        const parts = label.split('; ');
        assert.deepEqual(parts, [...new Set(parts)], label);
        assert.ok(parts.every((part) => /^.+: searching for the best gain$/.test(part)), label);
        await prepare(page, { rate: 11025 });
      });

      await o.test('a sample file gives the programs\' streams and figures, and clears the message', async () => {
        assert.equal(await choose(page, '#sample-file', at('tones.raw')), 'done', await messageOf(page));
        assert.equal(await messageOf(page), '');
        sameBytes(await downloaded(page, 'download-samples-pack'), readFileSync(at('tones.raw')), 'the sample file');
        await assertMatchesNative(page, fromTones, 11025);
        assert.equal(await visible(page, '#gains'), false, 'the gains, which a sample file does not take');
        assert.equal(await page.$eval('#sound-file', (input) => input.value), '', 'the recording\'s input');
      });

      await o.test('a stream, chosen or dropped, gives DMEXPAND\'s staircase at a rate of the user\'s, by its own name',
        async () => {
          await prepare(page, { rate: 16001 });
          for (const given of ['chosen', 'dropped']) {
            const state = given === 'chosen' ? await choose(page, '#stream-file', at('tones.pack.dm'))
              : await drop(page, 'tones.pack.dm', readFileSync(at('tones.pack.dm')));
            assert.equal(state, 'done', await messageOf(page));
            const staircase = wavLevels(await downloaded(page, 'download-staircase-stream'));
            assert.deepEqual(staircase.format, { channels: 1, rate: 16001, bits: 8 }, given);
            sameBytes(staircase.levels, fromTones.pack.staircase, `the ${given} stream's staircase`);
            assert.equal(await page.$eval('#download-staircase-stream', (a) => a.download),
              'tones.pack.staircase.wav', given);
            assert.deepEqual(await page.$$eval('#blocks > section', (blocks) => blocks.map((b) => b.id)),
              ['result-stream'], given);
            assert.equal(await visible(page, '#result-stream dl'), false, 'figures without samples');
            assert.equal(await visible(page, '#gains'), false, 'the gains, which a stream does not take');
            assert.deepEqual(await page.$$eval('input[type=file]', (files) => files.map((f) => f.files.length)),
              given === 'chosen' ? [0, 0, 1] : [0, 0, 0], `the file inputs after a ${given} stream`);
          }
        });

      await o.test('every control shown has a name and a place in the keyboard order, and the page fits a phone',
        async () => {
          const controls = await page.$$eval('input, select, button, canvas, a[download]', (found) => found
            .filter((control) => control.checkVisibility())
            .map((control) => ({
              control: control.id || control.textContent.trim(),
              named: Boolean(control.labels?.length || control.getAttribute('aria-label') || control.textContent.trim()),
              reachable: control.tabIndex >= 0,
            })));
          assert.deepEqual(controls.filter((c) => !c.named).map((c) => c.control), [], 'controls without a name');
          assert.deepEqual(controls.filter((c) => !c.reachable).map((c) => c.control), [],
            'controls out of the keyboard order');
          await page.setViewport({ width: 360, height: 740 });
          const width = await page.evaluate(() => document.documentElement.scrollWidth);
          assert.ok(width <= 360, `the page is ${width} px wide in a phone's 360`);
        });

      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});
