// The table of annotated bonds: the tool's TSV rows as columns, sorted by
// any column, filtered by chain, energy and model, drawn a screenful at a
// time so that a hundred thousand rows scroll as freely as ten.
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
  { field: 'h_o', label: 'h_o', decimals: 3 },
  { field: 'n_o', label: 'n_o', decimals: 3 },
  { field: 'angle', label: 'angle', decimals: 2 },
  { field: 'energy', label: 'energy', decimals: 2 },
];
const ROW_HEIGHT = 22;  // pixels, as page.css sets them
const OVERSCAN = 10;    // rows drawn beyond the visible ones, each side

class BondTable {
  constructor(container, onSelect) {
    this.container = container;
    this.onSelect = onSelect;
    this.data = null;
    this.order = new Uint32Array(0);  // rows shown, in their order
    this.sort = { field: null, descending: false };
    this.filter = { chain: null, energy: null, model: null };
    this.selected = -1;
    this.drawn = { first: -1, last: -1 };
    container.addEventListener('scroll', () => this.draw());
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

  // `table` as the worker makes it: { rows, columns, dictionaries, special }.
  load(table) {
    this.data = table;
    // Each name's rank among its column's values, so that names sort as
    // numbers do.
    this.ranks = {};
    for (const [field, values] of Object.entries(table.dictionaries)) {
      const sorted = values.map((value, code) => code)
        .sort((a, b) => (values[a] < values[b] ? -1 : values[a] > values[b] ? 1 : 0));
      const rank = new Int32Array(values.length);
      sorted.forEach((code, position) => { rank[code] = position; });
      this.ranks[field] = rank;
    }
    this.sort = { field: null, descending: false };
    this.filter = { chain: null, energy: null, model: null };
    this.selected = -1;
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

  // The distinct chains of donors and acceptors, in their order in the file.
  chains() {
    if (!this.data) return [];
    const seen = new Set();
    const { columns, dictionaries } = this.data;
    for (let r = 0; r < this.data.rows; ++r) {
      seen.add(dictionaries.donor_chain[columns.donor_chain[r]]);
      seen.add(dictionaries.acceptor_chain[columns.acceptor_chain[r]]);
    }
    return [...seen];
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
    this.refresh();
  }

  // The rows that pass the filters, in the chosen order (ties, and no order
  // chosen, in the tool's order: by donor, then acceptor).
  refresh() {
    if (!this.data) return;
    const { rows, columns, dictionaries } = this.data;
    const { chain, energy, model } = this.filter;
    const kept = [];
    for (let r = 0; r < rows; ++r) {
      if (chain !== null && dictionaries.donor_chain[columns.donor_chain[r]] !== chain &&
          dictionaries.acceptor_chain[columns.acceptor_chain[r]] !== chain) continue;
      if (energy !== null && !(columns.energy[r] <= energy)) continue;
      if (model !== null && columns.donor_model[r] !== model) continue;
      kept.push(r);
    }
    const { field, descending } = this.sort;
    if (field) {
      const values = columns[field];
      const rank = this.ranks[field];
      const key = rank ? (r) => rank[values[r]] : (r) => values[r];
      const sign = descending ? -1 : 1;
      kept.sort((a, b) => {
        const x = key(a);
        const y = key(b);
        // NaN (an energy the tool writes as nan) after every number.
        if (x !== y) {
          if (Number.isNaN(x)) return 1;
          if (Number.isNaN(y)) return -1;
          return x < y ? -sign : sign;
        }
        return a - b;
      });
    }
    this.order = Uint32Array.from(kept);
    for (const cell of this.table.tHead.rows[0].cells) {
      const sorted = cell.dataset.field === field;
      cell.setAttribute('aria-sort', sorted ? (descending ? 'descending' : 'ascending') : 'none');
    }
    this.drawn = { first: -1, last: -1 };
    this.draw();
    this.container.dispatchEvent(new CustomEvent('rows', { detail: this.order.length }));
  }

  text(field, r) {
    const { columns, dictionaries, special } = this.data;
    if (dictionaries[field]) return dictionaries[field][columns[field][r]];
    const column = BOND_COLUMNS.find((c) => c.field === field);
    if (column && column.decimals !== undefined) {
      const text = special[field] && special[field][r];
      return text !== undefined ? text : columns[field][r].toFixed(column.decimals);
    }
    return String(columns[field][r]);
  }

  // The rows in view, and a few beyond, between two spacers that keep the
  // scroll bar true to the whole table.
  draw() {
    if (!this.data) return;
    const headHeight = this.table.tHead.offsetHeight || ROW_HEIGHT;
    const top = Math.max(0, this.container.scrollTop - headHeight);
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const visible = Math.ceil(this.container.clientHeight / ROW_HEIGHT) + 2 * OVERSCAN;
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

  // Marks row `r` (a row of the TSV, from 0) and, with `reveal`, scrolls it
  // into view; a row the filters hide is shown by clearing them.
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
      const headHeight = this.table.tHead.offsetHeight || ROW_HEIGHT;
      const y = at * ROW_HEIGHT;
      const view = this.container.clientHeight - headHeight;
      if (y < this.container.scrollTop || y + ROW_HEIGHT > this.container.scrollTop + view)
        this.container.scrollTop = Math.max(0, y - view / 2);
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
