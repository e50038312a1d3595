// The npm package's readRecording and search on sound files at a rate, as
// dmenc encodes them: each file's stream into FOLDER/NAME.dm (NAME its name
// less its extension) and dmenc's line of it on standard error.
//   node read_and_search.mjs PACKAGE_DIR RATE ENCODER FOLDER FILE...
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, extname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, rate, method, folder, ...files] = process.argv.slice(2);
const { readRecording, search } = await import(pathToFileURL(join(resolve(packageDir), 'index.js')));

// As dmenc prints a figure: fixed decimals, less the trailing zeros.
function trimmed(value, decimals) {
  const text = value.toFixed(decimals);
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}
const snrText = (snr) => (Number.isFinite(snr) ? `${trimmed(snr, 2)} dB` : snr > 0 ? 'inf' : '-inf');

for (const file of files) {
  const recording = await readRecording(readFileSync(file), Number(rate));
  const { stream, gain, quality } = search(recording, { method });
  writeFileSync(join(folder, `${basename(file, extname(file))}.dm`), stream);
  const overload = trimmed((100 * quality.overloaded) / quality.compared, 2);
  process.stderr.write(`'${file}': ${rate} Hz, ${recording.length} samples, gain ${gain === null ? 'none' : `${trimmed(gain, 2)} dB`}, ` +
    `SNR ${snrText(quality.snrDb)}, overload ${overload} %, largest gap ${trimmed(quality.largestGap, 4)}\n`);
}
