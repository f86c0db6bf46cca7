// The page's module under node, on every fixture, against the tool: the TSV,
// the JSON Lines, the bond map and the message of each must be the tool's
// option-mode output for that input, byte for byte; the table's columns, as
// the page shows them, the tool's TSV fields, and the page's count line the
// map's (of an ensemble, whose map draws one model: its bonds and models).
//
//   node web/test/module_test.js --tool build/quelltor --module build/web-cmake/.../quelltor.js
//
// Exits 0 when all agree, 1 when one differs, 77 (skipped) without a module.
'use strict';

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const TableColumns = require('../table_columns');

const repo = path.resolve(__dirname, '..', '..');
const OUTPUTS = [['tsv', 0], ['jsonl', 1], ['svg', 2]];
const MESSAGE = 3;
const COUNTS = 5;

// The first row of `tsv` (the tool's, header first) that the table shows
// otherwise, as "row N: field got ... expected ...", or null.
function tableDiffers(table, tsv) {
  const lines = tsv.toString('utf8').split('\n').slice(1, -1);
  if (lines.length !== table.rows) return `${table.rows} rows, the TSV has ${lines.length}`;
  for (let r = 0; r < table.rows; ++r) {
    const fields = lines[r].split('\t').slice(1);
    for (let f = 0; f < TableColumns.FIELDS.length; ++f) {
      const field = TableColumns.FIELDS[f];
      const got = TableColumns.text(table, field, r);
      if (got !== fields[f]) return `row ${r}: ${field} "${got}", the TSV's "${fields[f]}"`;
    }
  }
  return null;
}

// The text of the map's count line, its XML references read.
function mapCounts(svg) {
  const found = svg.toString('utf8').match(/<text[^>]*class="counts"[^>]*>([^<]*)<\/text>/);
  return found && found[1].replace(/&#x([0-9A-F]+);/gi, (all, hex) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');
}

function options() {
  const args = process.argv.slice(2);
  const given = {};
  for (let k = 0; k < args.length; k += 2) given[args[k].replace(/^--/, '')] = args[k + 1];
  return given;
}

// Every fixture: the test data, the bundled entries.
function fixtures() {
  const files = [];
  for (const dir of [path.join(repo, 'tests', 'data'), path.join(repo, 'data')]) {
    for (const name of fs.readdirSync(dir).sort()) {
      const file = path.join(dir, name);
      if (fs.statSync(file).isFile() && !name.endsWith('.txt')) files.push(file);
    }
  }
  return files;
}

async function main() {
  const given = options();
  if (!given.module || !fs.existsSync(given.module)) {
    console.log(`module test skipped: no module at ${given.module} (make web)`);
    process.exit(77);
  }
  // The WebAssembly beside the script, read here: this emscripten would
  // fetch() it under a node that has fetch, which takes no plain paths.
  const module = await require(path.resolve(given.module))({
    wasmBinary: fs.readFileSync(given.module.replace(/\.js$/, '.wasm')),
  });
  let passed = 0;
  let failed = 0;
  const mounted = new Set();
  for (const file of fixtures()) {
    const dir = path.dirname(file);
    const at = `/fixtures${mounted.size}`;
    if (![...mounted].some((d) => d === dir)) {
      module.FS.mkdir(at);
      module.FS.mount(module.FS.filesystems.NODEFS, { root: dir }, at);
      mounted.add(dir);
    }
    const mount = `/fixtures${[...mounted].indexOf(dir)}`;
    const name = path.basename(file);
    // A copy of an output, with a buffer of its own.
    const copy = (output) => {
      const address = module._quelltor_output(output);
      return module.HEAPU8.slice(address, address + module._quelltor_size(output));
    };
    const bytes = (output) => Buffer.from(copy(output));
    const rows = module.ccall('quelltor_analyze', 'number', ['string', 'string'], [`${mount}/${name}`, name]);
    // The table first, as the page asks for it, before any other output.
    const { table } = TableColumns.fromModule(copy, rows);
    const counts = bytes(COUNTS).toString();
    const differ = [];
    for (const [format, output] of OUTPUTS) {
      const run = spawnSync(path.resolve(given.tool), [`--format=${format}`, name],
        { cwd: dir, maxBuffer: 1 << 30 });
      if (!bytes(output).equals(run.stdout)) differ.push(format);
      if (format === 'tsv' && bytes(MESSAGE).toString() !== run.stderr.toString().replace(/\n$/, ''))
        differ.push('message');
      if (format === 'tsv') {
        const why = tableDiffers(table, run.stdout);
        if (why) differ.push(`table (${why})`);
      }
      if (format === 'svg') {
        // The page's line counts the whole file; the tool's map of an
        // ensemble draws one model (its title says which), whose line
        // counts that model alone.
        const ensemble = /, model \d+ of (\d+)/.exec(run.stdout.toString('utf8'));
        if (!ensemble && counts !== mapCounts(run.stdout)) {
          differ.push(`count line ("${counts}", the map's "${mapCounts(run.stdout)}")`);
        } else if (ensemble) {
          const bonds = run.stdout.length && Number((/^(\d+) bonds/.exec(counts) || [])[1]);
          const models = Number((/(\d+) models/.exec(counts) || [])[1]);
          if (bonds !== rows || models !== Number(ensemble[1]))
            differ.push(`count line ("${counts}": not ${rows} bonds and ${ensemble[1]} models)`);
        }
      }
    }
    module._quelltor_release();
    if (differ.length) {
      failed += 1;
      console.log(`FAIL - ${name}: the module's ${differ.join(', ')} differ from the tool's`);
    } else {
      passed += 1;
      console.log(`ok - ${name}`);
    }
  }
  console.log(`module: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log(`FAIL - the module test stopped: ${error.stack || error}`);
  process.exit(1);
});
