// The status page's logic: fetches /api/meters every 2 s and keeps one table
// row per meter. Whatever a meter supplies (its model text above all) goes in
// as text, never as markup, so a meter cannot put script on the page.
'use strict';

const REFRESH_MS = 2000;

// The numbers keep their register's resolution, as `read` prints them.
function quantity(section, id, decimals) {
  return (m) => {
    const values = m[section];
    if (!values || typeof values[id] !== 'number') return '';
    return values[id].toFixed(decimals);
  };
}

function count(id) {
  return (m) => (m.link ? String(m.link[id]) : '');
}

function wiringText(m) {
  const w = m.wiring;
  if (!w || !w.worst) return '';
  return w.worst === 'ok' ? 'ok' : w.worst + ': ' + w.worst_text;
}

function lastCycle(m) {
  if (!m.time) return 'never';
  const time = new Date(m.time);
  if (isNaN(time)) return m.time;
  // The date only when it is not today's: a long-dead meter shows when it died.
  const today = time.toDateString() === new Date().toDateString();
  return today ? time.toLocaleTimeString() : time.toLocaleString();
}

// Column key, whether it is a number, and how a meter's cell text is made.
const COLUMNS = [
  ['line', false, (m) => m.line],
  ['address', true, (m) => String(m.address)],
  ['state', false, (m) => (m.up ? 'up' : 'down')],
  ['model', false, (m) => (m.info ? m.info.model : '')],
  ['phase_a_voltage', true, quantity('measurements', 'phase_a_voltage', 1)],
  ['phase_b_voltage', true, quantity('measurements', 'phase_b_voltage', 1)],
  ['phase_c_voltage', true, quantity('measurements', 'phase_c_voltage', 1)],
  ['phase_a_current', true, quantity('measurements', 'phase_a_current', 3)],
  ['phase_b_current', true, quantity('measurements', 'phase_b_current', 3)],
  ['phase_c_current', true, quantity('measurements', 'phase_c_current', 3)],
  ['total_active_power', true, quantity('measurements', 'total_active_power', 1)],
  ['total_power_factor', true, quantity('measurements', 'total_power_factor', 3)],
  ['frequency', true, quantity('measurements', 'frequency', 2)],
  ['import_active_energy', true, quantity('energy', 'import_active_energy', 4)],
  ['wiring', false, wiringText],
  ['requests', true, count('requests')],
  ['answers', true, count('answers')],
  ['timeouts', true, count('timeouts')],
  ['garbled', true, count('garbled')],
  ['exceptions', true, count('exceptions')],
  ['time', false, lastCycle],
];

const body = document.querySelector('#meters tbody');
const table = document.getElementById('meters');
const status = document.getElementById('status');
const rows = new Map(); // "line address" -> tr

function rowFor(m, index) {
  const key = m.line + ' ' + m.address;
  let row = rows.get(key);
  if (!row) {
    row = document.createElement('tr');
    row.dataset.line = m.line;
    row.dataset.address = String(m.address);
    for (const [name, numeric] of COLUMNS) {
      const cell = document.createElement('td');
      cell.className = numeric ? name + ' number' : name;
      row.appendChild(cell);
    }
    rows.set(key, row);
  }
  // In the API's order; a row already in place is not moved, as moving it
  // would make the browser restyle it.
  if (body.rows[index] !== row) body.insertBefore(row, body.rows[index] || null);
  return row;
}

// Only what changed is touched: a steady fleet costs the page no layout.
function setText(cell, text) {
  if (cell.textContent !== text) cell.textContent = text;
}

function show(meters) {
  const seen = new Set();
  meters.forEach((m, index) => {
    const row = rowFor(m, index);
    seen.add(m.line + ' ' + m.address);
    const state = m.up ? 'up' : 'down';
    if (row.className !== state) row.className = state;
    COLUMNS.forEach(([, , text], i) => setText(row.cells[i], text(m)));
    const wiring = row.cells[COLUMNS.findIndex((c) => c[0] === 'wiring')];
    const severity = 'wiring ' + ((m.wiring && m.wiring.worst) || 'unknown');
    if (wiring.className !== severity) wiring.className = severity;
  });
  for (const [key, row] of rows) {
    if (!seen.has(key)) {
      row.remove();
      rows.delete(key);
    }
  }
  const up = meters.filter((m) => m.up).length;
  if (status.className) status.className = '';
  status.textContent = `${meters.length} meter(s), ${up} up; updated ${new Date().toLocaleTimeString()}`;
  if (table.classList.contains('stale')) table.classList.remove('stale');
}

function unreachable(reason) {
  status.className = 'unreachable';
  status.textContent = `The exporter does not answer (${reason}); the rows show its last answer.`;
  table.classList.add('stale');
}

// One request at a time: the next is planned only when this one has ended.
async function refresh() {
  try {
    const answer = await fetch('/api/meters', { cache: 'no-store' });
    if (!answer.ok) throw new Error('HTTP ' + answer.status);
    show((await answer.json()).meters);
  } catch (error) {
    unreachable(error.message);
  } finally {
    setTimeout(refresh, REFRESH_MS);
  }
}

refresh();
