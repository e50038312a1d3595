// What the page offers to download: the names, from the input's, and the
// staircase's WAV file.

import { sampleFileExtensions, streamExtension } from './file_kinds.mjs';

// The endings that name what a file holds; one of them is taken off the
// input's name before the outputs' are added.
const knownExtensions = ['wav', 'wave', 'flac', 'ogg', 'oga', 'opus', 'mp3', 'aif', 'aiff', 'm4a', streamExtension,
  ...sampleFileExtensions].map((extension) => `.${extension}`);

function baseName(name) {
  const lower = name.toLowerCase();
  const known = knownExtensions.find((extension) => lower.endsWith(extension) && lower.length > extension.length);
  return known ? name.slice(0, -known.length) : name || 'sound';
}

// `base` with `.part` after it, unless it already ends so.
const withPart = (base, part) => (part === '' || base.endsWith(`.${part}`) ? base : `${base}.${part}`);

// The three downloads of one result: `encoder` is the encoder's name, or
// '' for a stream's own staircase; a stream has no stream or sample file
// to offer beyond its own.
function downloadNames(inputName, encoder) {
  const base = withPart(baseName(inputName), encoder);
  return { stream: `${base}.dm`, samples: `${base}.raw`, staircase: `${base}.staircase.wav` };
}

// The staircase's WAV file: 8-bit unsigned mono PCM at the rate.
function staircaseWav(levels, rate) {
  const header = new DataView(new ArrayBuffer(44));
  const tag = (offset, word) => [...word].forEach((c, i) => header.setUint8(offset + i, c.charCodeAt(0)));
  const pad = levels.length % 2;
  tag(0, 'RIFF');
  header.setUint32(4, 36 + levels.length + pad, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 1, true);
  header.setUint32(24, rate, true);
  header.setUint32(28, rate, true);
  header.setUint16(32, 1, true);
  header.setUint16(34, 8, true);
  tag(36, 'data');
  header.setUint32(40, levels.length, true);
  const unsigned = new Uint8Array(levels.length + pad);
  for (let i = 0; i < levels.length; i++) {
    unsigned[i] = levels[i] + 128;
  }
  return new Blob([header, unsigned], { type: 'audio/wav' });
}

export { downloadNames, staircaseWav };
