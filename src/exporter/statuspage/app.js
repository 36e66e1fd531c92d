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

// What the last comparison with the site file found: the settings that
// differ with what the meter holds, else those it could not read.
function siteText(m) {
  const s = m.site;
  if (!s || !s.settings.length) return '';
  if (s.config === 'matches') return 'matches';
  const differing = s.settings.filter((c) => c.state === 'differs');
  if (differing.length) {
    const told = differing.map((c) => `${c.setting} ${c.held} (file: ${c.wanted})`);
    return 'differs: ' + told.join(', ');
  }
  const unread = s.settings.filter((c) => c.state === 'not_read').map((c) => c.setting);
  return 'not read: ' + unread.join(', ');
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
  ['name', false, (m) => (m.site ? m.site.name : '')],
  ['location', false, (m) => (m.site ? m.site.location : '')],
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
  ['site', false, siteText],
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
const WIRING = COLUMNS.findIndex((c) => c[0] === 'wiring');
const SITE = COLUMNS.findIndex((c) => c[0] === 'site');
// "line address" -> {row: its tr, drawn: what it was last drawn from}
const rows = new Map();
let shownText = null; // the answer the page shows, while it is not stale

function entryFor(m, index) {
  const key = m.line + ' ' + m.address;
  let entry = rows.get(key);
  if (!entry) {
    const row = document.createElement('tr');
    row.dataset.line = m.line;
    row.dataset.address = String(m.address);
    for (const [name, numeric] of COLUMNS) {
      const cell = document.createElement('td');
      cell.className = numeric ? name + ' number' : name;
      row.appendChild(cell);
    }
    entry = { row, drawn: null };
    rows.set(key, entry);
  }
  // In the API's order; a row already in place is not moved, as moving it
  // would make the browser restyle it.
  if (body.rows[index] !== entry.row) body.insertBefore(entry.row, body.rows[index] || null);
  return entry;
}

// What a meter's row is drawn from. Its values change only with a new
// complete cycle (its time) or its going down; its request counters move
// on every request, a down meter's too, so they are part of it.
function drawnFrom(m) {
  return m.time + ' ' + m.up + ' ' + JSON.stringify(m.link);
}

// Only what changed is touched: a steady fleet costs the page no layout.
// Cells are compared one by one only for meters with a new cycle, and a
// cell's text node is changed in place rather than replaced, which spares
// the browser new nodes and their styling.
function setText(cell, text) {
  const node = cell.firstChild;
  if (!node) {
    if (text) cell.appendChild(document.createTextNode(text));
  } else if (node.data !== text) {
    node.data = text;
  }
}

function show(meters) {
  const seen = new Set();
  meters.forEach((m, index) => {
    const entry = entryFor(m, index);
    seen.add(m.line + ' ' + m.address);
    // A meter without a new cycle since the last answer keeps its row.
    const drawn = drawnFrom(m);
    if (entry.drawn === drawn) return;
    entry.drawn = drawn;
    const row = entry.row;
    const state = m.up ? 'up' : 'down';
    if (row.className !== state) row.className = state;
    COLUMNS.forEach(([, , text], i) => setText(row.cells[i], text(m)));
    const wiring = row.cells[WIRING];
    const severity = 'wiring ' + ((m.wiring && m.wiring.worst) || 'unknown');
    if (wiring.className !== severity) wiring.className = severity;
    const site = row.cells[SITE];
    const verdict = 'site ' + (m.site ? m.site.config : 'none');
    if (site.className !== verdict) site.className = verdict;
  });
  const withSite = meters.some((m) => m.site);
  if (table.classList.contains('with-site') !== withSite) table.classList.toggle('with-site');
  for (const [key, entry] of rows) {
    if (!seen.has(key)) {
      entry.row.remove();
      rows.delete(key);
    }
  }
  const up = meters.filter((m) => m.up).length;
  if (status.className) status.className = '';
  status.textContent = `${meters.length} meter(s), ${up} up; updated ${new Date().toLocaleTimeString()}`;
  if (table.classList.contains('stale')) table.classList.remove('stale');
}

function unreachable(reason) {
  // Whatever comes next is shown, even the answer the rows already hold.
  shownText = null;
  status.className = 'unreachable';
  status.textContent = `The exporter does not answer (${reason}); the rows show its last answer.`;
  table.classList.add('stale');
}

// One request at a time: the next is planned only when this one has ended.
async function refresh() {
  try {
    const answer = await fetch('/api/meters', { cache: 'no-store' });
    if (!answer.ok) throw new Error('HTTP ' + answer.status);
    // Between two cycles the answer is the same text: nothing on the page
    // changes, not even the time of the status line, which says when the
    // rows last changed.
    const text = await answer.text();
    if (text !== shownText) {
      show(JSON.parse(text).meters);
      shownText = text;
    }
  } catch (error) {
    unreachable(error.message);
  } finally {
    setTimeout(refresh, REFRESH_MS);
  }
}

refresh();
