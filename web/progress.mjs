// What the progress bar and its label show of one conversion's workers:
// each worker's last report (protocol.mjs), null before its first, or
// `answered` once it has answered.
const answered = Object.freeze({ answered: true });

// The bar's value from 0 to 1, or null while a worker cannot tell how far it
// is; and the label, each thing being done said once, as several workers
// may be doing the same.
function progressOf(reports) {
  const running = reports.filter((report) => report !== null && report !== answered);
  const doneOf = (report) => (report === answered ? 1 : report ? (report.step - 1 + report.fraction) / report.steps : 0);
  const value = running.length === 0 || running.some((report) => !report.steps) ? null
    : reports.reduce((sum, report) => sum + doneOf(report), 0) / reports.length;
  if (running.length === 1 && running[0].steps) {
    return { value, label: `Step ${running[0].step} of ${running[0].steps}: ${running[0].label}` };
  }
  const label = [...new Set(running.map((report) => report.label))].join('; ');
  return { value, label: label.charAt(0).toUpperCase() + label.slice(1) };
}

export { answered, progressOf };
