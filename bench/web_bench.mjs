// How long the package's page takes to convert a song in Chromium and in
// Firefox, beside the native programs on the same samples, in one run.
//
//   node bench/web_bench.mjs PACKAGE_DIR NATIVE_BUILD_DIR [--seconds=180] [--runs=3]
//
// The song is stereo, 44100 Hz, 16-bit, made by sox: two tones that swell
// and fade over pink noise that pulses, its peak at -1 dB. At 44100 and at
// 8000 Hz, each encoder searching its gain (the page's default), the page's
// time runs from the file chosen to the results shown: reading, resampling,
// the three encoders and their figures, in its workers; its reading alone
// is the page's reader worker on the same file. Beside it, `dmenc
// --encoder=recording` converts the same file at the same rate, searching
// the gain as it does by default, on every processor and with `-j 1` on one,
// and the native chain: sox to the page's
// rate and the gain that the page found for DMPACK's rule, then DMPACK and
// DMBEST on the sample file that the page gave (the same bytes). Each figure
// is the median of --runs.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browsers, choose, downloaded, installPuppeteer, launch, openPage, prepare, serve } from '../web/test/harness.mjs';

const [packageDir, nativeDir, ...options] = process.argv.slice(2);
if (!packageDir || !nativeDir) {
  console.error('usage: node bench/web_bench.mjs PACKAGE_DIR NATIVE_BUILD_DIR [--seconds=180] [--runs=3]');
  process.exit(2);
}
const option = (name, fallback) => Number(options.find((o) => o.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const seconds = option('seconds', 180);
const runs = option('runs', 3);

const work = mkdtempSync(join(tmpdir(), 'dm-web-bench-'));
const at = (name) => join(work, name);
const song = at('song.wav');
const sox = (...args) => execFileSync('sox', args.map(String));
sox('-n', '-r', 44100, '-c', 2, '-b', 16, at('tones.wav'), 'synth', seconds, 'sine', 220, 'sine', 331, 'tremolo', 0.2, 80);
sox('-n', '-r', 44100, '-c', 2, '-b', 16, at('noise.wav'), 'synth', seconds, 'pinknoise', 'pinknoise', 'tremolo', 2, 90,
  'vol', 0.4);
sox('-m', at('tones.wav'), at('noise.wav'), song, 'gain', '-n', -1);

const median = (times) => [...times].sort((a, b) => a - b)[times.length >> 1];
function timed(action) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    action();
    times.push(performance.now() - start);
  }
  return median(times) / 1000;
}

// Milliseconds that the page's reader takes, in a worker of its script, to
// read the file chosen at the rate, from its start to its samples.
const readingTime = (page, rate) => page.evaluate((playing) => new Promise((resolve, reject) => {
  const script = new Blob([document.getElementById('reader-source').textContent], { type: 'text/javascript' });
  const reader = new Worker(URL.createObjectURL(script));
  const start = performance.now();
  reader.onmessage = ({ data }) => {
    reader.terminate();
    if (data.failure) {
      reject(new Error(data.failure.message));
    }
    resolve(performance.now() - start);
  };
  reader.postMessage({ file: document.getElementById('sound-file').files[0], rate: playing });
}), rate);

const { puppeteer, remove } = await installPuppeteer();
const server = await serve(packageDir);
const rows = [];
try {
  for (const name of Object.keys(browsers)) {
    const browser = await launch(puppeteer, name);
    try {
      for (const rate of [44100, 8000]) {
        const { page } = await openPage(browser, `${server.url}/web/index.html`);
        await prepare(page, { rate });
        const times = [];
        for (let run = 0; run < runs; ++run) {
          const start = performance.now();
          const state = await choose(page, '#sound-file', song, 600);
          times.push(performance.now() - start);
          if (state !== 'done') {
            throw new Error(`${name} at ${rate} Hz: ${await page.$eval('#message', (m) => m.textContent)}`);
          }
        }
        const reading = [];
        for (let run = 0; run < runs; ++run) {
          reading.push(await readingTime(page, rate));
        }
        const gain = (await page.$eval('#result-pack [data-field=gain]', (p) => p.textContent))
          .match(/^peak at (\S+) dB/)?.[1] ?? null;
        const samples = at(`samples-${rate}.raw`);
        writeFileSync(samples, await downloaded(page, 'download-samples-pack'));
        await page.close();
        rows.push({ name, rate, gain, page: median(times) / 1000, read: median(reading) / 1000, samples });
      }
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
  remove();
}

console.log(`A ${seconds} s stereo song at 44100 Hz, 16-bit; medians of ${runs} runs; seconds`);
console.log(['browser', 'rate', 'page', 'reading', 'dmenc', 'page/dmenc', 'dmenc -j 1', 'page/-j 1', 'sox', 'DMPACK',
  'DMBEST', 'native', 'page/native'].map((t, i) => t.padStart(i ? 10 : 8)).join(' '));
const secondsText = (v) => v.toFixed(3).padStart(10);
const ratio = (v) => v.toFixed(2).padStart(10);
for (const { name, rate, gain, page, read, samples } of rows) {
  const dmencWith = (...jobs) => timed(() => execFileSync(join(nativeDir, 'sound_files', 'dmenc'),
    [...jobs, `--rate=${rate}`, '--encoder=recording', '--force', '--quiet', '-o', at('dmenc.dm'), song],
    { stdio: 'ignore' }));
  const dmenc = dmencWith();
  const oneThread = dmencWith('-j', 1);
  const prepared = timed(() => sox('-D', song, '-t', 'raw', '-e', 'signed-integer', '-b', 8, '-c', 1, '-r', rate,
    at('sox.raw'), 'rate', rate, ...(gain === null ? [] : ['gain', '-n', gain])));
  const pack = timed(() => execFileSync(join(nativeDir, 'encoder', 'DMPACK'), [samples, at('out.dm')]));
  const best = timed(() => execFileSync(join(nativeDir, 'best_encoder', 'DMBEST'), [samples, at('out.dm')]));
  const native = prepared + pack + best;
  console.log([name.padStart(8), String(rate).padStart(10), ...[page, read, dmenc].map(secondsText),
    ratio(page / dmenc), secondsText(oneThread), ratio(page / oneThread),
    ...[prepared, pack, best, native].map(secondsText), ratio(page / native)].join(' '));
}
rmSync(work, { recursive: true, force: true });
