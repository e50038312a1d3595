// Writes the package's index.js: the source's, then one export of each call
// that wrap() gives, by its name.
// node make_index.mjs <index.js> <codec.js> <module> <index.js out>
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [source, codec, module, out] = process.argv.slice(2);
const { wrap } = await import(pathToFileURL(codec));
const names = Object.keys(wrap(new WebAssembly.Module(readFileSync(module)), false));
const exports = names.map((name) => `  ${name},\n`).join('');
writeFileSync(out, `${readFileSync(source, 'utf8')}export const {\n${exports}} = codec;\n`);
