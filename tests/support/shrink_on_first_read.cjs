// Loaded into Node ahead of javascript/bin/wasi-run.mjs, through
// NODE_OPTIONS="--require PATH", by program_test: right before the WASI
// program's first read from a file it opened, DM_SHRINK_PATH is cut to
// DM_SHRINK_LENGTH bytes, as another process may cut an input while the
// program reads it. Node reads for a WASI program in calls that no test can
// time; this cuts at the one moment that counts, every time.
'use strict';
const { truncateSync } = require('node:fs');

const path = process.env.DM_SHRINK_PATH;
const length = Number(process.env.DM_SHRINK_LENGTH);
// Descriptors 0 to 2 are the standard streams, which the programs never
// read; the folder that the launcher preopens is not read either.
const firstOpened = 3;

const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function (source, imports, ...rest) {
  const wasi = imports?.wasi_snapshot_preview1;
  if (wasi === undefined) {
    return instantiate.call(this, source, imports, ...rest);
  }
  let cut = false;
  const readFile = wasi.fd_read;
  const shrinking = {
    ...wasi,
    fd_read(fd, ...args) {
      if (!cut && fd >= firstOpened) {
        cut = true;
        truncateSync(path, length);
      }
      return readFile(fd, ...args);
    },
  };
  return instantiate.call(this, source, { ...imports, wasi_snapshot_preview1: shrinking }, ...rest);
};
