// The table of annotated bonds: the tool's TSV rows as columns, sorted by
// any column, filtered by chain, energy and model (a model's rows are one run
// of the table's), drawn a screenful at a time so that a hundred thousand
// rows scroll as freely as ten.
/* global TableColumns */
'use strict';

const BOND_COLUMNS = [
  { field: 'donor', label: 'donor' },
  { field: 'donor_model', label: 'model' },
  { field: 'donor_chain', label: 'chain' },
  { field: 'donor_seq', label: 'seq' },
  { field: 'donor_icode', label: 'icode' },
  { field: 'donor_res', label: 'res' },
  { field: 'donor_atom', label: 'atom' },
  { field: 'acceptor', label: 'acceptor' },
  { field: 'acceptor_model', label: 'model' },
  { field: 'acceptor_chain', label: 'chain' },
  { field: 'acceptor_seq', label: 'seq' },
  { field: 'acceptor_icode', label: 'icode' },
  { field: 'acceptor_res', label: 'res' },
  { field: 'acceptor_atom', label: 'atom' },
  { field: 'h_o', label: 'h_o' },
  { field: 'n_o', label: 'n_o' },
  { field: 'angle', label: 'angle' },
  { field: 'energy', label: 'energy' },
];
const ROW_HEIGHT = 22;  // pixels, as page.css sets them
const OVERSCAN = 4;    // rows drawn beyond the visible ones, each side

class BondTable {
  constructor(container, onSelect) {
    this.container = container;
    this.onSelect = onSelect;
    this.data = null;
    this.order = new Uint32Array(0);  // rows shown, in their order
    this.sort = { field: null, descending: false };
    this.filter = { chain: null, energy: null, rows: null };
    this.selected = -1;
    this.drawn = { first: -1, last: -1 };
    // Where the view is scrolled to, while the table knows it without
    // asking (asking lays out the page first), else null.
    this.top = 0;
    this.metrics = null;
    container.addEventListener('scroll', () => {
      this.top = null;
      this.draw();
    });
    window.addEventListener('resize', () => {
      this.metrics = null;
      this.draw();
    });
    container.addEventListener('click', (event) => {
      const heading = event.target.closest('th');
      if (heading) {
        this.sortBy(heading.dataset.field);
        return;
      }
      const row = event.target.closest('tr[data-row]');
      if (row) this.onSelect(Number(row.dataset.row));
    });
    container.addEventListener('keydown', (event) => this.key(event));
  }

  // `table` as the worker makes it: { rows, columns (typed arrays by field),
  // dictionaries (the names a name column's codes stand for), special };
  // `rows`: { first, end }, the rows of the one model shown, or null for all.
  load(table, rows = null) {
    this.data = table;
    // Each name's rank among its column's values, so that names sort as
    // numbers do; columns that share their names share the ranks.
    this.ranks = {};
    const made = new Map();
    for (const [field, values] of Object.entries(table.dictionaries)) {
      if (!made.has(values)) {
        const sorted = values.map((value, code) => code)
          .sort((a, b) => (values[a] < values[b] ? -1 : values[a] > values[b] ? 1 : 0));
        const rank = new Int32Array(values.length);
        // Equal names (none are, but a rank must not part them) share a rank.
        sorted.forEach((code, position) => {
          const before = sorted[position - 1];
          rank[code] = position > 0 && values[before] === values[code] ? rank[before] : position;
        });
        made.set(values, rank);
      }
      this.ranks[field] = made.get(values);
    }
    this.sort = { field: null, descending: false };
    this.filter = { chain: null, energy: null, rows };
    this.selected = -1;
    this.top = 0;  // a new table is read from its start
    this.container.innerHTML = '';
    this.table = document.createElement('table');
    const head = this.table.createTHead().insertRow();
    for (const column of BOND_COLUMNS) {
      const cell = document.createElement('th');
      cell.dataset.field = column.field;
      cell.scope = 'col';
      cell.textContent = column.label;
      cell.title = `${column.field}: click to sort`;
      if (column.field === 'acceptor' || column.field === 'h_o') cell.className = 'side';
      head.appendChild(cell);
    }
    this.body = this.table.createTBody();
    this.container.appendChild(this.table);
    this.refresh();
  }

  // The distinct chains of donors and acceptors, in their order in the rows.
  chains() {
    if (!this.data) return [];
    const { rows, columns, dictionaries } = this.data;
    const found = [];
    for (const side of ['donor_chain', 'acceptor_chain']) {
      const seen = new Uint8Array(dictionaries[side].length);
      const codes = columns[side];
      for (let r = 0; r < rows; ++r) {
        if (seen[codes[r]]) continue;
        seen[codes[r]] = 1;
        found.push({ r, side: side === 'donor_chain' ? 0 : 1, name: dictionaries[side][codes[r]] });
      }
    }
    // Each chain where it first comes, the donor's before the acceptor's.
    found.sort((a, b) => a.r - b.r || a.side - b.side);
    return [...new Set(found.map((chain) => chain.name))];
  }

  setFilter(change) {
    Object.assign(this.filter, change);
    this.refresh();
  }

  sortBy(field) {
    if (this.sort.field === field) this.sort.descending = !this.sort.descending;
    else this.sort = { field, descending: false };
    // A new order is read from its start.
    this.container.scrollTop = 0;
    this.top = 0;
    this.refresh();
  }

  // The rows that pass the filters, in the chosen order (ties, and no order
  // chosen, in the tool's order: by donor, then acceptor).
  refresh() {
    if (!this.data) return;
    const { rows, columns, dictionaries } = this.data;
    const { chain, energy } = this.filter;
    const first = this.filter.rows ? this.filter.rows.first : 0;
    const end = this.filter.rows ? this.filter.rows.end : rows;
    const kept = new Uint32Array(end - first);
    let count = 0;
    // The chain as codes of the two chain columns (-1: not among them).
    const codeOf = (field) => (chain === null ? -1 : dictionaries[field].indexOf(chain));
    const donorChain = codeOf('donor_chain');
    const acceptorChain = codeOf('acceptor_chain');
    const donorChains = columns.donor_chain;
    const acceptorChains = columns.acceptor_chain;
    const energies = columns.energy;
    for (let r = first; r < end; ++r) {
      if (chain !== null && donorChains[r] !== donorChain && acceptorChains[r] !== acceptorChain) continue;
      if (energy !== null && !(energies[r] <= energy)) continue;
      kept[count++] = r;
    }
    this.order = kept.subarray(0, count);
    const { field, descending } = this.sort;
    if (field) {
      const values = columns[field];
      const rank = this.ranks[field];
      const key = rank ? Int32Array.from(values, (code) => rank[code]) : values;
      const sign = descending ? -1 : 1;
      this.order.sort((a, b) => {
        const x = key[a];
        const y = key[b];
        if (x === y) return a - b;
        // NaN (an energy the tool writes as nan) after every number.
        if (x !== x) return 1;
        if (y !== y) return -1;
        return x < y ? -sign : sign;
      });
    }
    for (const cell of this.table.tHead.rows[0].cells) {
      const sorted = cell.dataset.field === field;
      cell.setAttribute('aria-sort', sorted ? (descending ? 'descending' : 'ascending') : 'none');
    }
    this.drawn = { first: -1, last: -1 };
    this.draw();
    this.container.dispatchEvent(new CustomEvent('rows', { detail: this.order.length }));
  }

  text(field, r) {
    return TableColumns.text(this.data, field, r);
  }

  // The rows in view, and a few beyond, between two spacers that keep the
  // scroll bar true to the whole table.
  draw() {
    if (!this.data) return;
    const { head, view } = this.viewMetrics();
    const scrolled = this.top !== null ? this.top : this.container.scrollTop;
    const top = Math.max(0, scrolled - head);
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const visible = Math.ceil(view / ROW_HEIGHT) + 2 * OVERSCAN;
    const last = Math.min(this.order.length, first + visible);
    if (first === this.drawn.first && last === this.drawn.last) return;
    this.drawn = { first, last };
    const body = document.createElement('tbody');
    const spacer = (rows) => {
      const row = body.insertRow();
      row.className = 'spacer';
      row.style.height = `${rows * ROW_HEIGHT}px`;
    };
    if (first > 0) spacer(first);
    for (let k = first; k < last; ++k) {
      const r = this.order[k];
      const row = body.insertRow();
      row.dataset.row = r;
      if (r === this.selected) row.className = 'selected';
      for (const column of BOND_COLUMNS) row.insertCell().textContent = this.text(column.field, r);
    }
    if (last < this.order.length) spacer(this.order.length - last);
    this.table.replaceChild(body, this.body);
    this.body = body;
  }

  // The heights of the header and of the view, measured once the table is
  // laid out and again after a resize: each reading lays out the page.
  viewMetrics() {
    if (!this.metrics) {
      const view = this.container.clientHeight;
      // Not laid out yet (hidden): a screenful as the style sheet sizes it.
      if (!view) return { head: ROW_HEIGHT, view: 20 * ROW_HEIGHT };
      this.metrics = { head: this.table.tHead.offsetHeight || ROW_HEIGHT, view };
    }
    return this.metrics;
  }

  // Marks row `r` (a row of the TSV, from 0) and, with `reveal`, scrolls it
  // into view; a row the chain or energy filter hides is shown by clearing
  // them (the model shown is the page's to change).
  select(r, reveal) {
    this.selected = r;
    let at = this.order.indexOf(r);
    if (at < 0 && r >= 0) {
      this.filter.chain = null;
      this.filter.energy = null;
      this.container.dispatchEvent(new CustomEvent('filters-cleared'));
      this.refresh();
      at = this.order.indexOf(r);
    }
    if (reveal && at >= 0) {
      const { head, view } = this.viewMetrics();
      const y = at * ROW_HEIGHT;
      const rows = view - head;
      const scrolled = this.top !== null ? this.top : this.container.scrollTop;
      if (y < scrolled || y + ROW_HEIGHT > scrolled + rows) {
        this.container.scrollTop = Math.max(0, y - rows / 2);
        this.top = null;
      }
    }
    this.drawn = { first: -1, last: -1 };
    this.draw();
  }

  // Up and down move the selection through the rows shown.
  key(event) {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    if (!this.order.length) return;
    event.preventDefault();
    const at = this.order.indexOf(this.selected);
    const next = at < 0 ? 0 : Math.min(this.order.length - 1,
      Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
    this.onSelect(this.order[next]);
  }
}
