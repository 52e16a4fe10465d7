'use strict';
// Transfers through the real page of the program under Wine: a copy and a move of real trees
// built in the new-transfer view (dropped sources, inspection, drive tiles), live cards over the
// event stream, a conflict answered from the card, pause, resume, cancel and continue, the retry
// of failed files and of a source that could not be read, and the history afterwards. One program for the whole file; the tests run in
// order and build on each other's jobs.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Program, BUILD, waitFor, holdWith } = require('./lib/program');
const { launchBrowser } = require('./lib/browser');
const {
  openProgramPage, nextJobEvents, dropFiles, answerDialog, writeTree, readTree, waitForJob,
} = require('./lib/program_page');

const FINAL = ['done', 'failed', 'cancelled'];
const HOLDER = path.join(BUILD, 'tests', 'win', 'engine', 'engine_hold_helper.exe');
const program = new Program('page-transfer');
let browser;
let page;
let nextId = 1; // the program numbers its jobs from 1

test.before(async () => {
  browser = await launchBrowser();
  await program.start(['--tray']);
  page = await openProgramPage(browser, program);
});

test.after(async () => {
  if (browser) await browser.close();
  await program.dispose();
});

// Every file already at `out` holds what the same file of the source holds: no copy cut short,
// left empty or given another file's bytes. `source` is the source's readTree.
function assertCopiesMatch(out, source, when) {
  for (const [rel, hash] of Object.entries(readTree(out))) {
    assert.equal(hash, source[rel], `${rel} ${when}: ${hash === null ? 'a folder' : 'content'} differs from the source`);
  }
}

// The card of a job, once the page shows it.
async function jobCard(id) {
  const card = page.locator(`.job[data-job="${id}"]`);
  await card.waitFor({ timeout: 60000 });
  return card;
}

test('the page starts against the program: empty state, version and the drives', async () => {
  assert.equal(await page.isVisible('#empty-state'), true);
  assert.equal(await page.textContent('#about-version'), 'v1.1.1');
  await page.click('.nav-btn[data-go="new"]');
  await page.waitForSelector('#drives .drive');
  const letters = await page.$$eval('#drives .d-name', (ds) => ds.map((d) => d.textContent.replace(/^.*\(/, '(')));
  assert.ok(letters.includes('(C:)'), `drive C: listed: ${letters}`);
  await page.click('#drives .drive[data-root="C:\\\\"]');
  assert.equal(await page.inputValue('#dest'), 'C:\\');
  assert.equal(await page.locator('#drives .drive.selected').count(), 1);
  assert.deepEqual(page.problems, []);
});

test('a copy of a real tree from the new-transfer view', async () => {
  const src = program.cFolder('page/Photos');
  writeTree(src.unix, {
    'a.txt': 'alpha', 'sub/b.bin': Buffer.alloc(300000, 3), 'sub/deeper/c.txt': 'gamma'.repeat(1000), 'Ünïcode ñame.txt': 'u',
  });
  const dst = program.cFolder('page/Backup');
  await page.click('.nav-btn[data-go="new"]');
  await dropFiles(program, [src.win]);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  assert.equal(await page.textContent('#src-list .src-detail'), '4 files · 298 KB');
  assert.equal(await page.textContent('#total-line'), '1 item · 4 files');
  await page.fill('#dest', dst.win);
  await page.click('#go-copy');
  await page.waitForFunction(() => window.kestrinPage.state.view === 'transfers');
  const id = nextId++;
  const job = await waitForJob(page, id, FINAL);
  assert.equal(job.status, 'done', JSON.stringify(job.errors));
  assert.deepEqual(readTree(path.join(dst.unix, 'Photos')), readTree(src.unix));

  const c = await jobCard(id);
  assert.equal(await c.locator('.t-main').textContent(), 'Copied successfully');
  assert.equal(await c.locator('.t-label').textContent(), 'Photos');
  assert.equal(await c.locator('.note').textContent(), `Saved to ${dst.win}`);
  assert.equal(await c.locator('.ring-check').count(), 1);
  assert.deepEqual(await c.locator('.job-buttons button').evaluateAll((bs) => bs.map((b) => b.title)),
    ['Open destination folder', 'Show files', 'Remove from list']);
  await c.locator('[title="Show files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.textContent('#modal-title'), 'Files (4)');
  await page.keyboard.press('Escape');

  // The destination is now the first recent folder.
  await page.click('.nav-btn[data-go="new"]');
  assert.equal(await page.textContent('#recent-chips .rchip:first-child'), dst.win);
  assert.deepEqual(page.problems, []);
});

test('a move within the drive is instant', async () => {
  const src = program.cFolder('page/Projects');
  writeTree(src.unix, { 'one.txt': '1', 'deep/two.txt': '22' });
  const before = readTree(src.unix);
  const dst = program.cFolder('page/Moved');
  await page.click('.nav-btn[data-go="new"]');
  await dropFiles(program, [src.win]);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  await page.fill('#dest', dst.win);
  await page.click('#go-move');
  const id = nextId++;
  const job = await waitForJob(page, id, FINAL);
  assert.equal(job.status, 'done', JSON.stringify(job.errors));
  assert.equal(fs.existsSync(src.unix), false, 'the source is gone');
  assert.deepEqual(readTree(path.join(dst.unix, 'Projects')), before);
  const c = await jobCard(id);
  assert.equal(await c.locator('.t-main').textContent(), 'Moved successfully');
  assert.equal(await c.locator('.note').textContent(), `Moved to ${dst.win} · 1 item moved instantly`);
  assert.equal(await c.locator('.fig-1').textContent(), 'Instant');
  assert.equal(await c.locator('.spark').isHidden(), true);
});

test('a conflict is answered from the card\'s buttons', async () => {
  const src = program.cFolder('page/Clash');
  writeTree(src.unix, { 'same.txt': 'new', 'other.txt': 'o' });
  const dst = program.cFolder('page/ClashOut');
  writeTree(path.join(dst.unix, 'Clash'), { 'same.txt': 'old' });
  await page.click('.nav-btn[data-go="new"]');
  await dropFiles(program, [src.win]);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  await page.fill('#dest', dst.win);
  await page.click('#go-copy');
  const id = nextId++;
  await waitForJob(page, id, ['waiting']);
  const c = await jobCard(id);
  await c.locator('.prompt:not([hidden])').waitFor();
  assert.equal(await c.locator('.t-main').textContent(), 'Your answer is needed');
  const choices = await c.locator('.q-buttons .btn').allTextContents();
  assert.ok(choices.includes('Keep both'), `choices: ${choices}`);
  await c.locator('.q-buttons .btn', { hasText: 'Keep both' }).click();
  const job = await waitForJob(page, id, FINAL);
  assert.equal(job.status, 'done', JSON.stringify(job.errors));
  const names = fs.readdirSync(path.join(dst.unix, 'Clash')).sort();
  assert.equal(names.length, 3, `both copies kept: ${names}`);
  // The file that was there keeps its name and content; the new one takes the next free name.
  const kept = Object.fromEntries(names.map((n) => [n, fs.readFileSync(path.join(dst.unix, 'Clash', n), 'utf8')]));
  assert.deepEqual(kept, { 'other.txt': 'o', 'same (2).txt': 'new', 'same.txt': 'old' });
  assert.equal(await c.locator('.prompt').isHidden(), true);
});

test('pause, resume, cancel (after the confirmation) and continue', async (t) => {
  // One worker, so that a pause holds the job between two files.
  await page.click('.nav-btn[data-go="settings"]');
  await page.selectOption('#set-threads', '1');
  await page.waitForFunction(() => window.kestrinPage.state.settings.threads === 1);
  const src = program.cFolder('page/Many');
  const files = {};
  for (let i = 0; i < 3000; i += 1) files[`f${String(i).padStart(4, '0')}.txt`] = `file ${i}\n`.repeat(200);
  writeTree(src.unix, files);
  const source = readTree(src.unix);
  const dst = program.cFolder('page/ManyOut');
  const out = path.join(dst.unix, 'Many');
  await page.click('.nav-btn[data-go="new"]');
  await dropFiles(program, [src.win]);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  await page.fill('#dest', dst.win);
  await page.click('.option-switch'); // verified copies: each file takes longer
  await page.click('#go-copy');
  const id = nextId++;
  const c = await jobCard(id);

  await c.locator('.job-buttons [title="Pause"]').click({ timeout: 60000 });
  await waitForJob(page, id, ['paused']);
  assert.equal(await c.locator('.t-main').textContent(), 'Paused');
  assert.equal(await c.locator('.fig-1').textContent(), 'Paused');
  assert.equal(await c.locator('.spark-left').textContent(), 'Live speed · 1 parallel · verify on');
  // Held between two files: the figures and the disk stand still over the next events.
  await nextJobEvents(page, 2);
  const heldAt = await page.evaluate((i) => window.kestrinPage.state.jobs.find((j) => j.id === i).done_files, id);
  const onDisk = fs.readdirSync(out).length;
  await nextJobEvents(page, 4);
  assert.equal(await page.evaluate((i) => window.kestrinPage.state.jobs.find((j) => j.id === i).done_files, id), heldAt);
  assert.equal(fs.readdirSync(out).length, onDisk);
  assert.ok(heldAt < 3000, `paused before the end (${heldAt} done)`);
  assertCopiesMatch(out, source, 'while paused');
  t.diagnostic(`paused after ${heldAt} of 3000 files`);

  await c.locator('[title="Resume"]').click();
  await waitForJob(page, id, ['running', ...FINAL]);
  const asked = await answerDialog(page, () => c.locator('.job-buttons [title="Cancel"]').click(), {
    what: 'the cancel question',
  });
  assert.equal(asked, 'Cancel this transfer? Files that are already done stay in place.');
  const cancelled = await waitForJob(page, id, FINAL);
  assert.equal(cancelled.status, 'cancelled');
  assert.ok(cancelled.pending > 0, 'files were left');
  assert.equal(await c.locator('.t-main').textContent(), 'Cancelled');
  // The files already done stay, whole; the file the cancel cut into, if any, is not left
  // half-written.
  assert.ok(fs.readdirSync(out).length >= cancelled.done_files, 'the done files stay in place');
  assertCopiesMatch(out, source, 'after the cancel');

  // "Continue" carries on where the job stopped.
  await c.locator('[title="Continue"]').click();
  const done = await waitForJob(page, id, ['done', 'failed']);
  assert.equal(done.status, 'done', JSON.stringify(done.errors));
  assert.equal(fs.readdirSync(out).length, 3000);
  assert.deepEqual(readTree(out), source, 'the continued copy holds every file of the source, byte for byte');
  await c.locator('[title="Show files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.textContent('#modal-title'), 'Files (3000+)');
  await page.keyboard.press('Escape');
});

test('failed files are retried from the card', async () => {
  const src = program.cFolder('page/Blocked');
  writeTree(src.unix, { 'top.txt': 'top', 'sub/inner.txt': 'inner' });
  const dst = program.cFolder('page/BlockedOut');
  // A folder stands where a file should go, even with "Replace".
  fs.mkdirSync(path.join(dst.unix, 'Blocked', 'top.txt'), { recursive: true });
  await page.click('.nav-btn[data-go="new"]');
  await page.click('#new-conflict [data-value="overwrite"]');
  await dropFiles(program, [src.win]);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  await page.fill('#dest', dst.win);
  await page.click('#go-copy');
  const id = nextId++;
  const first = await waitForJob(page, id, FINAL);
  assert.equal(first.failed, 1, JSON.stringify(first));
  const c = await jobCard(id);
  assert.equal(await c.locator('.t-main').textContent(), 'Copied with 1 error');
  assert.equal(await c.locator('.fig-4 .bad').textContent(), '1 failed');
  assert.ok((await c.locator('.note').textContent()).includes('see what failed'));

  await c.locator('.note [data-act="files"]').click();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.locator('#modal-body .state-dot.bad').count(), 1);
  await page.keyboard.press('Escape');

  fs.rmSync(path.join(dst.unix, 'Blocked', 'top.txt'), { recursive: true });
  await c.locator('[title="Retry 1 failed file"]').click();
  await page.waitForFunction((i) => {
    const job = window.kestrinPage.state.jobs.find((j) => j.id === i);
    return job && job.status === 'done' && job.failed === 0;
  }, id, { timeout: 60000 }).catch(async () => {
    const job = await page.evaluate((i) => window.kestrinPage.state.jobs.find((j) => j.id === i), id);
    throw new Error(`the retry did not end cleanly: ${JSON.stringify(job)}`);
  });
  assert.equal(fs.readFileSync(path.join(dst.unix, 'Blocked', 'top.txt'), 'utf8'), 'top');
  assert.equal(await c.locator('.t-main').textContent(), 'Copied successfully');
});

// Keeps a file or folder (Windows path) open sharing nothing, from another process in the
// program's prefix, until release() is awaited.
function hold(win) {
  return holdWith(program.prefix, [HOLDER, win], win);
}

test('a source folder another program holds is read again by the card\'s Retry once it is let go', async () => {
  const src = program.cFolder('page/Unread');
  writeTree(src.unix, { 'Held/inner.txt': 'inner', 'free.txt': 'free' });
  const dst = program.cFolder('page/UnreadOut');
  const holder = await hold(`${src.win}\\Held`);
  try {
    await page.click('.nav-btn[data-go="new"]');
    await dropFiles(program, [`${src.win}\\Held`, `${src.win}\\free.txt`]);
    await page.waitForFunction(() => window.kestrinPage.state.info.size === 2);
    await page.fill('#dest', dst.win);
    await page.click('#go-copy');
    const id = nextId++;
    const first = await waitForJob(page, id, FINAL);
    // The folder could not be listed: a job error, not a failed file.
    assert.equal(first.status, 'done', JSON.stringify(first));
    assert.equal(first.failed, 0, JSON.stringify(first));
    assert.equal(first.errors.length, 1, JSON.stringify(first.errors));
    assert.match(first.errors[0], /Held/);
    assert.equal(fs.readFileSync(path.join(dst.unix, 'free.txt'), 'utf8'), 'free');
    assert.equal(fs.existsSync(path.join(dst.unix, 'Held', 'inner.txt')), false);

    const c = await jobCard(id);
    assert.equal(await c.locator('.t-main').textContent(), 'Copied with 1 error');
    assert.equal(await c.locator('.t-label').textContent(), 'Held + 1 more');
    assert.equal(await c.locator('.ring-check').count(), 0);
    assert.deepEqual(await c.locator('.job-buttons button').evaluateAll((bs) => bs.map((b) => b.title)),
      ['Open destination folder', 'Retry', 'Show files', 'Remove from list']);

    await holder.release();
    await c.locator('.job-buttons [title="Retry"]').click();
    await page.waitForFunction((i) => {
      const job = window.kestrinPage.state.jobs.find((j) => j.id === i);
      return job && job.status === 'done' && job.done_files === 2;
    }, id, { timeout: 60000 }).catch(async () => {
      const job = await page.evaluate((i) => window.kestrinPage.state.jobs.find((j) => j.id === i), id);
      throw new Error(`the retry did not bring the held folder's file: ${JSON.stringify(job)}`);
    });
    assert.equal(fs.readFileSync(path.join(dst.unix, 'Held', 'inner.txt'), 'utf8'), 'inner');
    const second = await page.evaluate((i) => window.kestrinPage.state.jobs.find((j) => j.id === i), id);
    assert.deepEqual([second.failed, second.errors], [0, []]);
    await page.waitForFunction((i) => document.querySelector(`.job[data-job="${i}"] .ring-check`), id);
    assert.equal(await c.locator('.t-main').textContent(), 'Copied successfully');

    // The history keeps both runs: the first with its error among the failures, the rerun clean.
    await page.click('.nav-btn[data-go="history"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#h-rows .h-title')]
      .filter((t) => t.textContent === 'Copied Held + 1 more').length === 2);
    const rows = await page.$$eval('#h-rows tr', (trs) => trs
      .filter((tr) => tr.querySelector('.h-title').textContent === 'Copied Held + 1 more')
      .map((tr) => [tr.querySelector('.h-ic').className, tr.querySelector('.h-detail').textContent]));
    assert.deepEqual(rows, [
      ['h-ic copy', `→ ${dst.win} · 2 files`],
      ['h-ic bad', `→ ${dst.win} · 1 file · 1 failed`],
    ]);
  } finally {
    await holder.release();
  }
});

test('the history lists the finished transfers', async () => {
  await page.click('.nav-btn[data-go="history"]');
  await page.waitForFunction(() => document.querySelectorAll('#h-rows tr').length >= 5);
  const titles = await page.$$eval('#h-rows .h-title', (ts) => ts.map((t) => t.textContent));
  for (const t of ['Copied Photos', 'Moved Projects', 'Copied Clash', 'Copied Many', 'Copied Blocked']) {
    assert.ok(titles.includes(t), `${t} in ${titles}`);
  }
  assert.equal(await page.textContent('#h-count'), String(titles.length));
  assert.equal(await page.isHidden('#h-empty'), true);
  assert.deepEqual(page.problems, []);
});
