// What a file dropped on the page is: a recording, a sample file or a
// stream.

// The endings by which a file without a sound signature is a stream or
// a sample file.
const streamExtension = 'dm';
const sampleFileExtensions = ['raw', 'pcm', 's8'];

const tagAt = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));
const extensionOf = (name) => /\.([^./\\]*)$/.exec(name)?.[1].toLowerCase() ?? '';

// A sound container by its first bytes (twelve bytes of a signature are no
// accident, and a misnamed WAV file still plays), else by its name's
// extension, else a recording, so that the reader says what it makes of it.
// `bytes` are the file's first bytes.
function kindOfFile(name, bytes) {
  const head = new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, Math.min(12, bytes.byteLength));
  const tag = (at) => (head.byteLength >= at + 4 ? tagAt(head, at) : '');
  const container = (tag(0) === 'RIFF' && tag(8) === 'WAVE') || tag(0) === 'fLaC' || tag(0) === 'OggS' ||
    (tag(0) === 'FORM' && (tag(8) === 'AIFF' || tag(8) === 'AIFC')) || tag(0).startsWith('ID3');
  const extension = extensionOf(name);
  if (container) {
    return 'recording';
  }
  if (extension === streamExtension) {
    return 'stream';
  }
  return sampleFileExtensions.includes(extension) ? 'samples' : 'recording';
}

export { kindOfFile, sampleFileExtensions, streamExtension };
