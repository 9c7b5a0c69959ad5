// The page's worker: holds the live world (the WebAssembly core) and runs its steps at the
// chosen pace, so that the page never waits on them. It answers the page's requests in the
// order they come, between two runs of steps, and posts a frame (the picture, the step
// count and the counts of the steps since the frame before) at most about 60 times a second.
import createTrelvash from './trelvash.js';

const core = await createTrelvash();

// The paces, as the window offers them (steps a second; 0: a step per tick of a 1 ms timer,
// kept against the clock at up to 1000 a second; -1: as fast as possible).
const PACES = [1, 10, 100, 0, 10000, -1];
const SLICE_MS = 20;
const FRAME_MS = 16;

let running = false;
let pace = 3;
let paceOrigin = performance.now();
let paceRan = 0;
let pendingCounts = [];
let firstPending = 0;  // the step of pendingCounts[0]'s count
let lastFrame = 0;
let frameDirty = true;
let timer = null;

function stepsPerSecond() {
  const rate = PACES[pace];
  return rate === 0 ? 1000 : rate;
}

function setPace(index) {
  pace = index;
  paceOrigin = performance.now();
  paceRan = 0;
}

// Runs `count` steps (for at most `budget` ms when above 0) and keeps their counts.
function runSteps(count, budget) {
  const before = core.stepCount();
  const error = core.steps(count, budget);
  const counts = core.stepCounts();
  if (counts.length > 0) {
    // A count belongs to the steps done before it, as the chart data numbers it.
    if (pendingCounts.length === 0) firstPending = before;
    for (const c of counts) pendingCounts.push(c);
    frameDirty = true;
  }
  paceRan += counts.length;
  if (error) {
    running = false;
    postMessage({type: 'error', message: error});
  }
  return counts.length;
}

function tick() {
  timer = null;
  if (!running || !core.hasWorld()) {
    running = false;
    postFrame(true);
    return;
  }
  const now = performance.now();
  const rate = stepsPerSecond();
  if (rate < 0) {
    runSteps(1 << 30, SLICE_MS);
  } else {
    let due = Math.floor((now - paceOrigin) * rate / 1000) - paceRan;
    const slice = Math.ceil(rate * SLICE_MS / 1000);
    if (due > slice) {
      // A pace the machine cannot keep does not catch up in bursts afterwards.
      paceRan += due - slice;
      due = slice;
    }
    if (due > 0) runSteps(due, SLICE_MS);
  }
  postFrame(false);
  schedule();
}

// As fast as possible, the next tick is posted through a channel of its own: a timer of
// 0 ms waits 4 ms once timers nest, a fifth of a slice. The other paces wait for a timer.
const prompt = new MessageChannel();
prompt.port1.onmessage = tick;

function schedule() {
  if (timer !== null || !running) return;
  const rate = stepsPerSecond();
  if (rate < 0) {
    timer = 'prompt';
    prompt.port2.postMessage(null);
  } else {
    timer = setTimeout(tick, Math.max(1, 1000 / rate - 1));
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
  };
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
const CHART_REACH = 999 * 100 + 200;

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
    return {error: core.setParams(angle, wiggle, strength, sniff, visibility, evaporate, rule,
                                  diffuse)};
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
  open({text, name}) {
    postFrame(true);
    const wasRunning = running;
    const error = core.openSession(text, name);
    if (error) {
      running = wasRunning;
      return {error};
    }
    running = false;
    afterGoing(null);
    return {error: '', setup: core.setup()};
  },
  goToStep({text}) {
    postFrame(true);
    const before = core.stepCount();
    const error = core.goToStep(text);
    if (!error) {
      running = false;
      afterGoing(before);
    }
    return {error};
  },
  stepBack() {
    postFrame(true);
    running = false;
    const before = core.stepCount();
    const moved = core.stepBack();
    if (moved) afterGoing(before);
    return {moved};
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

onmessage = (event) => {
  const {id, type, ...args} = event.data;
  let reply;
  try {
    reply = handlers[type](args);
  } catch (e) {
    reply = {error: String(e && e.message ? e.message : e)};
  }
  postMessage({type: 'reply', id, ...reply, state: state()});
};

postMessage({type: 'ready', version: core.version()});
