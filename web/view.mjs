// The drawing's arithmetic, free of the page: what a stretch of a series
// holds, the scales that fit it, the ticks of its axes, and the moves of
// the view. A view is { start, span } in samples, fractions allowed.
import { overviewBlock } from './protocol.mjs';

// The fewest samples a view shows: each a column of several pixels.
const fewestShown = 16;
// Levels a lane shows at least, so that a flat stretch is not one wide band.
const fewestLevels = 4;
const lowestLevel = -128;
const highestLevel = 127;

// Least and greatest value of series.values[from, to): whole blocks from
// the overview, so that an hour costs its blocks, not its samples.
function extent(series, from, to) {
  let low = highestLevel;
  let high = lowestLevel;
  let i = from;
  const take = (least, most) => {
    low = Math.min(low, least);
    high = Math.max(high, most);
  };
  const takeValues = (end) => {
    for (; i < end; i++) {
      const value = series.values[i];
      take(value, value);
    }
  };
  takeValues(Math.min(to, Math.ceil(from / overviewBlock) * overviewBlock));
  for (; i + overviewBlock <= to; i += overviewBlock) {
    take(series.least[i / overviewBlock], series.most[i / overviewBlock]);
  }
  takeValues(to);
  return [low, high];
}

// The levels a lane spans to show [low, high] with a margin of a level or
// more, and at least fewestLevels of them.
function fitLevels(low, high) {
  const wanted = Math.max(high - low, fewestLevels);
  const margin = Math.max(1, Math.round(wanted * 0.08));
  const middle = (low + high) / 2;
  return { bottom: Math.floor(middle - wanted / 2) - margin, top: Math.ceil(middle + wanted / 2) + margin };
}

// The smallest of 1, 2 and 5 times a power of ten that is at least `least`.
function roundStep(least) {
  const power = 10 ** Math.floor(Math.log10(least));
  return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= least * (1 - 1e-9));
}

// Decimals that tell apart numbers `resolution` apart.
function digitsFor(resolution) {
  return Math.max(0, Math.ceil(-Math.log10(resolution) - 1e-9));
}

// Whole levels to label between bottom and top, at least `spacing` pixels
// apart on a lane `height` pixels high.
function levelTicks({ bottom, top }, height, spacing) {
  const step = Math.max(1, roundStep(((top - bottom) * spacing) / height));
  const ticks = [];
  for (let level = Math.ceil(bottom / step) * step; level <= top; level += step) {
    ticks.push(level);
  }
  return ticks;
}

// Ticks of the time axis over a view `width` pixels wide, at least
// `spacing` pixels apart: their sample positions and labels in seconds,
// each label with the digits that tell it from its neighbours.
function timeTicks({ start, span }, rate, width, spacing) {
  const step = roundStep(((span / rate) * spacing) / width);
  const digits = digitsFor(step);
  const ticks = [];
  for (let k = Math.ceil(start / rate / step); ; k++) {
    const label = (k * step).toFixed(digits);
    const at = Number(label) * rate;
    if (at > start + span) {
      return ticks;
    }
    ticks.push({ at, label: `${label} s` });
  }
}

// Seconds of a view's ends, with digits for a hundredth of what it shows.
function shownSeconds({ start, span }, rate) {
  const digits = digitsFor(span / rate / 100);
  return [start, start + span].map((at) => (at / rate).toFixed(digits));
}

// The position slider's words, "1.25 s of 3.40 s": digits that tell its
// steps apart, a hundredth of the whole or less at a deep zoom.
function positionText({ start, span }, length, rate) {
  const digits = digitsFor(Math.min(length / 100, span / 10) / rate);
  return `${(start / rate).toFixed(digits)} s of ${(length / rate).toFixed(digits)} s`;
}

// The view `length` samples allow nearest to the one asked for.
function clampView({ start, span }, length) {
  const fitted = Math.min(Math.max(length, 1), Math.max(fewestShown, span));
  return { start: Math.min(Math.max(0, start), Math.max(0, length - fitted)), span: fitted };
}

// The view after the sample at fraction `from` of the width moves to
// fraction `to` and the span is multiplied by `factor`: a drag, a zoom
// about a point, or a pinch, which does both.
function moveView(view, { from, to = from, factor = 1 }, length) {
  const held = view.start + from * view.span;
  const span = clampView({ start: 0, span: view.span * factor }, length).span;
  return clampView({ start: held - to * span, span }, length);
}

export {
  clampView, extent, fewestShown, fitLevels, levelTicks, moveView, positionText, shownSeconds, timeTicks,
};
