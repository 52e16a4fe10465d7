'use strict';
// What the program has to tell the page while no page is open waits for the next one: after a
// page has started and been closed, a later launch's "Copy to" pick reaches the page opened
// next, behind the view change that came with it.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const { Program, request, waitFor } = require('./lib/program');
const { launchBrowser } = require('./lib/browser');

const program = new Program('intents');
let browser;

test.before(async () => {
  browser = await launchBrowser();
  await program.start(['--tray']);
});

test.after(async () => {
  if (browser) await browser.close();
  await program.dispose();
});

// The event streams the program's loopback server has open now.
async function listeners() {
  const r = await request(`${program.url}__host/listeners`);
  if (r.status !== 200) throw new Error(`listeners: HTTP ${r.status}`);
  return JSON.parse(r.body).listeners;
}

// Opens the program's page and waits until its start is over; the start-up reply the page got
// is kept in page.bootstrapReply.
async function openPage() {
  const page = await browser.newPage();
  const reply = page.waitForResponse((r) => r.url().endsWith('/__invoke/bootstrap') && r.status() === 200, {
    timeout: 60000,
  });
  await page.goto(program.url);
  page.bootstrapReply = (await (await reply).json()).ok;
  await page.waitForSelector('html[data-ready="true"]', { state: 'attached', timeout: 60000 });
  return page;
}

test('a pick handed over while no page is open reaches the next page', async () => {
  const first = await openPage();
  assert.deepEqual(first.bootstrapReply.intents, []);
  await first.close();
  await waitFor(async () => (await listeners()) === 0, { what: 'the server to see the closed page go' });

  const file = program.cFolder('picked').win + '\\report.txt';
  const r = await program.launch(['--copyto', file]);
  assert.equal(r.code, 0, r.stderr);
  // The pick comes with the window brought up on "new".
  await waitFor(async () => (await program.windowState()).visible, { what: 'the window to show for the pick' });

  const next = await openPage();
  const seen = await next.evaluate(() => ({
    view: window.kestrinPage.state.view,
    sources: [...window.kestrinPage.state.sources],
    op: window.kestrinPage.state.pickOp,
  }));
  assert.deepEqual(seen, { view: 'new', sources: [file], op: 'copy' });
  await next.close();
});
