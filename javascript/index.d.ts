/** The library's version, as "major.minor.patch". */
export const version: string;

/** Whether the module with WebAssembly's 128-bit vector paths is in use. */
export const simd: boolean;

/**
 * An array that a call writes its result into, from its start, instead of
 * into a new one: as long as the result or longer (packedLength and
 * expandedLength tell how long), in any buffer, the input's too, and read
 * at its length at the time of the call. The call returns the part it
 * wrote, a view of the output's kind on its memory; the rest is left as it
 * was, and so is all of it when the call is refused.
 */
export type Output = Int8Array | Uint8Array;

/** What a call gives for an output: the part written, of the output's kind. */
export type Written<Given extends Output> = Given extends Int8Array ? Int8Array : Uint8Array;

/**
 * The stream bytes that pack, best, encodeRecording and search give for
 * sampleCount samples: floor(sampleCount / 8), as the library counts them.
 * @throws TypeError (code DM_WRONG_TYPE) for a count that is not a whole
 *   number of 0 or more; RangeError (code DM_TOO_LONG) for one of 2^32 or
 *   more, which the module cannot hold.
 */
export function packedLength(sampleCount: number): number;

/**
 * The levels that expand gives for a stream of streamLength bytes:
 * 8 * streamLength + 1, as the library counts them.
 * @throws as packedLength does; RangeError (code DM_TOO_LONG) for a length
 *   of 2^29 or more, whose levels the module cannot count.
 */
export function expandedLength(streamLength: number): number;

/**
 * Packs signed 8-bit samples into a delta stream: one code per sample, eight
 * to a byte, least significant bit first; samples.length / 8 bytes (the codes
 * of the last samples.length % 8 samples are not stored). Into output if
 * given, else into a new array.
 * @throws TypeError (code DM_WRONG_TYPE, DM_DETACHED, DM_OUT_OF_BOUNDS) for
 *   another kind of argument, a detached buffer or a view past the end of a
 *   resizable buffer that has shrunk; Error with code DM_OUTPUT_TOO_SMALL
 *   for an output shorter than the result; RangeError (code DM_TOO_LONG)
 *   when the module cannot hold input and output.
 */
export function pack<Given extends Output = Uint8Array>(
  samples: Int8Array | Uint8Array,
  output?: Given,
): Written<Given>;

/**
 * Packs samples into the stream of pack's length whose staircase has the
 * least sum of squared errors against them (and never leaves -128 .. 127).
 * It needs the whole input, and a work area of at most 64 MiB in the module.
 * @throws as pack does.
 */
export function best<Given extends Output = Uint8Array>(
  samples: Int8Array | Uint8Array,
  output?: Given,
): Written<Given>;

/** How closely a staircase follows the samples it was packed from. */
export interface Quality {
  /** Levels compared: 8 * floor(samples.length / 8). */
  compared: number;
  /** Sum of the squared samples compared. */
  signalEnergy: number;
  /** Sum of the squared differences between level k and sample k - 1. */
  errorEnergy: number;
  /** Levels more than one unit from their sample. */
  overloaded: number;
  /** The largest difference between a level and its sample. */
  largestGap: number;
  /** 10 log10(signalEnergy / errorEnergy): Infinity without error, -Infinity without signal. */
  snrDb: number;
}

/**
 * Measures a staircase (level 0 first, as expand gives it) against its
 * samples: staircase.length must be 8 * floor(samples.length / 8) + 1, and
 * samples.length at least 8.
 * @throws Error with code DM_LENGTHS_MISMATCH for other lengths; else as pack does.
 */
export function measure(samples: Int8Array | Uint8Array, staircase: Int8Array | Uint8Array): Quality;

/**
 * A recording's samples: mono floats at the playing rate, full scale +-1.0,
 * as a decoder gives them (a one-channel AudioBuffer's getChannelData(0)).
 */
export type Recording = Float32Array;

/** How readRecording takes a recording. */
export interface RecordingOptions {
  /** The channel taken alone, from 1; 0, the default, for the mean of them all (dmenc's --channel). */
  channel?: number;
}

/**
 * Reads a recording from the bytes of a sound file of any format that
 * libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...): its
 * channels mixed to their mean, resampled with libsoxr to the playing rate,
 * as dmenc reads them, so that prepare and search give dmenc's samples and
 * stream. It decodes and resamples in pieces, holding the file's bytes and
 * the samples at the rate, in a module of its own (wasm/dmrecording.wasm),
 * which the first call loads. A Blob (a File) is taken into the module
 * piece by piece, never held whole beside it. A file cut short gives what
 * it holds.
 * @throws TypeError (code DM_WRONG_TYPE, DM_DETACHED, DM_OUT_OF_BOUNDS) for
 *   bytes of another kind, a detached buffer or a view past the end of a
 *   shrunk buffer, or a channel that is not a whole number of 0 or more;
 *   (code DM_UNKNOWN_OPTION) for a name options does not take; RangeError
 *   (code DM_BAD_RATE) for a rate that is not a whole number of Hz from
 *   1000 to 768000, (code DM_TOO_LONG) when the module cannot hold the file
 *   and its samples; Error with code DM_UNREADABLE and dmenc's words for a
 *   file that libsndfile does not read, or a channel it does not have.
 */
export function readRecording(
  bytes: Int8Array | Uint8Array | Blob,
  rate: number,
  options?: RecordingOptions,
): Promise<Recording>;

/**
 * A peak in dB below full scale, on the 0.25 dB grid from 0 down to -48: at
 * it the recording's largest magnitude becomes that level. null is no gain:
 * levels are the samples times 128. A silent recording takes no gain
 * whatever the gain says.
 */
export type Gain = number | null;

/**
 * How a recording becomes a stream: 'pack' is DMPACK's rule (pack) on the
 * prepared samples, 'samples' their least-squares stream (best, DMBEST's);
 * 'recording' is the least-squares stream against the recording's levels
 * themselves, before rounding. OldMethod's names are still taken.
 */
export type Method = 'pack' | 'samples' | 'recording' | OldMethod;

/**
 * The package's 1.2.0 and 1.3.0 name of a method: 'best' is 'samples',
 * DMBEST's stream of the prepared samples, byte for byte.
 * @deprecated Say 'samples'.
 */
export type OldMethod = 'best';

/**
 * How closely a staircase follows a recording: as Quality, against the
 * recording's levels clamped to -128 .. 128 and counted in 1/16 of a unit,
 * so that rounding and clipping count as error.
 */
export interface RecordingQuality extends Quality {
  /** Sum of the recording's squared levels, in (1/16 unit)^2. */
  signalEnergy: number;
  /** Sum of the squared differences between level k and the recording's level k - 1, in (1/16 unit)^2. */
  errorEnergy: number;
  /** The largest difference between a level and the recording's, in units: a multiple of 1/16. */
  largestGap: number;
}

/** A stream of a recording and how closely it follows it. */
export interface EncodedRecording<Stream extends Output = Uint8Array> {
  /** floor(samples.length / 8) bytes, in a buffer of its own or the start of the output given. */
  stream: Stream;
  quality: RecordingQuality;
}

/** What search found: the stream, its gain, and each gain it tried. */
export interface SearchResult<Stream extends Output = Uint8Array> extends EncodedRecording<Stream> {
  gain: Gain;
  /** In the order tried, no gain first; at most 14. */
  tries: { gain: Gain; snrDb: number }[];
}

/**
 * What a gain multiplies a recording by, before it is divided by the
 * recording's peak: 10^(gain / 20), as the library's own table gives it to
 * prepare and the encoders; 1 for null.
 * @throws TypeError (code DM_WRONG_TYPE) for a gain neither a number nor
 *   null; Error with code DM_BAD_GAIN for a gain off the grid.
 */
export function gainFactor(gain: Gain): number;

/**
 * The sample file that pack and best take for a recording at a gain: each
 * level rounded half up and clipped to -128 .. 127, samples.length of them,
 * into output if given.
 * @throws TypeError (code DM_WRONG_TYPE) for samples other than a
 *   Float32Array or a gain neither a number nor null; Error with code
 *   DM_BAD_GAIN for a gain off the grid, before anything is copied;
 *   DM_NOT_FINITE for a sample that is not a finite number; else as pack does.
 */
export function prepare<Given extends Output = Int8Array>(
  samples: Recording,
  gain: Gain,
  output?: Given,
): Written<Given>;

/**
 * Encodes a recording at a gain (default null) by a method (default
 * 'recording'), and measures the stream against it; the stream goes into
 * output if given.
 * @throws as prepare does; TypeError (code DM_WRONG_TYPE) for options that
 *   are not an object or a method not a string, (code DM_UNKNOWN_OPTION)
 *   for a name options does not take; Error with code DM_BAD_METHOD for
 *   another method, DM_TOO_SHORT for fewer than 8 samples.
 */
export function encodeRecording<Given extends Output = Uint8Array>(
  samples: Recording,
  options?: { method?: Method; gain?: Gain; output?: Given },
): EncodedRecording<Written<Given>>;

/**
 * Measures a stream of floor(samples.length / 8) bytes against the recording
 * at a gain, as encodeRecording does.
 * @throws as prepare does; Error with code DM_LENGTHS_MISMATCH for another
 *   length of stream, before anything is copied, DM_TOO_SHORT for fewer than
 *   8 samples.
 */
export function measureRecording(samples: Recording, stream: Uint8Array | Int8Array, gain: Gain): RecordingQuality;

/**
 * Finds the gain whose stream by the method (default 'recording') has the
 * highest SNR against the recording at that gain, in at most 14 encodes:
 * no gain first, kept unless a gain does better, so never worse than no
 * gain. encodeRecording at the gain found gives the same stream again.
 * onTry, if given, is called after each encode with how many are done
 * (1, 2, ... up to the result's tries.length) and the most there can be,
 * 14, as for a progress bar; it may not call the codec. The stream goes
 * into output if given, which is checked again once the search is done.
 * @throws as encodeRecording does; TypeError (code DM_WRONG_TYPE) for an
 *   onTry that is not a function; Error with code DM_BUSY for a call of
 *   the codec from onTry; what onTry throws.
 */
export function search<Given extends Output = Uint8Array>(
  samples: Recording,
  options?: { method?: Method; onTry?: (tries: number, mostTries: number) => void; output?: Given },
): SearchResult<Written<Given>>;

/** What a search in rounds has found: a SearchResult without its stream. */
export type SearchFound = Omit<SearchResult, 'stream'>;

/**
 * A search of a recording's gain whose encodes the caller makes, a round at
 * a time, as many at once as it has threads for: each gain that round()
 * hands out is encoded with encodeRecording(samples, { method, gain }),
 * anywhere (in a worker, from a copy of the samples), and its quality given
 * back, in any order. Whatever the widths and the order, found() at the end
 * is search's result, and the stream to keep is the one encoded at its gain.
 */
export interface SearchRounds {
  /** The method to encode with: the name of the one begun with. */
  readonly method: Exclude<Method, OldMethod>;
  /**
   * The gains of the next round, at most `width` of them, the one needed
   * first; none once the search is done.
   * @throws TypeError (code DM_WRONG_TYPE) for a width that is not a
   *   number; RangeError (code DM_BAD_WIDTH) for one that is not a whole
   *   number from 1 up; Error with code DM_OUT_OF_TURN while a gain of the
   *   round before is not given back.
   */
  round(width: number): Gain[];
  /**
   * Gives back the quality that encodeRecording measured at a gain of this
   * round: plain data, as a worker posts it.
   * @throws TypeError (code DM_WRONG_TYPE) for a gain neither a number nor
   *   null, or a quality without encodeRecording's numbers; Error with code
   *   DM_BAD_GAIN for a gain off the grid, DM_LENGTHS_MISMATCH for a quality
   *   of another length of recording, DM_OUT_OF_TURN for a gain that the
   *   round did not hand out or that is given back already. A refused call
   *   changes nothing.
   */
  give(gain: Gain, quality: RecordingQuality): void;
  /**
   * What the search has found so far: the best of the encodes it needed and
   * each of them in search's order. Once a round is all given back, its
   * gain's stream is the one to keep of those encoded; once a round hands
   * out no gain, it is search's result. With no tries yet, the gain is null
   * and the quality all 0.
   */
  found(): SearchFound;
}

/**
 * Begins a search in rounds of a recording by a method (default
 * 'recording'): search's, with the encodes the caller's.
 * @throws TypeError as encodeRecording does for the samples and options;
 *   Error with code DM_BAD_METHOD for another method, DM_TOO_SHORT for
 *   fewer than 8 samples. Nothing of the recording is copied or kept: a
 *   sample that is not finite is the encodes' to refuse.
 */
export function beginSearch(samples: Recording, options?: { method?: Method }): SearchRounds;

/**
 * Expands a delta stream into its staircase: the starting level 0, then the
 * level after each code, 8 * stream.length + 1 levels, into output if given.
 * @throws as pack does; RangeError (code DM_TOO_LONG) for a stream of 2^29
 *   bytes or more.
 */
export function expand<Given extends Output = Int8Array>(
  stream: Uint8Array | Int8Array,
  output?: Given,
): Written<Given>;

/**
 * Packs samples given in chunks of any length; the bytes written are those
 * that pack gives for the whole input, however it is cut.
 */
export class Encoder {
  /** Takes samples; returns the stream bytes whose eight codes are now known. */
  write(chunk: Int8Array | Uint8Array): Uint8Array;
  /** Ends the stream, returning how many samples were left without codes (0 to 7); the encoder can start a new one. */
  end(): number;
}

/** Expands a delta stream given in chunks of any length. */
export class Decoder {
  /** Takes stream bytes; returns their levels, after the starting level 0 on the first write. */
  write(chunk: Uint8Array | Int8Array): Int8Array;
  /** Ends the staircase: returns the starting level 0 if no write did, else an empty array; the decoder can start a new one. */
  end(): Int8Array;
}

/** The calls of one loaded module. */
export interface Codec {
  readonly version: string;
  readonly simd: boolean;
  packedLength: typeof packedLength;
  expandedLength: typeof expandedLength;
  pack: typeof pack;
  best: typeof best;
  expand: typeof expand;
  measure: typeof measure;
  gainFactor: typeof gainFactor;
  prepare: typeof prepare;
  encodeRecording: typeof encodeRecording;
  measureRecording: typeof measureRecording;
  search: typeof search;
  beginSearch: typeof beginSearch;
  Encoder: typeof Encoder;
  Decoder: typeof Decoder;
}

/**
 * Loads a module of its own: with the vector paths when `simd` is true,
 * without them when false, by the engine when left out. Every module gives
 * the same bytes.
 */
export function load(options?: { simd?: boolean }): Promise<Codec>;

/** What a library status becomes: its text as the message, its name as code. */
export interface CodecError extends Error {
  code: string;
  status?: number;
}
