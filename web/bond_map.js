// The bond map in the page: the tool's SVG as it stands, made to zoom and pan
// (wheel and drag), and each mark read as its bond: a mark at x = donor,
// y = acceptor (in residues, as the tool places it, from the first residue
// of the model drawn) is the row of that model with that donor and acceptor.
/* global TableColumns */
'use strict';

const ZOOM_STEP = 1.6;
const MOST_ZOOM = 400;       // the narrowest view: this fraction of the whole
const CLICK_SLOP = 4;        // pixels a press may move and still be a click
const SELECTION_PIXELS = 12; // the least edge of the selection's ring

class BondMap {
  constructor(container, tooltip, onSelect) {
    this.container = container;
    this.tooltip = tooltip;
    this.onSelect = onSelect;
    this.svg = null;
    this.leaving = [];  // maps taken down, still to leave the page
    this.last = null;   // { whole, view } of the map taken down last
    container.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    container.addEventListener('pointerdown', (event) => this.press(event));
    container.addEventListener('pointermove', (event) => this.move(event));
    container.addEventListener('pointerup', (event) => this.release(event));
    container.addEventListener('pointerleave', () => this.hideTooltip());
    window.addEventListener('resize', () => this.updateSelection());
  }

  // No map, `text` in its place.
  clear(text) {
    // A large map takes the browser a while to take down: hidden now, it is
    // no more laid out or painted, and it leaves the page in a task of its
    // own after the next frame.
    if (this.svg) {
      this.last = { whole: this.whole, view: this.view };
      const old = this.svg;
      old.style.display = 'none';
      this.leaving.push(old);
      requestAnimationFrame(() => setTimeout(() => this.dropLeaving()));
    }
    this.svg = null;
    this.marks = null;
    this.selected = -1;
    for (const child of [...this.container.childNodes]) {
      if (!this.leaving.includes(child)) child.remove();
    }
    const note = document.createElement('p');
    note.className = 'map-note';
    note.textContent = text;
    this.container.appendChild(note);
    return note;
  }

  // No map yet: `text` and a button that draws it.
  offer(text, draw) {
    const note = this.clear(text);
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'draw-map';
    button.textContent = 'Draw the map';
    button.addEventListener('click', () => {
      this.clear('Drawing the map\u2026');
      setTimeout(draw, 30);
    });
    note.append(' ', button);
  }

  dropLeaving() {
    for (const old of this.leaving) old.remove();
    this.leaving = [];
  }

  // `svg`: the document the tool writes; `table`: the rows, for the marks;
  // `model`: { first, firstRow, endRow }, the model drawn (its first residue
  // and its rows), or null for the whole table. With `keepView`, the view of
  // the map before stays where the two maps have the same frame (models of
  // the same residues); returns whether it did.
  load(svg, table, model, keepView) {
    this.dropLeaving();
    this.table = table;
    this.model = model || { first: 0, firstRow: 0, endRow: table.rows };
    this.container.innerHTML = svg.replace(/^<\?xml[^>]*>\s*/, '');
    this.svg = this.container.querySelector('svg');
    this.whole = this.svg.viewBox.baseVal;
    this.whole = { x: this.whole.x, y: this.whole.y, width: this.whole.width, height: this.whole.height };
    // The picture's own size is its natural one; the page fits it to the
    // panel and zooms through the view box.
    this.svg.removeAttribute('width');
    this.svg.removeAttribute('height');
    this.svg.setAttribute('preserveAspectRatio', 'xMidYMid meet');
    this.marks = this.svg.querySelector('g.marks');
    this.cell = 0;
    if (this.marks) {
      const transform = this.marks.getAttribute('transform');
      const numbers = transform.match(/-?[\d.]+(e-?\d+)?/g).map(Number);
      [this.left, this.bottom, this.cell] = numbers;
    }
    this.selection = null;
    this.selected = -1;
    const w = this.whole;
    const last = this.last && this.last.whole;
    const kept = !!(keepView && last && last.x === w.x && last.y === w.y &&
      last.width === w.width && last.height === w.height);
    this.view = kept ? { ...this.last.view } : { ...w };
    this.apply();
    return kept;
  }

  apply() {
    const { x, y, width, height } = this.view;
    this.svg.setAttribute('viewBox', `${x} ${y} ${width} ${height}`);
    this.updateSelection();
  }

  // Picture units per screen pixel.
  scale() {
    const box = this.svg.getBoundingClientRect();
    return Math.max(this.view.width / box.width, this.view.height / box.height);
  }

  // The point of the picture under the client position.
  pictureAt(clientX, clientY) {
    const point = this.svg.createSVGPoint();
    point.x = clientX;
    point.y = clientY;
    return point.matrixTransform(this.svg.getScreenCTM().inverse());
  }

  zoom(factor, centre) {
    if (!this.svg) return;
    const v = this.view;
    const width = Math.min(this.whole.width, Math.max(this.whole.width / MOST_ZOOM, v.width / factor));
    const ratio = width / v.width;
    const c = centre || { x: v.x + v.width / 2, y: v.y + v.height / 2 };
    this.view = {
      x: c.x - (c.x - v.x) * ratio, y: c.y - (c.y - v.y) * ratio,
      width, height: v.height * ratio,
    };
    if (width >= this.whole.width) this.view = { ...this.whole };
    this.apply();
  }

  reset() {
    if (!this.svg) return;
    this.view = { ...this.whole };
    this.apply();
  }

  // Shows residues [first, end) against themselves: one model's block.
  showResidues(first, end) {
    if (!this.svg || !this.cell) return;
    const pad = 60;
    const x0 = this.left + first * this.cell;
    const x1 = this.left + end * this.cell;
    const y0 = this.bottom - end * this.cell;
    const y1 = this.bottom - first * this.cell;
    this.view = { x: x0 - pad, y: y0 - pad / 2, width: x1 - x0 + 1.5 * pad, height: y1 - y0 + 1.5 * pad };
    this.apply();
  }

  wheel(event) {
    if (!this.svg) return;
    event.preventDefault();
    const factor = Math.exp(-event.deltaY * (event.deltaMode === 1 ? 0.05 : 0.0015));
    this.zoom(factor, this.pictureAt(event.clientX, event.clientY));
  }

  press(event) {
    if (!this.svg || event.button !== 0) return;
    this.drag = { x: event.clientX, y: event.clientY, view: { ...this.view }, moved: false,
      scale: this.scale(), target: event.target };
    this.container.setPointerCapture(event.pointerId);
  }

  move(event) {
    if (!this.svg) return;
    const drag = this.drag;
    if (drag) {
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      if (!drag.moved && Math.hypot(dx, dy) < CLICK_SLOP) return;
      drag.moved = true;
      this.container.classList.add('dragging');
      this.hideTooltip();
      this.view = { ...drag.view, x: drag.view.x - dx * drag.scale, y: drag.view.y - dy * drag.scale };
      this.apply();
      return;
    }
    const row = this.rowOf(event.target);
    if (row < 0) this.hideTooltip();
    else this.showTooltip(row, event.clientX, event.clientY);
  }

  release(event) {
    const drag = this.drag;
    this.drag = null;
    this.container.classList.remove('dragging');
    if (!drag) return;
    this.container.releasePointerCapture(event.pointerId);
    if (drag.moved) return;
    const row = this.rowOf(drag.target);
    if (row >= 0) this.onSelect(row);
  }

  // The row of the mark `element` draws, or -1.
  rowOf(element) {
    const mark = element && element.closest && element.closest('use');
    if (!mark || !this.marks || !this.marks.contains(mark)) return -1;
    const first = this.model.first;
    return this.findRow(Number(mark.getAttribute('x')) + first, Number(mark.getAttribute('y')) + first);
  }

  // The row of the model drawn with `donor` and `acceptor` (the table's
  // residue numbers): the rows come by donor, then acceptor, ascending, as
  // the tool writes them.
  findRow(donor, acceptor) {
    const { donor: donors, acceptor: acceptors } = this.table.columns;
    let low = this.model.firstRow;
    const end = this.model.endRow;
    let high = end;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (donors[middle] < donor || (donors[middle] === donor && acceptors[middle] < acceptor))
        low = middle + 1;
      else high = middle;
    }
    return low < end && donors[low] === donor && acceptors[low] === acceptor ? low : -1;
  }

  showTooltip(row, clientX, clientY) {
    const t = this.table;
    const name = (side) => {
      const chain = t.dictionaries[`${side}_chain`][t.columns[`${side}_chain`][row]];
      const icode = t.dictionaries[`${side}_icode`][t.columns[`${side}_icode`][row]];
      const res = t.dictionaries[`${side}_res`][t.columns[`${side}_res`][row]];
      return `${t.columns[side][row]} \u00b7 ${res} ${t.columns[`${side}_seq`][row]}${icode}` +
        ` \u00b7 chain ${chain === '' ? '(blank)' : chain}`;
    };
    const number = (field) => TableColumns.text(t, field, row);
    this.tooltip.innerHTML = '';
    const lines = [
      ['donor', name('donor')], ['acceptor', name('acceptor')],
      ['h_o', `${number('h_o')} \u00c5`], ['angle', `${number('angle')}\u00b0`],
      ['energy', `${number('energy')} kcal/mol`],
    ];
    for (const [label, value] of lines) {
      const line = document.createElement('div');
      line.dataset.field = label;
      const key = document.createElement('b');
      key.textContent = `${label} `;
      line.append(key, value);
      this.tooltip.appendChild(line);
    }
    this.tooltip.hidden = false;
    const box = this.container.getBoundingClientRect();
    this.tooltip.style.left = `${clientX - box.left + 14}px`;
    this.tooltip.style.top = `${clientY - box.top + 14}px`;
  }

  hideTooltip() {
    this.tooltip.hidden = true;
  }

  // A ring around the mark of row `row` (none for -1, or a row of another
  // model), kept a few pixels wide whatever the zoom.
  select(row) {
    this.selected = row;
    this.updateSelection();
  }

  updateSelection() {
    if (!this.svg || !this.marks) return;
    const { first, firstRow, endRow } = this.model;
    if (this.selected < firstRow || this.selected >= endRow) {
      if (this.selection) this.selection.remove();
      this.selection = null;
      return;
    }
    if (!this.selection) {
      this.selection = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      this.selection.setAttribute('class', 'selection');
      this.selection.setAttribute('vector-effect', 'non-scaling-stroke');
      this.marks.appendChild(this.selection);
    }
    // Hidden (the panel not yet shown) there is nothing to size the ring by.
    const scale = this.scale();
    if (!Number.isFinite(scale)) return;
    const residuePixels = this.cell / scale;
    const edge = Math.max(1, SELECTION_PIXELS / residuePixels);
    const donor = this.table.columns.donor[this.selected] - first;
    const acceptor = this.table.columns.acceptor[this.selected] - first;
    this.selection.setAttribute('x', donor + 0.5 - edge / 2);
    this.selection.setAttribute('y', acceptor + 0.5 - edge / 2);
    this.selection.setAttribute('width', edge);
    this.selection.setAttribute('height', edge);
  }
}
