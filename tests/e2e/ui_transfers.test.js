'use strict';
// The transfers view against a stand-in bridge: job cards rendered from snapshots (title,
// buttons, ring, current file, figures, question, note, speed curve), updated in place, the
// buttons' commands, the file list, the head and the empty state.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageHarness, calls } = require('./lib/fake_page');
const { job, MB, GB } = require('./lib/page_fixtures');

let harness;
test.before(async () => {
  harness = await pageHarness();
});
test.after(() => harness.close());

async function clean(page) {
  assert.deepEqual(page.problems, [], 'no script errors or policy violations');
  await page.close();
}

const emit = (page, list) => page.evaluate((l) => window.__fake.emit('jobs', l), list);
// Resolves after the browser has laid out and painted the page once more: a curve whose box is
// new or changed size is drawn by then.
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// What a card shows, read from the page.
function readCard(page, id) {
  return page.evaluate((jobId) => {
    // Cards stand in the order of the job list.
    const card = document.querySelectorAll('.job')[window.kestrinPage.state.jobs.findIndex((j) => j.id === jobId)];
    const q = (s) => card.querySelector(s);
    const visible = (s) => !q(s).hidden;
    const arc = q('.ring-arc');
    return {
      status: card.dataset.status,
      title: q('.t-main').textContent,
      label: q('.t-label').textContent,
      buttons: [...q('.job-buttons').querySelectorAll('button')].map((b) => b.title),
      tones: [...q('.job-buttons').querySelectorAll('button')].map((b) => b.className.replace('icon-btn', '').trim()),
      ring: q('.ring-value').textContent,
      check: !!q('.ring-value .ring-check'),
      ringLabel: q('.ring-label').textContent,
      ringColour: arc.getAttribute('stroke'),
      arcShown: !arc.classList.contains('off'),
      arcFraction: 1 - Number(arc.getAttribute('stroke-dashoffset')) / Number(arc.getAttribute('stroke-dasharray')),
      spin: q('.ring-svg').classList.contains('spin'),
      current: visible('.current') ? q('.cur-text').textContent : null,
      currentRight: q('.cur-right').textContent,
      bar: parseFloat(q('.bar i').style.width),
      figures: visible('.figs') ? [...q('.figs').querySelectorAll('.fig')].map((f) =>
        `${f.querySelector('.cap').textContent}=${f.querySelector('.fig-value').textContent}`) : null,
      failedFigure: q('.fig-4 .bad') ? q('.fig-4 .bad').textContent : null,
      prompt: visible('.prompt') ? q('.prompt').textContent : null,
      note: visible('.note') ? q('.note').textContent : null,
      spark: visible('.spark') ? [q('.spark-left').textContent, q('.spark-right').textContent] : null,
      route: [...q('.route').querySelectorAll('.chip')].map((c) => `${c.textContent}|${c.title}`),
    };
  }, id);
}

test('cards by status: title, buttons, ring, current file, figures and curve', async () => {
  const page = await harness.open();
  const cases = [
    {
      name: 'running copy, three files in flight',
      job: job({
        current: [
          { name: 'RAW\\2023\\IMG_1.CR3', size: 28 * MB, done: 7 * MB, verifying: false },
          { name: 'RAW\\2023\\IMG_2.CR3', size: 28 * MB, done: 1 * MB, verifying: false },
          { name: 'RAW\\2023\\IMG_3.CR3', size: 28 * MB, done: 0, verifying: false },
        ],
      }),
      want: {
        title: 'Copying', label: 'Photos', buttons: ['Pause', 'Skip this file', 'Cancel'], tones: ['', '', 'danger'],
        ring: '25%', ringLabel: 'COPY', ringColour: 'url(#ring-running)', arcShown: true, spin: false,
        current: 'RAW\\2023\\IMG_1.CR3  +2 in parallel', currentRight: '7.00 MB / 28.0 MB', bar: 25,
        figures: ['Speed=48.0 MB/s', 'Time left=01:04', 'Transferred=1.00 GB / 4.00 GB', 'Files=300 / 1200'],
        spark: ['Live speed · 6 parallel', 'peak 61.0 MB/s'],
      },
    },
    {
      name: 'running move without a file in flight, verifying, no samples yet',
      job: job({ op: 'move', current: [], verify: true, hist: [], peak: 0, done_bytes: 0, eta: -1 }),
      want: {
        title: 'Moving', buttons: ['Pause', 'Cancel'], ring: '0%', ringLabel: 'MOVE', arcShown: false,
        current: 'Starting…', currentRight: '', figures: ['Speed=48.0 MB/s', 'Time left=--:--', 'Transferred=0 B / 4.00 GB', 'Files=300 / 1200'],
        spark: ['Live speed · 6 parallel · verify on', ''],
      },
    },
    {
      name: 'a file being verified',
      job: job({ current: [{ name: 'big.iso', size: 4 * GB, done: 4 * GB, verifying: true }] }),
      want: { current: 'big.iso', currentRight: 'verifying…', bar: 100 },
    },
    {
      name: 'scanning a move',
      job: job({ op: 'move', status: 'scanning', phase: 'scan', total_files: 0, total_bytes: 0, done_bytes: 0, done_files: 0, scanned: 345, scanned_bytes: GB, current: [], hist: [] }),
      want: {
        title: 'Preparing to move', buttons: ['Cancel'], ring: '345', ringLabel: 'FILES FOUND', spin: true,
        arcShown: true, arcFraction: 0.25, current: 'Scanning… 345 files · 1.00 GB', bar: 100, figures: null, spark: null,
      },
    },
    {
      name: 'waiting on a question before anything is planned',
      job: job({
        status: 'waiting', total_files: 0, total_bytes: 0, done_bytes: 0, current: [], hist: [],
        prompt: { kind: 'space', title: 'Not enough space', message: 'E: needs 3 GB more.', choices: [{ id: 'go', label: 'Copy anyway', style: 'danger' }, { id: 'cancel', label: 'Cancel', style: '' }] },
      }),
      want: {
        title: 'Your answer is needed', buttons: ['Cancel'], ringColour: 'url(#ring-paused)', current: null,
        figures: null, prompt: 'Not enough spaceE: needs 3 GB more.Copy anywayCancel',
      },
    },
    {
      name: 'waiting on a conflict with files planned',
      job: job({ status: 'waiting', current: [], prompt: { kind: 'conflict', title: 'Files exist', message: 'Replace?', choices: [] } }),
      want: { current: 'Waiting for your answer', figures: ['Speed=48.0 MB/s', 'Time left=--:--', 'Transferred=1.00 GB / 4.00 GB', 'Files=300 / 1200'] },
    },
    {
      name: 'paused',
      job: job({ status: 'paused' }),
      want: { title: 'Paused', buttons: ['Resume', 'Cancel'], tones: ['accent', 'danger'], ringColour: 'url(#ring-paused)', figures: ['Speed=Paused', 'Time left=--:--', 'Transferred=1.00 GB / 4.00 GB', 'Files=300 / 1200'] },
    },
    {
      name: 'queued',
      job: job({ status: 'queued', phase: 'queue', total_files: 0, total_bytes: 0, done_bytes: 0, done_files: 0, current: [], hist: [], speed: 0 }),
      want: {
        title: 'Waiting for the drive', buttons: ['Start now', 'Cancel'], tones: ['accent', 'danger'], ring: '…',
        ringColour: 'url(#ring-idle)', spin: true, arcShown: true, current: null, figures: null, spark: null,
      },
    },
    {
      name: 'done, nothing to copy',
      job: job({ status: 'done', total_bytes: 0, done_bytes: 0, total_files: 0, done_files: 0, current: [], hist: [], avg: 0, elapsed: 0.2 }),
      want: {
        title: 'Copied successfully', buttons: ['Open destination folder', 'Remove from list'], check: true, ring: '',
        ringColour: 'url(#ring-done)', arcShown: true, arcFraction: 1, current: null,
        figures: ['Avg speed=-', 'Took=00:00', 'Transferred=0 B / 0 B', 'Files=0 / 0'], note: 'Saved to E:\\Backup', spark: null,
      },
    },
    {
      name: 'done with one failed file',
      job: job({ status: 'done', failed: 1, done_bytes: 3 * GB, current: [] }),
      want: {
        title: 'Copied with 1 error', buttons: ['Open destination folder', 'Retry 1 failed file', 'Show files', 'Remove from list'],
        check: false, ring: '75%', failedFigure: '1 failed', figures: ['Avg speed=45.0 MB/s', 'Took=00:22', 'Transferred=3.00 GB / 4.00 GB', 'Files=300 / 1200 1 failed'],
        note: 'Saved to E:\\Backup · see what failed',
      },
    },
    // Errors of the job itself (a source it could not read, a folder it could not list or
    // create) keep it from reading as a success just as failed files do, and are retried.
    {
      name: 'done, one of two sources could not be read',
      job: job({
        status: 'done', src_label: 'a.txt + 1 more', total_files: 1, done_files: 1, pending: 0, total_bytes: 5, done_bytes: 5,
        current: [], errors: ['C:\\in\\b.txt: The process cannot access the file because it is being used by another process.'],
      }),
      want: {
        title: 'Copied with 1 error', label: 'a.txt + 1 more', check: false, ring: '100%', ringColour: 'url(#ring-done)',
        buttons: ['Open destination folder', 'Retry', 'Show files', 'Remove from list'], tones: ['', 'accent', '', ''],
        failedFigure: null,
        note: 'Saved to E:\\Backup' + 'C:\\in\\b.txt: The process cannot access the file because it is being used by another process.',
      },
    },
    {
      name: 'a move done with failed files and four errors of its own',
      job: job({ op: 'move', status: 'done', failed: 2, done_bytes: 3 * GB, current: [], errors: ['w', 'x', 'y', 'z'] }),
      want: {
        title: 'Moved with 6 errors', check: false, buttons: ['Open destination folder', 'Retry 2 failed files', 'Show files', 'Remove from list'],
        note: 'Moved to E:\\Backup · see what failedwxy',
      },
    },
    {
      name: 'failed, no source could be read',
      job: job({ status: 'failed', total_files: 0, done_files: 0, pending: 0, total_bytes: 0, done_bytes: 0, current: [], hist: [], errors: ['C:\\a: Access is denied.'] }),
      want: { title: 'Copy failed', check: false, ring: '0%', buttons: ['Open destination folder', 'Retry', 'Remove from list'], note: 'C:\\a: Access is denied.' },
    },
    {
      name: 'cancelled after an error of its own, nothing pending',
      job: job({ status: 'cancelled', pending: 0, current: [], errors: ['Can\'t read folder C:\\a: Access is denied.'] }),
      want: { title: 'Cancelled', buttons: ['Open destination folder', 'Retry', 'Show files', 'Remove from list'] },
    },
    {
      name: 'cancelled after an error of its own, files pending',
      job: job({ status: 'cancelled', pending: 3, current: [], errors: ['Can\'t read folder C:\\a: Access is denied.'] }),
      want: { buttons: ['Open destination folder', 'Continue', 'Show files', 'Remove from list'] },
    },
    {
      name: 'cancelled with files still pending',
      job: job({ status: 'cancelled', pending: 12, current: [], skipped: 2 }),
      want: { title: 'Cancelled', buttons: ['Open destination folder', 'Continue', 'Show files', 'Remove from list'], ringColour: 'url(#ring-idle)', note: ' · 2 skipped' },
    },
    {
      name: 'cancelled with two failed files and nothing pending',
      job: job({ status: 'cancelled', pending: 0, failed: 2, current: [] }),
      want: { buttons: ['Open destination folder', 'Retry 2 failed files', 'Show files', 'Remove from list'], note: ' · see what failed' },
    },
    {
      name: 'a failed move',
      job: job({ op: 'move', status: 'failed', current: [], errors: ['The device is not ready.'] }),
      want: { title: 'Move failed', ringColour: 'url(#ring-failed)', note: 'The device is not ready.' },
    },
    {
      name: 'an instant move of five items',
      job: job({ op: 'move', status: 'done', instant_mode: true, instant: 5, total_files: 0, done_files: 0, total_bytes: 0, done_bytes: 0, current: [], avg: 0 }),
      want: { title: 'Moved successfully', figures: ['Avg speed=Instant', 'Took=00:22', 'Transferred=0 B / 0 B', 'Files=0 +5 / 0'], note: 'Moved to E:\\Backup · 5 items moved instantly', spark: null },
    },
    {
      name: 'a running instant move',
      job: job({ op: 'move', instant_mode: true, current: [] }),
      want: { figures: ['Speed=Instant', 'Time left=--:--', 'Transferred=1.00 GB / 4.00 GB', 'Files=300 / 1200'], spark: null },
    },
  ];
  for (const c of cases) {
    await emit(page, [{ ...c.job, id: 1 }]);
    const got = await readCard(page, 1);
    for (const [key, value] of Object.entries(c.want)) {
      if (key === 'arcFraction') {
        assert.ok(Math.abs(got.arcFraction - value) < 0.001, `${c.name}: arc ${got.arcFraction}`);
      } else {
        assert.deepEqual(got[key], value, `${c.name}: ${key}`);
      }
    }
    await emit(page, []); // a fresh card for the next case
  }
  await clean(page);
});

test('route chips: drive letter and a short name, the path as tooltip', async () => {
  const page = await harness.open();
  await emit(page, [
    job({ id: 1, src_dir: 'D:\\Users\\me', dest: 'E:\\', dst: { root: 'E:\\', letter: 'E', label: 'Backup disk', kind: 'usb' } }),
    job({ id: 2, src_dir: '', src: { root: '\\\\nas\\share\\', letter: '', label: 'share', kind: 'network' }, dest: 'e:', dst: { root: 'E:\\', letter: 'E', label: '', kind: 'usb' } }),
  ]);
  assert.deepEqual((await readCard(page, 1)).route, ['D:me|D:\\Users\\me', 'E:Backup disk|E:\\']);
  assert.deepEqual((await readCard(page, 2)).route, ['share|\\\\nas\\share\\', 'E:|e:']);
  await clean(page);
});

test('cards are kept per id: updated in place, moved into the new order, removed when gone', async () => {
  const page = await harness.open();
  await emit(page, [job({ id: 2 }), job({ id: 1, status: 'done', current: [] })]);
  await nextFrame(page);
  await page.evaluate(() => {
    const cards = document.querySelectorAll('.job');
    cards[0].__mark = 'two';
    cards[1].__mark = 'one';
  });
  const marks = () => page.evaluate(() => [...document.querySelectorAll('.job')].map((c) => c.__mark || 'new'));

  // The same list again changes nothing in the document.
  const mutations = await page.evaluate(async (list) => {
    const seen = [];
    const observer = new MutationObserver((records) => seen.push(...records));
    observer.observe(document.getElementById('job-list'), { subtree: true, childList: true, attributes: true, characterData: true });
    window.__fake.emit('jobs', list);
    await new Promise((r) => setTimeout(r, 0));
    observer.disconnect();
    return seen.length + observer.takeRecords().length;
  }, [job({ id: 2 }), job({ id: 1, status: 'done', current: [] })]);
  assert.equal(mutations, 0, 'an unchanged list redraws nothing');

  await emit(page, [job({ id: 1, status: 'done', current: [] }), job({ id: 2, done_bytes: 2 * GB })]);
  assert.deepEqual(await marks(), ['one', 'two'], 'moved, not rebuilt');
  assert.equal((await readCard(page, 2)).ring, '50%', 'updated in place');

  await emit(page, [job({ id: 3 }), job({ id: 2 })]);
  assert.deepEqual(await marks(), ['new', 'two']);
  assert.equal(await page.locator('.job').count(), 2);
  await clean(page);
});

test('card buttons call their commands; Cancel asks first unless the job is queued', async () => {
  const page = await harness.open({
    setup: () => {
      window.__fakeHandlers = {
        job_files: (a) => (a.id === 5
          ? Array.from({ length: 3000 }, (_, i) => ({ name: `f${i}`, size: i, state: 'done', error: null }))
          : [
            { name: 'bad.txt', size: 10, state: 'failed', error: 'Access is denied.' },
            { name: 'ok.txt', size: 2048, state: 'done', error: null },
            { name: 'now.bin', size: 5, state: 'active', error: null },
            { name: 'skip.bin', size: 5, state: 'skipped', error: null },
            { name: 'wait.bin', size: 5, state: 'pending', error: null },
          ]),
      };
    },
  });
  const jobCalls = async () => (await calls(page, 'job_action')).map((c) => c.args);
  const card = (id) => page.locator('.job').nth(id - 1); // listed in id order below
  await emit(page, [
    job({ id: 1 }),
    job({ id: 2, status: 'queued', total_files: 0, current: [] }),
    job({ id: 3, status: 'done', failed: 2, current: [] }),
    job({ id: 4, status: 'waiting', prompt: { kind: 'conflict', title: 'Files exist', message: 'm', choices: [{ id: 'overwrite', label: 'Replace', style: 'danger' }, { id: 'skip', label: 'Skip', style: '' }, { id: 'newer', label: 'Newer', style: 'primary' }] } }),
  ]);

  await card(1).locator('[title="Pause"]').click();
  await card(1).locator('[title="Skip this file"]').click();
  let answer = false;
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    if (answer) d.accept();
    else d.dismiss();
  });
  await card(1).locator('[title="Cancel"]').click();
  assert.deepEqual(await jobCalls(), [{ id: 1, action: 'pause' }, { id: 1, action: 'skip' }], 'declined: nothing sent');
  answer = true;
  await card(1).locator('[title="Cancel"]').click();
  assert.deepEqual(dialogs, Array(2).fill('Cancel this transfer? Files that are already done stay in place.'));
  await card(2).locator('[title="Cancel"]').click();
  await card(2).locator('[title="Start now"]').click();
  assert.equal(dialogs.length, 2, 'a queued job is cancelled without asking');
  await card(3).locator('[title="Retry 2 failed files"]').click();
  await card(3).locator('[title="Remove from list"]').click();
  await card(3).locator('[title="Open destination folder"]').click();
  await card(3).locator('.note [data-act="open"]').click();
  assert.deepEqual((await jobCalls()).slice(2), [
    { id: 1, action: 'cancel' }, { id: 2, action: 'cancel' }, { id: 2, action: 'force' },
    { id: 3, action: 'retry' }, { id: 3, action: 'dismiss' }, { id: 3, action: 'open' }, { id: 3, action: 'open' },
  ]);

  // The question's buttons, styled by their choice.
  assert.deepEqual(await card(4).locator('.q-buttons .btn').evaluateAll((bs) => bs.map((b) => b.className)),
    ['btn sm danger', 'btn sm', 'btn sm primary']);
  await card(4).locator('.q-buttons .btn', { hasText: 'Skip' }).click();
  assert.deepEqual((await calls(page, 'job_answer')).map((c) => c.args), [{ id: 4, answer: 'skip' }]);

  // The file list, from "Show files" and from "see what failed".
  await card(3).locator('[title="Show files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.textContent('#modal-title'), 'Files (5)');
  const rows = await page.$$eval('#modal-body tr', (trs) => trs.map((tr) => ({
    dot: tr.querySelector('.state-dot').className.replace('state-dot', '').trim(),
    tip: tr.querySelector('.state-dot').title,
    text: tr.querySelector('.f-name').innerText.replace(/\n/g, ' | '),
    size: tr.querySelector('.num').textContent,
  })));
  assert.deepEqual(rows, [
    { dot: 'bad', tip: 'failed', text: 'bad.txt | Access is denied.', size: '10 B' },
    { dot: 'ok', tip: 'done', text: 'ok.txt', size: '2.00 KB' },
    { dot: 'active', tip: 'active', text: 'now.bin', size: '5 B' },
    { dot: 'hollow', tip: 'skipped', text: 'skip.bin', size: '5 B' },
    { dot: 'idle', tip: 'pending', text: 'wait.bin', size: '5 B' },
  ]);
  await page.keyboard.press('Escape');
  await card(3).locator('.note [data-act="files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.deepEqual((await calls(page, 'job_files')).map((c) => c.args), [{ id: 3 }, { id: 3 }]);
  await page.keyboard.press('Escape');

  await emit(page, [job({ id: 5, status: 'done', current: [] })]);
  await page.locator('.job [title="Show files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.textContent('#modal-title'), 'Files (3000+)');
  await clean(page);
});

test('a job whose sources could not all be read is retried from its card and reads as a success only after a clean rerun', async () => {
  const page = await harness.open();
  const unread = job({
    id: 7, status: 'done', src_label: 'a.txt + 1 more', total_files: 1, done_files: 1, pending: 0, total_bytes: 5,
    done_bytes: 5, current: [], errors: ['C:\\in\\b.txt: Access is denied.'],
  });
  await emit(page, [unread]);
  await page.locator('.job [title="Retry"]').click();
  assert.deepEqual((await calls(page, 'job_action')).map((c) => c.args), [{ id: 7, action: 'retry' }]);

  // The rerun read the source: its error is gone and the file is there.
  await emit(page, [{ ...unread, status: 'scanning', phase: 'scan' }]);
  assert.equal((await readCard(page, 7)).title, 'Preparing to copy');
  await emit(page, [{ ...unread, total_files: 2, done_files: 2, total_bytes: 9, done_bytes: 9, errors: [] }]);
  const card = await readCard(page, 7);
  assert.deepEqual([card.title, card.check, card.buttons],
    ['Copied successfully', true, ['Open destination folder', 'Show files', 'Remove from list']]);
  await clean(page);
});

test('head: subtitle, "Clear finished", "When done" and the empty state', async () => {
  const page = await harness.open({
    setup: () => {
      window.__fakeHandlers = { pick_files: () => ['C:\\a.mp4', 'C:\\b.zip'] };
    },
  });
  const empty = () => page.isVisible('#empty-state');
  assert.equal(await empty(), true);
  assert.equal(await page.isVisible('#clear-finished'), false);
  assert.equal(await page.textContent('#empty-state .empty-text'),
    'Copy with CtrlC and paste with CtrlV in any Explorer window. KESTRIN Copier takes over automatically.');

  await emit(page, [job({ id: 2, status: 'done' }), job({ id: 1, status: 'running', speed: 0 })]);
  assert.equal(await empty(), false);
  assert.equal(await page.textContent('#transfers-sub'), '1 transfer running');
  assert.equal(await page.isVisible('#clear-finished'), true);
  await page.click('#clear-finished');
  assert.equal((await calls(page, 'clear_finished')).length, 1);

  await page.selectOption('#when-done', 'sleep');
  assert.deepEqual((await calls(page, 'set_after')).map((c) => c.args), [{ action: 'sleep' }]);
  assert.equal(await page.textContent('#toast'), 'The PC will sleep when all transfers finish');
  assert.equal(await page.locator('#when-pill.armed').count(), 1);
  await page.selectOption('#when-done', 'shutdown');
  assert.equal(await page.textContent('#toast'), 'The PC will shut down when all transfers finish');
  await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
  await page.selectOption('#when-done', 'none');
  assert.equal(await page.locator('#when-pill.armed').count(), 0);
  assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), false, 'no toast for "Do nothing"');
  assert.deepEqual((await calls(page, 'set_after')).map((c) => c.args.action), ['sleep', 'shutdown', 'none']);

  await emit(page, []);
  assert.equal(await empty(), true);
  await page.click('#choose-files');
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 2);
  assert.equal(await page.evaluate(() => window.kestrinPage.state.view), 'new');
  await page.click('.nav-btn[data-go="transfers"]');
  await page.click('#empty-state [data-go="new"]');
  assert.equal(await page.evaluate(() => window.kestrinPage.state.view), 'new');
  await clean(page);
});

// Where each figure box of each card stands (from the top left of the card list, whatever the
// view's scroll position), and how tall each card is, once the page's fonts have loaded.
async function readFigureLayout(page) {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page.$$eval('.job', (els) => els.map((card) => {
    const list = card.parentElement.getBoundingClientRect();
    const box = card.getBoundingClientRect();
    return {
      id: card.dataset.job,
      top: Math.round(box.top - list.top),
      height: Math.round(box.height),
      figs: [...card.querySelectorAll('.fig')].map((fig) => {
        const r = fig.getBoundingClientRect();
        const value = fig.querySelector('.fig-value');
        return {
          text: value.textContent, scroll: value.scrollWidth, client: value.clientWidth,
          top: Math.round(r.top - list.top), left: Math.round(r.left - list.left), width: Math.round(r.width),
          inside: r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom,
        };
      }),
    };
  }));
}

// The widest figures the formats give (four digits and a unit, a duration of hundreds of hours,
// six-digit file counts with instant items and failed files) on running cards and on a finished
// one, from a narrow window to a wide one: every figure shows in full inside its box, every box
// stands inside its card, and the boxes stand four in a row, two by two, or one below another
// as the window's width alone says.
test('card figures show in full at every window width', async () => {
  const wide = [
    job({ id: 1, done_bytes: 1023 * MB, total_bytes: 1023 * MB + 1, done_files: 1616, total_files: 30001,
      speed: 1023 * MB, eta: 3599999 }),
    job({ id: 2, done_bytes: 99.94 * MB, total_bytes: 99.94 * MB, done_files: 29999, total_files: 30001,
      speed: 99.94 * MB, eta: 56 }),
    job({ id: 3, done_bytes: 1023 * GB, total_bytes: 1023 * GB, done_files: 123456, instant: 4321,
      total_files: 250000, failed: 3, speed: 1023 * GB, eta: 36056 }),
    job({ id: 4, status: 'done', done_bytes: 9.99 * GB, total_bytes: 9.99 * GB, done_files: 1616, instant: 12,
      total_files: 30001, failed: 3, avg: 1023 * MB, elapsed: 36056, current: [] }),
  ];
  // [window width, rows the four boxes take]
  const table = [[600, 4], [761, 4], [762, 2], [800, 2], [920, 2], [1019, 2], [1020, 2], [1066, 2], [1074, 1],
    [1080, 1], [1102, 1], [1280, 1], [1380, 2], [1398, 1], [1430, 1], [1920, 1]];
  const page = await harness.open({ viewport: { width: 1080, height: 700 } });
  await emit(page, wide);
  for (const [width, rows] of table) {
    await page.setViewportSize({ width, height: 700 });
    await nextFrame(page);
    const cards = await readFigureLayout(page);
    assert.equal(cards.length, 4, `${width}`);
    for (const card of cards) {
      assert.equal(card.figs.length, 4, `${width} card ${card.id}`);
      for (const f of card.figs) {
        assert.ok(f.scroll <= f.client, `${width} card ${card.id}: "${f.text}" is cut (${f.scroll} > ${f.client})`);
        assert.ok(f.inside, `${width} card ${card.id}: the box of "${f.text}" leaves the card`);
      }
      assert.equal(new Set(card.figs.map((f) => f.top)).size, rows, `${width}: rows of card ${card.id}'s figures`);
    }
  }
  await clean(page);
});

// The live figures change several times a second, and their texts change width as they do
// ("99.8 MB/s", "101 MB/s", "1.01 GB/s"). Which row each box stands in, each box's width and
// the card's height follow from the window's width alone: nothing on a card, and no card below
// it, moves when only the speed changes, nor when the speed, the time left and the bytes done
// change together (the files figure, which may take more lines, stays as it is). The widths step
// through the ranges where boxes that grew with their text changed rows, around the default
// window (1080) and with the curve beside the text.
test('card figures and cards stay in place while the live figures change', async () => {
  const big = { done_files: 123456, instant: 4321, total_files: 250000, failed: 3 };
  const list = (tick) => [job({ id: 1, ...big, eta: 64, ...tick }), job({ id: 2, ...big, eta: 3700, ...tick }),
    job({ id: 3, ...tick })];
  const sequences = [
    ['the speed', [[99.8 * MB, '99.8 MB/s'], [101 * MB, '101 MB/s'], [1.01 * GB, '1.01 GB/s'], [1023 * MB, '1023 MB/s'],
      [99.8 * MB, '99.8 MB/s']].map(([speed, text]) => [{ speed }, { 0: text }])],
    ['the speed, time left and bytes done', [
      [{ speed: 9.5 * MB, eta: 360056, done_bytes: 999 * MB }, { 0: '9.50 MB/s', 1: '100:00:56', 2: '999 MB / 4.00 GB' }],
      [{ speed: 1023 * MB, eta: 3, done_bytes: 1023 * MB }, { 0: '1023 MB/s', 1: '00:03', 2: '1023 MB / 4.00 GB' }],
      [{ speed: 101 * MB, eta: 35999, done_bytes: 1.01 * GB }, { 0: '101 MB/s', 1: '9:59:59', 2: '1.01 GB / 4.00 GB' }],
    ]],
  ];
  const widths = [920, 1020];
  for (let w = 1074; w <= 1102; w += 4) widths.push(w);
  widths.push(1280);
  for (let w = 1398; w <= 1430; w += 4) widths.push(w);
  widths.push(1920);
  const page = await harness.open({ viewport: { width: 1080, height: 900 } });
  for (const width of widths) {
    await page.setViewportSize({ width, height: 900 });
    await nextFrame(page);
    for (const [what, ticks] of sequences) {
      let first = null;
      for (const [tick, texts] of ticks) {
        await emit(page, list(tick));
        await nextFrame(page);
        const cards = await readFigureLayout(page);
        for (const card of cards) {
          for (const [i, text] of Object.entries(texts)) assert.equal(card.figs[i].text, text, `${width}: card ${card.id}`);
        }
        // Everything but the texts that changed.
        const layout = cards.map((card) => ({
          id: card.id, top: card.top, height: card.height,
          figs: card.figs.map((f, i) => ({ top: f.top, left: f.left, width: f.width, text: i in texts ? '' : f.text })),
        }));
        if (first === null) {
          first = layout;
        } else {
          assert.deepEqual(layout, first, `${width}, ${what}: the layout at ${Object.values(texts).join(', ')}`);
        }
      }
    }
  }
  await clean(page);
});

test('speed curve: drawn to scale with the newest sample at the right edge', async () => {
  const page = await harness.open();
  const samples = [10, 20, 30, 40, 50, 60].map((v) => v * MB);
  await emit(page, [job({ id: 1, hist: samples }), job({ id: 2, status: 'done', hist: [5 * MB] })]);
  await nextFrame(page);
  const probe = await page.evaluate((hist) => {
    const canvas = document.querySelector('.job .spark canvas');
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    const dpr = window.devicePixelRatio;
    const scale = 1.18 * Math.max(...hist);
    const y = h - 4 - (hist[hist.length - 1] / scale) * (h - 30);
    const ctx = canvas.getContext('2d');
    const pixel = (x, yy) => [...ctx.getImageData(Math.round(x * dpr), Math.round(yy * dpr), 1, 1).data];
    return {
      size: [canvas.width, canvas.height, Math.round(w * dpr), Math.round(h * dpr)],
      dot: pixel(w - 3, y),
      above: pixel(w - 3, Math.max(0, y - 14)),
      leftEmpty: pixel(2, h - 6),
      sparkShownForDone: !document.querySelectorAll('.job')[1].querySelector('.spark').hidden,
    };
  }, samples);
  assert.equal(probe.size[0], probe.size[2]);
  assert.equal(probe.size[1], probe.size[3]);
  assert.ok(probe.dot[0] > 200 && probe.dot[1] > 200 && probe.dot[2] > 200, `white dot at the newest sample: ${probe.dot}`);
  assert.ok(probe.above[3] < 120, `nothing drawn well above it: ${probe.above}`);
  assert.equal(probe.leftEmpty[3], 0, 'six samples cover only the right end');
  assert.equal(probe.sparkShownForDone, false, 'a finished job with one sample has no curve');
  await clean(page);
});

// Run in the page before its script: counts reads of laid-out sizes made while the page has DOM
// writes not yet laid out (each one makes the browser lay the page out there and then), with
// the name of what was read.
function countForcedLayouts() {
  const writes = new MutationObserver(() => undefined);
  writes.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  window.__forced = [];
  const note = (name) => {
    if (writes.takeRecords().length > 0) window.__forced.push(name);
  };
  const wrap = (proto, names) => {
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (d && d.get) {
        Object.defineProperty(proto, name, { ...d, get() { note(name); return d.get.call(this); } });
      } else if (d && typeof d.value === 'function') {
        Object.defineProperty(proto, name, { ...d, value(...args) { note(name); return d.value.apply(this, args); } });
      }
    }
  };
  wrap(Element.prototype, ['clientWidth', 'clientHeight', 'clientTop', 'clientLeft', 'scrollWidth', 'scrollHeight',
    'scrollTop', 'scrollLeft', 'getBoundingClientRect', 'getClientRects']);
  wrap(HTMLElement.prototype, ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft', 'offsetParent', 'innerText']);
  wrap(window, ['getComputedStyle']);
}

test('a "jobs" event reads no laid-out size after writing, and every curve is drawn at its box\'s size', async () => {
  // Wide: the curve box stands right of the card's text and is as tall as the card.
  const page = await harness.open({ setup: countForcedLayouts, viewport: { width: 1500, height: 900 } });
  const hist = (round) => Array.from({ length: 40 }, (_, i) => (20 + ((i + round) % 7) * 5) * MB);
  const running = (round, ids) => ids.map((id) => job({
    id, done_bytes: (round + id) * 100 * MB, speed: (40 + round) * MB, hist: hist(round),
    current: [{ name: `dir\\file${round}.bin`, size: 8 * MB, done: round * MB, verifying: false }],
  }));
  const finished = job({
    id: 10, status: 'failed', failed: 3, current: [], hist: hist(3),
    errors: ['Can\'t read a.bin: Access denied', 'Can\'t read b.bin: Access denied', 'Can\'t read c.bin: Access denied'],
  });
  const ten = Array.from({ length: 10 }, (_, i) => 10 - i);
  const events = [
    ['ten new cards', running(1, ten)],
    ['new figures for each', running(2, ten)],
    ['one ends with errors, one is added, one leaves', [...running(3, [11]), finished, ...running(3, ten.slice(1, -1))]],
    ['new figures again', [...running(4, [11]), finished, ...running(4, ten.slice(1, -1))]],
  ];
  // The drawn bitmap against the box in device pixels; a box of a fractional size may round
  // either way, which is invisible.
  const fits = (s) => Math.abs(s.drawn[0] - s.box[0]) <= 1 && Math.abs(s.drawn[1] - s.box[1]) <= 1 && s.box[1] > 0;
  const sizes = () => page.$$eval('.job', (cards) => cards.map((card) => {
    const c = card.querySelector('canvas');
    const dpr = window.devicePixelRatio;
    return {
      id: card.dataset.job, drawn: [c.width, c.height],
      box: [Math.round(c.clientWidth * dpr), Math.round(c.clientHeight * dpr)],
    };
  }));

  let before = null;
  for (const [what, list] of events) {
    if (what === 'one ends with errors, one is added, one leaves') {
      before = (await sizes()).find((s) => s.id === '10');
    }
    const forced = await page.evaluate((l) => {
      window.__forced.length = 0;
      window.__fake.emit('jobs', l);
      return window.__forced.slice();
    }, list);
    assert.deepEqual(forced, [], `${what}: sizes read after writes`);
    await nextFrame(page);
    for (const s of await sizes()) assert.ok(fits(s), `${what}: card ${s.id}'s curve fits its box: ${JSON.stringify(s)}`);
  }
  const after = (await sizes()).find((s) => s.id === '10');
  assert.ok(Math.abs(after.box[1] - before.box[1]) > 4, `the finished card changed height (${before.box[1]} -> ${after.box[1]}), and its curve followed`);

  // Cards updated while another view shows are drawn when the view shows again.
  await page.evaluate(() => window.kestrinPage.handleIntent('navigate', 'history'));
  await emit(page, [...running(5, [11]), finished, ...running(5, ten.slice(1, -1))]);
  await page.evaluate(() => window.kestrinPage.handleIntent('navigate', 'transfers'));
  await nextFrame(page);
  const shown = await sizes();
  assert.equal(shown.length, 10);
  for (const s of shown) assert.ok(fits(s), `card ${s.id} after the view showed again: ${JSON.stringify(s)}`);
  await clean(page);
});
