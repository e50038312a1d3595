// readRecording against the native dmenc: sound files of several formats,
// channels and rates, which sox makes here, read at their own rate and at
// others, give dmenc's 8-bit samples at a gain and its stream and gain of
// the search (lossy ones samples within one step); and bad arguments and files are refused with the package's
// codes. DMCODEC_PACKAGE is the package built, DM_NATIVE_DMENC the native
// dmenc and SENTENCE_WAV a recording the repository ships.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const { prepare, readRecording, search } = await import(pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'index.js')));
const work = mkdtempSync(join(tmpdir(), 'dmcodec-recording-'));
after(() => rmSync(work, { recursive: true, force: true }));

// What dmenc writes of the file at the rate: the samples at a gain, and the
// stream and gain that its search finds.
function byDmenc(file, rate, options = []) {
  const samples = join(work, 'samples.raw');
  const stream = join(work, 'stream.dm');
  execFileSync(process.env.DM_NATIVE_DMENC, ['-f', '-q', '-r', rate, '--gain=-6', '--encoder=pack',
    `--samples=${samples}`, '-o', stream, ...options, file].map(String));
  const atGain = new Int8Array(readFileSync(samples));
  const searched = spawnSync(process.env.DM_NATIVE_DMENC, ['-f', '-r', rate, '-o', stream, ...options, file].map(String),
    { encoding: 'utf8' });
  assert.equal(searched.status, 0, searched.stderr);
  const gain = searched.stderr.match(/gain (none|\S+) dB/)[1];
  return { atGain, stream: new Uint8Array(readFileSync(stream)), gain: gain === 'none' ? null : Number(gain) };
}

// The lossy decoders' portable code, which WebAssembly runs, and their
// vector code on the machine that runs dmenc give floats a few parts in
// 10^7 apart: a sample of such a file may round to its neighbour.
function assertCloseSamples(actual, expected, message) {
  assert.equal(actual.length, expected.length, message);
  let differing = 0;
  for (let k = 0; k < actual.length; k += 1) {
    assert.ok(Math.abs(actual[k] - expected[k]) <= 1, `${message}: sample ${k} is ${actual[k]}, not ${expected[k]}`);
    differing += actual[k] === expected[k] ? 0 : 1;
  }
  assert.ok(differing <= actual.length / 1000, `${message}: ${differing} samples differ`);
}

const files = [
  // name, sox's options of the file, its rate, the rates it is read at, lossy
  ['mono 16-bit.wav', ['-b', 16, '-c', 1], 8000, [8000, 11025], false],
  ['stereo 24-bit.flac', ['-b', 24, '-c', 2], 44100, [44100, 22050], false],
  ['stereo.ogg', ['-c', 2], 48000, [16000], true],
  ['mono.mp3', ['-c', 1], 22050, [22050, 8000], true],
  ['three channels 8-bit.aiff', ['-b', 8, '-c', 3], 11025, [5512], false],
];
for (const [name, options, rate, readAt, lossy] of files) {
  test(`${name} reads as dmenc reads it`, async () => {
    const file = join(work, name);
    execFileSync('sox', ['-R', '-n', '-r', rate, ...options, file, 'synth', 0.6, 'sine', 300, 'pinknoise', 'vol', 0.8]
      .map(String));
    const bytes = readFileSync(file);
    for (const playing of readAt) {
      const recording = await readRecording(bytes, playing);
      const native = byDmenc(file, playing);
      if (lossy) {
        assertCloseSamples(prepare(recording, -6), native.atGain, `at ${playing} Hz`);
        continue;
      }
      assert.deepEqual(prepare(recording, -6), native.atGain, `at ${playing} Hz`);
      const found = search(recording);
      assert.equal(found.gain, native.gain, `at ${playing} Hz`);
      assert.deepEqual(found.stream, native.stream, `at ${playing} Hz`);
    }
  });
}

test('a channel alone, and a file cut short, read as dmenc reads them', async () => {
  const file = join(work, 'chord.wav');
  execFileSync('sox', ['-n', '-r', 16000, '-b', 16, '-c', 2, file, 'synth', 0.5, 'sine', 300, 'sine', 500]
    .map(String));
  const bytes = readFileSync(file);
  const second = await readRecording(bytes, 8000, { channel: 2 });
  assert.deepEqual(prepare(second, -6), byDmenc(file, 8000, ['--channel=2']).atGain);
  assert.notDeepEqual(second, await readRecording(bytes, 8000, { channel: 1 }));
  const cut = join(work, 'cut.wav');
  const shortened = bytes.subarray(0, 20000);
  writeFileSync(cut, shortened);
  assert.deepEqual(prepare(await readRecording(shortened, 8000), -6), byDmenc(cut, 8000).atGain);
});

test('the sentence the repository ships reads as dmenc reads it, from any view of its bytes and from a Blob',
  async () => {
    const bytes = readFileSync(process.env.SENTENCE_WAV);
    const native = byDmenc(process.env.SENTENCE_WAV, 22050);
    // In a larger buffer, at an offset, as an Int8Array.
    const buffer = new ArrayBuffer(bytes.length + 7);
    new Uint8Array(buffer, 7).set(bytes);
    const recording = await readRecording(new Int8Array(buffer, 7, bytes.length), 22050);
    assert.deepEqual(prepare(recording, -6), native.atGain);
    assert.deepEqual(search(recording).stream, native.stream);
    assert.deepEqual(await readRecording(new Blob([bytes]), 22050), recording);
  });

test('a Blob is taken piece by piece: one of many pieces reads as its bytes do', async () => {
  // 20 MB of 16-bit stereo: three of the pieces that a Blob is read in.
  const file = join(work, 'long.wav');
  execFileSync('sox', ['-R', '-n', '-r', 44100, '-b', 16, '-c', 2, file, 'synth', 120, 'sine', 300, 'pinknoise',
    'vol', 0.5].map(String));
  const bytes = readFileSync(file);
  assert.ok(bytes.length > 2 * (8 << 20));
  assert.deepEqual(await readRecording(new Blob([bytes]), 8000), await readRecording(bytes, 8000));
});

test('bad arguments and files are refused with the package\'s codes and dmenc\'s words', async () => {
  const wav = readFileSync(process.env.SENTENCE_WAV);
  const refusals = [
    [[new Float32Array(4), 8000], TypeError, 'DM_WRONG_TYPE',
      /^bytes must be an Int8Array, a Uint8Array or a Blob of a sound file\.$/],
    [[new ArrayBuffer(4), 8000], TypeError, 'DM_WRONG_TYPE', /or a Blob of a sound file/],
    [[wav, 999], RangeError, 'DM_BAD_RATE', /rate must be a whole number of Hz from 1000 to 768000/],
    [[wav, 768001], RangeError, 'DM_BAD_RATE', /from 1000 to 768000/],
    [[wav, 8000.5], RangeError, 'DM_BAD_RATE', /whole number/],
    [[wav, '8000'], RangeError, 'DM_BAD_RATE', /whole number/],
    [[wav, 8000, { channel: -1 }], TypeError, 'DM_WRONG_TYPE', /channel must be a whole number/],
    [[wav, 8000, { chanel: 1 }], TypeError, 'DM_UNKNOWN_OPTION', /options has no chanel/],
    [[wav, 8000, { channel: 2 }], Error, 'DM_UNREADABLE', /^bytes: has 1 channel, not a channel 2$/],
    [[new Uint8Array(1000), 8000], Error, 'DM_UNREADABLE', /^bytes: Format not recognised\.$/],
    [[new Blob([new Uint8Array(1000)]), 8000], Error, 'DM_UNREADABLE', /^bytes: Format not recognised\.$/],
    [[new Blob([]), 8000, { channel: 0.5 }], TypeError, 'DM_WRONG_TYPE', /channel must be a whole number/],
    [[new Uint8Array(0), 8000], Error, 'DM_UNREADABLE', /^bytes: /],
  ];
  for (const [args, kind, code, message] of refusals) {
    await assert.rejects(readRecording(...args), (error) => {
      assert.ok(error instanceof kind, `${error}`);
      assert.equal(error.code, code);
      assert.match(error.message, message);
      return true;
    });
  }
  // A buffer detached while the module is compiled or the call waits.
  const bytes = new Uint8Array(wav);
  const pending = readRecording(bytes, 8000);
  structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
  await assert.rejects(pending, { code: 'DM_DETACHED' });
});
