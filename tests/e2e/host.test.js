'use strict';
// The running program as a desktop host: the loopback server's refusals, later launches
// handing over to the running instance, the window and tray behaviour, and quitting from the
// tray with and without unfinished transfers. One program for the whole file.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Program, request, waitFor, runWine, BUILD } = require('./lib/program');

const CLIPBOARD_HELPER = path.join(BUILD, 'tests', 'win', 'shellx', 'shellx_clipboard_helper.exe');
const { launchBrowser } = require('./lib/browser');

const program = new Program('host');
let browser;
let page;

test.before(async () => {
  browser = await launchBrowser();
  await program.start(['--tray']);
  page = await browser.newPage();
  await page.goto(program.url);
  await page.evaluate(() => {
    window.__events = [];
    for (const name of ['jobs', 'navigate', 'pick', 'toast', 'settings', 'confirm-quit']) {
      window.__KESTRIN__.listen(name, (payload) => window.__events.push({ name, payload }));
    }
    return window.__KESTRIN__.invoke('bootstrap', {});
  });
});

test.after(async () => {
  if (browser) await browser.close();
  await program.dispose();
});

const events = (name) => page.evaluate((n) => window.__events.filter((e) => e.name === n), name);
const clearEvents = () => page.evaluate(() => (window.__events.length = 0));

test('the first launch with --tray shows no window but has its tray icon', async () => {
  const w = await program.windowState();
  assert.equal(w.exists, true);
  assert.equal(w.visible, false);
  assert.equal(w.tray, true);
});

test('the loopback server refuses foreign requests and changes nothing', async () => {
  const u = new URL(program.url);
  const token = u.pathname.split('/')[1];
  const post = (headers, body = '{}', p = `${program.url}__invoke/set_after`) =>
    request(p, { method: 'POST', headers: { 'Content-Type': 'application/json', Origin: program.origin, ...headers }, body });
  const sleep = JSON.stringify({ action: 'sleep' });
  const cases = [
    ['no token', () => request(`${u.origin}/`), 404],
    ['wrong token', () => request(`${u.origin}/${'0'.repeat(token.length)}/`), 404],
    // A prefix of the token is no token (else it could be found one character at a time); the
    // call would arm the after-all action, which stays 'none' below.
    ['token without its last character', () => post({}, sleep, `${u.origin}/${token.slice(0, -1)}/__invoke/set_after`), 404],
    ['one-character token', () => post({}, sleep, `${u.origin}/${token.slice(0, 1)}/__invoke/set_after`), 404],
    ['foreign Host', () => request(program.url, { headers: { Host: `localhost:${u.port}` } }), 421],
    ['foreign Origin', () => post({ Origin: 'http://example.invalid' }), 403],
    ['wrong content type', () => post({ 'Content-Type': 'text/plain' }), 415],
    ['oversized body', () => post({}, JSON.stringify({ action: 'x'.repeat(9 * 1024 * 1024) })), 413],
    ['GET on a command', () => request(`${program.url}__invoke/bootstrap`), 405],
  ];
  for (const [what, send, status] of cases) {
    const r = await send();
    assert.equal(r.status, status, what);
    assert.equal(r.headers['access-control-allow-origin'], undefined, what);
  }
  // Malformed and mistyped calls get the command's error and change nothing.
  const bad = await post({}, '{"action": ');
  assert.equal(bad.status, 200);
  assert.match(JSON.parse(bad.body).err, /set_after/);
  await assert.rejects(program.invoke('no_such_command'), /command no_such_command not found/);
  await assert.rejects(program.invoke('start_transfer', { sources: 'C:\\', dest: 'C:\\x', op: 'copy' }), /sources/);
  const boot = await program.invoke('bootstrap');
  assert.equal(boot.after, 'none');
  assert.deepEqual(boot.jobs, []);
});

test('later launches hand their arguments to the running instance', async () => {
  await clearEvents();
  const r = await program.launch(['--copyto', 'C:\\one', 'C:\\two', 'C:\\One']);
  assert.equal(r.code, 0);
  const picks = await waitFor(async () => {
    const p = await events('pick');
    return p.length ? p : null;
  }, { what: 'the pick event' });
  assert.deepEqual(picks[0].payload, { files: ['C:\\one', 'C:\\two', 'C:\\One'], op: 'copy' });
  const order = await page.evaluate(() => window.__events.map((e) => e.name).filter((n) => n !== 'jobs'));
  assert.deepEqual(order.slice(0, 2), ['navigate', 'pick']);
  assert.equal((await events('navigate'))[0].payload, 'new');
  await waitFor(async () => (await program.windowState()).visible, { what: 'the window to show' });

  await program.invoke('win', { action: 'hide' });
  await waitFor(async () => !(await program.windowState()).visible, { what: 'the window to hide' });
  assert.equal((await program.launch(['--tray'])).code, 0);
  await waitFor(async () => (await program.windowState()).visible, { what: 'a later --tray to show the window' });
});

test('win and the tray drive the real window', async () => {
  const state = () => program.windowState();
  await program.invoke('win', { action: 'max' });
  await waitFor(async () => (await state()).maximized, { what: 'maximised' });
  await program.invoke('win', { action: 'max' });
  await waitFor(async () => !(await state()).maximized, { what: 'restored' });
  assert.equal(await program.invoke('win', { action: 'bogus' }), null);

  await program.invoke('win', { action: 'min' });
  await waitFor(async () => (await state()).minimized, { what: 'minimised' });
  await program.tray({ icon: 'right_up' });
  await program.tray({ icon: 'left_down' });
  assert.equal((await state()).minimized, true, 'a right click or a press shows nothing');
  await program.tray({ icon: 'left_up' });
  await waitFor(async () => {
    const s = await state();
    return s.visible && !s.minimized;
  }, { what: 'a left click to restore the window' });

  await program.invoke('win', { action: 'hide' });
  await waitFor(async () => !(await state()).visible, { what: 'hidden' });
  await clearEvents();
  await program.tray({ item: 'new' });
  await waitFor(async () => (await state()).visible, { what: 'New transfer to show the window' });
  // The event may reach the test's stream a moment after the window shows.
  const navigated = await waitFor(async () => {
    const seen = await events('navigate');
    return seen.length > 0 && seen;
  }, { what: 'the navigate event of New transfer' });
  assert.deepEqual(navigated.map((e) => e.payload), ['new']);
});

test('the tray check item turns the takeover off and stores it', async () => {
  await clearEvents();
  await program.tray({ item: 'takeover' });
  const settings = await waitFor(async () => (await events('settings'))[0], { what: 'the settings event' });
  assert.equal(settings.payload.takeover, false);
  const stored = JSON.parse(fs.readFileSync(path.join(program.dataDir(), 'settings.json'), 'utf8'));
  assert.equal(stored.takeover, false);
});

test('"--paste" takes the clipboard\'s files into the folder and empties it after a cut', async () => {
  const src = program.cFolder('paste/src');
  const dst = program.cFolder('paste/dst');
  fs.writeFileSync(path.join(src.unix, 'cut.txt'), 'cut me');
  const put = await runWine(program.prefix, [CLIPBOARD_HELPER, 'files', '2', `${src.win}\\cut.txt`]);
  assert.equal(put.code, 0, 'the clipboard helper put the file list');
  assert.deepEqual(await program.invoke('clipboard_sources'), [`${src.win}\\cut.txt`]);

  await clearEvents();
  assert.equal((await program.launch(['--paste', `${dst.win}"`])).code, 0);
  const job = await waitFor(async () => {
    const jobs = await program.invoke('bootstrap').then((b) => b.jobs);
    return jobs.find((j) => j.origin === 'menu' && j.status === 'done');
  }, { what: 'the paste job to finish' });
  assert.equal(job.op, 'move');
  assert.equal(fs.readFileSync(path.join(dst.unix, 'cut.txt'), 'utf8'), 'cut me');
  assert.equal(fs.existsSync(path.join(src.unix, 'cut.txt')), false);
  assert.deepEqual(await program.invoke('clipboard_sources'), [], 'a cut empties the clipboard');

  // With nothing on the clipboard the page is told so.
  assert.equal((await program.launch(['--paste', dst.win])).code, 0);
  const toast = await waitFor(async () => (await events('toast'))[0], { what: 'the empty-clipboard toast' });
  assert.equal(toast.payload, 'The clipboard has no files. Copy (Ctrl+C) or cut (Ctrl+X) files first.');
  await program.invoke('clear_finished');
});

test('the asynchronous commands answer from the worker pool', async () => {
  const drives = await program.invoke('list_drives');
  assert.ok(drives.some((d) => d.root === 'C:\\'), JSON.stringify(drives));
  const src = program.cFolder('inspect');
  fs.writeFileSync(path.join(src.unix, 'x.bin'), Buffer.alloc(1234));
  const info = await program.invoke('inspect', { paths: [src.win, 'C:\\no\\such\\path'] });
  assert.equal(info.length, 2);
  assert.equal(info[0].exists, true);
  assert.equal(info[0].size, 1234);
  assert.equal(info[1].exists, false);
  await assert.rejects(program.invoke('inspect', {}), /missing required key paths/);
});

test('tray Quit asks while a transfer is unfinished, and quits at once when none is', async () => {
  const src = program.cFolder('quit/src');
  const dst = program.cFolder('quit/dst');
  fs.writeFileSync(path.join(src.unix, 'same.txt'), 'new');
  fs.writeFileSync(path.join(dst.unix, 'same.txt'), 'old');
  const id = await program.invoke('start_transfer', {
    sources: [src.win + '\\same.txt'], dest: dst.win, op: 'copy', conflict: 'ask',
  });
  await waitFor(async () => {
    const jobs = await program.invoke('bootstrap').then((b) => b.jobs);
    return jobs.find((j) => j.id === id && j.status === 'waiting');
  }, { what: 'the job to wait on its conflict prompt' });

  await program.invoke('win', { action: 'hide' });
  await clearEvents();
  await program.tray({ item: 'quit' });
  await waitFor(async () => (await events('confirm-quit')).length, { what: 'confirm-quit' });
  assert.deepEqual((await events('navigate')).map((e) => e.payload), ['transfers']);
  assert.equal((await program.windowState()).visible, true);
  assert.equal(program.child.exitCode, null, 'still running');

  await program.invoke('job_action', { id, action: 'cancel' });
  await waitFor(async () => {
    const jobs = await program.invoke('bootstrap').then((b) => b.jobs);
    return jobs.find((j) => j.id === id && j.status === 'cancelled');
  }, { what: 'the job to be cancelled' });
  assert.equal(fs.readFileSync(path.join(dst.unix, 'same.txt'), 'utf8'), 'old');
  const exit = await program.quitFromTray();
  assert.equal(exit.code, 0);
});
