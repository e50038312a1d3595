/** The library's version, as "major.minor.patch". */
export const version: string;

/** Whether the module with WebAssembly's 128-bit vector paths is in use. */
export const simd: boolean;

/**
 * Packs signed 8-bit samples into a delta stream: one code per sample, eight
 * to a byte, least significant bit first; samples.length / 8 bytes (the codes
 * of the last samples.length % 8 samples are not stored).
 * @throws TypeError (code DM_WRONG_TYPE, DM_DETACHED, DM_OUT_OF_BOUNDS) for
 *   another kind of argument, a detached buffer or a view past the end of a
 *   resizable buffer that has shrunk; RangeError (code DM_TOO_LONG) when the
 *   module cannot hold input and output.
 */
export function pack(samples: Int8Array | Uint8Array): Uint8Array;

/**
 * Packs samples into the stream of pack's length whose staircase has the
 * least sum of squared errors against them (and never leaves -128 .. 127).
 * It needs the whole input, and a work area of at most 64 MiB in the module.
 * @throws as pack does.
 */
export function best(samples: Int8Array | Uint8Array): Uint8Array;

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
 * Expands a delta stream into its staircase: the starting level 0, then the
 * level after each code, 8 * stream.length + 1 levels.
 * @throws as pack does.
 */
export function expand(stream: Uint8Array | Int8Array): Int8Array;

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
  pack: typeof pack;
  best: typeof best;
  expand: typeof expand;
  measure: typeof measure;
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
