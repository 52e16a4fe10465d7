'use strict';
// The history and settings views against a stand-in bridge: history figures and rows, clearing,
// the settings round trip of every control, and the update line.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageHarness, calls } = require('./lib/fake_page');
const { historyEntry, SETTINGS, MB, GB } = require('./lib/page_fixtures');

let harness;
test.before(async () => {
  harness = await pageHarness();
});
test.after(() => harness.close());

async function clean(page) {
  assert.deepEqual(page.problems, [], 'no script errors or policy violations');
  await page.close();
}

const go = (page, v) => page.evaluate((x) => window.kestrinPage.handleIntent('navigate', x), v);
const figures = (page) => page.evaluate(() => ['h-total', 'h-count', 'h-fastest', 'h-average'].map((id) => document.getElementById(id).textContent));

function openWithHistory(entries) {
  return harness.open({
    setup: (list) => {
      window.__history = list;
      window.__fakeHandlers = {
        history: () => window.__history,
        clear_history: () => {
          window.__history = [];
          return null;
        },
      };
    },
    arg: entries,
  });
}

test('an empty history', async () => {
  const page = await openWithHistory([]);
  await go(page, 'history');
  await page.waitForFunction(() => window.__fake.count('history') === 1);
  assert.deepEqual(await figures(page), ['0 B', '0', '-', '-']);
  assert.equal(await page.isVisible('#h-empty'), true);
  assert.equal(await page.textContent('#h-empty'), 'No transfers yet.');
  assert.equal(await page.locator('#h-rows tr').count(), 0);
  await clean(page);
});

test('history figures and rows', async () => {
  const now = Math.floor(Date.now() / 1000);
  const entries = [
    historyEntry({ time: now - 5, op: 'move', title: 'Renamed', dest: 'C:\\Same', bytes: 0, files: 3, secs: 0.2, speed: 0, peak: 0 }),
    historyEntry({ time: now - 7200, op: 'move', title: 'Slow', dest: 'D:\\Out', bytes: 30 * MB, files: 1, secs: 3, speed: 0, peak: 0 }),
    historyEntry({ time: now - 600, title: 'Photos', dest: 'E:\\Backup', bytes: 4 * GB, files: 10, failed: 2, secs: 40, speed: 100 * MB, peak: 150 * MB, result: 'cancelled' }),
    historyEntry({ time: now - 90000, title: 'Quick', dest: 'E:\\Q', bytes: GB, files: 1, secs: 0.5, speed: 2 * GB, peak: 2 * GB }),
    historyEntry({ time: now - 3 * 86400, title: 'Failed', dest: 'F:\\', bytes: 2 * GB, files: 4, failed: 0, secs: 60, speed: 20 * MB, peak: 30 * MB, result: 'failed' }),
  ];
  const page = await openWithHistory(entries);
  await go(page, 'history');
  await page.waitForFunction(() => document.querySelectorAll('#h-rows tr').length === 5);
  // Average over the entries with a speed and more than half a second: (4 GB + 2 GB) / 100 s.
  assert.deepEqual(await figures(page), ['7.03 GB', '5', '2.00 GB/s', '61.4 MB/s']);
  assert.equal(await page.isVisible('#h-empty'), false);
  const rows = await page.$$eval('#h-rows tr', (trs) => trs.map((tr) => ({
    icon: tr.querySelector('.h-ic').className.replace('h-ic', '').trim(),
    title: tr.querySelector('.h-title').textContent,
    tip: tr.querySelector('.h-title').title,
    detail: tr.querySelector('.h-detail').textContent,
    cells: [...tr.querySelectorAll('td.num')].map((td) => td.textContent),
  })));
  const date = await page.evaluate((t) => new Date(t * 1000).toLocaleDateString(), now - 3 * 86400);
  assert.deepEqual(rows, [
    { icon: 'move', title: 'Moved Renamed', tip: 'C:\\Same', detail: '→ C:\\Same · 3 files', cells: ['0 B', 'Instant', 'Instant', 'just now'] },
    { icon: 'move', title: 'Moved Slow', tip: 'D:\\Out', detail: '→ D:\\Out · 1 file', cells: ['30.0 MB', 'Instant', '00:03', '2 h ago'] },
    { icon: 'bad', title: 'Copied Photos', tip: 'E:\\Backup', detail: '→ E:\\Backup · 10 files · 2 failed · cancelled', cells: ['4.00 GB', '100 MB/s', '00:40', '10 min ago'] },
    { icon: 'copy', title: 'Copied Quick', tip: 'E:\\Q', detail: '→ E:\\Q · 1 file', cells: ['1.00 GB', '2.00 GB/s', '00:01', await page.evaluate((t) => new Date(t * 1000).toLocaleDateString(), now - 90000)] },
    { icon: 'bad', title: 'Copied Failed', tip: 'F:\\', detail: '→ F:\\ · 4 files', cells: ['2.00 GB', '20.0 MB/s', '01:00', date] },
  ]);
  await clean(page);
});

test('the history is loaded each time the view shows; "Clear history" asks first', async () => {
  const page = await openWithHistory([historyEntry()]);
  await go(page, 'history');
  await go(page, 'settings');
  await page.click('.nav-btn[data-go="history"]');
  await page.waitForFunction(() => window.__fake.count('history') === 2);
  await page.waitForFunction(() => document.querySelectorAll('#h-rows tr').length === 1);

  const dialogs = [];
  let accept = false;
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    if (accept) d.accept();
    else d.dismiss();
  });
  await page.click('#clear-history');
  assert.equal(await page.evaluate(() => window.__fake.count('clear_history')), 0, 'declined: nothing cleared');
  accept = true;
  await page.click('#clear-history');
  await page.waitForFunction(() => window.__fake.count('history') === 3);
  await page.waitForFunction(() => !document.getElementById('h-empty').hidden);
  assert.deepEqual(dialogs, ['Clear the whole transfer history?', 'Clear the whole transfer history?']);
  const order = (await calls(page)).map((c) => c.cmd).filter((c) => c === 'history' || c === 'clear_history');
  assert.deepEqual(order, ['history', 'history', 'clear_history', 'history']);
  assert.deepEqual(await figures(page), ['0 B', '0', '-', '-']);
  await clean(page);
});

test('settings: every control saves the whole record, and the reply is what shows', async () => {
  const page = await harness.open({
    setup: () => {
      window.__fakeSetup = { hold: ['save_settings'] };
    },
  });
  await go(page, 'settings');
  const saves = async () => (await calls(page, 'save_settings')).map((c) => c.args.settings);
  const release = (value) => page.evaluate((v) => window.__fake.release('save_settings', v), value);
  const checked = (key) => page.isChecked(`#view-settings input[data-setting="${key}"]`);

  // Each switch, one at a time.
  let expected = { ...SETTINGS };
  for (const key of ['takeover', 'context_menu', 'autostart', 'verify', 'queue_same_drive', 'auto_close', 'sound']) {
    await page.click(`#view-settings input[data-setting="${key}"]`);
    expected = { ...expected, [key]: !expected[key] };
    const sent = (await saves()).pop();
    assert.deepEqual(sent, expected, key);
    await release();
    assert.equal(await checked(key), expected[key]);
  }
  await page.selectOption('#set-threads', '8');
  expected = { ...expected, threads: 8 };
  assert.deepEqual((await saves()).pop(), expected);
  await release();
  await page.click('#set-conflict [data-value="overwrite"]');
  expected = { ...expected, conflict: 'overwrite' };
  assert.deepEqual((await saves()).pop(), expected);
  assert.equal(await page.textContent('#set-conflict .on'), 'Replace');

  // The reply replaces the page's record: what the program stored is what shows.
  await release({ ...expected, sound: true, threads: 16 });
  await page.waitForFunction(() => document.getElementById('set-threads').value === '16');
  assert.equal(await checked('sound'), true);
  assert.equal(await page.evaluate(() => window.kestrinPage.state.settings.threads), 16);

  // The new transfer takes verify and conflict from the settings view.
  await go(page, 'new');
  assert.equal(await page.textContent('#new-conflict .on'), 'Replace');
  assert.equal(await page.isChecked('#new-verify'), expected.verify);
  await clean(page);
});

test('takeover: both switches act alike and the toast shows before the reply', async () => {
  const page = await harness.open({
    setup: () => {
      window.__fakeSetup = { hold: ['save_settings'] };
    },
  });
  const toast = () => page.textContent('#toast');
  await page.click('.takeover-card .switch');
  assert.equal(await toast(), 'Ctrl+V is back to the normal Windows copy');
  assert.equal(await page.evaluate(() => window.__fake.waiting('save_settings')), 1, 'the reply has not come yet');
  assert.equal(await page.isChecked('#view-settings input[data-setting="takeover"]'), false);
  assert.equal(await page.textContent('#takeover-line'), 'Windows handles Ctrl+V');
  assert.equal(await page.locator('#takeover-card.on').count(), 0);
  await page.evaluate(() => window.__fake.release('save_settings'));

  await go(page, 'settings');
  await page.click('#view-settings input[data-setting="takeover"]');
  assert.equal(await toast(), 'Ctrl+V in Explorer now uses KESTRIN Copier');
  assert.equal(await page.isChecked('.takeover-card input'), true);
  assert.equal(await page.textContent('#takeover-line'), 'KESTRIN handles Ctrl+V');
  assert.equal(await page.locator('#takeover-card.on').count(), 1);
  assert.deepEqual((await calls(page, 'save_settings')).map((c) => c.args.settings.takeover), [false, true]);
  await clean(page);
});

test('an older save reply does not undo a newer change', async () => {
  const page = await harness.open({
    setup: () => {
      window.__fakeSetup = { hold: ['save_settings'] };
    },
  });
  await go(page, 'settings');
  await page.click('#view-settings input[data-setting="sound"]');
  await page.click('#view-settings input[data-setting="auto_close"]');
  await page.evaluate(() => window.__fake.release('save_settings'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.isChecked('#view-settings input[data-setting="auto_close"]'), false);
  await page.evaluate(() => window.__fake.release('save_settings'));
  assert.equal(await page.isChecked('#view-settings input[data-setting="sound"]'), false);
  await clean(page);
});

test('the update line and "Check for updates" by status', async () => {
  const page = await harness.open();
  const update = (u) => page.evaluate((x) => window.__fake.emit('update', x), {
    latest: null, notes: null, progress: 0.0, error: null, checked: 0, ...u,
  });
  const cases = [
    [{ status: 'idle' }, 'Updates install automatically', false],
    [{ status: 'checking' }, 'Checking for updates…', true],
    [{ status: 'uptodate', checked: 1700000000 }, 'You have the latest version · updates install automatically', false],
    [{ status: 'downloading', latest: '1.2.0', progress: 0.456 }, 'Downloading v1.2.0… 46%', true],
    [{ status: 'downloading', latest: null, progress: 1.04 }, 'Downloading the update… 104%', true],
    [{ status: 'ready', latest: '1.2.0', progress: 1.0 }, 'v1.2.0 is ready. It installs as soon as no transfer is running.', false],
    [{ status: 'installing', latest: '1.2.0' }, 'Installing v1.2.0…', true],
    [{ status: 'error', error: 'WinHTTP error 12029' }, 'Couldn’t reach the update server. It will try again later.', false],
    [{ status: 'sideways' }, '', false],
  ];
  for (const [u, text, disabled] of cases) {
    await update(u);
    assert.equal(await page.textContent('#update-line'), text, u.status);
    assert.equal(await page.getAttribute('#update-line', 'title'), u.error || '', `${u.status} tooltip`);
    assert.equal(await page.isDisabled('#check-updates'), disabled, `${u.status} button`);
  }
  await go(page, 'settings');
  await page.click('#check-updates');
  assert.equal(await page.evaluate(() => window.__fake.count('check_updates')), 1);
  await clean(page);
});

test('the settings texts are the product\'s own', async () => {
  const page = await harness.open();
  await go(page, 'settings');
  const rows = await page.$$eval('#view-settings .row', (rs) => rs.map((r) => r.querySelector('b').textContent));
  assert.deepEqual(rows, [
    'Replace Windows copy', 'Right-click menu', 'Start with Windows', 'If a file already exists', 'Verify after copying',
    'One job per drive at a time', 'Parallel small files', 'Hide the window when a paste finishes', 'Sound when finished',
  ]);
  assert.equal(await page.textContent('#view-settings .row:nth-child(2) .row-text span'),
    'Adds “KESTRIN Paste here”, “KESTRIN Copy to…” and “KESTRIN Move to…”. On Windows 11 they are under “Show more options”.');
  assert.deepEqual(await page.$$eval('#set-threads option', (os) => os.map((o) => `${o.value}=${o.textContent}`)),
    ['0=Auto', '1=1', '2=2', '4=4', '8=8', '16=16']);
  assert.deepEqual(await page.$$eval('#set-conflict button', (bs) => bs.map((b) => `${b.dataset.value}=${b.textContent}`)),
    ['ask=Ask', 'overwrite=Replace', 'skip=Skip', 'rename=Keep both', 'newer=Newer only']);
  assert.deepEqual(await page.$$eval('#view-settings .group-title', (gs) => gs.map((g) => g.textContent)),
    ['Windows integration', 'Transfers', 'Behaviour']);
  await clean(page);
});
