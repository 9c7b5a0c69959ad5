// The page: the window's controls over the live world that runs in the worker (worker.js).
// The controls send their changes to the worker; the worker's frames (the picture, the step
// count, the counts of the steps since the frame before) are drawn at the next animation
// frame. Files are made by the core and downloaded; a session comes in as a file (picked or
// dropped) or in the address's fragment.
import {Chart, setChartRules} from './chart.js';
import {makeLink, readLink, byteCount, shownOnOneLine, LINK_LIMIT, SESSION_LIMIT} from './link.js';

const $ = (id) => document.getElementById(id);
// The paces, their names and the chart's stride at each, as the controller has them (the
// worker sends them when it is ready).
let paces = {names: [], strides: [], defaultPace: 3};
// The tables of parameters and of actions, the help and the About text, as the core has them.
let tables = {parameters: [], actions: [], help: '', about: ''};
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
const ready = new Promise((resolve) => {
  resolveReady = resolve;
});

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      version = m.version;
      paces = m.paces;
      tables = m;
      setChartRules(m.chartRules);
      resolveReady();
      break;
    case 'progress':
      showProgress(m.text);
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
  if (state.status !== undefined) $('status').textContent = state.status;
  $('steps-box').title = state.seed === '' ? '' : 'seed ' + state.seed;
  if (s.params && paramsPending === 0) showParams(s.params);
}

// --- long work -----------------------------------------------------------------------------
//
// Going to a step and opening a session or a link run in the worker a slice at a time; once
// they have run half a second the message line says how far they got, with a Stop button
// (and Escape) that ends them with the world as it was.

let working = false;

let progressShown = '';

function showProgress(text) {
  working = text !== '';
  // The progress on the message line, until the work ends and says how.
  if (working || $('message').textContent === progressShown) showMessage(text);
  progressShown = text;
  $('cancel').hidden = !working;
  document.title = working ? text + ' \u2014 Trelvash' : 'Trelvash';
}

function stopWork() {
  if (working) request('cancel');
}

// The world changed other than by running: the link of the world before is no longer its.
function worldChanged() {
  $('share-link').value = '';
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
  const same =
    BARS.every((id) => now[id] === p[id]) && now.rule === p.rule && now.diffuse === p.diffuse;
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
  const reply = await act('setup', {
    cellSize: $('cell-size').value,
    agents: $('agents').value,
    seed,
  });
  if (reply.busy) return reply;
  chart.setup(0);
  worldChanged();
  return reply;
}

async function keepCellSize() {
  // As the window's field (the controller's rule): a size above 10 becomes 10, one of 0 or
  // below 1.
  const text = $('cell-size').value;
  const reply = await request('cellSize', {text});
  if (reply.text && $('cell-size').value === text) $('cell-size').value = reply.text;
}

// A command that may run long: its message when it was cancelled or refused.
async function goTo(type, args) {
  const reply = await act(type, args);
  if (reply.cancelled) showMessage(reply.cancelled);
  if (!reply.error && !reply.cancelled && !reply.busy) worldChanged();
  return reply;
}

// --- painting ---------------------------------------------------------------------------

// The mouse as the window's: a press of the left button starts painting and one of the right
// button erasing (both pressed paint), done by the moves that follow it, not by the press; a
// release of any button ends it. The field takes the moves and the release wherever the
// pointer goes once a button was pressed over it. One finger paints where it touches and as
// it moves, and erases while "erase (touch)" is checked; other fingers do nothing.
const mouse = {left: false, right: false};
let touch = null; // {id, erase} while the finger that paints is down

// The bit of `event.buttons` that a change of `event.button` sets or clears.
const BUTTON_BITS = [1, 4, 2, 8, 16];

function panelPoint(event) {
  const rect = field.getBoundingClientRect();
  return [
    Math.floor(((event.clientX - rect.left) * field.width) / rect.width),
    Math.floor(((event.clientY - rect.top) * field.height) / rect.height),
  ];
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
  opening = true;
  const reply = await request('open', {text: bytes, name});
  if (reply.error || reply.cancelled) {
    showMessage(reply.error || reply.cancelled);
    return false;
  }
  if (reply.busy) return false;
  showMessage('');
  worldChanged();
  if (reply.setup) {
    $('agents').value = String(reply.setup.agents);
    $('cell-size').value = String(reply.setup.cellSize);
  }
  return true;
}

// A session opened before the worker is ready is opened once it is, in place of the page's
// first world.
let opening = false;

async function openSessionFile(file) {
  if (file.size > SESSION_LIMIT) {
    showMessage(
      file.name +
        ': the file is too large: ' +
        byteCount(file.size) +
        ' bytes, at most ' +
        byteCount(SESSION_LIMIT) +
        ' open in the page.',
    );
    return;
  }
  opening = true;
  await ready;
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
  const link = location.href.split('#')[0] + '#' + (await makeLink(reply.blob, version));
  if (link.length > LINK_LIMIT) {
    $('share-link').value = '';
    showMessage(
      'The link would be ' +
        link.length +
        ' bytes, more than ' +
        LINK_LIMIT +
        ': save the session (Save session...) and send the file instead.',
    );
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
  const before = opening;
  const done = await openSessionBytes(opened.bytes, 'link');
  opening = before;
  if (done) {
    if (opened.version !== version) {
      showMessage(
        'This link was made by Trelvash ' +
          shownOnOneLine(opened.version, 40) +
          ', this is ' +
          version +
          ': the run may differ from the one it was made from.',
      );
    }
  }
  return true;
}

// --- wiring --------------------------------------------------------------------------------

// The controls of the parameters and setup values, by the names of the table of parameters.
const PARAMETER_CONTROLS = {
  angleThreshold: 'angle',
  wiggleThreshold: 'wiggle',
  markStrength: 'strength',
  sniffThreshold: 'sniff',
  visibilityThreshold: 'visibility',
  evaporateRate: 'evaporate',
  cellSize: 'cell-size',
  agentCount: 'agents',
};

// Each control takes its range and default from the table, and shows its sentence as its
// tooltip and accessible description.
function wireParameters() {
  for (const row of tables.parameters) {
    const control = $(PARAMETER_CONTROLS[row.name]);
    if (!control) continue;
    if (control.type === 'range') {
      control.min = String(row.min);
      control.max = String(row.max);
    }
    // The default, unless it was changed already.
    control.setAttribute('value', String(row.defaultValue));
    control.title = row.about;
    control.setAttribute('aria-description', row.about);
  }
  for (const id of BARS) showValue(id);
}

// The keys of the table of actions, and what each does in the page.
const ACTIONS = {
  openSession: () => $('open-session').click(),
  savePicture: () => save('picture'),
  saveSession: () => save('session'),
  newSeed: () => $('seed').focus(),
  startStop: () => act('startStop'),
  oneStep: () => act('step'),
  stepBack: () => goTo('stepBack'),
  goToStep: () => $('go-to-step').focus(),
  help: () => showText('help'),
  about: () => showText('about'),
};
for (let i = 0; i < 6; i++) ACTIONS['pace' + i] = () => setPace(i);

// The key of an event as the table writes keys: "Ctrl+Shift+S", "Alt+Left", "F1".
function keyOf(event) {
  const names = {ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down'};
  let key = names[event.key] ?? (event.key.length === 1 ? event.key.toUpperCase() : event.key);
  if (event.shiftKey) key = 'Shift+' + key;
  if (event.altKey) key = 'Alt+' + key;
  if (event.ctrlKey || event.metaKey) key = 'Ctrl+' + key;
  return key;
}

function showText(which) {
  $(which + '-text').textContent = tables[which];
  $(which + '-dialog').showModal();
}

function wirePaces() {
  const select = $('pace');
  paces.names.forEach((name, i) =>
    select.add(new Option(name, String(i), i === DEFAULT_PACE, i === DEFAULT_PACE)),
  );
}

function wire() {
  const select = $('pace');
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
  $('step-back').addEventListener('click', () => goTo('stepBack'));
  $('go').addEventListener('click', () => goTo('goToStep', {text: $('go-to-step').value}));
  $('cancel').addEventListener('click', stopWork);
  $('save-picture').addEventListener('click', () => save('picture'));
  $('save-chart-data').addEventListener('click', () => save('chartData'));
  $('save-session').addEventListener('click', () => save('session'));
  $('copy-link').addEventListener('click', copyLink);
  $('share-link').addEventListener('focus', () => $('share-link').select());
  $('help').addEventListener('click', () => showText('help'));
  $('about').addEventListener('click', () => showText('about'));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && working) {
      stopWork();
      event.preventDefault();
      return;
    }
    const key = keyOf(event);
    const action = tables.actions.find((a) => a.key === key);
    if (!action || !ACTIONS[action.name]) return;
    event.preventDefault();
    ACTIONS[action.name]();
  });
  window.addEventListener('hashchange', () => openLink(location.hash.slice(1)));
}

function setPace(index) {
  $('pace').value = String(index);
  chart.setStride(paces.strides[index] ?? 1, state.step);
  act('pace', {index});
}

async function start() {
  wire();
  requestAnimationFrame(draw);
  await ready;
  wirePaces();
  wireParameters();
  // As the window: a new world at once, running; or the world of the link, paused; or that
  // of a session opened before the page was ready. A link refused or stopped leaves no
  // world: the page makes its first one then.
  if (!opening) {
    const fragment = location.hash.slice(1);
    if (!(fragment && (await openLink(fragment)) && state.hasWorld)) {
      const message = $('message').textContent;
      await newSetup('');
      if (message) showMessage(message);
      await act('run', {on: true});
    }
  }
  document.body.dataset.ready = 'true';
}

// For scripts and tests: the worker's requests, and the chart.
window.trelvash = {request, ready, chart};

start();
