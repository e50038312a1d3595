// dmcodec: the library's calls over WebAssembly. Nothing here is Node's own:
// the module is fetched in a browser and read from its file in Node.

import { simdProbe, wrap } from './codec.js';
import { recordingReader } from './recording.js';

async function compile(url) {
  if (url.protocol === 'file:') {
    // Hidden from bundlers, which would otherwise look for it in a browser's build.
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`dmcodec: cannot fetch ${url}: ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

/**
 * Loads the library's module: with the vector paths where the engine has
 * them, unless `simd` says which. The package's own calls use one loaded so.
 */
export async function load({ simd = WebAssembly.validate(simdProbe) } = {}) {
  const name = simd ? 'dmcodec.wasm' : 'dmcodec-portable.wasm';
  const module = await compile(new URL(`./wasm/${name}`, import.meta.url));
  return wrap(module, simd);
}

/**
 * A sound file's recording, as dmenc reads it: the third module's, compiled
 * on the first call.
 */
export const readRecording = recordingReader(() => compile(new URL('./wasm/dmrecording.wasm', import.meta.url)));

// The package's own calls, each exported below by its name in wrap(): the
// build writes that line, so that a call of codec.js is exported with no
// list of names to keep.
const codec = await load();
