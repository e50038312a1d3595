// The drawing of the results: one lane per encoder, its staircase over the
// samples it was given, each lane on a level scale that fits what it shows,
// over one time axis; zoomed and moved by keys, wheel, dragging and pinching.
import {
  clampView, extent, fitLevels, levelTicks, moveView, positionText, shownSeconds, timeTicks,
} from './view.mjs';

// In CSS pixels: the level labels' gutter, the time axis below the lanes,
// each lane's title strip, and the least room between two labelled ticks.
const gutter = 40;
const timeAxis = 22;
const titleStrip = 16;
const laneGap = 6;
const tickSpacing = { level: 24, time: 90 };
// Wheel pixels per doubling or halving of the span, and at most one of
// those per event.
const wheelPerDoubling = 100;

function createDrawing({ canvas, scroll, zoomIn, zoomOut, caption }) {
  let drawn = null;
  let rate = 1;
  let view = { start: 0, span: 1 };
  let shownText = null;
  // The pointers down on the drawing, by id: one drags, two pinch.
  const pointers = new Map();

  const length = () => drawn.lanes[0].staircase.values.length;
  const plotWidth = () => Math.max(1, canvas.clientWidth - gutter);
  const fraction = (clientX) =>
    (clientX - canvas.getBoundingClientRect().left - canvas.clientLeft - gutter) / plotWidth();

  function setView(wanted) {
    if (drawn) {
      view = clampView(wanted, length());
      redraw();
    }
  }
  const move = (gesture) => drawn && setView(moveView(view, gesture, length()));
  const zoomAbout = (at, factor) => move({ from: at, factor });

  function show(newDrawn, newRate) {
    drawn = newDrawn;
    rate = newRate;
    view = clampView({ start: 0, span: length() }, length());
    canvas.style.setProperty('--lanes', String(drawn.lanes.length));
    writeKeys();
    redraw();
  }

  function clear() {
    drawn = null;
    pointers.clear();
    canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    delete canvas.dataset.pixelsPerLevel;
    scroll.max = '0';
    scroll.removeAttribute('aria-valuetext');
    caption.replaceChildren();
    shownText = null;
  }

  // The caption is the drawing's text alternative: what each colour is,
  // the lanes in order, and the time and levels shown, each on a line.
  function writeKeys() {
    const span = (className, words) => {
      const made = document.createElement('span');
      made.className = className;
      made.textContent = words;
      return made;
    };
    // A lane's key takes its colour by the lane's name; the samples' is the key's own.
    const keys = drawn.lanes.map((lane) => span(`key ${lane.name}`, `${lane.title}: staircase`));
    if (drawn.lanes.some((lane) => lane.samples)) {
      keys.unshift(span('key', 'the samples each encoder was given'));
    }
    const keyLine = span('', '');
    keyLine.append(...keys.flatMap((one) => [one, ' ']));
    const order = drawn.lanes.length > 1
      ? [span('', `Lanes from the top: ${drawn.lanes.map((lane) => lane.title).join(', ')}.`), ' '] : [];
    shownText = span('', '');
    caption.replaceChildren(keyLine, ' ', ...order, shownText);
  }

  function redraw() {
    if (!drawn || canvas.clientWidth === 0) {
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    const context = canvas.getContext('2d');
    const style = getComputedStyle(canvas);
    const colour = (name) => style.getPropertyValue(`--${name}`).trim();
    context.fillStyle = colour('plot');
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.font = `${12 * ratio}px ${style.fontFamily}`;
    const laneHeight = (canvas.clientHeight - timeAxis) / drawn.lanes.length;
    const plot = { left: gutter * ratio, width: plotWidth() * ratio };
    const x = (at) => plot.left + ((at - view.start) / view.span) * plot.width;
    const ticks = timeTicks(view, rate, plotWidth(), tickSpacing.time);

    context.strokeStyle = colour('grid');
    context.lineWidth = ratio;
    context.beginPath();
    for (const tick of ticks) {
      context.moveTo(Math.round(x(tick.at)), 0);
      context.lineTo(Math.round(x(tick.at)), canvas.height - (timeAxis - 4) * ratio);
    }
    context.stroke();
    context.fillStyle = colour('ink');
    context.textAlign = 'center';
    context.textBaseline = 'bottom';
    for (const tick of ticks) {
      const half = context.measureText(tick.label).width / 2;
      context.fillText(tick.label, Math.min(Math.max(x(tick.at), half), canvas.width - half), canvas.height);
    }

    let pixelsPerLevel = Infinity;
    const levels = drawn.lanes.map((lane, index) => {
      const top = (index * laneHeight + titleStrip) * ratio;
      const height = (laneHeight - titleStrip - laneGap) * ratio;
      const { scale, low, high } = drawLane(context, lane, { ...plot, top, height, ratio }, x, colour);
      pixelsPerLevel = Math.min(pixelsPerLevel, height / ratio / (scale.top - scale.bottom));
      context.fillStyle = colour('ink');
      context.textAlign = 'left';
      context.textBaseline = 'bottom';
      context.fillText(lane.title, plot.left, top - 2 * ratio);
      return `${low} to ${high}${drawn.lanes.length > 1 ? ` (${lane.title})` : ''}`;
    });
    canvas.dataset.pixelsPerLevel = pixelsPerLevel.toFixed(1);

    const total = length();
    scroll.max = String(Math.max(0, total - view.span));
    scroll.step = String(Math.max(1, Math.floor(view.span / 100)));
    scroll.value = String(view.start);
    scroll.setAttribute('aria-valuetext', positionText(view, total, rate));
    const [from, to] = shownSeconds(view, rate);
    shownText.textContent = `Time shown: ${from} s to ${to} s; levels ${levels.join(', ')}.`;
  }

  // One lane: its samples (a band where a pixel holds many, else a line of
  // dots) behind its staircase, on the levels that fit both; returns those
  // and the least and greatest value shown.
  function drawLane(context, lane, area, x, colour) {
    const series = [lane.samples, lane.staircase].filter(Boolean);
    const columns = series.map((one) => columnsOf(one, area.width));
    const lows = columns.flatMap((one) => one.lows);
    const highs = columns.flatMap((one) => one.highs);
    const [low, high] = [Math.min(...lows), Math.max(...highs)];
    const scale = fitLevels(low, high);
    const y = (level) => area.top + ((scale.top - level) / (scale.top - scale.bottom)) * area.height;

    context.strokeStyle = colour('grid');
    context.lineWidth = area.ratio;
    context.fillStyle = colour('ink');
    context.textAlign = 'right';
    context.textBaseline = 'middle';
    context.beginPath();
    for (const level of levelTicks(scale, area.height / area.ratio, tickSpacing.level)) {
      context.moveTo(area.left, Math.round(y(level)));
      context.lineTo(area.left + area.width, Math.round(y(level)));
      context.fillText(String(level), area.left - 4 * area.ratio, y(level));
    }
    context.stroke();

    context.save();
    context.beginPath();
    context.rect(area.left, area.top, area.width, area.height);
    context.clip();
    series.forEach((one, index) => {
      const isSamples = one === lane.samples;
      context.strokeStyle = context.fillStyle = colour(isSamples ? 'samples' : `lane-${lane.name}`);
      context.lineWidth = (isSamples ? 1 : 1.5) * area.ratio;
      const { first, lows: low, highs: high, perColumn } = columns[index];
      if (perColumn) {
        // Many values a column: the samples as a band, the staircase as the
        // lines of its least and greatest levels.
        context.beginPath();
        high.forEach((level, column) => context.lineTo(area.left + column, y(level)));
        if (isSamples) {
          for (let column = low.length - 1; column >= 0; column--) {
            context.lineTo(area.left + column, y(low[column]) + area.ratio);
          }
          context.fill();
        } else {
          context.stroke();
          context.beginPath();
          low.forEach((level, column) => context.lineTo(area.left + column, y(level)));
          context.stroke();
        }
        return;
      }
      context.beginPath();
      high.forEach((level, offset) => {
        const at = first + offset;
        if (isSamples) {
          context.lineTo(x(at + 0.5), y(level));
        } else {
          context.lineTo(x(at), y(level));
          context.lineTo(x(at + 1), y(level));
        }
      });
      context.stroke();
      const columnsPerValue = area.width / view.span;
      if (isSamples && columnsPerValue >= 6 * area.ratio) {
        high.forEach((level, offset) => {
          context.beginPath();
          context.arc(x(first + offset + 0.5), y(level), 2 * area.ratio, 0, 2 * Math.PI);
          context.fill();
        });
      }
    });
    context.restore();
    return { scale, low, high };
  }

  // The least and greatest value under each of `width` columns, or where a
  // column holds one value or less, the values themselves from `first`.
  function columnsOf(series, width) {
    const total = length();
    const perColumn = view.span / width;
    const lows = [];
    const highs = [];
    if (perColumn > 1) {
      for (let column = 0; column < width; column++) {
        const from = Math.floor(view.start + column * perColumn);
        const to = Math.min(total, Math.max(from + 1, Math.floor(view.start + (column + 1) * perColumn)));
        if (from >= total) {
          break;
        }
        const [low, high] = extent(series, from, to);
        lows.push(low);
        highs.push(high);
      }
      return { first: 0, lows, highs, perColumn: true };
    }
    const first = Math.floor(view.start);
    const values = series.values.subarray(first, Math.min(total, Math.ceil(view.start + view.span)));
    return { first, lows: [...values], highs: [...values], perColumn: false };
  }

  const keyMoves = {
    '+': () => zoomAbout(0.5, 0.5),
    '=': () => zoomAbout(0.5, 0.5),
    '-': () => zoomAbout(0.5, 2),
    ArrowUp: () => zoomAbout(0.5, 0.5),
    ArrowDown: () => zoomAbout(0.5, 2),
    ArrowLeft: () => move({ from: 0, to: 1 / 8 }),
    ArrowRight: () => move({ from: 1 / 8, to: 0 }),
    PageUp: () => move({ from: 0, to: 1 }),
    PageDown: () => move({ from: 1, to: 0 }),
    Home: () => setView({ start: 0, span: view.span }),
    End: () => setView({ start: Infinity, span: view.span }),
  };
  canvas.addEventListener('keydown', (event) => {
    if (drawn && keyMoves[event.key]) {
      event.preventDefault();
      keyMoves[event.key]();
    }
  });

  canvas.addEventListener('wheel', (event) => {
    if (!drawn) {
      return;
    }
    event.preventDefault();
    const perUnit = [1, 33, canvas.clientHeight][event.deltaMode];
    const [across, down] = [event.deltaX * perUnit, event.deltaY * perUnit];
    if (Math.abs(across) > Math.abs(down)) {
      move({ from: 0, to: -across / plotWidth() });
    } else {
      zoomAbout(fraction(event.clientX), 2 ** Math.min(1, Math.max(-1, down / wheelPerDoubling)));
    }
  }, { passive: false });

  // The pointers' middle and, with two or more, their distance apart.
  const gesture = () => {
    const points = [...pointers.values()];
    const middle = points.reduce((sum, point) => sum + point.x, 0) / points.length;
    const apart = points.length > 1 ? Math.hypot(points[0].x - points[1].x, points[0].y - points[1].y) : 0;
    return { middle, apart };
  };
  canvas.addEventListener('pointerdown', (event) => {
    if (!drawn || (event.pointerType === 'mouse' && event.button !== 0)) {
      return;
    }
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!pointers.has(event.pointerId)) {
      return;
    }
    const before = gesture();
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    const after = gesture();
    const factor = before.apart > 0 && after.apart > 0 ? before.apart / after.apart : 1;
    move({ from: fraction(before.middle), to: fraction(after.middle), factor });
  });
  for (const type of ['pointerup', 'pointercancel']) {
    canvas.addEventListener(type, (event) => pointers.delete(event.pointerId));
  }

  zoomIn.addEventListener('click', () => zoomAbout(0.5, 0.5));
  zoomOut.addEventListener('click', () => zoomAbout(0.5, 2));
  scroll.addEventListener('input', () => setView({ start: Number(scroll.value), span: view.span }));
  new ResizeObserver(redraw).observe(canvas);

  return { show, clear, redraw };
}

export { createDrawing };
