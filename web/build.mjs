// Puts the page together as one file: opened from disk, a page may load
// neither a module, nor a worker by URL, nor fetch a file, so the style, the
// script, the worker's text and the modules' bytes all go inside it.
// node build.mjs <web folder> <codec.js> <vector module> <portable module> <page out>
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [folder, codec, simd, portable, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
const base64 = (path) => readFileSync(path).toString('base64');

// The wrapper is a module for the package; its one export line stays out.
const wrapper = read(codec).replace(/^export \{[^}]*\};\n/m, '');
const worker = `${wrapper}\nconst wasmModules = { simd: '${base64(simd)}', portable: '${base64(portable)}' };\n\n` +
  read(join(folder, 'worker.js'));
const script = read(join(folder, 'page.js'));
for (const [name, body] of [['worker', worker], ['page', script]]) {
  if (/<\/script/i.test(body)) {
    throw new Error(`The ${name}'s script holds "</script", which would end it in the page.`);
  }
}

const pieces = [
  ['<link rel="stylesheet" href="style.css">', `<style>\n${read(join(folder, 'style.css'))}</style>`],
  ['<script id="worker-source" type="text/plain" src="worker.js"></script>',
    `<script id="worker-source" type="text/plain">\n${worker}</script>`],
  ['<script src="page.js"></script>', `<script>\n${script}</script>`],
];
let page = read(join(folder, 'index.html'));
for (const [tag, inline] of pieces) {
  if (!page.includes(tag)) {
    throw new Error(`index.html lacks ${tag}`);
  }
  page = page.replace(tag, () => inline);
}
writeFileSync(out, page);
