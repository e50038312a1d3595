// The package's TypeScript declarations as a user's code sees them: the
// TypeScript pinned in javascript/types/package-lock.json checks usage.ts
// against the package built in DMCODEC_PACKAGE. npm ci fetches it from the
// registry, or takes it from npm's cache.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const sources = join(dirname(fileURLToPath(import.meta.url)), '..', 'types');
const project = mkdtempSync(join(tmpdir(), 'dmcodec-types-'));
after(() => rmSync(project, { recursive: true, force: true }));

test('the declarations check a user\'s code under strict TypeScript', () => {
  for (const file of ['package.json', 'package-lock.json', 'tsconfig.json', 'usage.ts']) {
    copyFileSync(join(sources, file), join(project, file));
  }
  execFileSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: project, stdio: 'pipe' });
  mkdirSync(join(project, 'node_modules'), { recursive: true });
  symlinkSync(process.env.DMCODEC_PACKAGE, join(project, 'node_modules', 'dmcodec'), 'dir');
  execFileSync(join(project, 'node_modules', '.bin', 'tsc'), ['-p', project], { stdio: 'pipe' });
});
