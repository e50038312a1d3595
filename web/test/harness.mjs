// Drives the page in a real browser for the browser tests and the page's
// benchmark: puppeteer-core pinned in package-lock.json beside this file,
// installed by npm ci into a temporary folder (from the registry or npm's
// cache), starting Debian's Chromium or Firefox from its path. Nothing
// downloads a browser.
import { execFileSync } from 'node:child_process';
import { copyFileSync, createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export async function installPuppeteer() {
  const folder = mkdtempSync(join(tmpdir(), 'dmcodec-page-'));
  for (const file of ['package.json', 'package-lock.json']) {
    copyFileSync(join(here, file), join(folder, file));
  }
  execFileSync('npm', ['ci', '--no-audit', '--no-fund'], {
    cwd: folder, stdio: 'pipe', env: { ...process.env, PUPPETEER_SKIP_DOWNLOAD: '1' },
  });
  const entry = createRequire(join(folder, 'package.json')).resolve('puppeteer-core');
  const { default: puppeteer } = await import(pathToFileURL(entry));
  return { puppeteer, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

export const browsers = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium' },
  firefox: { browser: 'firefox', executablePath: '/usr/bin/firefox-esr' },
};

export function launch(puppeteer, name, { width = 1000, height = 800 } = {}) {
  const args = [];
  if (name === 'chromium') {
    // Headless playback starts without a gesture of the user's.
    args.push('--autoplay-policy=no-user-gesture-required');
    // Chromium refuses to start its sandbox as root, as CI runs.
    if (process.getuid?.() === 0) {
      args.push('--no-sandbox');
    }
  }
  return puppeteer.launch({
    ...browsers[name], headless: true, args, defaultViewport: { width, height },
    extraPrefsFirefox: { 'media.autoplay.default': 0 },
  });
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Any static server does; this one serves root on 127.0.0.1 at a free port.
export async function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    let size = -1;
    try {
      const found = path.startsWith(root + sep) ? statSync(path) : null;
      size = found?.isFile() ? found.size : -1;
    } catch {
      // Missing: a 404 below.
    }
    if (size < 0) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[extname(path)] ?? 'application/octet-stream', 'Content-Length': size,
    });
    createReadStream(path).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// Opens the page and keeps what went wrong on it: console errors, uncaught
// errors, its workers' console errors, and any request that leaves the
// page's own files.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  const problems = [];
  const origin = url.startsWith('file:') ? 'file://' : new URL(url).origin;
  const logged = (message) => {
    if (message.type() === 'error') {
      const where = message.location()?.url;
      problems.push(`console error: ${message.text()}${where ? ` (${where})` : ''}`);
    }
  };
  page.on('console', logged);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message ?? error}`));
  page.on('workercreated', (worker) => worker.on('console', logged));
  page.on('request', (request) => {
    const target = request.url();
    if (!/^(blob|data):/.test(target) && !target.startsWith(origin)) {
      problems.push(`request beyond the page's files: ${target}`);
    }
  });
  await page.goto(url, { waitUntil: 'load' });
  return { page, problems };
}

// Runs an action and waits until the page has settled on "done", "error" or
// "cancelled".
export async function settle(page, action, seconds = 30) {
  await page.evaluate((limit) => {
    window.dmSettled = new Promise((resolve, reject) => {
      const watch = new MutationObserver(() => {
        const { state } = document.body.dataset;
        if (state === 'done' || state === 'error' || state === 'cancelled') {
          watch.disconnect();
          resolve(state);
        }
      });
      watch.observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
      setTimeout(() => reject(new Error(`no result after ${limit} s`)), limit * 1000);
    });
  }, seconds);
  await action();
  return page.evaluate(() => window.dmSettled);
}

// Sets the rate (one of the list, or "other" with its field) and the gains
// given by encoder name ('search': best found, null: no gain, else a peak
// typed as given), as a user would.
export async function prepare(page, { rate, gains = {} }) {
  const listed = await page.$eval('#rate', (select, value) => [...select.options].some((o) => o.value === value),
    String(rate));
  await page.select('#rate', listed ? String(rate) : 'other');
  if (!listed) {
    await fill(page, '#rate-other', String(rate));
  }
  for (const [name, gain] of Object.entries(gains)) {
    const choice = gain === 'search' ? 'search' : gain === null ? 'none' : 'peak';
    await page.select(`#gain-choice-${name}`, choice);
    if (choice === 'peak') {
      await fill(page, `#gain-${name}`, String(gain));
    }
  }
}

async function fill(page, selector, value) {
  await page.$eval(selector, (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

// Chooses a file through one of the page's inputs; the page converts at once.
// The input is emptied first: choosing the file it holds again changes
// nothing.
export async function choose(page, input, file, seconds) {
  const handle = await page.$(input);
  await handle.evaluate((element) => { element.value = ''; });
  return settle(page, () => handle.uploadFile(file), seconds);
}

// Drops files on the page at once, as from a file manager: [name, bytes]
// of each.
export function dropFiles(page, files) {
  return settle(page, () => page.evaluate((given) => {
    const data = new DataTransfer();
    for (const [fileName, base64] of given) {
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], fileName));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, files.map(([name, bytes]) => [name, bytes.toString('base64')])));
}

export const drop = (page, name, bytes) => dropFiles(page, [[name, bytes]]);

// The bytes behind a download link, fetched inside the page; null while the
// link has no blob: URL.
export async function downloaded(page, id) {
  const text = await page.evaluate(async (linkId) => {
    const link = document.getElementById(linkId);
    if (!link || !link.href.startsWith('blob:')) {
      return null;
    }
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }, id);
  return text === null ? null : Buffer.from(text, 'base64');
}
