// The bond table as columns: made in the worker from the module's outputs
// (typed arrays, handed to the page without a copy), read by the page's
// table and map. Each cell's text is the TSV's field for it. Also loaded
// under node by the module's test.
'use strict';

const TableColumns = (() => {
  // The module's outputs (see web/module.cpp).
  const OUTPUT = { columns: 6, numbers: 7, names: 8, special: 9 };
  // The TSV's fields from donor to acceptor_atom, in the module's order (the
  // names as codes into one list of names), then the four measures.
  const WHOLE_FIELDS = ['donor', 'donor_model', 'donor_chain', 'donor_seq', 'donor_icode',
    'donor_res', 'donor_atom', 'acceptor', 'acceptor_model', 'acceptor_chain', 'acceptor_seq',
    'acceptor_icode', 'acceptor_res', 'acceptor_atom'];
  const NAME_FIELDS = new Set(['donor_chain', 'donor_icode', 'donor_res', 'donor_atom',
    'acceptor_chain', 'acceptor_icode', 'acceptor_res', 'acceptor_atom']);
  const MEASURES = ['h_o', 'n_o', 'angle', 'energy'];
  const DECIMALS = { h_o: 3, n_o: 3, angle: 2, energy: 2 };

  // The table of the input the module holds, with `rows` bonds; `bytes(k)`
  // gives a copy of the module's output k. Returns the table and the
  // buffers to hand over with it.
  function fromModule(bytes, rows) {
    const whole = new Int32Array(bytes(OUTPUT.columns).buffer);
    const numbers = new Float64Array(bytes(OUTPUT.numbers).buffer);
    const columns = {};
    WHOLE_FIELDS.forEach((field, k) => { columns[field] = whole.subarray(k * rows, (k + 1) * rows); });
    MEASURES.forEach((field, k) => { columns[field] = numbers.subarray(k * rows, (k + 1) * rows); });
    const decoder = new TextDecoder();
    const names = decoder.decode(bytes(OUTPUT.names)).split('\n');
    names.pop();  // after the last line feed
    const dictionaries = {};
    for (const field of NAME_FIELDS) dictionaries[field] = names;
    // The measures the tool writes other than toFixed writes their value
    // (inf, nan, -0.00), by field and row.
    const special = {};
    for (const line of decoder.decode(bytes(OUTPUT.special)).split('\n')) {
      if (!line) continue;
      const [measure, row, text] = line.split(' ');
      const field = MEASURES[Number(measure)];
      (special[field] = special[field] || {})[Number(row)] = text;
    }
    return { table: { rows, columns, dictionaries, special }, transfer: [whole.buffer, numbers.buffer] };
  }

  // The TSV's text of field `field` of row `r`.
  function text(table, field, r) {
    const { columns, dictionaries, special } = table;
    if (dictionaries[field]) return dictionaries[field][columns[field][r]];
    const decimals = DECIMALS[field];
    if (decimals === undefined) return String(columns[field][r]);
    const written = special[field] && special[field][r];
    return written !== undefined ? written : columns[field][r].toFixed(decimals);
  }

  return { fromModule, text, FIELDS: [...WHOLE_FIELDS, ...MEASURES] };
})();

if (typeof module === 'object' && module.exports) module.exports = TableColumns;
