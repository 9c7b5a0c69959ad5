// The chart's ranges and stride (web/chart.js) under Node, without a canvas: what it plots,
// where its pages start, how its y range grows, and the chart redrawn from kept counts after
// going back, which must be the chart the run itself drew.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {Chart} from '../../../web/chart.js';

// The counts of a run: rising and falling, with a few peaks that widen the y range.
function countsOf(steps) {
  return Array.from({length: steps}, (_, k) => ((k * 37) % 251) + (k % 700 === 350 ? 900 : 0));
}

// What the chart shows: everything draw() reads.
function shown(chart) {
  const {stride, xLow, xHigh, yHigh, lastPlotted, lines} = chart;
  return {stride, xLow, xHigh, yHigh, lastPlotted, lines};
}

// A chart that followed a run step by step from its setup, as the page feeds it.
function followed(steps, stride, counts = countsOf(steps)) {
  const chart = new Chart({});
  chart.setStride(stride, 0);
  chart.setup(0);
  for (let k = 0; k < steps; k++) chart.plot(k, counts[k]);
  return chart;
}

describe('the chart as a run feeds it', () => {
  test('a new chart shows 1,000 steps from 0 and counts up to 100', () => {
    assert.deepEqual(shown(new Chart({})), {
      stride: 1,
      xLow: 0,
      xHigh: 1000,
      yHigh: 100,
      lastPlotted: 0,
      lines: [],
    });
  });

  test('each step adds a segment from the count plotted before', () => {
    const chart = followed(3, 1, [5, 9, 4]);
    assert.deepEqual(chart.lines, [
      [-1, 0, 0, 5],
      [0, 5, 1, 9],
      [1, 9, 2, 4],
    ]);
    assert.equal(chart.lastPlotted, 4);
  });

  const ranges = [
    {name: 'a count well below the top', count: 49, yHigh: 100},
    {name: 'a count 50 below the top', count: 50, yHigh: 100},
    {name: 'a count within 50 of the top', count: 51, yHigh: 151},
    {name: 'a count above the top', count: 1234, yHigh: 1334},
  ];
  for (const {name, count, yHigh} of ranges) {
    test(`the y range after ${name}`, () => {
      assert.equal(followed(1, 1, [count]).yHigh, yHigh);
    });
  }

  test('the y range never shrinks within a page', () => {
    assert.equal(followed(3, 1, [500, 1, 1]).yHigh, 600);
  });

  test('a new page every 999 steps: its x range, the y range anew, the segment joined', () => {
    const counts = countsOf(1001);
    counts[998] = 700;
    counts[999] = 30;
    counts[1000] = 60;
    const chart = followed(1001, 1, counts);
    assert.equal(chart.xLow, 999);
    assert.equal(chart.xHigh, 1999);
    assert.deepEqual(chart.lines, [
      [998, 700, 999, 30],
      [999, 30, 1000, 60],
    ]);
    assert.equal(chart.yHigh, 160, 'the range of the page before (800) is gone');
  });

  test('a setup starts at 0 with nothing plotted before', () => {
    const chart = followed(10, 1);
    chart.setup(0);
    assert.deepEqual(shown(chart), {
      stride: 1,
      xLow: 0,
      xHigh: 1000,
      yHigh: 100,
      lastPlotted: 0,
      lines: [],
    });
  });
});

describe('the stride of the fast paces', () => {
  const strides = [
    {name: 'every 10th step', stride: 10, page: 9990},
    {name: 'every 100th step', stride: 100, page: 99900},
  ];
  for (const {name, stride, page} of strides) {
    test(`${name}: a page of ${page} steps, the x range in steps`, () => {
      const chart = new Chart({});
      chart.setStride(stride, 1234);
      assert.equal(chart.xLow, 1234);
      assert.equal(chart.xHigh, 1234 + 1000 * stride);
      chart.plot(page - 1, 5);
      assert.deepEqual(chart.lines, [], 'a step off the stride is not plotted');
      chart.plot(page, 7);
      assert.equal(chart.xLow, page);
      assert.equal(chart.xHigh, page + 1000 * stride);
      assert.deepEqual(chart.lines, [[page - stride, 0, page, 7]]);
    });
  }

  test('the same stride again keeps what is plotted', () => {
    const chart = followed(20, 10);
    const before = shown(chart);
    chart.setStride(10, 20);
    assert.deepEqual(shown(chart), before);
  });

  test('a new stride empties the chart from the step it changes at', () => {
    const chart = followed(20, 1);
    chart.setStride(10, 20);
    assert.deepEqual([chart.xLow, chart.xHigh, chart.lines], [20, 10020, []]);
  });

  test('a stride below 1 is 1', () => {
    const chart = new Chart({});
    chart.setStride(10, 0);
    chart.setStride(0, 5);
    assert.equal(chart.stride, 1);
    assert.equal(chart.xHigh, 1005);
  });
});

describe('the chart redrawn from kept counts', () => {
  const cases = [];
  for (const stride of [1, 10, 100]) {
    for (const steps of [0, 1, 2, 998, 999, 1000, 1001, 1998, 2500, 9990, 9991, 25000]) {
      cases.push({stride, steps});
    }
  }
  for (const {stride, steps} of cases) {
    test(`after ${steps} steps at a stride of ${stride}: the chart the run drew`, () => {
      const counts = countsOf(steps);
      const replotted = new Chart({});
      replotted.setStride(stride, 0);
      replotted.replot(steps, 0, counts);
      assert.deepEqual(shown(replotted), shown(followed(steps, stride, counts)));
    });
  }

  test('from the counts of the last steps only, as the page sends them', () => {
    const steps = 2500;
    const counts = countsOf(steps);
    const first = 1998 - 1;
    const replotted = new Chart({});
    replotted.replot(steps, first, counts.slice(first));
    assert.deepEqual(shown(replotted), shown(followed(steps, 1, counts)));
  });

  test('counts no longer kept are left out, the rest of the page drawn', () => {
    const counts = countsOf(1500);
    const replotted = new Chart({});
    replotted.replot(1500, 1200, counts.slice(1200));
    assert.equal(replotted.xLow, 999);
    assert.equal(replotted.lastPlotted, counts[1499]);
    assert.deepEqual(replotted.lines[0], [1199, 0, 1200, counts[1200]]);
    assert.equal(replotted.lines.length, 300);
  });
});

describe('the scales', () => {
  // The ticks scale() makes for a range over a number of pixels: [position, label] pairs.
  function ticks(low, high, pixels, horizontal) {
    const made = [];
    new Chart({}).scale(
      null,
      low,
      high,
      0,
      pixels,
      (pos, label) => made.push([pos, label]),
      horizontal,
    );
    return made;
  }

  test('the x scale of a new chart: a tick every 200 steps', () => {
    assert.deepEqual(ticks(0, 1000, 500, true), [
      [0, '0'],
      [100, '200'],
      [200, '400'],
      [299, '600'],
      [399, '800'],
      [499, '1000'],
    ]);
  });

  test('the x scale of a later page starts at its first multiple', () => {
    assert.deepEqual(
      ticks(999, 1999, 500, true).map(([, label]) => label),
      ['1000', '1200', '1400', '1600', '1800'],
    );
  });

  test('the y scale: ticks at least 24 pixels apart, at 1, 2 or 5 times a power of ten', () => {
    assert.deepEqual(
      ticks(0, 100, 200, false).map(([, label]) => label),
      ['0', '20', '40', '60', '80', '100'],
    );
    assert.deepEqual(
      ticks(0, 1334, 200, false).map(([, label]) => label),
      ['0', '200', '400', '600', '800', '1000', '1200'],
    );
  });

  test('an empty range has no ticks', () => {
    assert.deepEqual(ticks(5, 5, 200, false), []);
  });
});
