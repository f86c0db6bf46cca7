// The page: a file in, the tool's outputs for it out. The reading, the search
// and every text the page shows or saves come from the module in the worker;
// the page only lays them out, the table first.
/* global QUELLTOR_WORKER_SOURCE, QUELLTOR_WASM_BASE64, BondTable, BondMap, ZOOM_STEP */
'use strict';

const $ = (id) => document.getElementById(id);
// Maps with more marks than this are drawn on request: the browser takes
// seconds over a hundred thousand, and the page would not answer meanwhile.
const LARGEST_MAP_DRAWN = 20000;
const DOWNLOADS = [
  { which: 'tsv', id: 'download-tsv', name: (base) => `${base}.tsv` },
  { which: 'jsonl', id: 'download-jsonl', name: (base) => `${base}.jsonl` },
  { which: 'svg', id: 'download-svg', name: (base) => `${base}_bond_map.svg` },
];

// The module's code, compiled once (off this thread) for every worker.
function compileModule() {
  const text = atob(QUELLTOR_WASM_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
  return WebAssembly.compile(bytes);
}

const page = {
  worker: null,
  pending: 0,          // requests the worker has not answered yet
  nextId: 1,
  busy: null,          // { id, name, started, size } while a file is read
  workerUrl: URL.createObjectURL(new Blob([QUELLTOR_WORKER_SOURCE], { type: 'text/javascript' })),
  wasm: compileModule(),
  downloads: {},       // which -> object URL, of the file shown
  lastTimings: null,   // of the last file shown, for the benchmark
  result: null,        // the file shown: { id, name, table, models, svg, ... }
};

const table = new BondTable($('table'), select);
const map = new BondMap($('map'), $('tooltip'), select);

function status(text, progress) {
  $('status-text').textContent = text;
  const bar = $('progress');
  bar.hidden = progress === undefined;
  if (progress === null) bar.removeAttribute('value');
  else if (progress !== undefined) bar.value = progress;
}

function showMessage(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = `message ${kind}`;
  box.hidden = !text;
}

// A fresh worker; the one before, with whatever it was doing, is ended. It
// starts from the compiled module, in a few milliseconds.
function startWorker() {
  if (page.worker) page.worker.terminate();
  const worker = new Worker(page.workerUrl);
  worker.onmessage = (event) => received(worker, event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    failed(worker, event.message || 'the module stopped');
  };
  page.worker = worker;
  page.pending = 0;
  return new Promise((resolve, reject) => {
    worker.started = { resolve, reject };
    // Requests go after the module, in the order they are made: held until
    // the module is compiled, then posted at once.
    worker.held = [];
    page.wasm.then((wasm) => {
      worker.postMessage({ type: 'start', wasm });
      for (const request of worker.held) worker.postMessage(request);
      worker.held = null;
    }, reject);
  });
}

function ask(request) {
  const worker = page.worker;
  page.pending += 1;
  if (worker.held) worker.held.push(request);
  else worker.postMessage(request);
}

// Reads `file` in the worker. One still busy (reading, or writing a map or a
// download of the file before) is ended and replaced: that cancels it.
function read(file, name) {
  const cancelled = page.busy;
  if (page.pending > 0) startWorker().catch(moduleFailed);
  const id = page.nextId++;
  page.busy = { id, name, started: performance.now(), size: file.size };
  ask({ type: 'read', id, file, name, mapUpTo: LARGEST_MAP_DRAWN });
  // The worker lets the file shown go: its downloads and map with it.
  page.result = null;
  showMessage('', 'none');
  status(`${cancelled ? `Cancelled ${cancelled.name}. ` : ''}Reading ${name}\u2026`, 0);
  // The map before goes now, while the worker reads: a large one takes the
  // browser a while to take down, and to paint while it stays.
  map.clear(`Reading ${name}\u2026`);
}

function received(worker, data) {
  if (worker !== page.worker) return;
  if (data.type === 'ready') {
    worker.ready = true;
    worker.started.resolve();
    return;
  }
  if (data.type === 'failed') {
    if (worker.ready) failed(worker, data.reason);
    else worker.started.reject(new Error(data.reason));
    return;
  }
  if (data.type === 'progress') {
    if (!page.busy || data.id !== page.busy.id) return;
    const fraction = data.total ? data.done / data.total : null;
    if (data.stage === 'load') status(`Loading ${page.busy.name}\u2026`, fraction);
    else if (data.done >= data.total) status(`Searching ${page.busy.name}\u2026`, null);
    else status(`Reading ${page.busy.name}\u2026`, fraction);
    return;
  }
  page.pending -= 1;
  // The map of a small file follows its table by itself.
  if (data.type === 'table' && data.table.rows <= LARGEST_MAP_DRAWN) page.pending += 1;
  if (data.type === 'table' && page.busy && data.id === page.busy.id) {
    show(data);
  } else if (page.result && data.id === page.result.id) {
    if (data.type === 'map' && data.svg !== null) mapArrived(data.svg);
    else if (data.type === 'download' && data.blob) downloadArrived(data.which, data.blob);
  }
}

function failed(worker, reason) {
  if (worker !== page.worker) return;
  const name = page.busy ? page.busy.name : 'the file';
  page.busy = null;
  status('Ready for the next file.');
  showMessage(`The page could not finish ${name}: ${reason}.`, 'error');
  document.body.dataset.state = 'failed';
  startWorker().catch(moduleFailed);
}

function moduleFailed(error) {
  status(`The module could not be loaded: ${error.message}.`);
  document.body.dataset.state = 'failed';
}

// The file's name without the endings the tool reads, for the downloads.
function baseName(name) {
  if (name === '-') return 'pasted';
  return name.replace(/\.gz$/i, '').replace(/\.(pdb|ent|cif|mmcif)$/i, '') || 'structure';
}

// The downloads are written by the worker when first asked for; a link
// saves its file once the worker has sent it.
function resetDownloads(name) {
  for (const url of Object.values(page.downloads)) URL.revokeObjectURL(url);
  page.downloads = {};
  const base = baseName(name);
  for (const { id, name: fileName } of DOWNLOADS) {
    const link = $(id);
    link.href = '#';
    link.download = fileName(base);
  }
}

function downloadArrived(which, blob) {
  const url = URL.createObjectURL(blob);
  page.downloads[which] = url;
  const link = $(DOWNLOADS.find((d) => d.which === which).id);
  link.href = url;
  link.click();
}

for (const { which, id } of DOWNLOADS) {
  $(id).addEventListener('click', (event) => {
    if (page.downloads[which]) return;  // saved as it is
    event.preventDefault();
    if (!page.result || page.result.asked.has(which)) return;
    page.result.asked.add(which);
    ask({ type: 'download', id: page.result.id, which });
  });
}

function show(result) {
  const received = performance.now();
  const { name } = result;
  const busy = page.busy;
  page.busy = null;
  page.result = { ...result, svg: null, tableShown: false, asked: new Set() };
  resetDownloads(name);

  if (result.message) showMessage(result.message, 'error');
  else if (!result.models.length)
    showMessage(`No residues read from ${name}: the tool finds no bonds in it, and says nothing.`,
      'note');
  else showMessage('', 'none');

  // The summary is the map's own count line: bonds, residues, chains, models.
  $('summary').textContent = `${name}: ${result.counts}`;
  table.load(result.table);

  const chain = $('chain');
  chain.length = 1;
  for (const id of table.chains()) chain.add(new Option(id === '' ? '(blank)' : id, id));
  $('energy').value = '';

  const models = $('model');
  models.length = 0;
  $('model-choice').hidden = result.models.length < 2;
  if (result.models.length > 1) {
    models.add(new Option('all', ''));
    for (const block of result.models) models.add(new Option(String(block.model), String(block.model)));
  }

  for (const id of ['result', 'map-panel', 'table-panel']) $(id).hidden = false;
  map.clear('Drawing the map\u2026');
  table.draw();

  // The table is on the screen once the next frame is drawn, and its time
  // is taken in a task after that frame; the map is drawn after it, in a
  // task of its own, and a very large one only when asked for.
  const shown = page.result;
  afterNextFrame(() => {
    if (page.result !== shown) return;
    const tabled = performance.now();
    const t = result.timings;
    page.lastTimings = {
      name, bytes: busy.size, bonds: result.table.rows,
      load: t.load, analyse: t.analyse, write: t.write,
      transfer: received - busy.started - t.load - t.analyse - t.write,
      show: tabled - received, table: tabled - busy.started, map: null, started: busy.started,
    };
    const ms = (value) => `${Math.round(value)} ms`;
    $('timings').textContent = `Read and searched in ${ms(t.load + t.analyse)}, tabled in ` +
      `${ms(t.write)}, the table shown ${ms(tabled - busy.started)} after the drop.`;
    status('Ready for the next file.');
    shown.tableShown = true;
    if (result.table.rows > LARGEST_MAP_DRAWN) {
      map.offer(`The map has ${thousands(result.table.rows)} marks; drawing it holds ` +
        'the page for a few seconds.', () => ask({ type: 'map', id: shown.id }));
      shownAll(null);
    } else if (shown.svg) {
      setTimeout(drawMap);
    }
  });
}

// `then` in a task after the next frame has been drawn.
function afterNextFrame(then) {
  requestAnimationFrame(() => setTimeout(then));
}

// 95731 as "95,731" (toLocaleString would wake the locale data, slowly).
function thousands(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function mapArrived(svg) {
  const shown = page.result;
  shown.svg = svg;
  if (shown.tableShown) setTimeout(drawMap);
}

// The tool's bond map of the file shown into the page.
function drawMap() {
  const shown = page.result;
  if (!shown || !shown.svg || shown.mapDrawn) return;
  shown.mapDrawn = true;
  map.load(shown.svg, shown.table);
  map.reset();
  afterNextFrame(() => {
    if (page.result !== shown || shown.table.rows > LARGEST_MAP_DRAWN) return;
    shownAll(performance.now() - page.lastTimings.started);
  });
}

function shownAll(mapTime) {
  page.lastTimings.map = mapTime;
  document.body.dataset.state = 'shown';
  document.dispatchEvent(new CustomEvent('quelltor-shown', { detail: page.lastTimings }));
}

// A bond chosen in the map or the table: its row marked and in view, its
// mark ringed.
function select(row) {
  map.select(row);
  table.select(row, true);
}

// ---- Input ---------------------------------------------------------------

$('file').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) read(file, file.name);
  event.target.value = '';
});

const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const [file] = event.dataTransfer.files;
  if (file) read(file, file.name);
});

// Pasted text is read as the tool reads standard input, named "-".
$('paste-read').addEventListener('click', () => {
  read(new Blob([$('paste').value]), '-');
});
document.addEventListener('paste', (event) => {
  if (event.target === $('paste')) return;
  const [file] = event.clipboardData.files;
  if (file) read(file, file.name);
});

// ---- Map and table controls ------------------------------------------------

$('zoom-in').addEventListener('click', () => map.zoom(ZOOM_STEP));
$('zoom-out').addEventListener('click', () => map.zoom(1 / ZOOM_STEP));
$('zoom-reset').addEventListener('click', () => {
  $('model').value = '';
  table.setFilter({ model: null });
  map.reset();
});
$('model').addEventListener('change', (event) => {
  const model = event.target.value === '' ? null : Number(event.target.value);
  table.setFilter({ model });
  const block = page.result && page.result.models.find((b) => b.model === model);
  if (block) map.showResidues(block.first, block.end);
  else map.reset();
});
$('chain').addEventListener('change', (event) => {
  table.setFilter({ chain: event.target.selectedIndex === 0 ? null : event.target.value });
});
$('energy').addEventListener('input', (event) => {
  const value = event.target.value.trim();
  table.setFilter({ energy: value === '' || Number.isNaN(Number(value)) ? null : Number(value) });
});
$('table').addEventListener('rows', (event) => {
  $('row-count').textContent = `${event.detail} of ${table.data.rows} bonds shown`;
});
$('table').addEventListener('filters-cleared', () => {
  $('chain').selectedIndex = 0;
  $('energy').value = '';
});

startWorker().then(() => {
  status('Ready: choose, drop or paste a structure file.');
  document.body.dataset.state = 'ready';
}, moduleFailed);
// For the tests and the benchmark.
window.quelltorPage = { page, table, map, read };
