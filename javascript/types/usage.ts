// What a TypeScript user writes against the package: it must check, and the
// lines marked @ts-expect-error must not.
import {
  beginSearch, best, Decoder, encodeRecording, Encoder, expand, expandedLength, gainFactor, load, measure,
  measureRecording, pack, packedLength, prepare, readRecording, search, simd, version,
} from 'dmcodec';
import type {
  Codec, Gain, Method, OldMethod, Quality, Recording, RecordingOptions, RecordingQuality, SearchFound, SearchResult,
  SearchRounds,
} from 'dmcodec';

const samples: Int8Array = Int8Array.of(0, 1, 2, 3, 4, 5, 6, 7);
const stream: Uint8Array = pack(samples);
const closest: Uint8Array = best(new Uint8Array(samples.buffer));
const staircase: Int8Array = expand(stream);
const quality: Quality = measure(samples, staircase);
const snr: number = quality.snrDb + quality.errorEnergy + quality.largestGap;
const text: string = version;
const vectors: boolean = simd;

const encoder = new Encoder();
const bytes: Uint8Array = encoder.write(samples);
const uncoded: number = encoder.end();
const decoder = new Decoder();
const levels: Int8Array = decoder.write(bytes);
const last: Int8Array = decoder.end();

const sound = new Float32Array(4096);
const prepared: Int8Array = prepare(sound, -3.25);
const unscaled: Int8Array = prepare(sound, null);
const factor: number = gainFactor(-3.25) * gainFactor(null);
const method: Method = 'recording';
const methods: Method[] = ['pack', 'samples', 'recording'];
// The 1.2.0 word, as a caller of then wrote it.
const oldWord: OldMethod = 'best';
const fromOld: Uint8Array = encodeRecording(sound, { method: oldWord }).stream;
const { stream: encoded, quality: against } = encodeRecording(sound, { method, gain: -12 });
const defaults: Uint8Array = encodeRecording(sound).stream;
const measured: RecordingQuality = measureRecording(sound, encoded, -12);
const found: SearchResult = search(sound, { method: 'pack' });
const told: number[] = [];
search(sound, { onTry: (tries, mostTries) => told.push(tries / mostTries) });
const foundGain: Gain = found.gain;
const tried: number = found.tries[0].snrDb + against.largestGap + measured.snrDb;

// The search in rounds, its qualities as plain data from elsewhere.
const rounds: SearchRounds = beginSearch(sound, { method: 'samples' });
const roundGains: Gain[] = rounds.round(4);
for (const gain of roundGains) {
  const posted: RecordingQuality = structuredClone(encodeRecording(sound, { method: rounds.method, gain }).quality);
  rounds.give(gain, posted);
}
const soFar: SearchFound = rounds.found();
const keptGain: Gain = soFar.gain;
const roundMethod: Method = rounds.method;

// Into arrays of the caller's, as long as the lengths say.
const packedInto: Uint8Array = pack(samples, new Uint8Array(packedLength(samples.length)));
const closestInto: Int8Array = best(samples, new Int8Array(packedLength(samples.length)));
const levelsInto: Int8Array = expand(stream, new Int8Array(expandedLength(stream.length)));
const levelBytes: Uint8Array = expand(stream, new Uint8Array(expandedLength(stream.length)));
const preparedInto: Int8Array = prepare(sound, null, new Int8Array(sound.length));
const encodedInto: Int8Array = encodeRecording(sound, { gain: null, output: new Int8Array(512) }).stream;
const foundInto: SearchResult<Uint8Array> = search(sound, { output: new Uint8Array(512), onTry: () => {} });

async function fromFile(file: Uint8Array): Promise<SearchResult> {
  const options: RecordingOptions = { channel: 2 };
  const read: Recording = await readRecording(file, 22050, options);
  const mixed: Float32Array = await readRecording(new Int8Array(file.buffer), 8000);
  const fromBlob: Recording = await readRecording(new Blob(['RIFF']), 8000);
  void mixed;
  void fromBlob;
  return search(read);
}

async function portable(): Promise<Codec> {
  const codec = await load({ simd: false });
  const again: Uint8Array = codec.pack(samples);
  void again;
  return codec;
}

// @ts-expect-error: samples are bytes, not numbers
pack([1, 2, 3]);
// @ts-expect-error: a recording is floats
prepare(samples, null);
// @ts-expect-error: prepare needs its gain, null for none
prepare(sound);
// @ts-expect-error: a gain is a number of dB
encodeRecording(sound, { gain: '-3' });
// @ts-expect-error: the methods have names
search(sound, { method: 'fast' });
// @ts-expect-error: search finds the gain itself
search(sound, { gain: -3 });
// @ts-expect-error: onTry is told numbers
search(sound, { onTry: (tries: string) => tries });
// @ts-expect-error: a rate is a number of Hz
void readRecording(new Uint8Array(8), '8000');
// @ts-expect-error: the bytes are a typed array of them or a Blob, not its buffer
void readRecording(new ArrayBuffer(8), 8000);
// @ts-expect-error: a round's width is a number
rounds.round('4');
// @ts-expect-error: what is given back is a quality, not a stream
rounds.give(null, encodeRecording(sound).stream);
// @ts-expect-error: what the rounds found has no stream: the caller's encodes made it
const foundStream: Uint8Array = soFar.stream;
// @ts-expect-error: the rounds' method is a name of now
const roundWord: OldMethod = rounds.method;
// @ts-expect-error: a stream gives levels, not bytes
const wrong: Uint8Array = expand(stream);
// @ts-expect-error: an output is bytes
pack(samples, new Float32Array(1));
// @ts-expect-error: written into bytes, levels are bytes
const signedLevels: Int8Array = expand(stream, new Uint8Array(9));
// @ts-expect-error: a length is counted from a number
packedLength(samples);
// @ts-expect-error: end() of an encoder gives a count
const notBytes: Uint8Array = encoder.end();

void [closest, snr, text, vectors, uncoded, levels, last, portable, fromFile, wrong, notBytes, prepared, unscaled,
  factor, defaults, foundGain, tried, methods, fromOld, packedInto, closestInto, levelsInto, levelBytes, preparedInto,
  encodedInto, foundInto, signedLevels, keptGain, roundMethod, foundStream, roundWord];
