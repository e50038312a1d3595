// The page's work, away from its controls: the samples, both encoders and
// their figures. The build puts the library's wrapper (codec.js) and the
// modules' bytes (wasmModules, base64) before it.
const simdEngine = WebAssembly.validate(simdProbe);
const library = wrap(new WebAssembly.Module(fromBase64(simdEngine ? wasmModules.simd : wasmModules.portable)),
  simdEngine);

// DMPACK's rule goes through the encoder in pieces of this many samples, to
// move the progress bar.
const piece = 1 << 22;
// Samples per block of the drawing's overview.
const block = 256;

function fromBase64(text) {
  const chars = atob(text);
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; i++) {
    bytes[i] = chars.charCodeAt(i);
  }
  return bytes;
}

// Browsers decode 8- and 16-bit WAV files with `positive` (127 or 32767) for
// full scale above zero and one more below it, where sox has one scale.
function rescale(channels, positive) {
  for (const channel of channels) {
    for (let i = 0; i < channel.length; i++) {
      if (channel[i] > 0) {
        channel[i] = Math.round(channel[i] * positive) / (positive + 1);
      }
    }
  }
}

// What `sox -D in -t raw -e signed-integer -b 8 -c 1 out gain -n G` makes of
// the channels: the peak is taken over all channels, each is scaled and
// clipped to 32 bits, then they are averaged and rounded to nearest, halves
// up. `gain` null is no gain.
function prepare(channels, gain) {
  const length = channels[0].length;
  let factor = 1;
  if (gain !== null) {
    let peak = 0;
    for (const channel of channels) {
      for (let i = 0; i < length; i++) {
        const size = Math.abs(channel[i]);
        if (size > peak) {
          peak = size;
        }
      }
    }
    if (peak > 0) {
      factor = 10 ** (gain / 20) / peak;
    }
  }
  const top = 1 - 2 ** -31;
  const count = channels.length;
  const samples = new Int8Array(length);
  for (let i = 0; i < length; i++) {
    let sum = 0;
    for (let c = 0; c < count; c++) {
      const value = channels[c][i] * factor;
      sum += value > top ? top : value < -1 ? -1 : value;
    }
    const level = Math.floor((sum / count) * 128 + 0.5);
    samples[i] = level > 127 ? 127 : level;
  }
  return samples;
}

function packInPieces(samples, progress) {
  const encoder = new library.Encoder();
  const stream = new Uint8Array(Math.floor(samples.length / 8));
  let at = 0;
  for (let start = 0; start < samples.length; start += piece) {
    progress(start / samples.length);
    const bytes = encoder.write(samples.subarray(start, start + piece));
    stream.set(bytes, at);
    at += bytes.length;
  }
  encoder.end();
  return stream;
}

// Least and greatest value of each block, so that the page draws an
// envelope of an hour without reading every sample.
function overview(values) {
  const blocks = Math.ceil(values.length / block);
  const least = new Int8Array(blocks);
  const most = new Int8Array(blocks);
  for (let b = 0; b < blocks; b++) {
    let low = 127;
    let high = -128;
    const end = Math.min(values.length, (b + 1) * block);
    for (let i = b * block; i < end; i++) {
      const value = values[i];
      if (value < low) {
        low = value;
      }
      if (value > high) {
        high = value;
      }
    }
    least[b] = low;
    most[b] = high;
  }
  return { values, least, most };
}

// Tells the page which step of how many runs, and how far it is.
function teller(steps) {
  return (step, label, fraction = 0) => postMessage({ progress: { step, steps, label, fraction } });
}

// The step before these, if any, is the samples' preparation.
function encodeBoth(samples, tell, first) {
  const same = samples[0] === samples[1];
  tell(first, 'DMPACK');
  const packed = packInPieces(samples[0], (fraction) => tell(first, 'DMPACK', fraction));
  tell(first + 1, 'DMBEST');
  const bested = library.best(samples[1]);
  tell(first + 2, 'figures and drawing');
  const results = [packed, bested].map((stream, index) => {
    const staircase = library.expand(stream);
    return { samples: samples[index], stream, staircase, figures: library.measure(samples[index], staircase) };
  });
  return {
    results,
    drawn: {
      samples: [overview(samples[0]), same ? null : overview(samples[1])],
      staircases: results.map((result) => overview(result.staircase.subarray(1))),
    },
  };
}

function recording({ channels, gains, positive }) {
  const tell = teller(4);
  tell(1, 'samples');
  if (positive) {
    rescale(channels, positive);
  }
  const first = prepare(channels, gains[0]);
  const second = gains[1] === gains[0] ? first : prepare(channels, gains[1]);
  return encodeBoth([first, second], tell, 2);
}

function stream({ stream: bytes }) {
  const staircase = library.expand(bytes);
  return {
    results: [{ samples: null, stream: bytes, staircase, figures: null }],
    drawn: { samples: [null, null], staircases: [overview(staircase.subarray(1))] },
  };
}

// Hands the arrays over rather than copying them.
function reply(answer) {
  const buffers = new Set();
  for (const result of answer.results) {
    for (const value of [result.samples, result.stream, result.staircase]) {
      if (value) {
        buffers.add(value.buffer);
      }
    }
  }
  for (const series of [...answer.drawn.samples, ...answer.drawn.staircases]) {
    if (series) {
      buffers.add(series.least.buffer);
      buffers.add(series.most.buffer);
    }
  }
  postMessage({ answer }, [...buffers]);
}

onmessage = ({ data }) => {
  try {
    if (data.kind === 'recording') {
      reply(recording(data));
    } else if (data.kind === 'samples') {
      reply(encodeBoth([data.samples, data.samples], teller(3), 1));
    } else {
      reply(stream(data));
    }
  } catch (error) {
    postMessage({ failure: { code: error.code ?? error.name, message: String(error.message ?? error) } });
  }
};
