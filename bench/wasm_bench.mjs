// Throughput of the npm package's calls, with WebAssembly's vector paths and
// without, beside the native library's paths on the same input, in one run.
//
//   node bench/wasm_bench.mjs PACKAGE_DIR NATIVE_BUILD_DIR [--input-bytes=N] [--best-bytes=N]
//       [--min-seconds=S]
//
// The input is make_signal's audio-like signal, as converters_bench makes it;
// the native figures are converters_bench's, run here. The least-squares
// encoder takes the first --best-bytes of it (default 1 MiB), as there. A
// package call's time includes copying its input into the module's memory
// and its output out: in a new array, whose pages are new too, or "into an
// array in use", one that the caller gives again each call. "in memory"
// times the module's own call on its memory, as converters_bench times the
// native paths, and "x in memory" is how many times longer the package call
// takes. "expand/levels copied out" is a copy of all the levels out of the
// module's memory into a new array, and "into an array in use" into one
// given again, each alone.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, nativeDir, ...options] = process.argv.slice(2);
if (!packageDir || !nativeDir) {
  console.error('usage: node bench/wasm_bench.mjs PACKAGE_DIR NATIVE_BUILD_DIR [--input-bytes=N]');
  process.exit(2);
}
const option = (name, fallback) => Number(options.find((o) => o.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const inputBytes = option('input-bytes', 64 << 20);
const bestBytes = Math.min(option('best-bytes', 1 << 20), inputBytes);
const minSeconds = option('min-seconds', 1);

const work = mkdtempSync(join(tmpdir(), 'dm-wasm-bench-'));
process.on('exit', () => rmSync(work, { recursive: true }));
execFileSync(join(nativeDir, 'bench', 'make_signal'), ['audio', String(inputBytes), join(work, 'samples.raw')]);
const samples = new Int8Array(readFileSync(join(work, 'samples.raw')));

// Median milliseconds of one call, each in a task of its own as a worker's
// messages or a server's requests make them, after calls for a quarter of
// the time allowed: the engine compiles the module's hot functions again,
// optimised, while they run.
async function time(call) {
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  for (const warm = performance.now(); performance.now() - warm < minSeconds * 250;) {
    call();
    await nextTask();
  }
  const times = [];
  for (const started = performance.now(); performance.now() - started < minSeconds * 1000 || times.length < 5;) {
    const start = performance.now();
    call();
    times.push(performance.now() - start);
    await nextTask();
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

const { load } = await import(pathToFileURL(join(packageDir, 'index.js')));
const modules = { 'wasm simd128': await load({ simd: true }), 'wasm portable': await load({ simd: false }) };
// converters_bench expands its samples' bytes as a stream, as this does.
const stream = new Uint8Array(samples.buffer);
const best = samples.subarray(0, bestBytes);
const rows = [];
const inUse = ' into an array in use';
for (const [name, codec] of Object.entries(modules)) {
  const packed = new Uint8Array(codec.packedLength(samples.length));
  const levels = new Int8Array(codec.expandedLength(stream.length));
  const bestPacked = new Uint8Array(codec.packedLength(best.length));
  rows.push([`pack/${name}`, await time(() => codec.pack(samples))]);
  rows.push([`pack/${name}${inUse}`, await time(() => codec.pack(samples, packed))]);
  rows.push([`expand/${name}`, await time(() => codec.expand(stream))]);
  rows.push([`expand/${name}${inUse}`, await time(() => codec.expand(stream, levels))]);
  rows.push([`best/${name}`, await time(() => codec.best(best))]);
  rows.push([`best/${name}${inUse}`, await time(() => codec.best(best, bestPacked))]);
}
const align = (bytes) => Math.ceil(bytes / 16) * 16;
for (const [name, file] of [['wasm simd128', 'dmcodec.wasm'], ['wasm portable', 'dmcodec-portable.wasm']]) {
  // Its one import, where a search tells its tries, which nothing here calls.
  const reports = { dmcodec: { tried: () => {} } };
  const { instance } = await WebAssembly.instantiate(readFileSync(join(packageDir, 'wasm', file)), reports);
  const calls = instance.exports;
  // The package expands through the streaming decoder: its state, set as
  // zero bytes, and the count it writes come first.
  const decoder = align(calls.__heap_base.value);
  const written = decoder + 8;
  const input = decoder + 16;
  const output = input + align(inputBytes);
  const levels = 8 * inputBytes + 1;
  // best's work area follows its stream, where expand writes its levels.
  const bestLength = Math.floor(bestBytes / 8);
  const work = output + align(bestLength);
  const workLength = calls.dm_best_work_length(bestBytes) >>> 0;
  const end = Math.max(output + levels, work + workLength);
  calls.memory.grow(Math.ceil((end - calls.memory.buffer.byteLength) / 65536));
  new Int8Array(calls.memory.buffer, input, inputBytes).set(samples);
  rows.push([`pack/${name} in memory`, await time(() => calls.dm_pack(input, inputBytes, output, inputBytes / 8))]);
  rows.push([`expand/${name} in memory`, await time(() => {
    new Uint8Array(calls.memory.buffer, decoder, 4).fill(0);
    calls.dm_decoder_write(decoder, input, inputBytes, output, levels, written);
  })]);
  rows.push([`best/${name} in memory`,
    await time(() => calls.dm_best(input, bestBytes, output, bestLength, work, workLength))]);
  if (name === 'wasm simd128') {
    // What expand's package call adds that no layout of the module's memory
    // saves: its levels copied into a new array, whose pages come fresh;
    // and into an array in use, which the package does in stretches.
    rows.push(['expand/levels copied out', await time(() => calls.memory.buffer.slice(output, output + levels))]);
    const given = new Int8Array(levels);
    rows.push([`expand/levels copied out${inUse}`,
      await time(() => given.set(new Int8Array(calls.memory.buffer, output, levels)))]);
  }
}

execFileSync(join(nativeDir, 'bench', 'converters_bench'), [
  `--input-bytes=${inputBytes}`, `--best-bytes=${bestBytes}`,
  '--benchmark_filter=^(pack|expand|best)/audio/(portable|sse2|avx2|dm_pack|dm_expand|dm_best)$',
  `--benchmark_min_time=${minSeconds / 2}`, `--benchmark_out=${join(work, 'native.json')}`,
  '--benchmark_out_format=json',
], { stdio: 'ignore' });
const native = JSON.parse(readFileSync(join(work, 'native.json'), 'utf8'));
for (const run of native.benchmarks) {
  const [call, , path] = run.name.split('/');
  rows.push([`${call}/native ${path}`, run.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit]]);
}

const mebibytes = (bytes) => (bytes / 2 ** 20).toFixed(0);
console.log(`${mebibytes(inputBytes)} MiB of audio-like samples (best: ${mebibytes(bestBytes)} MiB),` +
  ` Node ${process.versions.node}`);
// A package call beside the module's own call in memory, and every call
// beside the native SSE2 path.
const msOf = new Map(rows);
const ratio = (ms, against) => (against ? (ms / against).toFixed(2) : '');
console.log(`${'call'.padEnd(44)} ${'ms'.padStart(9)} ${'MB/s'.padStart(9)} ${'x in memory'.padStart(12)}` +
  ` ${'x native sse2'.padStart(14)}`);
for (const [name, ms] of rows.sort(([a], [b]) => a.localeCompare(b))) {
  const bytes = name.startsWith('best/') ? bestBytes : inputBytes;
  const inMemory = ratio(ms, msOf.get(`${name.replace(inUse, '')} in memory`));
  const sse2 = ratio(ms, msOf.get(`${name.split('/')[0]}/native sse2`));
  console.log(`${name.padEnd(44)} ${ms.toFixed(2).padStart(9)} ${(bytes / ms / 1e3).toFixed(0).padStart(9)}` +
    ` ${inMemory.padStart(12)} ${sse2.padStart(14)}`);
}
