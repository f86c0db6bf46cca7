// The page: a file in, the tool's outputs for it out. The reading, the search
// and every text the page shows or saves come from the module in the worker;
// the page only lays them out, the table first. Of an ensemble (its models
// searched apart, as option mode searches them) the map shows one model, the
// one chosen, and the table that model's rows, or every model's.
/* global QUELLTOR_WORKER_SOURCE, QUELLTOR_WASM_BASE64, BondTable, BondMap, ZOOM_STEP */
'use strict';

const $ = (id) => document.getElementById(id);
// Maps with more marks than this are drawn on request: the browser takes
// seconds over a hundred thousand, and the page would not answer meanwhile.
const LARGEST_MAP_DRAWN = 20000;
// The bond map's download is the map shown: of an ensemble, the model's.
const DOWNLOADS = [
  { which: 'tsv', id: 'download-tsv', name: (base) => `${base}.tsv` },
  { which: 'jsonl', id: 'download-jsonl', name: (base) => `${base}.jsonl` },
  { which: 'svg', id: 'download-svg', name: (base, model) => `${base}${model}_bond_map.svg` },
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
  downloads: {},       // downloadKey -> object URL, of the file shown
  lastTimings: null,   // of the last file shown, for the benchmark
  // The file shown: { id, name, table, models, model (the one on the map,
  // an index into models), svg (its map), ... }.
  result: null,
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
  // The map of a small first model follows its table by itself.
  if (data.type === 'table' && data.mapFollows) page.pending += 1;
  if (data.type === 'table' && page.busy && data.id === page.busy.id) {
    show(data);
  } else if (page.result && data.id === page.result.id) {
    if (data.type === 'map' && data.svg !== null && data.model === page.result.model) mapArrived(data.svg);
    else if (data.type === 'download' && data.blob) downloadArrived(data.which, data.model, data.blob);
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

// A download of the file shown: the map's is the model's.
const downloadKey = (which, model) => (which === 'svg' ? `svg ${model}` : which);

// The downloads are written by the worker when first asked for: the text
// ones right after the table is shown, so that a link already holds its
// file when it is chosen and the browser saves it at that click; a link
// chosen before its file is here saves it once the worker has sent it.
function resetDownloads() {
  for (const url of Object.values(page.downloads)) URL.revokeObjectURL(url);
  page.downloads = {};
  for (const { which } of DOWNLOADS) pointLink(which);
}

// The name of the download of `which` for model `model` of the file shown:
// the first model's map is --format=svg itself, another's is named by its model.
function downloadName(which, model) {
  const shown = page.result;
  const suffix = model > 0 ? `_model_${modelLabel(shown.models, model).replace(/\W+/g, '_')}` : '';
  return DOWNLOADS.find((d) => d.which === which).name(baseName(shown.name), suffix);
}

// The link of `which` for the model shown: its file's name, and the file
// once it is here.
function pointLink(which) {
  const { model } = page.result;
  const link = $(DOWNLOADS.find((d) => d.which === which).id);
  link.href = page.downloads[downloadKey(which, model)] || '#';
  link.download = downloadName(which, model);
}

function downloadArrived(which, model, blob) {
  const url = URL.createObjectURL(blob);
  const key = downloadKey(which, model);
  page.downloads[key] = url;
  const clicked = page.result.clicked.delete(key);
  if (which !== 'svg' || model === page.result.model) {
    pointLink(which);
    if (clicked) $(DOWNLOADS.find((d) => d.which === which).id).click();
    return;
  }
  if (!clicked) return;
  // The map of a model no longer shown: saved all the same, under its name.
  const other = document.createElement('a');
  other.href = url;
  other.download = downloadName(which, model);
  other.click();
}

for (const { which, id } of DOWNLOADS) {
  $(id).addEventListener('click', (event) => {
    const shown = page.result;
    const key = shown && downloadKey(which, shown.model);
    if (shown && page.downloads[key]) return;  // saved as it is
    event.preventDefault();
    if (!shown) return;
    shown.clicked.add(key);
    askDownload(shown, which, shown.model);
  });
}

function askDownload(shown, which, model) {
  const key = downloadKey(which, model);
  if (shown.asked.has(key)) return;
  shown.asked.add(key);
  ask({ type: 'download', id: shown.id, which, model });
}

// The selector's name of model `index`: its number, and for a number that
// came before in the file (a model of its own), which time it comes.
function modelLabel(models, index) {
  const number = models[index].model;
  let times = 0;
  for (let k = 0; k <= index; ++k) if (models[k].model === number) times += 1;
  return times > 1 ? `${number} (${times})` : String(number);
}

// The model whose rows hold row `row`.
function modelOfRow(models, row) {
  let low = 0;
  let high = models.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >>> 1;
    if (models[middle].firstRow <= row) low = middle;
    else high = middle - 1;
  }
  return low;
}

const ensemble = (shown) => shown.models.length > 1;
const marksOf = (block) => (block ? block.endRow - block.firstRow : 0);

// The table's rows: of an ensemble, the model's unless every model's are asked for.
function tableRows(shown) {
  if (!ensemble(shown) || $('all-models').checked) return null;
  const block = shown.models[shown.model];
  return { first: block.firstRow, end: block.endRow };
}

function show(result) {
  const received = performance.now();
  const { name } = result;
  const busy = page.busy;
  page.busy = null;
  page.result = {
    ...result, model: 0, svg: null, tableShown: false, announced: false, asked: new Set(),
    clicked: new Set(),
  };
  const shown = page.result;
  resetDownloads();

  if (result.message) showMessage(result.message, 'error');
  else if (!result.models.length)
    showMessage(`No residues read from ${name}: the tool finds no bonds in it, and says nothing.`,
      'note');
  else showMessage('', 'none');

  // The summary is the map's own count line of the whole file: bonds,
  // residues, chains, models.
  $('summary').textContent = `${name}: ${result.counts}`;
  $('all-models').checked = false;
  table.load(result.table, tableRows(shown));

  const chain = $('chain');
  chain.length = 1;
  for (const id of table.chains()) chain.add(new Option(id === '' ? '(blank)' : id, id));
  $('energy').value = '';

  // Each model of an ensemble, in file order, by its place among them.
  const models = $('model');
  models.length = 0;
  for (const id of ['model-choice', 'all-models-choice']) $(id).hidden = !ensemble(shown);
  if (ensemble(shown)) {
    result.models.forEach((block, k) => models.add(new Option(modelLabel(result.models, k), String(k))));
    models.value = '0';
  }

  for (const id of ['result', 'map-panel', 'table-panel']) $(id).hidden = false;
  delete document.body.dataset.mapModel;
  map.clear('Drawing the map\u2026');
  table.draw();

  // The table is on the screen once the next frame is drawn, and its time
  // is taken in a task after that frame; the map is drawn after it, in a
  // task of its own, and a very large one only when asked for.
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
    // The text downloads, made while the page is looked at.
    for (const which of ['tsv', 'jsonl']) askDownload(shown, which, 0);
    // A model chosen meanwhile has had its map asked for, or offered.
    if (shown.svg) setTimeout(drawMap);
    else if (!result.mapFollows && shown.model === 0) offerMap(shown);
    if (!result.mapFollows) shownAll(null);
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

// A map too large to draw by itself: a button that asks for it.
function offerMap(shown) {
  const model = shown.model;
  const of = ensemble(shown) ? `model ${modelLabel(shown.models, model)} has` : 'map has';
  const marks = ensemble(shown) ? marksOf(shown.models[model]) : shown.table.rows;
  map.offer(`The ${of} ${thousands(marks)} marks; drawing it holds the page for a few seconds.`,
    () => ask({ type: 'map', id: shown.id, model }));
}

// Model `index` of the ensemble shown on the map, and (unless every model's
// rows are asked for) its rows in the table. Its map is asked of the worker,
// which keeps the maps it has made.
function chooseModel(index) {
  const shown = page.result;
  if (!shown || index === shown.model || !shown.models[index]) return;
  shown.model = index;
  shown.svg = null;
  shown.mapDrawn = false;
  $('model').value = String(index);
  table.setFilter({ rows: tableRows(shown) });
  pointLink('svg');
  delete document.body.dataset.mapModel;
  if (marksOf(shown.models[index]) > LARGEST_MAP_DRAWN) {
    offerMap(shown);
    return;
  }
  shown.keepView = true;
  map.clear(`Drawing the map of model ${modelLabel(shown.models, index)}\u2026`);
  ask({ type: 'map', id: shown.id, model: index });
}

function mapArrived(svg) {
  const shown = page.result;
  shown.svg = svg;
  // Its download too, so that the link holds it when chosen.
  askDownload(shown, 'svg', shown.model);
  if (shown.tableShown) setTimeout(drawMap);
}

// The tool's bond map of the model shown into the page, the selected row's
// mark ringed; the view kept from the model before where the frames agree.
function drawMap() {
  const shown = page.result;
  if (!shown || !shown.svg || shown.mapDrawn) return;
  shown.mapDrawn = true;
  const block = ensemble(shown) ? shown.models[shown.model] : null;
  const model = block && { first: block.first, firstRow: block.firstRow, endRow: block.endRow };
  map.load(shown.svg, shown.table, model, !!shown.keepView);
  map.select(table.selected);
  document.body.dataset.mapModel = String(shown.model);
  if (shown.announced) return;
  afterNextFrame(() => {
    if (page.result !== shown || shown.announced) return;
    shownAll(performance.now() - page.lastTimings.started);
  });
}

function shownAll(mapTime) {
  page.result.announced = true;
  page.lastTimings.map = mapTime;
  document.body.dataset.state = 'shown';
  document.dispatchEvent(new CustomEvent('quelltor-shown', { detail: page.lastTimings }));
}

// A bond chosen in the map or the table: its row marked and in view, its
// mark ringed; a row of another model than the map's shows that model.
function select(row) {
  const shown = page.result;
  if (shown && row >= 0 && ensemble(shown)) chooseModel(modelOfRow(shown.models, row));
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
$('zoom-reset').addEventListener('click', () => map.reset());
$('model').addEventListener('change', (event) => chooseModel(Number(event.target.value)));
$('all-models').addEventListener('change', () => {
  if (page.result) table.setFilter({ rows: tableRows(page.result) });
});
$('chain').addEventListener('change', (event) => {
  table.setFilter({ chain: event.target.selectedIndex === 0 ? null : event.target.value });
});
$('energy').addEventListener('input', (event) => {
  const value = event.target.value.trim();
  table.setFilter({ energy: value === '' || Number.isNaN(Number(value)) ? null : Number(value) });
});
$('table').addEventListener('rows', (event) => {
  const shown = page.result;
  const model = shown && tableRows(shown) ? `, model ${modelLabel(shown.models, shown.model)}` : '';
  $('row-count').textContent = `${event.detail} of ${table.data.rows} bonds shown${model}`;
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
