// A yardstick for the figures shown: what docs/audio_guide.md measured, the
// mean SNR in dB over the guide's speech and over its music recordings at
// each rate it measured. DMPACK's rule and least squares against the
// recording at the gain that dmenc's search finds; DMBEST's least squares
// on the samples, which the guide measured only after the recipe of the
// kind, at the recipe's gain.
// Copied from docs/audio_measurements.tsv, rounded as the guide's tables
// are; the page's module tests derive them again from that file.
const guideRates = [8000, 11025, 22050, 44100];

// By the page's encoder: how the tsv names its runs, and the figures at
// each of guideRates.
const guideSnrs = {
  pack: { encoder: 'pack', recipe: 'search', speech: [5.3, 6.6, 9.3, 12.6], music: [5.2, 6.2, 8.9, 11.8] },
  samples: { encoder: 'DMBEST', recipe: 'recipe', speech: [6.1, 7.2, 10.0, 13.0], music: [5.5, 6.4, 9.2, 11.9] },
  recording: { encoder: 'recording', recipe: 'search', speech: [7.3, 8.7, 11.6, 14.9], music: [7.4, 8.7, 11.6, 14.5] },
};

// The guide's figures for an encoder at the measured rate nearest to
// `rate` (by ratio, as each doubling adds about as much): { rate, speech,
// music }.
function guideFigures(name, rate) {
  const distance = (measured) => Math.abs(Math.log(measured / rate));
  const index = guideRates.reduce((best, measured, at) => (distance(measured) < distance(guideRates[best]) ? at : best),
    0);
  const { speech, music } = guideSnrs[name];
  return { rate: guideRates[index], speech: speech[index], music: music[index] };
}

export { guideRates, guideSnrs, guideFigures };
