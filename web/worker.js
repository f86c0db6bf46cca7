// The page's worker: reads one file with the module (createQuelltor, defined
// before this script in the same worker) and hands the page the tool's
// outputs for it. A file is read as the module asks for its bytes, straight
// from the browser's File, and every read reports how far it got.
/* global createQuelltor */
'use strict';

const OUTPUT = { tsv: 0, jsonl: 1, svg: 2, message: 3, models: 4 };
// Columns of a TSV row (the tool's field order) that the table keeps as
// numbers; the others are names, kept as codes into a list of their values.
const FIELDS = ['file', 'donor', 'donor_model', 'donor_chain', 'donor_seq', 'donor_icode',
  'donor_res', 'donor_atom', 'acceptor', 'acceptor_model', 'acceptor_chain', 'acceptor_seq',
  'acceptor_icode', 'acceptor_res', 'acceptor_atom', 'h_o', 'n_o', 'angle', 'energy'];
const INTEGER_FIELDS = new Set(['donor', 'donor_model', 'donor_seq', 'acceptor',
  'acceptor_model', 'acceptor_seq']);
const REAL_FIELDS = new Set(['h_o', 'n_o', 'angle', 'energy']);
const PROGRESS_EVERY_MS = 50;

let reading = null;  // { total, lastPost } while a file is read

const ready = createQuelltor().then((module) => {
  const workerfs = module.FS.filesystems.WORKERFS;
  const read = workerfs.stream_ops.read;
  workerfs.stream_ops.read = function (stream, buffer, offset, length, position) {
    const got = read.call(this, stream, buffer, offset, length, position);
    if (reading) {
      const now = performance.now();
      if (now - reading.lastPost >= PROGRESS_EVERY_MS) {
        reading.lastPost = now;
        self.postMessage({ type: 'progress', read: position + got, total: reading.total });
      }
    }
    return got;
  };
  return module;
});

function outputBytes(module, output) {
  const address = module._quelltor_output(output);
  const size = module._quelltor_size(output);
  return module.HEAPU8.slice(address, address + size);
}

// The rows of the TSV (header first) as columns: typed arrays of numbers,
// and names as codes into lists of their distinct values. A value of the
// TSV that is not a plain number (inf, -inf, nan, -nan) is kept as its text
// in `special`, by row, for the table to show as the tool wrote it.
function columnsOf(tsv) {
  const text = new TextDecoder().decode(tsv);
  const lines = text.split('\n');
  const rows = lines.length - 2;  // the header, and the empty tail after the last line feed
  const columns = {};
  const dictionaries = {};
  const codes = {};
  for (const field of FIELDS) {
    if (INTEGER_FIELDS.has(field)) columns[field] = new Int32Array(Math.max(rows, 0));
    else if (REAL_FIELDS.has(field)) columns[field] = new Float64Array(Math.max(rows, 0));
    else if (field !== 'file') {
      columns[field] = new Int32Array(Math.max(rows, 0));
      dictionaries[field] = [];
      codes[field] = new Map();
    }
  }
  const special = {};
  for (let r = 0; r < rows; ++r) {
    const values = lines[r + 1].split('\t');
    for (let f = 1; f < FIELDS.length; ++f) {
      const field = FIELDS[f];
      const value = values[f];
      if (INTEGER_FIELDS.has(field)) {
        columns[field][r] = Number(value);
      } else if (REAL_FIELDS.has(field)) {
        const number = Number(value);
        if (Number.isNaN(number)) {
          columns[field][r] = value === 'inf' ? Infinity : value === '-inf' ? -Infinity : NaN;
          (special[field] = special[field] || {})[r] = value;
        } else {
          columns[field][r] = number;
        }
      } else {
        let code = codes[field].get(value);
        if (code === undefined) {
          code = dictionaries[field].length;
          dictionaries[field].push(value);
          codes[field].set(value, code);
        }
        columns[field][r] = code;
      }
    }
  }
  return { rows: Math.max(rows, 0), columns, dictionaries, special };
}

// "model first end" lines: the model blocks of the map, in residue order.
function modelsOf(bytes) {
  return new TextDecoder().decode(bytes).split('\n').filter((line) => line).map((line) => {
    const [model, first, end] = line.split(' ').map(Number);
    return { model, first, end };
  });
}

self.onmessage = async (event) => {
  const { file, name } = event.data;
  const module = await ready;
  const started = performance.now();
  const dir = '/input';
  module.FS.mkdir(dir);
  module.FS.mount(module.FS.filesystems.WORKERFS, { blobs: [{ name: 'file', data: file }] }, dir);
  reading = { total: file.size, lastPost: 0 };
  self.postMessage({ type: 'progress', read: 0, total: file.size });
  module.ccall('quelltor_analyze', 'number', ['string', 'string'], [dir + '/file', name]);
  reading = null;
  const analysed = performance.now();
  self.postMessage({ type: 'progress', read: file.size, total: file.size, writing: true });
  const tsv = outputBytes(module, OUTPUT.tsv);
  const jsonl = outputBytes(module, OUTPUT.jsonl);
  const svg = new TextDecoder().decode(outputBytes(module, OUTPUT.svg));
  const message = new TextDecoder().decode(outputBytes(module, OUTPUT.message));
  const models = modelsOf(outputBytes(module, OUTPUT.models));
  module._quelltor_release();
  module.FS.unmount(dir);
  module.FS.rmdir(dir);
  const written = performance.now();
  const table = columnsOf(tsv);
  const tabulated = performance.now();
  // The downloads as Blobs, made here: the page gets them by reference and
  // copies no bytes on its own thread.
  const downloads = {
    tsv: new Blob([tsv], { type: 'text/tab-separated-values' }),
    jsonl: new Blob([jsonl], { type: 'application/jsonl' }),
    svg: new Blob([svg], { type: 'image/svg+xml' }),
  };
  const transfer = [];
  for (const column of Object.values(table.columns)) transfer.push(column.buffer);
  self.postMessage({
    type: 'result', name, downloads, svg, message, models, table,
    timings: { analyse: analysed - started, write: written - analysed, tabulate: tabulated - written },
  }, transfer);
};
