// The reading of a recording, in a worker of its own: the package's
// recording module, which no other worker compiles, takes the file that the
// page hands over (a File clones without its bytes) piece by piece from it,
// and reads, mixes and resamples it as dmenc does. The build puts the
// package's codec.js and recording.js and the module's bytes
// (recordingModule, base64) before it.
import { readSound } from '../javascript/recording.js';
import { fromBase64 } from './base64.mjs';
import { failureOf } from './protocol.mjs';

const compiled = WebAssembly.compile(fromBase64(recordingModule));

onmessage = async ({ data: { file, rate } }) => {
  try {
    const read = await readSound(await compiled, file, rate, 0);
    postMessage({ read }, [read.samples.buffer]);
  } catch (error) {
    postMessage({ failure: failureOf(error) });
  }
};
