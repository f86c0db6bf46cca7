// The page's worker: reads one file at a time with the module (createQuelltor
// and TableColumns come before this script in the same worker) and hands the
// page what it shows, in the order it shows it: the table's columns first,
// then the map; the downloads when asked for. The module's code comes
// compiled from the page, so that a new worker starts at once and with the
// code the last one had made fast.
/* global createQuelltor, TableColumns */
'use strict';

const OUTPUT = { tsv: 0, jsonl: 1, svg: 2, message: 3, models: 4, counts: 5 };
const DOWNLOAD_TYPES = {
  tsv: 'text/tab-separated-values', jsonl: 'application/jsonl', svg: 'image/svg+xml',
};
const PROGRESS_EVERY_MS = 50;
const INPUT = '/input/file';

let quelltor = null;  // the module's instance
let current = null;  // { id, bonds } of the input whose outputs the module holds

function start(wasm) {
  return createQuelltor({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
      return {};
    },
  }).then((instance) => {
    quelltor = instance;
    quelltor.FS.mkdir('/input');
    self.postMessage({ type: 'ready' });
  });
}

function outputBytes(output) {
  const address = quelltor._quelltor_output(output);
  return quelltor.HEAPU8.slice(address, address + quelltor._quelltor_size(output));
}

const decoder = new TextDecoder();
const outputText = (output) => decoder.decode(outputBytes(output));

// The file's bytes, with progress as they come.
async function load(file, progress) {
  let bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > bytes.length) {  // the file grew since it was chosen
      const more = new Uint8Array(Math.max(2 * bytes.length, at + value.length));
      more.set(bytes.subarray(0, at));
      bytes = more;
    }
    bytes.set(value, at);
    at += value.length;
    progress(at);
  }
  return at === bytes.length ? bytes : bytes.subarray(0, at);
}

// Each read of the module's input reports how far it got.
function watchReads(progress) {
  const node = quelltor.FS.lookupPath(INPUT).node;
  const ops = node.stream_ops;
  node.stream_ops = {
    ...ops,
    read(stream, buffer, offset, length, position) {
      const got = ops.read.call(this, stream, buffer, offset, length, position);
      progress(position + got);
      return got;
    },
  };
}

// "model first end" lines: the model blocks of the map, in residue order.
function modelsOf(text) {
  return text.split('\n').filter((line) => line).map((line) => {
    const [model, first, end] = line.split(' ').map(Number);
    return { model, first, end };
  });
}

async function read({ id, file, name, mapUpTo }) {
  const started = performance.now();
  quelltor._quelltor_release();
  current = null;
  // Left by a read that failed half way.
  if (quelltor.FS.analyzePath(INPUT).exists) quelltor.FS.unlink(INPUT);
  let lastPost = 0;
  const progress = (stage) => (done) => {
    const now = performance.now();
    if (now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    self.postMessage({ type: 'progress', id, stage, done, total: file.size });
  };
  self.postMessage({ type: 'progress', id, stage: 'load', done: 0, total: file.size });
  const bytes = await load(file, progress('load'));
  const loaded = performance.now();
  // The module's file holds the bytes themselves, not a copy.
  quelltor.FS.writeFile(INPUT, bytes, { canOwn: true });
  watchReads(progress('read'));
  const bonds = quelltor.ccall('quelltor_analyze', 'number', ['string', 'string'], [INPUT, name]);
  quelltor.FS.unlink(INPUT);
  current = { id, bonds };
  const analysed = performance.now();
  const made = TableColumns.fromModule(outputBytes, bonds);
  const message = outputText(OUTPUT.message);
  const models = modelsOf(outputText(OUTPUT.models));
  const counts = outputText(OUTPUT.counts);
  const tabled = performance.now();
  self.postMessage({
    type: 'table', id, name, table: made.table, message, models, counts,
    timings: { load: loaded - started, analyse: analysed - loaded, write: tabled - analysed },
  }, made.transfer);
  if (bonds <= mapUpTo) map(id);
}

// Every request is answered, one for a file no longer held with null.
function map(id) {
  const held = current && current.id === id;
  self.postMessage({ type: 'map', id, svg: held ? outputText(OUTPUT.svg) : null });
}

function download(id, which) {
  const held = current && current.id === id;
  const blob = held ? new Blob([outputBytes(OUTPUT[which])], { type: DOWNLOAD_TYPES[which] }) : null;
  self.postMessage({ type: 'download', id, which, blob });
}

// Requests are handled one after the other, in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const request = event.data;
  queue = queue.then(async () => {
    try {
      if (request.type === 'start') await start(request.wasm);
      else if (request.type === 'read') await read(request);
      else if (request.type === 'map') map(request.id);
      else if (request.type === 'download') download(request.id, request.which);
    } catch (error) {
      self.postMessage({ type: 'failed', id: request.id, reason: String(error && error.message || error) });
    }
  });
};
