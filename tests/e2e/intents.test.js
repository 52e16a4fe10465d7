'use strict';
// What the program has to tell the page while no page is open waits for the next one: after a
// page has started and been closed, a later launch's "Copy to" pick reaches the page opened
// next, behind the view change that came with it. An open page whose event stream broke takes
// what waited as soon as the stream is back, and the settings record it gets is the newest.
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
// is kept in page.bootstrapReply. `setup` runs in the page before any of its scripts.
async function openPage(setup) {
  const page = await browser.newPage();
  if (setup) await page.addInitScript(setup);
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

// Run in the page before the bridge: the page's event stream, with a hook for the test to cut
// it (the program sees it go) and to let it come back, as the browser reconnects on its own
// after a break.
function cuttableStream() {
  const Real = window.EventSource;
  let current = null;
  class Stream extends EventTarget {
    constructor(url) {
      super();
      this.url = String(url);
      this.open();
      current = this;
    }
    open() {
      this.real = new Real(this.url);
      this.real.addEventListener('open', () => this.dispatchEvent(new Event('open')));
      this.real.addEventListener('error', () => this.dispatchEvent(new Event('error')));
      this.real.addEventListener('message', (e) => this.dispatchEvent(new MessageEvent('message', { data: e.data })));
    }
    close() {
      this.real.close();
    }
  }
  window.EventSource = Stream;
  window.__stream = {
    cut() {
      current.real.close();
      current.dispatchEvent(new Event('error'));
    },
    back() {
      current.open();
    },
  };
}

test('an open page whose event stream broke takes what waited once the stream is back', async () => {
  const page = await openPage(cuttableStream);
  // Hidden, so that the window coming up tells the pick has been sent (right after it).
  await program.invoke('win', { action: 'hide' });
  await waitFor(async () => !(await program.windowState()).visible, { what: 'the window to hide' });
  const replies = []; // those after the page's start
  page.on('response', (r) => {
    if (r.url().endsWith('/__invoke/bootstrap') && r.status() === 200) replies.push(r.json().then((b) => b.ok));
  });
  await waitFor(async () => (await listeners()) === 1, { what: 'the page\'s event stream to open' });
  await page.evaluate(() => window.__stream.cut());
  await waitFor(async () => (await listeners()) === 0, { what: 'the server to see the stream go' });

  // While no page listens: the tray's takeover switch, then a "Copy to" pick.
  await program.tray({ item: 'takeover' });
  const file = program.cFolder('picked-while-cut').win + '\\notes.txt';
  const r = await program.launch(['--copyto', file]);
  assert.equal(r.code, 0, r.stderr);
  await waitFor(async () => (await program.windowState()).visible, { what: 'the window to show for the pick' });

  await page.evaluate(() => window.__stream.back());
  await page.waitForFunction((f) => window.kestrinPage.state.sources[0] === f, file, { timeout: 30000 })
    .catch(() => assert.fail('the pick held while the stream was down did not reach the page once it was back'));
  const seen = await page.evaluate(() => ({
    view: window.kestrinPage.state.view,
    op: window.kestrinPage.state.pickOp,
    takeover: window.kestrinPage.state.settings.takeover,
  }));
  assert.deepEqual(seen, { view: 'new', op: 'copy', takeover: false });
  // The reply after the break carries the switched record itself, and no held "settings" event.
  await waitFor(() => replies.length === 1, { what: 'the start-up reply after the break' });
  const again = await replies[0];
  assert.equal(again.settings.takeover, false);
  assert.deepEqual(again.intents.map((i) => i[0]), ['navigate', 'pick']);
  await page.close();
});
