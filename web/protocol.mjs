// Samples per block of a drawn series' overview of least and most values.
const overviewBlock = 256;

export { overviewBlock };
