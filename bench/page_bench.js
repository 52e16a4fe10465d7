#!/usr/bin/env node
'use strict';
// Benchmark of the page: how long handling one "jobs" event takes with 1, 10 and 50 running
// cards, in headless Chromium, the page alone with the stand-in bridge of the page tests (no
// program). Every round sends the whole list again with new figures, a new speed sample and a
// new file in flight for each job, as the program does every 250 ms while jobs run.
//
// Three figures per round: "handling" is the event handler alone (with the bridge's JSON copy of
// the payload); "with layout" adds the style and layout work that the event leaves for the next
// frame, forced right after it (the animations' own pending work is flushed before the clock
// starts); "CPU" is the page thread's processor time for the same span, read from a browser
// trace, which a busy machine inflates far less than the elapsed times. Between rounds the page
// gets two frames, so each round starts from a laid-out, painted page. The goal is under 16 ms
// (one frame) per event at 10 cards.
//
//   node bench/page_bench.js [--rounds 60] [--warmup 10] [--cards 1,10,50] [--width 1280] [--height 800]
//
// Uses Debian's chromium and playwright-core from tests/e2e/node_modules (bash scripts/setup),
// like the page tests; KC_UI_DIR=<dir> measures another copy of the page.
const path = require('node:path');

const e2e = path.join(__dirname, '..', 'tests', 'e2e', 'lib');
const { pageHarness } = require(path.join(e2e, 'fake_page'));
const { job, MB, GB } = require(path.join(e2e, 'page_fixtures'));

function options(argv) {
  const o = { rounds: 60, warmup: 10, cards: [1, 10, 50], width: 1280, height: 800 };
  for (let i = 0; i < argv.length; i += 1) {
    const [name, value] = [argv[i], argv[i + 1]];
    i += 1;
    if (name === '--rounds') o.rounds = Number(value);
    else if (name === '--warmup') o.warmup = Number(value);
    else if (name === '--cards') o.cards = String(value).split(',').map(Number);
    else if (name === '--width') o.width = Number(value);
    else if (name === '--height') o.height = Number(value);
    else throw new Error(`unknown option ${name}`);
  }
  for (const [k, v] of Object.entries(o)) {
    if ([v].flat().some((n) => !Number.isInteger(n) || n < (k === 'warmup' ? 0 : 1))) throw new Error(`bad --${k}`);
  }
  return o;
}

// The job list of one round: `count` running copies, each with its own figures.
function jobList(count, round) {
  return Array.from({ length: count }, (_, i) => {
    const id = count - i;
    const hist = Array.from({ length: 60 }, (_, k) => (30 + ((k + round + id) % 11) * 4) * MB);
    return job({
      id,
      src_label: `Folder ${id}`,
      total_bytes: 40 * GB,
      done_bytes: Math.min(40 * GB, (round + 1) * (20 + id) * MB),
      done_files: round * 3 + id,
      pending: 5000 - round * 3,
      speed: hist[hist.length - 1],
      peak: 80 * MB,
      eta: 900 - round,
      elapsed: 20 + round / 4,
      current: [
        { name: `Projects\\${id}\\part-${round}.bin`, size: 64 * MB, done: ((round * 7) % 64) * MB, verifying: false },
        { name: `Projects\\${id}\\part-${round + 1}.bin`, size: 64 * MB, done: 0, verifying: false },
      ],
      hist,
    });
  });
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p90: quantile(sorted, 0.9), max: sorted[sorted.length - 1] };
}

async function measure(harness, count, o) {
  const page = await harness.open({ viewport: { width: o.width, height: o.height } });
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate((list) => window.__fake.emit('jobs', list), jobList(count, 0));
  await frames();
  const handling = [];
  const withLayout = [];
  for (let round = 1; round <= o.warmup + o.rounds; round += 1) {
    const measured = round > o.warmup;
    if (round === o.warmup + 1) await harness.browser.startTracing(page, { categories: ['blink.user_timing'] });
    const t = await page.evaluate(([list, mark]) => {
      void document.documentElement.getBoundingClientRect(); // the animations' pending work is not the event's
      if (mark) performance.mark('kc-bench-start');
      const start = performance.now();
      window.__fake.emit('jobs', list);
      const handled = performance.now();
      void document.documentElement.getBoundingClientRect(); // the layout the next frame would do
      const end = performance.now();
      if (mark) performance.mark('kc-bench-end');
      return [handled - start, end - start];
    }, [jobList(count, round), measured]);
    await frames();
    if (measured) {
      handling.push(t[0]);
      withLayout.push(t[1]);
    }
  }
  const cpu = threadTimes(JSON.parse(String(await harness.browser.stopTracing())));
  if (cpu.length !== o.rounds) throw new Error(`${count} cards: the trace holds ${cpu.length} of ${o.rounds} rounds`);
  const shown = await page.locator('.job').count();
  const problems = page.problems.slice();
  await page.close();
  if (shown !== count) throw new Error(`${count} cards: the page shows ${shown}`);
  if (problems.length > 0) throw new Error(`${count} cards: ${problems.join('; ')}`);
  return { count, handling: summary(handling), withLayout: summary(withLayout), cpu: summary(cpu) };
}

// The page thread's processor time between each pair of marks, in milliseconds.
function threadTimes(trace) {
  const events = (Array.isArray(trace) ? trace : trace.traceEvents)
    .filter((e) => (e.name === 'kc-bench-start' || e.name === 'kc-bench-end') && typeof e.tts === 'number')
    .sort((a, b) => a.ts - b.ts);
  const out = [];
  for (let i = 0; i + 1 < events.length; i += 1) {
    if (events[i].name === 'kc-bench-start' && events[i + 1].name === 'kc-bench-end') {
      out.push((events[i + 1].tts - events[i].tts) / 1000);
    }
  }
  return out;
}

async function main() {
  const o = options(process.argv.slice(2));
  const harness = await pageHarness();
  try {
    const ms = (v) => v.toFixed(2).padStart(7);
    console.log(`One "jobs" event in headless Chromium ${harness.browser.version()}, window ${o.width}x${o.height}, ` +
      `${o.rounds} rounds after ${o.warmup} to warm up; milliseconds`);
    console.log('cards | handling: median     p90     max | with layout: median     p90     max |   CPU: median     p90     max');
    const results = [];
    for (const count of o.cards) {
      const r = await measure(harness, count, o);
      results.push(r);
      const h = r.handling;
      const l = r.withLayout;
      const c = r.cpu;
      console.log(`${String(count).padStart(5)} |          ${ms(h.median)} ${ms(h.p90)} ${ms(h.max)} |` +
        `             ${ms(l.median)} ${ms(l.p90)} ${ms(l.max)} | ${ms(c.median)} ${ms(c.p90)} ${ms(c.max)}`);
    }
    const ten = results.find((r) => r.count === 10);
    if (ten) {
      const verdict = (v) => `${v.toFixed(2)} ms, ${v < 16 ? 'met' : 'missed'}`;
      console.log(`Goal, under 16 ms per event at 10 cards: median with layout ${verdict(ten.withLayout.median)}; ` +
        `median CPU ${verdict(ten.cpu.median)}`);
    }
  } finally {
    await harness.close();
  }
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(1);
});
