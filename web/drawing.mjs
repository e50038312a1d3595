// The drawing of the samples and the staircases over them, with its zoom
// and position.
import { overviewBlock } from './protocol.mjs';
import { secondsText } from './format.mjs';

// The least and greatest value of a series over [from, to), from its block
// overview where a whole block lies within.
function extent(series, from, to) {
  let low = 127;
  let high = -128;
  let i = from;
  const take = (least, most) => {
    low = Math.min(low, least);
    high = Math.max(high, most);
  };
  for (; i < to && i % overviewBlock !== 0; i++) {
    take(series.values[i], series.values[i]);
  }
  for (; i + overviewBlock <= to; i += overviewBlock) {
    take(series.least[i / overviewBlock], series.most[i / overviewBlock]);
  }
  for (; i < to; i++) {
    take(series.values[i], series.values[i]);
  }
  return [low, high];
}

function createDrawing({ canvas, scroll, zoomIn, zoomOut, caption }) {
  let shown = null;
  let rate = 1;
  let view = { start: 0, span: 0 };
  const lengthShown = () => (shown ? shown.lanes[0].staircase.values.length : 0);

  function redraw() {
    if (!shown) {
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, width, height);
    const style = getComputedStyle(document.documentElement);
    const series = [
      ...shown.lanes.filter((lane) => lane.samples).slice(0, 1)
        .map((lane) => [lane.samples, style.getPropertyValue('--samples'), true]),
      ...shown.lanes.map((lane) => [lane.staircase, style.getPropertyValue(`--${lane.name}`), false]),
    ];
    const length = lengthShown();
    let size = 1;
    for (const [s] of series) {
      const [low, high] = extent(s, 0, s.values.length);
      size = Math.max(size, -low, high);
    }
    const y = (level) => height / 2 - (level / (size + 1)) * (height / 2 - 2);
    const perPixel = view.span / width;
    context.lineWidth = Math.max(1, ratio);
    for (const [s, colour, filled] of series) {
      context.strokeStyle = colour;
      context.fillStyle = colour;
      context.beginPath();
      if (perPixel > 1) {
        const highs = [];
        const lows = [];
        for (let x = 0; x < width; x++) {
          const from = Math.floor(view.start + x * perPixel);
          const to = Math.min(length, Math.floor(view.start + (x + 1) * perPixel));
          if (from >= to) {
            break;
          }
          const [low, high] = extent(s, from, to);
          lows.push(y(low));
          highs.push(y(high));
        }
        highs.forEach((value, x) => context.lineTo(x, value));
        for (let x = lows.length - 1; x >= 0; x--) {
          context.lineTo(x, lows[x] + 1);
        }
        if (filled) {
          context.closePath();
          context.fill();
        } else {
          context.stroke();
        }
      } else {
        const end = Math.min(length, Math.ceil(view.start + view.span));
        const x = (i) => ((i - view.start) / view.span) * width;
        for (let i = Math.floor(view.start); i < end; i++) {
          context.lineTo(x(filled ? i + 0.5 : i), y(s.values[i]));
          if (!filled) {
            context.lineTo(x(i + 1), y(s.values[i]));
          }
        }
        context.stroke();
      }
    }
    scroll.max = String(Math.max(0, length - view.span));
    scroll.value = String(view.start);
    scroll.step = String(Math.max(1, Math.floor(view.span / 100)));
    caption.textContent = ` · shown: ${secondsText(view.start, rate)} to ${secondsText(view.start + view.span, rate)}`;
  }

  function setView(start, span) {
    const length = lengthShown();
    const newSpan = Math.min(Math.max(length, 1), Math.max(16, Math.round(span)));
    view = { span: newSpan, start: Math.min(Math.max(0, Math.round(start)), Math.max(0, length - newSpan)) };
    redraw();
  }

  const zoom = (factor) => setView(view.start + (view.span - view.span * factor) / 2, view.span * factor);

  zoomIn.addEventListener('click', () => zoom(0.5));
  zoomOut.addEventListener('click', () => zoom(2));
  scroll.addEventListener('input', () => setView(Number(scroll.value), view.span));
  canvas.addEventListener('keydown', (event) => {
    const moves = {
      '+': () => zoom(0.5),
      '=': () => zoom(0.5),
      '-': () => zoom(2),
      ArrowUp: () => zoom(0.5),
      ArrowDown: () => zoom(2),
      ArrowLeft: () => setView(view.start - view.span / 8, view.span),
      ArrowRight: () => setView(view.start + view.span / 8, view.span),
      PageUp: () => setView(view.start - view.span, view.span),
      PageDown: () => setView(view.start + view.span, view.span),
      Home: () => setView(0, view.span),
      End: () => setView(Infinity, view.span),
    };
    if (moves[event.key]) {
      event.preventDefault();
      moves[event.key]();
    }
  });
  canvas.addEventListener('wheel', (event) => {
    if (shown) {
      event.preventDefault();
      zoom(event.deltaY > 0 ? 2 : 0.5);
    }
  }, { passive: false });
  window.addEventListener('resize', redraw);

  return {
    show(drawn, at) {
      shown = drawn;
      rate = at;
      view = { start: 0, span: Math.max(lengthShown(), 1) };
      redraw();
    },
    clear() {
      shown = null;
      canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    },
    redraw,
  };
}

export { createDrawing };
