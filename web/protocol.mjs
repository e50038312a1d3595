// What the page and its workers say to each other, in one place for all.
//
// The page posts the reader (reader.mjs) { file, rate }: a recording's File
// and the playing rate. It posts { read: { samples, sourceRate,
// missingFrames, stopReason } }, samples being the mono Float32Array at the
// rate, or { failure: { code, message } }.
//
// The page posts an encoding worker (worker.mjs) a request: { kind, rate,
// ... } by the kind of input:
//   recording: { samples: Float32Array, choices: { [encoder name]: gain choice },
//     width, givesMix }, a gain choice being { search: true } or { gain }
//     (dB, or null for none), for the encoders that this worker leads, none
//     for a worker that only encodes gains; width is that of a search's
//     first round; givesMix, whether the answer's mono is the mix (else null);
//   samples: { samples: Int8Array };
//   stream: { stream: Uint8Array }.
// The worker posts any number of { progress: { step, steps, label, fraction } },
// then one { answer: { results, drawn, mono } } or { failure: { code, message } };
// a worker with no encoders to lead posts no answer.
// A search posts { round: { name, gains } } for each round, and the page
// posts the worker that holds a recording { encode: { name, gain } }, one
// at a time, which it answers with { encoded: { name, gain, quality, stream } };
// once a round's gains are all encoded, the page posts the search
// { given: { name, encodes: [{ gain, quality, stream }], width } }, width
// being that of its next round.
// Each result: { name, gain, stream, samples, staircase, quality, noGainSnrDb,
// tries, factor, files }, files being the downloads' Blobs { stream,
// samples, staircase } (null for none); drawn is what the drawing shows:
// { lanes: [{ name, title, samples, staircase }] }, each series { values:
// Int8Array, least, most }, least and most per block of overviewBlock values.
import { methodNames } from '../javascript/header.js';

// Samples per block of the drawing's overview.
const overviewBlock = 256;

// The encoders a recording or a sample file goes through: the package's
// methods, by their names and in their order, each with its title. A
// sample file, having no recording, skips 'recording'.
const titles = {
  pack: "DMPACK's rule on the 8-bit samples",
  samples: "DMBEST's least squares on the 8-bit samples",
  recording: 'Least squares against the recording',
};
const encoders = methodNames.map((name) => ({ name, title: titles[name] }));
const sampleEncoders = encoders.filter((encoder) => encoder.name !== 'recording');
const streamLane = { name: 'stream', title: 'The stream' };

// What a worker posts of an error it meets.
const failureOf = (error) => ({ code: error.code ?? error.name, message: String(error.message ?? error) });

export { overviewBlock, encoders, failureOf, sampleEncoders, streamLane };
