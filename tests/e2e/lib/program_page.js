'use strict';
// The real page of a running program (lib/program.js) in headless Chromium, for the tests that
// drive the program through its page: opening it, files dropped through the host's test hook,
// and the trees on disk.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { request } = require('./program');

// Opens the program's page and waits until its start is over. The page's script errors and
// policy violations are collected in page.problems; "jobs" events are counted in the page
// (window.__jobsSeen) so that a test can wait for the next few of them.
async function openProgramPage(browser, program, viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage({ viewport });
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
  });
  await page.goto(program.url);
  await page.waitForSelector('html[data-ready="true"]', { state: 'attached', timeout: 60000 });
  await page.evaluate(() => {
    window.__jobsSeen = 0;
    window.__KESTRIN__.listen('jobs', () => {
      window.__jobsSeen += 1;
    });
  });
  return page;
}

// Waits until `count` more "jobs" events have reached the page.
async function nextJobEvents(page, count) {
  const seen = await page.evaluate(() => window.__jobsSeen);
  await page.waitForFunction((n) => window.__jobsSeen >= n, seen + count, { timeout: 30000 });
}

// Files dropped on the window, as the web view would report them.
async function dropFiles(program, paths) {
  const r = await request(`${program.url}__host/drop`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: program.origin },
    body: JSON.stringify({ type: 'drop', paths }),
  });
  if (r.status !== 200) throw new Error(`drop: HTTP ${r.status}`);
}

// Runs `act` (a click) that raises a confirmation box, answers it and resolves with the box's
// text. The box is answered whatever it says, so that a wrong text fails the caller's assertion
// at once rather than leaving the page blocked on an open box until some action times out.
// A failing `act`, or no box within `timeout` ms, fails naming `what`.
async function answerDialog(page, act, { what = 'the confirmation box', timeout = 30000 } = {}) {
  let timer;
  let handler;
  const shown = new Promise((resolve, reject) => {
    handler = (dialog) => {
      const message = dialog.message();
      dialog.accept().then(() => resolve(message), reject);
    };
    page.once('dialog', handler);
    timer = setTimeout(() => reject(new Error(`${what} was not shown within ${timeout / 1000} s`)), timeout);
  });
  try {
    const [message] = await Promise.all([shown, act()]);
    return message;
  } finally {
    clearTimeout(timer);
    page.off('dialog', handler);
  }
}

function writeTree(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
}

// A tree as {relative path: sha256 of the content, or null for a folder}.
function readTree(root) {
  const out = {};
  const walk = (dir, rel) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((x, y) => (x.name < y.name ? -1 : 1))) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) {
        out[`${r}/`] = null;
        walk(path.join(dir, e.name), r);
      } else {
        out[r] = crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, e.name))).digest('hex');
      }
    }
  };
  walk(root, '');
  return out;
}

// The job the page shows for `id`, once its status is one of `statuses`.
async function waitForJob(page, id, statuses, timeout = 90000) {
  try {
    const handle = await page.waitForFunction(([jobId, wanted]) => {
      const job = window.kestrinPage.state.jobs.find((j) => j.id === jobId);
      return job && wanted.includes(job.status) ? job : null;
    }, [id, statuses], { timeout });
    return await handle.jsonValue();
  } catch {
    const last = await page.evaluate((jobId) => window.kestrinPage.state.jobs.find((j) => j.id === jobId), id);
    throw new Error(`job ${id} did not reach ${statuses.join('/')}: ${JSON.stringify(last)}`);
  }
}

module.exports = {
  openProgramPage, nextJobEvents, dropFiles, answerDialog, writeTree, readTree, waitForJob,
};
