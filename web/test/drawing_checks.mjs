// A check of the drawing on a page that shows results, for the browser
// tests: at the deepest zoom, reached with the keyboard, the levels fit
// the view, not the whole recording, so that one level is several pixels
// high; the caption tells the ends of the view apart, and the position
// slider speaks seconds.
import assert from 'node:assert/strict';

// The least height of one level, in CSS pixels, at the deepest zoom.
const fewestPixelsPerLevel = 5;

async function checkDrawing(page) {
  const state = () => page.$eval('#waveform', (canvas) => ({
    pixelsPerLevel: Number(canvas.dataset.pixelsPerLevel),
    shown: document.getElementById('waveform-caption').textContent.match(/shown: (\S+) s to (\S+) s/)?.slice(1),
    position: document.getElementById('scroll').getAttribute('aria-valuetext'),
  }));
  // Presses a key until the view stays as it is.
  const pressUntilSteady = async (key) => {
    let before = await state();
    for (let press = 0; press < 40; press++) {
      await page.keyboard.press(key);
      const after = await state();
      if (after.shown.join() === before.shown.join()) {
        return after;
      }
      before = after;
    }
    assert.fail(`${key} kept changing the view`);
  };
  await page.focus('#waveform');
  const whole = await pressUntilSteady('-');
  await pressUntilSteady('+');
  // At the start, rarely a recording's loudest stretch: where it is loud,
  // even levels fitted to the view may be many.
  await page.keyboard.press('Home');
  const deepest = await state();
  assert.ok(deepest.pixelsPerLevel >= fewestPixelsPerLevel && deepest.pixelsPerLevel > whole.pixelsPerLevel,
    `${deepest.pixelsPerLevel} pixels a level at the deepest zoom, ${whole.pixelsPerLevel} for the whole`);
  assert.notEqual(deepest.shown[0], deepest.shown[1], `shown: ${deepest.shown[0]} s to ${deepest.shown[1]} s`);
  assert.match(deepest.position, /^\d+(\.\d+)? s of \d+(\.\d+)? s$/);
  await page.keyboard.press('End');
  assert.notEqual((await state()).position, deepest.position, 'End left the position where it was');
}

export { checkDrawing };
