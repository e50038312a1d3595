// A worker thread of the search in rounds, as a caller writes one: it
// encodes its copy of the recording at each gain it is sent and posts the
// stream and its quality back.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parentPort, workerData } from 'node:worker_threads';

const { encodeRecording } = await import(pathToFileURL(join(process.env.DMCODEC_PACKAGE, 'index.js')));

parentPort.on('message', ({ method, gain }) => {
  const { stream, quality } = encodeRecording(workerData.samples, { method, gain });
  parentPort.postMessage({ gain, stream, quality }, [stream.buffer]);
});
