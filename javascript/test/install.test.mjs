// The package as a user gets it: packed by npm, installed from the tarball
// into a project of its own with no network, then used through import and
// through npx, as the READMEs say. DMCODEC_PACKAGE is the package built;
// examples/ramp.raw is RAMP_SAMPLES.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const scratch = mkdtempSync(join(tmpdir(), 'dmcodec-install-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
// A cache of its own, so that nothing the machine has cached is used.
const env = { ...process.env, npm_config_cache: join(scratch, 'cache'), npm_config_update_notifier: 'false' };
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const npx = process.platform === 'win32' ? 'npx.cmd' : 'npx';

const project = join(scratch, 'project');

test('npm packs the package and installs the tarball offline', () => {
  execFileSync(npm, ['pack', process.env.DMCODEC_PACKAGE, '--pack-destination', scratch], { env, stdio: 'pipe' });
  const tarball = readdirSync(scratch).find((name) => name.endsWith('.tgz'));
  assert.match(tarball, /^dmcodec-\d+\.\d+\.\d+\.tgz$/);
  // What the READMEs tell a user to install is what npm packs.
  const readmes = [join(process.env.DMCODEC_PACKAGE, 'README.md'),
    fileURLToPath(new URL('../../README.md', import.meta.url))];
  for (const readme of readmes) {
    assert.ok(readFileSync(readme, 'utf8').includes(`npm install ./${tarball}\n`), `${readme} installs ${tarball}`);
  }
  execFileSync('mkdir', [project]);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
  execFileSync(npm, ['install', '--offline', '--no-audit', '--no-fund', join(scratch, tarball)],
    { cwd: project, env, stdio: 'pipe' });
});

test('the package holds LICENSE, under the name of its title', () => {
  const installed = join(project, 'node_modules', 'dmcodec');
  const licence = readFileSync(new URL('../../LICENSE', import.meta.url), 'utf8');
  assert.equal(readFileSync(join(installed, 'LICENSE'), 'utf8'), licence);
  const { license } = JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8'));
  assert.equal(`${license} License`, licence.split('\n')[0]);
});

// What the notice says is checked where it is made; here, that npm ships it
// beside the modules that link the sound libraries and beside the page,
// which carries one of them and links to it.
test('the package holds the sound libraries\' notice at its root and beside its page, which links to it', () => {
  const installed = join(project, 'node_modules', 'dmcodec');
  const notice = readFileSync(join(process.env.DMCODEC_PACKAGE, 'SOUND_LIBRARIES.txt'), 'utf8');
  assert.match(notice, /^The sound libraries of dmenc and dmdec\n/);
  assert.equal(readFileSync(join(installed, 'SOUND_LIBRARIES.txt'), 'utf8'), notice);
  assert.equal(readFileSync(join(installed, 'web', 'SOUND_LIBRARIES.txt'), 'utf8'), notice);
  assert.match(readFileSync(join(installed, 'web', 'index.html'), 'utf8'), /<a href="SOUND_LIBRARIES\.txt">/);
});

test('import finds the calls by the package name', () => {
  const script = `import { pack, expand, version } from 'dmcodec';
    const stream = pack(Int8Array.of(0, 1, 2, 3, 4, 5, 6, 7, 5, 5, 5, 5, -2, -2, -2, -2, 3, 3, 3, 3, 3, 3, 3, 3, 0));
    console.log(Buffer.from(stream).toString('hex'), expand(stream).length, version);`;
  const out = execFileSync('node', ['--input-type=module', '-e', script], { cwd: project, env, encoding: 'utf8' });
  assert.match(out, /^fd0457 25 \d+\.\d+\.\d+\n$/);
});

test('npx runs the programs with their bytes, messages and statuses, and nothing on standard error', () => {
  writeFileSync(join(project, 'ramp.raw'), readFileSync(process.env.RAMP_SAMPLES));
  const run = (...args) => {
    const result = spawnSync(npx, ['--offline', ...args], { cwd: project, env, encoding: 'latin1' });
    assert.equal(result.stderr, '', `npx ${args.join(' ')}`);
    return [result.status, result.stdout];
  };
  assert.deepEqual(run('dmpack', 'ramp.raw', 'ramp.dm'), [0, 'Size: 25\n']);
  assert.deepEqual([...readFileSync(join(project, 'ramp.dm'))], [0xfd, 0x04, 0x57]);
  assert.deepEqual(run('dmexpand', 'ramp.dm', 'ramp.staircase.raw'), [0, '']);
  assert.equal(readFileSync(join(project, 'ramp.staircase.raw')).toString('hex'),
    '00010001020304050605040504030201000102030203020302');
  assert.deepEqual(run('dmbest', 'ramp.raw', 'ramp.best.dm'), [0, 'Size: 25\n']);
  assert.deepEqual([...readFileSync(join(project, 'ramp.best.dm'))], [0x7f, 0x80, 0xaf]);
  assert.deepEqual(run('dmpack'), [1, 'Format is: DMPACK <input file> <output file>']);
  assert.deepEqual(run('dmexpand', 'missing.dm', 'out.raw'), [1, 'Unable to open input file!']);
  // What Node makes of bytes that are not UTF-8, before the program sees them.
  assert.deepEqual(run('dmpack', 'ramp.raw', 'out\uFFFD.dm'), [1, 'Arguments are not valid UTF-8!']);
  assert.equal(existsSync(join(project, 'out\uFFFD.dm')), false);
});

test('npx runs dmenc and dmdec with the native programs\' bytes, lines and statuses', () => {
  const run = (command, ...args) => {
    const result = spawnSync(command, args, { cwd: project, env, encoding: 'latin1' });
    return [result.status, result.stdout, result.stderr];
  };
  writeFileSync(join(project, 'sentence.wav'), readFileSync(process.env.SENTENCE_WAV));
  const native = join(scratch, 'native');
  execFileSync('mkdir', [native]);
  writeFileSync(join(native, 'sentence.wav'), readFileSync(process.env.SENTENCE_WAV));
  const both = (program, ...args) => {
    const byNpx = run(npx, '--offline', program, ...args);
    const byNative = spawnSync(process.env[`DM_NATIVE_${program.toUpperCase()}`], args,
      { cwd: native, encoding: 'latin1' });
    assert.deepEqual(byNpx, [byNative.status, byNative.stdout, byNative.stderr], `${program} ${args.join(' ')}`);
  };
  both('dmenc', '-r', '8000', '-j', '2', 'sentence.wav', '--samples', 'sentence.raw');
  both('dmdec', '-r', '8000', 'sentence.dm');
  for (const name of ['sentence.dm', 'sentence.raw', 'sentence.staircase.wav']) {
    assert.deepEqual(readFileSync(join(project, name)), readFileSync(join(native, name)), name);
  }
  both('dmenc', '-r', '8000', 'sentence.wav');
  both('dmenc', '-r', '8000', 'missing.wav');
  both('dmdec', 'sentence.dm');
  // What Node makes of bytes that are not UTF-8, before the program sees them.
  assert.deepEqual(run(npx, '--offline', 'dmenc', '-r', '8000', 'sentence\uFFFD.wav'), [2, '',
    'dmenc: the command line cannot be read as UTF-8\n']);
  // --help says what -j does where there are no threads.
  const [status, help] = run(npx, '--offline', 'dmenc', '--help');
  assert.equal(status, 0);
  assert.match(help, /has no threads and converts the files one after another,\n *with no progress bar/);
});
