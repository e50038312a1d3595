// The drawing's arithmetic, and its colours in style.css.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { encoders, overviewBlock } from '../protocol.mjs';
import {
  clampView, extent, fewestShown, fitLevels, levelTicks, moveView, positionText, shownSeconds, timeTicks,
} from '../view.mjs';

// A series as the worker makes it; `reads` counts the values read one by
// one, not through the blocks.
function seriesOf(values) {
  const blocks = Math.ceil(values.length / overviewBlock);
  const least = new Int8Array(blocks);
  const most = new Int8Array(blocks);
  least.fill(127);
  most.fill(-128);
  for (let i = 0; i < values.length; i++) {
    const b = Math.floor(i / overviewBlock);
    least[b] = Math.min(least[b], values[i]);
    most[b] = Math.max(most[b], values[i]);
  }
  const counted = { reads: 0 };
  counted.values = new Proxy(values, {
    get(target, key) {
      if (typeof key === 'string' && /^\d+$/.test(key)) {
        counted.reads++;
      }
      return Reflect.get(target, key);
    },
  });
  return Object.assign(counted, { least, most });
}

// Values that wander, so that each block has its own least and most.
function wandering(count) {
  const values = new Int8Array(count);
  let level = 0;
  let seed = 7;
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    level = Math.max(-128, Math.min(127, level + (seed % 7) - 3));
    values[i] = level;
  }
  return values;
}

test('the extent of a range is its least and greatest value, across block edges', () => {
  const values = wandering(10 * overviewBlock + 37);
  const series = seriesOf(values);
  const b = overviewBlock;
  for (const [from, to] of [[0, values.length], [b - 1, b + 1], [1, b - 1], [b, 2 * b], [3, 4], [b + 5, 7 * b + 9],
    [10 * b, values.length], [values.length - 1, values.length]]) {
    const part = values.subarray(from, to);
    assert.deepEqual(extent(series, from, to), [Math.min(...part), Math.max(...part)], `[${from}, ${to})`);
  }
});

test('the extent of an hour reads its blocks, not its samples', () => {
  const hour = new Int8Array(3600 * 44100);
  hour[12345678] = -90;
  hour[hour.length - 1] = 100;
  const series = seriesOf(hour);
  for (const [from, to, expected, reads] of [
    [3, hour.length, [-90, 100], overviewBlock - 3 + (hour.length % overviewBlock)],
    [0, 1000 * overviewBlock, [0, 0], 0],
  ]) {
    series.reads = 0;
    assert.deepEqual(extent(series, from, to), expected);
    assert.equal(series.reads, reads, `[${from}, ${to}): values read one by one`);
  }
});

test('a lane\'s levels hold what is shown with a margin; at the deepest zoom a level is several pixels high', () => {
  // A lane of the drawing is about 100 pixels high; in the 16 samples of
  // the deepest zoom a staircase climbs 16 levels at most.
  const laneHeight = 100;
  const cases = [[5, 5, 10], [0, 1, 10], [10, 15, 10], [-3, 4, 8], [20, 28, 8], [0, fewestShown, 5], [-128, 127, 0]];
  for (const [low, high, fewestPixels] of cases) {
    const scale = fitLevels(low, high);
    assert.ok(scale.bottom < low && scale.top > high, `${low} to ${high}: ${scale.bottom} to ${scale.top}`);
    assert.ok(laneHeight / (scale.top - scale.bottom) >= fewestPixels,
      `${low} to ${high}: ${laneHeight / (scale.top - scale.bottom)} pixels a level`);
    const ticks = levelTicks(scale, laneHeight, 24);
    assert.ok(ticks.length >= 2 && ticks.every((level) => Number.isInteger(level)), `ticks ${ticks}`);
    assert.ok(ticks.every((level) => level >= scale.bottom && level <= scale.top), `ticks ${ticks}`);
    assert.ok((ticks[1] - ticks[0]) * (laneHeight / (scale.top - scale.bottom)) >= 24, `ticks ${ticks} crowd`);
  }
});

test('the time axis\'s ticks are apart, inside the view, and labelled with the digits that tell them apart', () => {
  const width = 900;
  const spacing = 90;
  for (const [rate, start, span] of [[44100, 44100, fewestShown], [8000, 0, fewestShown], [22050, 1234.5, 1000],
    [8000, 0, 3.4 * 8000], [44100, 0, 3600 * 44100], [11025, 7, 11025 * 61]]) {
    const where = `${span} samples from ${start} at ${rate} Hz`;
    const ticks = timeTicks({ start, span }, rate, width, spacing);
    assert.ok(ticks.length >= 2 && ticks.length <= width / spacing + 1, `${where}: ${ticks.length} ticks`);
    for (const [index, tick] of ticks.entries()) {
      assert.ok(tick.at >= start && tick.at <= start + span, `${where}: ${tick.label} outside`);
      assert.match(tick.label, /^\d+(\.\d+)? s$/);
      assert.ok(Math.abs(parseFloat(tick.label) - tick.at / rate) < 1e-9, `${where}: ${tick.label} at ${tick.at}`);
      if (index > 0) {
        assert.ok(((tick.at - ticks[index - 1].at) / span) * width >= spacing - 1e-6, `${where}: ticks crowd`);
      }
    }
    assert.equal(new Set(ticks.map((tick) => tick.label)).size, ticks.length, `${where}: labels repeat`);
    const [from, to] = shownSeconds({ start, span }, rate);
    assert.notEqual(from, to, `${where}: shown ${from} s to ${to} s`);
  }
});

test('the position slider speaks seconds of the whole, with digits that tell its steps apart', () => {
  const rate = 8000;
  const length = 3.4 * rate;
  assert.equal(positionText({ start: 1.25 * rate, span: length }, length, rate), '1.25 s of 3.40 s');
  const deep = { start: 44100, span: fewestShown };
  const step = deep.span / 100;
  assert.notEqual(positionText(deep, 3600 * 44100, 44100),
    positionText({ ...deep, start: deep.start + 10 * step }, 3600 * 44100, 44100));
});

test('zooming about a point keeps the sample under it there; dragging moves the sample with the pointer', () => {
  const length = 100000;
  const cases = [
    [{ start: 20000, span: 40000 }, { from: 0.3, factor: 0.5 }],
    [{ start: 40000, span: 20000 }, { from: 0.9, factor: 2 }],
    [{ start: 50000, span: 64 }, { from: 0.1, factor: 0.5 }],
    [{ start: 30000, span: 1000 }, { from: 0.5, to: 0.2 }],
    [{ start: 30000, span: 1000 }, { from: 0.4, to: 0.6, factor: 0.7 }],
  ];
  for (const [view, gesture] of cases) {
    const moved = moveView(view, gesture, length);
    const held = view.start + gesture.from * view.span;
    const now = moved.start + (gesture.to ?? gesture.from) * moved.span;
    assert.ok(Math.abs(now - held) < 1e-6, `${JSON.stringify([view, gesture])}: ${held} went to ${now}`);
    assert.ok(Math.abs(moved.span - view.span * (gesture.factor ?? 1)) < 1e-6, `${JSON.stringify(gesture)}: span`);
  }
});

test('the view stays within the samples at both ends and between the deepest zoom and the whole', () => {
  const length = 5000;
  const cases = [
    [moveView({ start: 100, span: 1000 }, { from: 0.5, factor: 4 }, length), { start: 0, span: 4000 }],
    [moveView({ start: 3000, span: 1000 }, { from: 0, factor: 4 }, length), { start: 1000, span: 4000 }],
    [moveView({ start: 0, span: 1000 }, { from: 0.5, factor: 100 }, length), { start: 0, span: length }],
    [moveView({ start: 4000, span: 1000 }, { from: 0, to: -1 }, length), { start: 4000, span: 1000 }],
    [moveView({ start: 10, span: 1000 }, { from: 0, to: 1 }, length), { start: 0, span: 1000 }],
    [clampView({ start: Infinity, span: 1000 }, length), { start: 4000, span: 1000 }],
    [clampView({ start: -5, span: 1 }, length), { start: 0, span: fewestShown }],
    [clampView({ start: 3, span: 40 }, 9), { start: 0, span: 9 }],
  ];
  for (const [index, [actual, expected]] of cases.entries()) {
    assert.deepEqual(actual, expected, `case ${index}`);
  }
});

// WCAG's contrast ratio of two colours written #rrggbb.
function contrast(one, other) {
  const luminance = (colour) => {
    const [r, g, b] = [1, 3, 5].map((at) => {
      const value = parseInt(colour.slice(at, at + 2), 16) / 255;
      return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

test('each line of the drawing stands 3:1 or more from the plot, and each staircase from its samples', () => {
  const css = readFileSync(new URL('../style.css', import.meta.url), 'utf8');
  const root = css.match(/:root\s*\{([^}]*)\}/)[1];
  const variables = Object.fromEntries([...root.matchAll(/--([\w-]+):\s*([^;]+);/g)].map(([, name, v]) => [name, v]));
  const colour = (name) => {
    const value = variables[name];
    assert.ok(value, `--${name} is not set`);
    const named = value.match(/^var\(--([\w-]+)\)$/);
    return named ? colour(named[1]) : value;
  };
  assert.equal(contrast('#9a9a9a', '#ffffff').toFixed(2), '2.81');
  for (const lane of [...encoders.map(({ name }) => name), 'stream']) {
    for (const [against, what] of [['plot', 'the plot'], ['samples', 'the samples']]) {
      const ratio = contrast(colour(`lane-${lane}`), colour(against));
      assert.ok(ratio >= 3, `--lane-${lane} on ${what}: ${ratio.toFixed(2)}:1`);
    }
  }
  const samples = contrast(colour('samples'), colour('plot'));
  assert.ok(samples >= 3, `--samples on the plot: ${samples.toFixed(2)}:1`);
  const ink = contrast(colour('ink'), colour('plot'));
  assert.ok(ink >= 4.5, `the labels' --ink on the plot: ${ink.toFixed(2)}:1`);
});
