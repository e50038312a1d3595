// The page in one real browser (BROWSER: chromium or firefox), opened from
// its files and from a static server, against the native programs: the
// staged page of the package in DMCODEC_PACKAGE, and DMPACK, DMBEST,
// DMEXPAND and dm_quality from DM_NATIVE_*. SENTENCE_WAV is a 16-bit mono
// recording at 11025 Hz.
//
// In Chromium the run writes a screenshot of the page with results to
// DM_SCREENSHOT. To refresh the README's copy, run the wasm preset, then
//   pngquant --force --strip --output docs/web_page.png 32 build-wasm/web_page.png
// (Debian package pngquant, of packages/debian.txt's pictures line).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { choose, downloaded, installPuppeteer, launch, openPage, prepare, serve } from './harness.mjs';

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

// What the native programs make of a sample file: both streams, their
// staircases, and dm_quality's figures as the page shows them.
function native(name) {
  const result = {};
  for (const [encoder, program] of [['dmpack', 'DM_NATIVE_DMPACK'], ['dmbest', 'DM_NATIVE_DMBEST']]) {
    const [stream, staircase] = [at(`${name}.${encoder}.dm`), at(`${name}.${encoder}.raw`)];
    run(program, at(`${name}.raw`), stream);
    run('DM_NATIVE_DMEXPAND', stream, staircase);
    const report = run('DM_NATIVE_QUALITY', at(`${name}.raw`), staircase);
    result[encoder] = {
      stream: readFileSync(stream),
      staircase: readFileSync(staircase),
      figures: {
        snr: `${report.match(/^SNR: (\S+) dB$/m)[1]} dB`,
        overload: `${report.match(/^Overload: (\S+) %$/m)[1]} %`,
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

// The page's results for both encoders against the native programs'.
async function assertMatchesNative(page, expected, rate) {
  for (const encoder of ['dmpack', 'dmbest']) {
    sameBytes(await downloaded(page, `download-stream-${encoder}`), expected[encoder].stream, `${encoder}'s stream`);
    assert.deepEqual(await figuresOf(page, encoder), expected[encoder].figures, `${encoder}'s figures`);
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

// Every figure and download on the page, as text.
async function results(page) {
  const shown = { dmpack: await figuresOf(page, 'dmpack'), dmbest: await figuresOf(page, 'dmbest') };
  for (const encoder of ['dmpack', 'dmbest']) {
    for (const what of ['stream', 'samples', 'staircase']) {
      shown[`${what}-${encoder}`] = (await downloaded(page, `download-${what}-${encoder}`))?.toString('base64');
    }
  }
  return shown;
}

const messageOf = (page) => page.$eval('#message', (element) => element.textContent.trim());
const visible = (page, selector) => page.$eval(selector, (element) => element.checkVisibility());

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
  // Left the sentence, right the sentence backwards: the mix is neither.
  execFileSync('sox', [process.env.SENTENCE_WAV, at('backwards.wav'), 'reverse']);
  execFileSync('sox', ['-M', process.env.SENTENCE_WAV, at('backwards.wav'), at('stereo.wav')]);
  // The audio guide's recipe.
  const withGain = (gain) => execFileSync('sox', ['-D', at('stereo.wav'), '-t', 'raw', '-e', 'signed-integer',
    '-b', '8', '-c', '1', '-r', '11025', '-', 'rate', '11025', 'gain', '-n', String(gain)]);
  writeFileSync(at('not-sound.wav'), 'These words are no sound at all.\n');
  writeFileSync(at('empty.wav'), '');
  writeFileSync(at('seven.raw'), Buffer.from([1, 2, 3, 4, 3, 2, 1]));
  writeFileSync(at('empty.dm'), '');
  // Six minutes, a megabyte at 3000 Hz, are more samples at 768000 Hz than
  // the page holds.
  execFileSync('sox', ['-n', '-r', '3000', '-b', '8', '-c', '1', at('six-minutes.wav'), 'synth', '360', 'sine', '300']);

  const origins = {
    'its files': pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'web', 'index.html')).href,
    'a server on 127.0.0.1': `${server.url}/web/index.html`,
  };
  for (const [origin, url] of Object.entries(origins)) {
    await t.test(`opened from ${origin}`, async (o) => {
      const { page, problems } = await openPage(browser, url);
      assert.equal(await page.$eval('body', (body) => body.dataset.state), 'idle');
      assert.equal(await downloaded(page, 'download-stream-dmpack'), null, 'a download before any result');

      await o.test('a recording at the rate, without gain, gives the sample file and streams of sox and the programs',
        async () => {
          await prepare(page, { rate: 11025, kind: 'speech', gains: [null, null] });
          assert.equal(await choose(page, '#sound-file', process.env.SENTENCE_WAV), 'done', await messageOf(page));
          for (const encoder of ['dmpack', 'dmbest']) {
            sameBytes(await downloaded(page, `download-samples-${encoder}`), sentenceSamples, `${encoder}'s sample file`);
          }
          await assertMatchesNative(page, fromSentence, 11025);
        });

      await o.test('a stereo recording with a gain for each encoder gives sox\'s mix and gains, and the programs\' streams',
        async () => {
          await prepare(page, { rate: 11025, kind: 'speech' });
          const filled = await page.$$eval('#gain-dmpack, #gain-dmbest', (inputs) => inputs.map((i) => i.value));
          assert.deepEqual(filled, ['-21', '-21'], 'the guide\'s gains for speech at 11025 Hz');
          const gains = [-21, -19.5];
          await prepare(page, { rate: 11025, gains });
          assert.equal(await choose(page, '#sound-file', at('stereo.wav')), 'done', await messageOf(page));
          for (const [index, encoder] of ['dmpack', 'dmbest'].entries()) {
            const samples = await downloaded(page, `download-samples-${encoder}`);
            sameBytes(samples, withGain(gains[index]), `${encoder}'s sample file at ${gains[index]} dB`);
            writeFileSync(at(`stereo-${encoder}.raw`), samples);
            const expected = native(`stereo-${encoder}`)[encoder];
            sameBytes(await downloaded(page, `download-stream-${encoder}`), expected.stream, `${encoder}'s stream`);
            assert.deepEqual(await figuresOf(page, encoder), expected.figures, `${encoder}'s figures`);
          }
          if (browserName === 'chromium' && origin.includes('server') && process.env.DM_SCREENSHOT) {
            await page.screenshot({ path: process.env.DM_SCREENSHOT, fullPage: true });
          }
        });

      await o.test('the drawing is drawn and zooms, and each playback starts and stops', async () => {
        const whole = await drawing(page);
        assert.ok(whole.colours >= 3, `${whole.colours} colours on the drawing`);
        await page.click('#zoom-in');
        for (const limit = Date.now() + 5000; (await drawing(page)).print === whole.print;) {
          assert.ok(Date.now() < limit, 'zooming in changed nothing on the drawing');
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        for (const [button, playing] of [['play-original', 'original'], ['play-dmpack', 'dmpack'],
          ['play-dmbest', 'dmbest'], ['stop', '']]) {
          await page.click(`#${button}`);
          await page.waitForFunction((expected) => document.getElementById('player').dataset.playing === expected,
            { timeout: 5000 }, playing);
        }
      });

      await o.test('each bad input shows its message and leaves the results in place', async () => {
        const cases = [
          ['#sound-file', 'not-sound.wav', 11025, /^This file could not be decoded as sound\.$/],
          ['#sound-file', 'empty.wav', 11025, /^The file is empty\.$/],
          ['#sample-file', 'seven.raw', 11025, /^A sample file needs at least 8 samples\.$/],
          ['#stream-file', 'empty.dm', 11025, /^The stream has no bytes\.$/],
          ['#sound-file', 'six-minutes.wav', 768000, /^This recording is too long for the page: ./],
          ['#sample-file', 'tones.raw', 2999,
            /^The rate must be a whole number of samples per second from 3000 to 768000\.$/],
        ];
        const shown = await results(page);
        for (const [input, file, rate, message] of cases) {
          await prepare(page, { rate });
          assert.equal(await choose(page, input, at(file)), 'error', file);
          assert.match(await messageOf(page), message, file);
          assert.deepEqual(await results(page), shown, `the results after ${file}`);
        }
        await prepare(page, { rate: 11025 });
      });

      await o.test('a sample file gives the programs\' streams and figures, and clears the message', async () => {
        assert.equal(await choose(page, '#sample-file', at('tones.raw')), 'done', await messageOf(page));
        assert.equal(await messageOf(page), '');
        sameBytes(await downloaded(page, 'download-samples-dmpack'), readFileSync(at('tones.raw')), 'the sample file');
        await assertMatchesNative(page, fromTones, 11025);
      });

      await o.test('a stream gives DMEXPAND\'s staircase at a rate of the user\'s, without DMBEST or an SNR', async () => {
        await prepare(page, { rate: 16001 });
        assert.equal(await choose(page, '#stream-file', at('tones.dmpack.dm')), 'done', await messageOf(page));
        const staircase = wavLevels(await downloaded(page, 'download-staircase-dmpack'));
        assert.deepEqual(staircase.format, { channels: 1, rate: 16001, bits: 8 });
        sameBytes(staircase.levels, fromTones.dmpack.staircase, 'the staircase');
        assert.equal(await visible(page, '#result-dmbest'), false, 'DMBEST\'s block');
        assert.doesNotMatch((await figuresOf(page, 'dmpack')).snr, /dB/);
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
