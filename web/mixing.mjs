// The one mix of a recording's channels, for the reader and the worker.

// The mean of the channels, as dmenc takes it: a double sum over the
// channel count, rounded to float, into `mono`.
function monoOf(channels, mono) {
  if (channels.length === 1) {
    mono.set(channels[0]);
    return mono;
  }
  for (let i = 0; i < mono.length; i++) {
    let sum = 0;
    for (const channel of channels) {
      sum += channel[i];
    }
    mono[i] = sum / channels.length;
  }
  return mono;
}

export { monoOf };
