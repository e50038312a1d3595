// The player: one sound at a time, its button pressed while it plays.
import { messages } from './messages.mjs';

// How long a sound device may take to start before the page says there is
// none.
const deviceWait = 2000;

// A mono buffer of `count` samples, sample i being valueAt(i), and its peak.
function soundOf(count, rate, valueAt) {
  const buffer = new AudioBuffer({ length: Math.max(1, count), numberOfChannels: 1, sampleRate: rate });
  const channel = buffer.getChannelData(0);
  let peak = 0;
  for (let i = 0; i < count; i++) {
    channel[i] = valueAt(i);
    peak = Math.max(peak, Math.abs(channel[i]));
  }
  return { buffer, peak };
}

// What the player plays for each result: the original at the result's gain,
// on the same scale as its staircase, levels over 128.
function soundsOf(answer, rate) {
  const sounds = new Map();
  for (const result of answer.results) {
    if (answer.mono) {
      const { mono } = answer;
      const { factor } = result;
      sounds.set(`original-${result.name}`,
        () => soundOf(mono.length, rate, (i) => Math.min(1, Math.max(-1, mono[i] * factor))));
    } else if (result.samples) {
      sounds.set(`original-${result.name}`, () => soundOf(result.samples.length, rate, (i) => result.samples[i] / 128));
    }
    const levels = result.staircase.subarray(1);
    sounds.set(`staircase-${result.name}`, () => soundOf(levels.length, rate, (i) => levels[i] / 128));
  }
  return sounds;
}

// `group` holds the buttons, each with data-play naming its sound; `say`
// tells the user why nothing plays.
function createPlayer(group, say) {
  let context = null;
  let playing = null;
  let sounds = new Map();
  let makers = new Map();

  function mark(key) {
    group.dataset.playing = key;
    for (const button of group.querySelectorAll('[data-play]')) {
      button.setAttribute('aria-pressed', String(button.dataset.play === key));
    }
  }

  function stop() {
    if (playing) {
      playing.onended = null;
      playing.stop();
      playing = null;
    }
    mark('');
  }

  // Stops unless the device runs within deviceWait, as a suspended context
  // would leave the button pressed for ever.
  async function checkDevice(node) {
    const waited = new Promise((resolve) => {
      setTimeout(resolve, deviceWait);
    });
    try {
      await Promise.race([context.resume(), waited]);
    } catch {
      // Refused: the state below tells.
    }
    if (playing !== node) {
      return;
    }
    // Lets a test tell a device that runs from one that never did.
    group.dataset.device = context.state;
    if (context.state !== 'running') {
      stop();
      say(messages.noSoundDevice);
    }
  }

  function play(key) {
    stop();
    if (!makers.has(key)) {
      return;
    }
    if (!sounds.has(key)) {
      sounds.set(key, makers.get(key)());
    }
    const sound = sounds.get(key);
    try {
      context ??= new AudioContext();
    } catch {
      say(messages.noSoundDevice);
      return;
    }
    const node = new AudioBufferSourceNode(context, { buffer: sound.buffer });
    node.connect(context.destination);
    node.onended = () => {
      if (playing === node) {
        playing = null;
        mark('');
      }
    };
    playing = node;
    delete group.dataset.device;
    group.dataset.playedPeak = String(sound.peak);
    mark(key);
    node.start();
    checkDevice(node);
  }

  // A pressed button stops its sound; any other plays its own.
  group.addEventListener('click', (event) => {
    const button = event.target.closest('[data-play]');
    if (button?.dataset.play === group.dataset.playing) {
      stop();
    } else if (button) {
      play(button.dataset.play);
    }
  });

  return {
    // New sounds: each key's maker gives { buffer, peak } when first played.
    offer(given) {
      stop();
      sounds = new Map();
      makers = given;
    },
    stop,
  };
}

export { soundOf, soundsOf, createPlayer };
