// The results shown: one block of figures, a plot of the search, playback
// and downloads for each encoder.
import { downloadNames } from './downloads.mjs';
import { gainText, gapText, overloadText, snrText } from './format.mjs';
import { lowestGainDb } from '../javascript/header.js';
import { guideFigures } from './guide.mjs';

const svgSpace = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes, text) {
  const element = document.createElementNS(svgSpace, name);
  for (const [key, value] of Object.entries(attributes)) {
    element.setAttribute(key, String(value));
  }
  if (text !== undefined) {
    element.textContent = text;
  }
  return element;
}

// The search's SNR at each peak it tried, the chosen one ringed, and the
// no-gain SNR as a dashed line labelled beyond its end, clear of the tries;
// null when fewer than two peaks have an SNR to draw.
function searchPlot(tries, chosen, noGainSnrDb) {
  const points = tries.filter((tried) => tried.gain !== null && Number.isFinite(tried.snrDb))
    .sort((a, b) => a.gain - b.gain);
  if (points.length < 2) {
    return null;
  }
  const [width, height, left, right, top, bottom] = [260, 130, 34, 46, 8, 22];
  const snrs = [...points.map((p) => p.snrDb), ...(Number.isFinite(noGainSnrDb) ? [noGainSnrDb] : [])];
  const [low, high] = [Math.floor(Math.min(...snrs)), Math.ceil(Math.max(...snrs))];
  const x = (gain) => left + ((gain - lowestGainDb) / -lowestGainDb) * (width - left - right);
  const y = (snr) => top + ((high - snr) / Math.max(1, high - low)) * (height - top - bottom);
  const best = points.find((p) => p.gain === chosen);
  const svg = svgElement('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img', class: 'plot' });
  const found = best ? `the highest, ${snrText(best.snrDb)}, at ${best.gain} dB` : 'none above no gain';
  svg.append(svgElement('title', {}, `SNR against peak for the ${points.length} peaks tried, ` +
    `from ${points[0].gain} dB to ${points.at(-1).gain} dB: ${found}.`));
  svg.append(svgElement('path', { class: 'axis', d: `M${left} ${top}V${height - bottom}H${width - right}` }));
  // A tick at each quarter of the grid.
  for (const gain of [4, 3, 2, 1, 0].map((quarter) => (lowestGainDb * quarter) / 4)) {
    svg.append(svgElement('text', { x: x(gain), y: height - 6, 'text-anchor': 'middle' }, `${gain}`));
  }
  svg.append(svgElement('text', { x: width - right, y: height - 6 - 10, 'text-anchor': 'end' }, 'peak, dB'));
  for (const snr of [low, high]) {
    svg.append(svgElement('text', { x: left - 4, y: y(snr) + 4, 'text-anchor': 'end' }, `${snr}`));
  }
  svg.append(svgElement('text', { x: left + 4, y: top + 8 }, 'SNR, dB'));
  if (Number.isFinite(noGainSnrDb)) {
    svg.append(svgElement('path', { class: 'no-gain', d: `M${left} ${y(noGainSnrDb)}H${width - right}` }));
    svg.append(svgElement('text', { x: width - right + 6, y: y(noGainSnrDb) + 3.5 }, 'no gain'));
  }
  const line = points.map((p) => `${x(p.gain)},${y(p.snrDb)}`).join(' ');
  svg.append(svgElement('polyline', { class: 'tries', points: line }));
  for (const p of points) {
    svg.append(svgElement('circle', { cx: x(p.gain), cy: y(p.snrDb), r: p === best ? 4.5 : 2.5,
      class: p === best ? 'chosen' : 'tried' }));
  }
  return svg;
}

function link(anchor, blob, name) {
  anchor.parentElement.hidden = blob === null;
  if (blob !== null) {
    anchor.href = URL.createObjectURL(blob);
    anchor.download = name;
  }
}

// How the user chose each gain, after the gain itself.
const chosenBy = { search: 'the best found', typed: 'as typed', none: 'as chosen' };

// One encoder's block.
function resultBlock(template, result, source) {
  const block = template.content.firstElementChild.cloneNode(true);
  const { name, title } = result;
  const field = (key) => block.querySelector(`[data-field=${key}]`);
  block.id = `result-${name}`;
  block.classList.add(name);
  block.setAttribute('aria-labelledby', `${name}-heading`);
  const heading = block.querySelector('h3');
  heading.id = `${name}-heading`;
  heading.textContent = title;
  const isRecording = source.kind === 'recording';
  field('gain').hidden = !isRecording;
  if (isRecording) {
    const how = source.choices[name].search ? 'search' : result.gain === null ? 'none' : 'typed';
    field('gain').textContent = `${gainText(result.gain)}, ${chosenBy[how]}`;
  }
  block.querySelector('dl').hidden = !result.quality;
  if (result.quality) {
    field('snr').textContent = snrText(result.quality.snrDb);
    field('no-gain-snr').textContent = isRecording ? snrText(result.noGainSnrDb) : '';
    const guide = guideFigures(name, source.rate);
    const measuredAt = guide.rate === source.rate ? '' : ` at ${guide.rate} Hz`;
    for (const kind of ['speech', 'music']) {
      field(`guide-${kind}`).textContent = isRecording ? `${guide[kind].toFixed(1)} dB${measuredAt}` : '';
    }
    for (const element of block.querySelectorAll('.recording-figure')) {
      element.hidden = !isRecording;
    }
    field('overload').textContent = overloadText(result.quality);
    field('gap').textContent = gapText(result.quality);
  }
  const plot = result.tries && searchPlot(result.tries, result.gain, result.noGainSnrDb);
  field('plot').hidden = !plot;
  if (plot) {
    field('plot').append(plot);
  }
  const original = block.querySelector('[data-play=original]');
  original.hidden = !result.samples;
  original.textContent = isRecording ? 'Play the original at this gain' : 'Play the original';
  original.dataset.play = `original-${name}`;
  block.querySelector('[data-play=staircase]').dataset.play = `staircase-${name}`;
  const isStream = source.kind === 'stream';
  const names = downloadNames(source.name, isStream ? '' : name);
  for (const anchor of block.querySelectorAll('[data-download]')) {
    const what = anchor.dataset.download;
    anchor.id = `download-${what}-${name}`;
    anchor.setAttribute('aria-label', `${title}: ${anchor.textContent}`);
  }
  link(field('download-stream'), result.files.stream, names.stream);
  link(field('download-samples'), result.files.samples, names.samples);
  link(field('download-staircase'), result.files.staircase, names.staircase);
  return block;
}

// Puts the blocks of new results in place of the old, their downloads' URLs
// given back.
function showBlocks(container, template, results, source) {
  for (const anchor of container.querySelectorAll('a[href^="blob:"]')) {
    URL.revokeObjectURL(anchor.href);
  }
  container.replaceChildren(...results.map((result) => resultBlock(template, result, source)));
}

export { showBlocks };
