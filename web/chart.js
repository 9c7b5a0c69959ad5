// The marked-cells chart, drawn as the window draws it: a red segment per plotted step from
// the count before, in a white framed area with scales and the caption; emptied every 999
// plotted steps and at every setup, its y range growing by 100 when a count comes within 50
// of its top.
// The rules are the controller's, as the window's chart feed follows them: the page sets
// them from the core when its worker is ready (setChartRules); these are their values.
let RESET_STEPS = 999;
let HEADROOM = 50;
let RANGE_STEP = 100;
let STEPS_SHOWN = 1000;

export function setChartRules({pageSteps, headroom, rangeStep, stepsShown}) {
  RESET_STEPS = pageSteps;
  HEADROOM = headroom;
  RANGE_STEP = rangeStep;
  STEPS_SHOWN = stepsShown;
}
const RIMS = {left: 50, right: 20, top: 20, bottom: 40};
export const CAPTION = 'sum of marked cells [mark-value > round(evaporate-rate*10)]';

export class Chart {
  constructor(canvas) {
    this.canvas = canvas;
    this.stride = 1;
    this.reset(0);
  }

  setStride(stride, step) {
    stride = Math.max(1, stride);
    if (stride === this.stride) return;
    this.stride = stride;
    this.reset(step);
  }

  reset(step) {
    this.lines = [];
    this.lastPlotted = this.lastPlotted ?? 0;
    this.yHigh = RANGE_STEP;
    this.xLow = step;
    this.xHigh = step + STEPS_SHOWN * this.stride;
    this.dirty = true;
  }

  // After a setup: the chart's previous value is 0 again.
  setup(step) {
    this.lastPlotted = 0;
    this.reset(step);
  }

  // The count of the step that made the step count `step`.
  plot(step, count) {
    if (this.stride > 1 && step % this.stride !== 0) return;
    if (step % (RESET_STEPS * this.stride) === 0) this.reset(step);
    this.plotAt(step, count);
  }

  // What the chart would show had it followed the `steps` steps since the setup at its
  // stride: the page since its latest reset, drawn from `counts`, the counts of the steps
  // from `first` on (those before it are left out: no longer kept, or not needed). For a
  // world put back at an earlier step or opened from a session, as the window's chart feed
  // draws it.
  replot(steps, first, counts) {
    const stride = this.stride;
    this.lastPlotted = 0;
    if (steps <= 0) {
      this.reset(0);
      return;
    }
    // The steps plotted are the multiples of the stride; the latest reset was at the latest
    // multiple of a page among them.
    const page = RESET_STEPS * stride;
    const last = Math.floor((steps - 1) / stride) * stride;
    const start = Math.floor(last / page) * page;
    this.reset(start);
    const kept = (step) => step >= first && step - first < counts.length;
    if (start >= stride && kept(start - stride)) this.lastPlotted = counts[start - stride - first];
    for (let step = start; step <= last; step += stride) {
      if (kept(step)) this.plotAt(step, counts[step - first]);
    }
  }

  // The segment of step `step`, from the count plotted before.
  plotAt(step, count) {
    if (count + HEADROOM > this.yHigh) this.yHigh = count + RANGE_STEP;
    this.lines.push([step - this.stride, this.lastPlotted, step, count]);
    this.lastPlotted = count;
    this.dirty = true;
  }

  draw() {
    if (!this.dirty) return;
    this.dirty = false;
    const c = this.canvas;
    const g = c.getContext('2d');
    const w = c.width;
    const h = c.height;
    g.fillStyle = '#efefef';
    g.fillRect(0, 0, w, h);
    const px = RIMS.left;
    const py = RIMS.top;
    const pw = w - RIMS.left - RIMS.right;
    const ph = h - RIMS.top - RIMS.bottom;
    g.fillStyle = '#fff';
    g.fillRect(px, py, pw, ph);
    g.strokeStyle = '#000';
    g.lineWidth = 1;
    g.strokeRect(px + 0.5, py + 0.5, pw - 1, ph - 1);
    const ax = px + 1;
    const ay = py + 1;
    const aw = pw - 2;
    const ah = ph - 2;
    const fx = (aw - 1) / (this.xHigh - this.xLow);
    const fy = (ah - 1) / this.yHigh;
    const bottom = ay + ah - 1;
    g.save();
    g.beginPath();
    g.rect(ax, ay, aw, ah);
    g.clip();
    g.strokeStyle = '#f00';
    g.beginPath();
    for (const [x1, y1, x2, y2] of this.lines) {
      g.moveTo(Math.round(ax + (x1 - this.xLow) * fx) + 0.5, Math.round(bottom - y1 * fy) + 0.5);
      g.lineTo(Math.round(ax + (x2 - this.xLow) * fx) + 0.5, Math.round(bottom - y2 * fy) + 0.5);
    }
    g.stroke();
    g.restore();
    g.fillStyle = '#000';
    g.font = '10px "DejaVu Sans", sans-serif';
    this.scale(
      g,
      this.xLow,
      this.xHigh,
      ax,
      aw,
      (x, label) => {
        g.fillRect(x, bottom + 3, 1, 4);
        g.textAlign = 'center';
        g.textBaseline = 'top';
        g.fillText(label, x, bottom + 9);
      },
      true,
    );
    this.scale(
      g,
      0,
      this.yHigh,
      0,
      ah,
      (pos, label) => {
        const y = bottom - (pos - 0);
        g.fillRect(ax - 6, y, 4, 1);
        g.textAlign = 'right';
        g.textBaseline = 'middle';
        g.fillText(label, ax - 9, y);
      },
      false,
    );
    g.font = '11px "DejaVu Sans Condensed", "DejaVu Sans", sans-serif';
    g.textAlign = 'right';
    g.textBaseline = 'bottom';
    g.fillText(CAPTION, px + pw, py - 2);
  }

  // Ticks at multiples of 1, 2 or 5 times a power of ten, as many as fit.
  scale(g, low, high, origin, pixels, tick, horizontal) {
    const span = high - low;
    if (!(span > 0)) return;
    const minSpacing = horizontal ? 60 : 24;
    let step = Math.pow(10, Math.floor(Math.log10(span)) - 1);
    for (const f of [1, 2, 5, 10, 20, 50, 100]) {
      if (((step * f) / span) * pixels >= minSpacing) {
        step *= f;
        break;
      }
    }
    for (let v = Math.ceil(low / step) * step; v <= high + 1e-9; v += step) {
      const pos = Math.round(((v - low) / span) * (pixels - 1));
      tick(horizontal ? origin + pos : pos, String(Math.round(v * 1e6) / 1e6));
    }
  }
}
