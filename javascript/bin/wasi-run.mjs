#!/usr/bin/env node
// Runs a WASI program under Node as a native program runs: its arguments,
// standard streams and exit status are the process's, every path of the
// system is reachable, and relative paths start in the current folder.
//   wasi-run.mjs PROGRAM.wasm [ARGUMENT...]
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setFlagsFromString } from 'node:v8';

// Node 20's fast calls into WASI crash it once a program's memory has grown
// some tens of MiB: they are turned off before anything is compiled.
setFlagsFromString('--no-turbo-fast-api-calls');

// Node warns once that WASI is experimental, on standard error, which these
// programs never write to.
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
  const type = typeof rest[0] === 'string' ? rest[0] : rest[0]?.type;
  if (type === 'ExperimentalWarning' && String(warning).includes('WASI')) {
    return;
  }
  emitWarning.call(process, warning, ...rest);
};

// Every path of the system under /, and the current folder and the folder of
// temporary files as the program sees them. On Windows, the current drive is
// /c (for C:), so that relative paths name the files they name there; other
// drives are out of reach, and from a network folder nothing is, so that no
// path reaches a wrong file.
function folders() {
  const cwd = process.cwd();
  if (process.platform !== 'win32') {
    return { preopens: { '/': '/' }, pwd: cwd, tmpdir: tmpdir() };
  }
  if (!/^[A-Za-z]:\\/.test(cwd)) {
    return { preopens: {}, pwd: '', tmpdir: '' };
  }
  const drive = `/${cwd[0].toLowerCase()}`;
  const seen = (path) => drive + path.slice(2).replaceAll('\\', '/');
  const temporary = tmpdir();
  return {
    preopens: { [drive]: `${cwd.slice(0, 2)}\\` },
    pwd: seen(cwd),
    tmpdir: temporary.slice(0, 2).toLowerCase() === cwd.slice(0, 2).toLowerCase() ? seen(temporary) : '',
  };
}

export async function runWasi(program, args) {
  const { WASI } = await import('node:wasi');
  const path = program instanceof URL ? fileURLToPath(program) : program;
  const { preopens, pwd, tmpdir: temporary } = folders();
  const wasi = new WASI({
    version: 'preview1',
    args: [basename(path, '.wasm'), ...args],
    env: { PWD: pwd, TMPDIR: temporary },
    preopens,
    returnOnExit: true,
  });
  const module = await WebAssembly.compile(await readFile(path));
  // Node 18 before 18.17 names the imports only as wasiImport.
  const imports = wasi.getImportObject?.() ?? { wasi_snapshot_preview1: wasi.wasiImport };
  const instance = await WebAssembly.instantiate(module, imports);
  return wasi.start(instance);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [program, ...args] = process.argv.slice(2);
  process.exitCode = await runWasi(program, args);
}
