// The page's module under node, on every fixture, against the tool: the TSV,
// the JSON Lines, the bond map and the message of each must be the tool's
// option-mode output for that input, byte for byte.
//
//   node web/test/module_test.js --tool build/quelltor --module build/web-cmake/.../quelltor.js
//
// Exits 0 when all agree, 1 when one differs, 77 (skipped) without a module.
'use strict';

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const repo = path.resolve(__dirname, '..', '..');
const OUTPUTS = [['tsv', 0], ['jsonl', 1], ['svg', 2]];
const MESSAGE = 3;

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
  const module = await require(path.resolve(given.module))();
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
    module.ccall('quelltor_analyze', 'number', ['string', 'string'], [`${mount}/${name}`, name]);
    const bytes = (output) => {
      const address = module._quelltor_output(output);
      return Buffer.from(module.HEAPU8.subarray(address, address + module._quelltor_size(output)));
    };
    const differ = [];
    for (const [format, output] of OUTPUTS) {
      const run = spawnSync(path.resolve(given.tool), [`--format=${format}`, name],
        { cwd: dir, maxBuffer: 1 << 30 });
      if (!bytes(output).equals(run.stdout)) differ.push(format);
      if (format === 'tsv' && bytes(MESSAGE).toString() !== run.stderr.toString().replace(/\n$/, ''))
        differ.push('message');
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
