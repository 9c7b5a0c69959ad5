// The page's worker: holds the live world (the WebAssembly core) and runs its steps at the
// chosen pace, so that the page never waits on them. It answers the page's requests in the
// order they come, between two runs of steps, and posts a frame (the picture, the step
// count and the counts of the steps since the frame before) at most about 60 times a second.
import createTrelvash from './trelvash.js';

const core = await createTrelvash();

// The paces and the chart's stride at each, as the window offers them; the pace and the long
// work are the controller's (live/controller.h), as the window's are.
const PACES = core.paces();
const SLICE_MS = 20;
const FRAME_MS = 16;

let running = false;
let pace = PACES.defaultPace;
let pendingCounts = [];
let firstPending = 0; // the step of pendingCounts[0]'s count
let lastFrame = 0;
let frameDirty = true;
let timer = null;

function setPace(index) {
  pace = index;
  core.setPace(index);
}

// Keeps the counts of the steps just run (core.stepCounts()), from the step `before`.
function keepCounts(before, error) {
  const counts = core.stepCounts();
  if (counts.length > 0) {
    // A count belongs to the steps done before it, as the chart data numbers it.
    if (pendingCounts.length === 0) firstPending = before;
    for (const c of counts) pendingCounts.push(c);
    frameDirty = true;
  }
  if (error) {
    running = false;
    postMessage({type: 'error', message: error});
  }
  return counts.length;
}

// Runs `count` steps (for at most `budget` ms when above 0) and keeps their counts.
function runSteps(count, budget) {
  const before = core.stepCount();
  return keepCounts(before, core.steps(count, budget));
}

function tick() {
  timer = null;
  if (!running || !core.hasWorld()) {
    running = false;
    postFrame(true);
    return;
  }
  // The steps the pace owes, within a slice (the controller's rule).
  const before = core.stepCount();
  keepCounts(before, core.tick());
  postFrame(false);
  schedule();
}

// As fast as possible, the next tick is posted through a channel of its own: a timer of
// 0 ms waits 4 ms once timers nest, a fifth of a slice. The other paces wait for a timer.
const prompt = new MessageChannel();
prompt.port1.onmessage = tick;

function schedule() {
  if (timer !== null || !running) return;
  const rate = PACES.rates[pace];
  if (rate < 0) {
    timer = 'prompt';
    prompt.port2.postMessage(null);
  } else {
    timer = setTimeout(tick, Math.max(1, 1000 / (rate === 0 ? 1000 : rate) - 1));
  }
}

function state() {
  return {
    step: core.stepCount(),
    seed: core.seed(),
    running,
    pace,
    hasWorld: core.hasWorld(),
    params: core.params(),
    busy: work !== null,
    status: core.statusText(running),
    worldTip: core.worldTip(),
  };
}

// --- long work ------------------------------------------------------------------------------
//
// Going to a step and opening a session run a slice at a time (the controller builds the new
// world aside); between two slices the worker answers the page, whose Stop (or Escape) ends
// the work with the world as it was. The progress goes to the page's message line once the
// work has run half a second.

let work = null; // {resolve} while long work runs
const slices = new MessageChannel();

function nextSlice() {
  if (work === null) return;
  const result = core.slice(SLICE_MS);
  const progress = core.progress();
  if (!result.over) {
    if (progress.due) postMessage({type: 'progress', text: progress.text, title: progress.title});
    slices.port2.postMessage(null);
    return;
  }
  const {resolve} = work;
  work = null;
  postMessage({type: 'progress', text: ''});
  resolve({...result, end: progress.end});
}
slices.port1.onmessage = nextSlice;

// Runs the long work begun (if any) to its end: {done, error, end}. Nothing begun (the world
// stands there already): done at once. The run is paused meanwhile and goes on after a
// cancel or a failure when it ran before.
async function runWork() {
  if (!core.progress().busy) return {done: true, error: '', end: ''};
  const wasRunning = running;
  running = false;
  const result = await new Promise((resolve) => {
    work = {resolve};
    slices.port2.postMessage(null);
  });
  if (!result.done) {
    running = wasRunning;
    setPace(pace);
    schedule();
  }
  return result;
}

// Posts the picture and the counts since the last frame, when there is anything new and
// the last frame is older than FRAME_MS (or at once when `force`).
function postFrame(force) {
  const now = performance.now();
  if (!force && (!frameDirty || now - lastFrame < FRAME_MS)) return;
  lastFrame = now;
  frameDirty = false;
  const view = core.picture();
  const rgba = new Uint8ClampedArray(view.length);
  rgba.set(view);
  const counts = Int32Array.from(pendingCounts);
  const message = {
    type: 'frame',
    width: core.pictureWidth(),
    height: core.pictureHeight(),
    rgba,
    counts,
    firstStep: firstPending,
    ...state(),
  };
  pendingCounts = [];
  postMessage(message, [rgba.buffer, counts.buffer]);
}

// A change of the world outside the run: the counts so far are posted with the frame of the
// world before, then the chart starts anew if the caller says so.
function afterChange(reset) {
  postFrame(true);
  if (reset) postMessage({type: 'reset', step: core.stepCount()});
  frameDirty = true;
  postFrame(true);
}

// The counts sent for the chart of a world at another step reach back a page at its widest
// stride (every 100th step, as fast as possible: 99,900 steps) and more than a plotted step
// before it, whatever stride the page plots at.
const CHART_REACH = core.chartRules().pageSteps * Math.max(...PACES.strides) + 200;

// The world went to another step (from step `before`), or a session was opened (`before`
// null): a later step within the reach plots the counts of the steps run to it, as the run
// would have; otherwise the page redraws the chart as it stood at that step, from the counts.
function afterGoing(before) {
  const steps = core.stepCount();
  pendingCounts = [];
  frameDirty = true;
  if (before !== null && steps >= before && steps - before <= CHART_REACH) {
    const counts = core.keptCounts(before);
    for (const c of counts) pendingCounts.push(c);
    firstPending = steps - counts.length;
    postFrame(true);
    return;
  }
  postFrame(true);
  const counts = Int32Array.from(core.keptCounts(Math.max(0, steps - CHART_REACH)));
  postMessage({type: 'replot', steps, counts}, [counts.buffer]);
}

function fileOf(result, mime, name) {
  if (result.error) return {error: result.error};
  return {blob: new Blob([result.bytes], {type: mime}), name};
}

const handlers = {
  setup({cellSize, agents, seed}) {
    postFrame(true);
    const error = core.newSetup(cellSize, agents, seed ?? '');
    pendingCounts = [];
    afterChange(true);
    return {error};
  },
  params({angle, wiggle, strength, sniff, visibility, evaporate, rule, diffuse}) {
    return {
      error: core.setParams(angle, wiggle, strength, sniff, visibility, evaporate, rule, diffuse),
    };
  },
  run({on}) {
    running = on && core.hasWorld();
    setPace(pace);
    if (running) schedule();
    postFrame(true);
    return {};
  },
  startStop() {
    return handlers.run({on: !running});
  },
  step() {
    runSteps(1, 0);
    postFrame(true);
    return {};
  },
  pace({index}) {
    setPace(index);
    if (timer !== null && timer !== 'prompt') {
      clearTimeout(timer);
      timer = null;
    }
    schedule();
    postFrame(true);
    return {};
  },
  mark({points, erase}) {
    let error = '';
    for (const [x, y] of points) {
      error = core.mark(x, y, erase) || error;
    }
    frameDirty = true;
    if (!running) postFrame(true);
    return {error};
  },
  async open({text, name}) {
    postFrame(true);
    const error = core.beginOpen(text, name);
    if (error) return {error};
    const result = await runWork();
    if (!result.done) return {error: result.error, cancelled: result.end};
    running = false;
    afterGoing(null);
    return {error: '', setup: core.setup()};
  },
  async goToStep({text}) {
    postFrame(true);
    const before = core.stepCount();
    const error = core.beginGoToStep(text);
    if (error) return {error};
    const result = await runWork();
    if (!result.done) return {error: result.error, cancelled: result.end};
    running = false;
    afterGoing(before);
    return {error: ''};
  },
  async stepBack() {
    postFrame(true);
    running = false;
    const before = core.stepCount();
    if (!core.beginStepBack()) return {moved: false};
    const result = await runWork();
    if (!result.done) return {moved: false, error: result.error, cancelled: result.end};
    afterGoing(before);
    return {moved: true};
  },
  cancel() {
    core.cancel();
    return {};
  },
  cellSize({text}) {
    return {text: core.keptCellSizeText(text)};
  },
  picture() {
    return fileOf(core.picturePng(), 'image/png', 'trelvash.png');
  },
  session() {
    return fileOf(core.sessionFile(), 'application/jsonl', 'session.jsonl');
  },
  chartData() {
    return fileOf(core.chartData(), 'text/csv', 'chart-data.csv');
  },
  marks() {
    return {text: core.marks()};
  },
  state() {
    return state();
  },
  version() {
    return {version: core.version()};
  },
};

// While long work runs, the requests that would change the world it replaces (or start more
// work) are passed over; the others are answered as ever.
const WHILE_BUSY = new Set([
  'cancel',
  'cellSize',
  'params',
  'picture',
  'session',
  'chartData',
  'marks',
  'state',
  'version',
]);

onmessage = async (event) => {
  const {id, type, ...args} = event.data;
  let reply;
  if (work !== null && !WHILE_BUSY.has(type)) {
    reply = {error: '', busy: true};
  } else {
    try {
      reply = await handlers[type](args);
    } catch (e) {
      reply = {error: String(e && e.message ? e.message : e)};
    }
  }
  postMessage({type: 'reply', id, ...reply, state: state()});
};

postMessage({
  type: 'ready',
  version: core.version(),
  paces: PACES,
  parameters: core.parameters(),
  actions: core.actions(),
  help: core.helpText(),
  about: core.aboutText(),
  chartRules: core.chartRules(),
});
