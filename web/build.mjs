// Puts the page together as one file: opened from disk, a page may load
// neither a module, nor a worker by URL, nor fetch a file, so the style, the
// scripts, the worker's text and the modules' bytes all go inside it.
// node build.mjs <web folder> <codec.js> <vector module> <portable module> <recording module> <page out>
//
// The page's sources are modules, so that Node's tests import their pure
// parts. Each script is its entry module with every module it imports by a
// relative path before it, their import and export lines taken out, in one
// function's scope: their top-level names must differ. The package's
// header.js, which settings.mjs imports too, comes in once for each script.
// Only the reader's script holds the recording module, which is large.
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

const [folder, codec, simd, portable, recording, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
const base64 = (path) => readFileSync(path).toString('base64');
const importLine = /^import \{[^}]*\} from '(\.\.?\/[\w./-]+\.m?js)';\n/gm;
const exportLine = /^export \{[^}]*\};\n/m;

// The module at `path` after those that it needs, each once in `order`,
// every one after those it imports.
function script(path, order = [], seen = new Set()) {
  seen.add(path);
  const source = read(path);
  for (const [, imported] of source.matchAll(importLine)) {
    const importedPath = join(dirname(path), imported);
    if (!seen.has(importedPath)) {
      script(importedPath, order, seen);
    }
  }
  order.push(`// ${basename(path)}\n${source.replace(importLine, '').replace(exportLine, '')}`);
  return order;
}
const wrapped = (pieces) => `'use strict';\n(() => {\n${pieces.join('\n')}})();\n`;

const workerSeen = new Set();
const workerPieces = script(codec, [], workerSeen);
workerPieces.push(`const wasmModules = { simd: '${base64(simd)}', portable: '${base64(portable)}' };\n`);
const worker = wrapped(script(join(folder, 'worker.mjs'), workerPieces, workerSeen));
const readerSeen = new Set();
const readerPieces = script(codec, [], readerSeen);
readerPieces.push(`const recordingModule = '${base64(recording)}';\n`);
const reader = wrapped(script(join(folder, 'reader.mjs'), readerPieces, readerSeen));
const page = wrapped(script(join(folder, 'page.mjs')));
for (const [name, body] of [['worker', worker], ['reader', reader], ['page', page]]) {
  if (/<\/script/i.test(body)) {
    throw new Error(`The ${name}'s script holds "</script", which would end it in the page.`);
  }
  if (/^\s*(import|export)\b/m.test(body)) {
    throw new Error(`The ${name}'s script keeps an import or export that the build does not take out.`);
  }
}

const pieces = [
  ['<link rel="stylesheet" href="style.css">', `<style>\n${read(join(folder, 'style.css'))}</style>`],
  ['<script id="worker-source" type="text/plain" src="worker.mjs"></script>',
    `<script id="worker-source" type="text/plain">\n${worker}</script>`],
  ['<script id="reader-source" type="text/plain" src="reader.mjs"></script>',
    `<script id="reader-source" type="text/plain">\n${reader}</script>`],
  ['<script type="module" src="page.mjs"></script>', `<script>\n${page}</script>`],
];
let html = read(join(folder, 'index.html'));
for (const [tag, inline] of pieces) {
  if (!html.includes(tag)) {
    throw new Error(`index.html lacks ${tag}`);
  }
  html = html.replace(tag, () => inline);
}
writeFileSync(out, html);
