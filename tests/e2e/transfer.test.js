'use strict';
// The main road, end to end: the program under Wine serves its page to Chromium, the page's
// bootstrap answers, a start_transfer copies a real tree, "jobs" events arrive over the event
// stream and stop once nothing runs, the history lists the job, and quit ends the program with
// exit code 0.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { Program, waitFor } = require('./lib/program');
const { launchBrowser } = require('./lib/browser');

function writeTree(root) {
  const files = {
    'a.txt': 'alpha',
    'empty.bin': '',
    'sub/b.bin': crypto.randomBytes(200000),
    'sub/deeper/c.txt': 'gamma'.repeat(1000),
    'Ünïcode ñame.txt': 'unicode',
  };
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
  fs.mkdirSync(path.join(root, 'empty-folder'), { recursive: true });
}

function readTree(root) {
  const out = {};
  const walk = (dir, rel) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((x, y) => (x.name < y.name ? -1 : 1))) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) {
        out[r + '/'] = null;
        walk(path.join(dir, e.name), r);
      } else {
        out[r] = crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, e.name))).digest('hex');
      }
    }
  };
  walk(root, '');
  return out;
}

test('a transfer from the page runs end to end and quit ends the program', async (t) => {
  const program = new Program('transfer');
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await program.dispose();
  });

  await program.start(['--tray']);
  const page = await browser.newPage();
  const response = await page.goto(program.url);
  assert.equal(response.status(), 200);
  const csp = response.headers()['content-security-policy'];
  assert.match(csp, /script-src 'self'/);
  assert.ok(csp.includes(program.origin), 'connect-src names the page origin');

  // Listen first, then bootstrap: nothing sent after the reply is lost.
  await page.evaluate(() => {
    window.__events = [];
    for (const name of ['jobs', 'navigate', 'settings']) {
      window.__KESTRIN__.listen(name, (payload) => window.__events.push({ name, payload, at: Date.now() }));
    }
  });
  const boot = await page.evaluate(() => window.__KESTRIN__.invoke('bootstrap', {}));
  assert.equal(boot.version, '1.1.1');
  assert.equal(boot.updated_from, null);
  assert.deepEqual(boot.jobs, []);
  // 'idle' until the first update check (20 s after start; in tests it goes to a closed
  // loopback port and ends in 'error').
  assert.ok(['idle', 'checking', 'error'].includes(boot.update.status), boot.update.status);
  const stored = JSON.parse(fs.readFileSync(path.join(program.dataDir(), 'settings.json'), 'utf8'));
  assert.equal(stored.last_version, '1.1.1');

  const src = program.cFolder('e2e/Photos');
  writeTree(src.unix);
  const dst = program.cFolder('e2e/Backup');
  const id = await page.evaluate(
    ([s, d]) => window.__KESTRIN__.invoke('start_transfer', { sources: [s], dest: d, op: 'copy', verify: true }),
    [src.win, dst.win],
  );
  assert.equal(id, 1);

  const done = await waitFor(
    () =>
      page.evaluate(() => {
        const last = window.__events.filter((e) => e.name === 'jobs').pop();
        const job = last && last.payload.find((j) => j.id === 1);
        return job && ['done', 'failed', 'cancelled'].includes(job.status) ? job : null;
      }),
    { timeout: 60000, what: 'the job to end' },
  );
  assert.equal(done.status, 'done', JSON.stringify(done.errors));
  assert.equal(done.op, 'copy');
  assert.deepEqual(readTree(path.join(dst.unix, 'Photos')), readTree(src.unix));

  // The ticker goes quiet once nothing is unfinished.
  const countJobs = () => page.evaluate(() => window.__events.filter((e) => e.name === 'jobs').length);
  const before = await countJobs();
  await page.waitForTimeout(1200);
  assert.ok((await countJobs()) - before <= 1, 'no "jobs" events while idle');

  const history = await page.evaluate(() => window.__KESTRIN__.invoke('history', {}));
  assert.equal(history.length, 1);
  assert.equal(history[0].op, 'copy');
  assert.equal(history[0].result, 'done');
  assert.equal(history[0].files, 5);

  // Errors come back as rejected promises with the program's text.
  const refused = await page.evaluate(() =>
    window.__KESTRIN__.invoke('start_transfer', { sources: [], dest: 'C:\\x', op: 'copy' }).then(
      () => 'resolved',
      (e) => e.message,
    ),
  );
  assert.equal(refused, 'Add some files or folders first.');

  const quitAt = Date.now();
  assert.equal(await page.evaluate(() => window.__KESTRIN__.invoke('quit', {})), null);
  const exit = await program.ended({ after: 'the quit command' });
  assert.equal(exit.code, 0);
  t.diagnostic(`process ended ${exit.at - quitAt} ms after quit`);
});
