// How the page writes its figures: dmenc's way, so that a figure on the page
// reads as the same figure from dmenc.

// As C's printf("%.2f"): the nearest, and an exact half to the even digit.
function fixed2(value) {
  if (!Number.isFinite(value)) {
    return Number.isNaN(value) ? 'nan' : value > 0 ? 'inf' : '-inf';
  }
  const long = Math.abs(value).toFixed(20);
  const point = long.indexOf('.');
  if (/^50*$/.test(long.slice(point + 3))) {
    const hundredths = Number(long.slice(0, point) + long.slice(point + 1, point + 3));
    const even = hundredths % 2 === 0 ? hundredths : hundredths + 1;
    const digits = String(even).padStart(3, '0');
    return `${value < 0 && even !== 0 ? '-' : ''}${digits.slice(0, -2)}.${digits.slice(-2)}`;
  }
  return value.toFixed(2);
}

// As dmenc writes a figure: as fixed2, without the zeros that end its
// decimals, nor a point left bare, nor the sign of a zero ("3.1", "40", "0").
function figureText(value) {
  const text = fixed2(value);
  const trimmed = text.includes('.') ? text.replace(/\.?0+$/, '') : text;
  return trimmed === '-0' ? '0' : trimmed;
}

// An SNR: "inf" has no unit, as there is no error to be below.
const snrText = (snrDb) => (snrDb === Infinity ? 'inf' : `${figureText(snrDb)} dB`);

const overloadText = (quality) => `${figureText((100 * quality.overloaded) / quality.compared)} %`;

// A multiple of 1/16 of a unit against a recording, a whole unit against a
// sample file: either is exact in at most four decimals.
const gapText = (quality) => String(quality.largestGap);

const gainText = (gain) => (gain === null ? 'no gain' : `peak at ${gain} dB`);

// Which encoder sounds better by SNR, as a sentence: the encoders from the
// highest SNR down, those whose SNRs read the same told as tied.
function betterSentence(results) {
  const groups = [];
  for (const result of [...results].sort((a, b) => b.quality.snrDb - a.quality.snrDb)) {
    const text = snrText(result.quality.snrDb);
    const last = groups.at(-1);
    if (last && last.text === text) {
      last.titles.push(result.title);
    } else {
      groups.push({ text, titles: [result.title] });
    }
  }
  const joined = (titles) => (titles.length === 1 ? titles[0]
    : `${titles.slice(0, -1).join(', ')} and ${titles.at(-1)}`);
  const [first, ...rest] = groups;
  if (rest.length === 0) {
    return `${results.length === 2 ? 'Both' : `All ${results.length}`} tie by SNR, at ${first.text}.`;
  }
  const head = first.titles.length === 1 ? `${first.titles[0]} sounds closest to the original by SNR (${first.text})`
    : `${joined(first.titles)} tie as closest to the original by SNR (${first.text})`;
  const tail = rest.map((group) => `${joined(group.titles)}${group.titles.length > 1 ? ', tied' : ''} (${group.text})`)
    .join(', then ');
  return `${head}; then ${tail}.`;
}

export { fixed2, figureText, snrText, overloadText, gapText, gainText, betterSentence };
