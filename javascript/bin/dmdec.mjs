#!/usr/bin/env node
import { runWasi } from './wasi-run.mjs';

process.exitCode = await runWasi(new URL('../wasm/dmdec.wasm', import.meta.url), process.argv.slice(2));
