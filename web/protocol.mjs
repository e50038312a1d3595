// What the page and its worker say to each other, in one place for both.
//
// The page posts a request: { kind, rate, ... } by the kind of input:
//   recording: { channels: Float32Array[], choices: { [encoder name]: gain choice } },
//     a gain choice being { search: true } or { gain } (dB, or null for none),
//     for the encoders that this worker runs;
//   samples: { samples: Int8Array };
//   stream: { stream: Uint8Array }.
// The worker posts any number of { progress: { step, steps, label, fraction } },
// then one { answer: { results, drawn, mono } } or { failure: { code, message } }.
// Each result: { name, gain, stream, samples, staircase, quality, noGainSnrDb,
// tries, factor }; drawn is what the drawing shows: { lanes: [{ name, title,
// samples, staircase }] }, each series { values: Int8Array, least, most },
// least and most per block of overviewBlock values.
// Samples per block of the drawing's overview.
const overviewBlock = 256;

// The encoders a recording or a sample file goes through, in the order
// shown; a sample file, having no recording, skips 'recording'.
const encoders = [
  { name: 'dmpack', method: 'pack', title: "DMPACK's rule" },
  { name: 'dmbest', method: 'best', title: 'DMBEST' },
  { name: 'recording', method: 'recording', title: 'Against the recording' },
];
const sampleEncoders = encoders.filter((encoder) => encoder.name !== 'recording');
const streamLane = { name: 'stream', title: 'The stream' };

export { overviewBlock, encoders, sampleEncoders, streamLane };
