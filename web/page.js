// The page: a file in, the tool's outputs for it out. The reading, the search
// and every text the page shows or saves come from the module in the worker;
// the page only lays them out.
/* global QUELLTOR_WORKER_SOURCE, BondTable, BondMap */
'use strict';

const $ = (id) => document.getElementById(id);
// Maps with more marks than this are drawn on request: the browser takes
// seconds over a hundred thousand, and the page would not answer meanwhile.
const LARGEST_MAP_DRAWN = 20000;

const page = {
  worker: null,
  busy: null,          // { name, started } while a file is read
  workerUrl: URL.createObjectURL(new Blob([QUELLTOR_WORKER_SOURCE], { type: 'text/javascript' })),
  downloads: [],       // object URLs of the current file's downloads
  lastTimings: null,   // of the last file shown, for the benchmark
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

// A fresh worker; the one before, with whatever it was doing, is ended.
function startWorker() {
  if (page.worker) page.worker.terminate();
  const worker = new Worker(page.workerUrl);
  worker.onmessage = (event) => received(worker, event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    failed(worker, event.message || 'the module stopped');
  };
  page.worker = worker;
}

function read(file, name) {
  const cancelled = page.busy;
  startWorker();
  page.busy = { name, started: performance.now(), size: file.size };
  showMessage('', 'none');
  status(`${cancelled ? `Cancelled ${cancelled.name}. ` : ''}Reading ${name}\u2026`, 0);
  page.worker.postMessage({ file, name });
}

function received(worker, data) {
  if (worker !== page.worker || !page.busy) return;
  if (data.type === 'progress') {
    if (data.writing) status(`Writing the rows and the map of ${page.busy.name}\u2026`, null);
    else if (data.read >= data.total) status(`Searching ${page.busy.name}\u2026`, null);
    else status(`Reading ${page.busy.name}\u2026`, data.total ? data.read / data.total : null);
    return;
  }
  if (data.type === 'result') show(data);
}

function failed(worker, reason) {
  if (worker !== page.worker) return;
  const name = page.busy ? page.busy.name : 'the file';
  page.busy = null;
  status('Ready for the next file.');
  showMessage(`The page could not finish ${name}: ${reason}.`, 'error');
  document.body.dataset.state = 'failed';
  startWorker();
}

function setDownload(id, blob, name) {
  const url = URL.createObjectURL(blob);
  page.downloads.push(url);
  const link = $(id);
  link.href = url;
  link.download = name;
}

// The file's name without the endings the tool reads, for the downloads.
function baseName(name) {
  if (name === '-') return 'pasted';
  return name.replace(/\.gz$/i, '').replace(/\.(pdb|ent|cif|mmcif)$/i, '') || 'structure';
}

function show(result) {
  const received = performance.now();
  const { name } = result;
  for (const url of page.downloads) URL.revokeObjectURL(url);
  page.downloads = [];
  page.result = result;
  const base = baseName(name);
  setDownload('download-tsv', result.downloads.tsv, `${base}.tsv`);
  setDownload('download-jsonl', result.downloads.jsonl, `${base}.jsonl`);
  setDownload('download-svg', result.downloads.svg, `${base}_bond_map.svg`);

  if (result.message) showMessage(result.message, 'error');
  else if (!result.models.length)
    showMessage(`No residues read from ${name}: the tool finds no bonds in it, and says nothing.`,
      'note');
  else showMessage('', 'none');

  // The summary is the map's own count line: bonds, residues, chains, models.
  $('summary').textContent = `${name}: ${countsOf(result.svg)}`;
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

  // The table is on the screen at the next frame; the map is drawn after it,
  // in a task of its own, and a very large one only when asked for.
  const busy = page.busy;
  page.busy = null;
  requestAnimationFrame(() => {
    const tabled = performance.now();
    const t = result.timings;
    page.lastTimings = {
      name, bytes: busy.size, bonds: result.table.rows,
      analyse: t.analyse, write: t.write, tabulate: t.tabulate,
      transfer: received - busy.started - t.analyse - t.write - t.tabulate,
      show: tabled - received, table: tabled - busy.started, map: null,
    };
    const ms = (value) => `${Math.round(value)} ms`;
    $('timings').textContent = `Read and searched in ${ms(t.analyse)}, written in ` +
      `${ms(t.write + t.tabulate)}, the table shown ${ms(tabled - busy.started)} after the drop.`;
    status('Ready for the next file.');
    setTimeout(() => {
      if (page.result !== result) return;
      if (result.table.rows > LARGEST_MAP_DRAWN) {
        map.offer(`The map has ${result.table.rows.toLocaleString('en')} marks; drawing it holds ` +
          'the page for a few seconds.', () => drawMap(result, busy));
        shownAll(null);
      } else {
        drawMap(result, busy);
      }
    });
  });
}

// The tool's bond map of `result` into the page.
function drawMap(result, busy) {
  map.load(result.svg, result.table);
  map.reset();
  requestAnimationFrame(() => {
    if (page.result !== result) return;
    shownAll(performance.now() - busy.started);
  });
}

function shownAll(mapTime) {
  page.lastTimings.map = mapTime;
  document.body.dataset.state = 'shown';
  document.dispatchEvent(new CustomEvent('quelltor-shown', { detail: page.lastTimings }));
}

// The count line of the map (its text with class "counts"), as text.
function countsOf(svg) {
  const found = svg.match(/<text[^>]*class="counts"[^>]*>([^<]*)<\/text>/);
  if (!found) return '';
  const text = document.createElement('textarea');
  text.innerHTML = found[1];
  return text.value;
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
  const block = page.result.models.find((b) => b.model === model);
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

startWorker();
status('Ready: choose, drop or paste a structure file.');
document.body.dataset.state = 'ready';
// For the tests and the benchmark.
window.quelltorPage = { page, table, map, read };
