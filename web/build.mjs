// Puts the page together as one file: opened from disk, a page may load
// neither a module, nor a worker by URL, nor fetch a file, so the style, the
// scripts, the worker's text and the modules' bytes all go inside it.
// node build.mjs <web folder> <codec.js> <vector module> <portable module> <page out>
//
// The page's sources are modules, so that Node's tests import their pure
// parts. Each script is its entry module with every module it imports from
// this folder before it, their import and export lines taken out, in one
// function's scope: their top-level names must differ.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [folder, codec, simd, portable, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
const base64 = (path) => readFileSync(path).toString('base64');
const importLine = /^import \{[^}]*\} from '\.\/([\w-]+\.mjs)';\n/gm;
const exportLine = /^export \{[^}]*\};\n/m;

// The modules that `entry` needs, each once, every one after those it
// imports.
function script(entry, order = [], seen = new Set()) {
  seen.add(entry);
  const source = read(join(folder, entry));
  for (const [, imported] of source.matchAll(importLine)) {
    if (!seen.has(imported)) {
      script(imported, order, seen);
    }
  }
  order.push(`// ${entry}\n${source.replace(importLine, '').replace(exportLine, '')}`);
  return order;
}
const wrapped = (pieces) => `'use strict';\n(() => {\n${pieces.join('\n')}})();\n`;

// The wrapper is a module for the package; its one export line stays out.
const wrapper = read(codec).replace(exportLine, '');
const worker = wrapped([wrapper,
  `const wasmModules = { simd: '${base64(simd)}', portable: '${base64(portable)}' };\n`, ...script('worker.mjs')]);
const page = wrapped(script('page.mjs'));
for (const [name, body] of [['worker', worker], ['page', page]]) {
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
