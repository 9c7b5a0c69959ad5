// The page: the window's controls over the live world that runs in the worker (worker.js).
// The controls send their changes to the worker; the worker's frames (the picture, the step
// count, the counts of the steps since the frame before) are drawn at the next animation
// frame. Files are made by the core and downloaded; a session comes in as a file (picked or
// dropped) or in the address's fragment.
import {Chart} from './chart.js';
import {makeLink, readLink, byteCount, shownOnOneLine, LINK_LIMIT, SESSION_LIMIT} from './link.js';

const $ = (id) => document.getElementById(id);
const PACE_NAMES = ['1 step/s', '10 steps/s', '100 steps/s', 'a step per timer tick (default)',
                    '10,000 steps/s', 'as fast as possible'];
const DEFAULT_PACE = 3;

const worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
const chart = new Chart($('chart'));
const field = $('field');
const fieldContext = field.getContext('2d');
let version = '';
let nextId = 1;
const waiting = new Map();
let latestFrame = null;
let paramsPending = 0;
let state = {step: 0, seed: '', running: false, pace: DEFAULT_PACE, params: null};

function request(type, args = {}) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({id, type, ...args});
  });
}

function showMessage(text) {
  $('message').textContent = shownOnOneLine(String(text));
}

// A request whose error, if any, goes to the message line; resolves to the reply.
async function act(type, args) {
  const reply = await request(type, args);
  if (reply.error) showMessage(reply.error);
  return reply;
}

// --- the worker's messages -----------------------------------------------------------------

let resolveReady;
const ready = new Promise((resolve) => { resolveReady = resolve; });

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      version = m.version;
      resolveReady();
      break;
    case 'frame':
      for (let i = 0; i < m.counts.length; i++) chart.plot(m.firstStep + i, m.counts[i]);
      latestFrame = m;
      showState(m);
      break;
    case 'reset':
      chart.reset(m.step);
      break;
    case 'replot':
      // The world at another step: the chart as it stood then, from the counts of the last
      // steps before it.
      chart.replot(m.steps, m.steps - m.counts.length, m.counts);
      break;
    case 'error':
      showMessage(m.message);
      break;
    case 'reply': {
      const resolve = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.state) showState(m.state);
      resolve(m);
      break;
    }
  }
};

worker.onerror = (event) => {
  showMessage('The simulation could not start: ' + (event.message || 'the worker failed'));
};

function showState(s) {
  state = {...state, ...s};
  $('steps').textContent = String(state.step);
  $('status').textContent = (state.hasWorld === false ? 'no world: the last setup failed'
    : state.seed === '' ? 'no seed: the last setup placed no agents' : 'seed ' + state.seed) +
    '  step ' + state.step + '  ' + PACE_NAMES[state.pace] + (state.running ? '' : '  (stopped)');
  $('steps-box').title = state.seed === '' ? '' : 'seed ' + state.seed;
  if (s.params && paramsPending === 0) showParams(s.params);
}

function draw() {
  if (latestFrame) {
    const f = latestFrame;
    latestFrame = null;
    if (f.width > 0 && f.height > 0) {
      if (field.width !== f.width || field.height !== f.height) {
        // The panel shows the picture at its size, from the top-left corner, as the window's.
        field.width = f.width;
        field.height = f.height;
        field.style.width = f.width + 'px';
        field.style.height = f.height + 'px';
      }
      fieldContext.putImageData(new ImageData(f.rgba, f.width, f.height), 0, 0);
    } else {
      fieldContext.fillStyle = '#fff';
      fieldContext.fillRect(0, 0, field.width, field.height);
    }
  }
  chart.draw();
  requestAnimationFrame(draw);
}

// --- the run parameters --------------------------------------------------------------------

const BARS = ['angle', 'wiggle', 'strength', 'sniff', 'visibility', 'evaporate'];

function valueText(id, position) {
  switch (id) {
    case 'angle':
    case 'wiggle':
      return position + ' Grad';
    case 'evaporate':
      return String(position / 100);
    default:
      return String(position);
  }
}

function showValue(id) {
  $(id + '-value').textContent = valueText(id, Number($(id).value));
}

function readParams() {
  const rule = $('rule-roulette').checked ? 'roulette' : $('rule-hill').checked ? 'hill' : 'none';
  const p = {rule, diffuse: $('diffuse').checked};
  for (const id of BARS) p[id] = Number($(id).value);
  return p;
}

function showParams(p) {
  const now = readParams();
  const same = BARS.every((id) => now[id] === p[id]) && now.rule === p.rule &&
               now.diffuse === p.diffuse;
  if (!same) {
    for (const id of BARS) {
      $(id).value = p[id];
      showValue(id);
    }
    $('rule-roulette').checked = p.rule === 'roulette';
    $('rule-hill').checked = p.rule === 'hill';
    $('diffuse').checked = p.diffuse;
  }
  // A rate between two positions of the bar: the label holds it exactly.
  if (String(Number($('evaporate').value) / 100) !== p.evaporateText) {
    $('evaporate-value').textContent = p.evaporateText;
  }
}

async function sendParams() {
  paramsPending++;
  try {
    await act('params', readParams());
  } finally {
    paramsPending--;
  }
}

// --- setup and running ---------------------------------------------------------------------

async function newSetup(seed) {
  showMessage('');
  await sendParams();
  const reply = await act('setup', {cellSize: $('cell-size').value, agents: $('agents').value, seed});
  chart.setup(0);
  return reply;
}

function keepCellSize() {
  // As the window's field: a size above 10 becomes 10, one of 0 or below 1.
  const text = $('cell-size').value;
  if (!/^\s*[-+]?\d+\s*$/.test(text)) return;
  const size = Number(text);
  if (size > 10) $('cell-size').value = '10';
  else if (size <= 0) $('cell-size').value = '1';
}

// --- painting ---------------------------------------------------------------------------

// The mouse as the window's: a press of the left button starts painting and one of the right
// button erasing (both pressed paint), done by the moves that follow it, not by the press; a
// release of any button ends it. The field takes the moves and the release wherever the
// pointer goes once a button was pressed over it. One finger paints where it touches and as
// it moves, and erases while "erase (touch)" is checked; other fingers do nothing.
const mouse = {left: false, right: false};
let touch = null;  // {id, erase} while the finger that paints is down

// The bit of `event.buttons` that a change of `event.button` sets or clears.
const BUTTON_BITS = [1, 4, 2, 8, 16];

function panelPoint(event) {
  const rect = field.getBoundingClientRect();
  return [Math.floor((event.clientX - rect.left) * field.width / rect.width),
          Math.floor((event.clientY - rect.top) * field.height / rect.height)];
}

function markAlong(event, erase) {
  const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
  act('mark', {points: (events.length ? events : [event]).map(panelPoint), erase});
}

// A press or a release of `event.button`: the first press over the field comes as
// pointerdown, a press or release while another button is held as pointermove.
function mouseButton(event) {
  if (event.buttons & (BUTTON_BITS[event.button] ?? 0)) {
    if (event.button === 0) mouse.left = true;
    if (event.button === 2) mouse.right = true;
  } else {
    mouse.left = false;
    mouse.right = false;
  }
}

field.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  if (event.pointerType === 'mouse') {
    field.setPointerCapture(event.pointerId);
    mouseButton(event);
    return;
  }
  if (touch) return;
  field.setPointerCapture(event.pointerId);
  touch = {id: event.pointerId, erase: $('erase-touch').checked};
  act('mark', {points: [panelPoint(event)], erase: touch.erase});
});
field.addEventListener('pointermove', (event) => {
  if (event.pointerType === 'mouse') {
    // A press while the pointer is not the field's (its first button was pressed elsewhere)
    // is another element's, as in the window.
    if (event.button >= 0) {
      if (field.hasPointerCapture(event.pointerId)) mouseButton(event);
    } else if (mouse.left || mouse.right) markAlong(event, !mouse.left);
  } else if (touch && event.pointerId === touch.id) {
    markAlong(event, touch.erase);
  }
});
for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
  field.addEventListener(type, (event) => {
    if (event.pointerType === 'mouse') {
      mouse.left = false;
      mouse.right = false;
    } else if (touch && event.pointerId === touch.id) {
      touch = null;
    }
  });
}
field.addEventListener('contextmenu', (event) => event.preventDefault());

// --- files ---------------------------------------------------------------------------------

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function save(type) {
  const reply = await act(type);
  if (reply.blob) download(reply.blob, reply.name);
}

// Opens a session file's bytes (a Uint8Array), read and checked by the core as the batch
// runner reads a file: the same bytes are refused with the same message.
async function openSessionBytes(bytes, name) {
  const reply = await request('open', {text: bytes, name});
  if (reply.error) {
    showMessage(reply.error);
    return false;
  }
  showMessage('');
  if (reply.setup) {
    $('agents').value = String(reply.setup.agents);
    $('cell-size').value = String(reply.setup.cellSize);
  }
  return true;
}

async function openSessionFile(file) {
  if (file.size > SESSION_LIMIT) {
    showMessage(file.name + ': the file is too large: ' + byteCount(file.size) +
                ' bytes, at most ' + byteCount(SESSION_LIMIT) + ' open in the page.');
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    showMessage('Cannot read the session file ' + file.name + ': ' + e.message);
    return;
  }
  await openSessionBytes(bytes, file.name);
}

$('open-session').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file) await openSessionFile(file);
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  const files = event.dataTransfer?.files;
  if (files && files.length === 1) await openSessionFile(files[0]);
});

async function copyLink() {
  const reply = await act('session');
  if (!reply.blob) return;
  const link = location.href.split('#')[0] + '#' + await makeLink(reply.blob, version);
  if (link.length > LINK_LIMIT) {
    $('share-link').value = '';
    showMessage('The link would be ' + link.length + ' bytes, more than ' + LINK_LIMIT +
                ': save the session (Save session...) and send the file instead.');
    return;
  }
  $('share-link').value = link;
  history.replaceState(null, '', link);
  try {
    await navigator.clipboard.writeText(link);
    showMessage('');
  } catch {
    showMessage('The browser kept the link from the clipboard: copy it from the link field.');
  }
}

// Opens the session a link carries, if the address has one; false when it had none.
async function openLink(fragment) {
  if (!fragment) return false;
  const opened = await readLink(fragment);
  if (opened.error) {
    showMessage(opened.error);
    return true;
  }
  if (await openSessionBytes(opened.bytes, 'link')) {
    if (opened.version !== version) {
      showMessage('This link was made by Trelvash ' + shownOnOneLine(opened.version, 40) +
                  ', this is ' + version +
                  ': the run may differ from the one it was made from.');
    }
  }
  return true;
}

// --- wiring --------------------------------------------------------------------------------

function wire() {
  const select = $('pace');
  PACE_NAMES.forEach((name, i) => select.add(new Option(name, String(i), i === DEFAULT_PACE,
                                                        i === DEFAULT_PACE)));
  select.addEventListener('change', () => setPace(Number(select.value)));
  for (const id of BARS) {
    $(id).addEventListener('input', () => {
      showValue(id);
      sendParams();
    });
    showValue(id);
  }
  for (const id of ['rule-roulette', 'rule-hill', 'diffuse']) {
    $(id).addEventListener('change', sendParams);
  }
  $('cell-size').addEventListener('input', keepCellSize);
  $('new-setup').addEventListener('click', () => newSetup(''));
  $('new-setup-seed').addEventListener('click', () => newSetup($('seed').value));
  $('start-stop').addEventListener('click', () => act('startStop'));
  $('one-step').addEventListener('click', () => act('step'));
  $('step-back').addEventListener('click', () => act('stepBack'));
  $('go').addEventListener('click', () => act('goToStep', {text: $('go-to-step').value}));
  $('save-picture').addEventListener('click', () => save('picture'));
  $('save-chart-data').addEventListener('click', () => save('chartData'));
  $('save-session').addEventListener('click', () => save('session'));
  $('copy-link').addEventListener('click', copyLink);
  $('share-link').addEventListener('focus', () => $('share-link').select());
  document.addEventListener('keydown', (event) => {
    const ctrl = event.ctrlKey || event.metaKey;
    let done = true;
    if (ctrl && !event.shiftKey && event.key === 'r') act('startStop');
    else if (event.altKey && event.key === 'ArrowRight') act('step');
    else if (event.altKey && event.key === 'ArrowLeft') act('stepBack');
    else if (ctrl && !event.shiftKey && event.key === 's') save('picture');
    else if (ctrl && event.shiftKey && event.key.toLowerCase() === 's') save('session');
    else if (ctrl && !event.shiftKey && event.key === 'o') $('open-session').click();
    else if (ctrl && event.key >= '1' && event.key <= '5') setPace(Number(event.key));
    else done = false;
    if (done) event.preventDefault();
  });
  window.addEventListener('hashchange', () => openLink(location.hash.slice(1)));
}

function setPace(index) {
  $('pace').value = String(index);
  chart.setStride(index === 5 ? 100 : index === 4 ? 10 : 1, state.step);
  act('pace', {index});
}

async function start() {
  wire();
  requestAnimationFrame(draw);
  await ready;
  // As the window: a new world at once, running; or the world of the link, paused.
  if (!(await openLink(location.hash.slice(1)))) {
    await newSetup('');
    await act('run', {on: true});
  }
  document.body.dataset.ready = 'true';
}

// For scripts and tests: the worker's requests, and the chart.
window.trelvash = {request, ready, chart};

start();
