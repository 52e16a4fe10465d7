'use strict';
// Start-up switches and the relaunch marker against a real Wine registry and data folder:
// "--register" and "--unregister" write or remove the Explorer verbs and the start-with-Windows
// entry and end with 0 without a window; "--tray --register" is an ordinary start; a fresh
// relaunch marker decides the window and is consumed; a settings file held by another program
// while the program starts is neither reset nor applied in its absence.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Program, runWine, waitFor, holdFile } = require('./lib/program');

const VERB_KEY = 'HKCU\\Software\\Classes\\Directory\\Background\\shell\\KESTRINCopier.Paste';
const RUN_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';

const program = new Program('startup');
test.afterEach(() => program.stop());
test.after(() => program.dispose());

async function query(key, value) {
  const args = ['reg', 'query', key];
  if (value) args.push('/v', value);
  return (await runWine(program.prefix, args)).code === 0;
}

function writeSettings(settings) {
  fs.mkdirSync(program.dataDir(), { recursive: true });
  fs.writeFileSync(path.join(program.dataDir(), 'settings.json'), JSON.stringify(settings));
}

test('--register and --unregister end at once with 0 and change the registry', async () => {
  const reg = await program.launch(['--register']);
  assert.equal(reg.code, 0);
  assert.equal(fs.existsSync(program.urlFile), false, 'no page was served');
  assert.ok(await query(VERB_KEY), 'verbs written with the default settings');
  assert.ok(await query(RUN_KEY, 'KESTRIN Copier'), 'start-with-Windows written');

  const unreg = await program.launch(['--unregister']);
  assert.equal(unreg.code, 0);
  assert.equal(await query(VERB_KEY), false);
  assert.equal(await query(RUN_KEY, 'KESTRIN Copier'), false);

  writeSettings({ context_menu: false, autostart: true });
  assert.equal((await program.launch(['--register'])).code, 0);
  assert.equal(await query(VERB_KEY), false, 'context_menu off in settings.json');
  assert.ok(await query(RUN_KEY, 'KESTRIN Copier'));
});

test('--register and --unregister leave a pending relaunch marker untouched for the next start', async () => {
  // Written by an update just before its install: only the next ordinary start may read and
  // consume it, whatever registration runs in between.
  const marker = path.join(program.dataDir(), 'relaunch.json');
  const text = JSON.stringify({ show: false, time: Math.floor(Date.now() / 1000) });
  fs.mkdirSync(program.dataDir(), { recursive: true });
  fs.writeFileSync(marker, text);
  for (const args of [['--register'], ['--unregister']]) {
    assert.equal((await program.launch(args)).code, 0, args.join(' '));
    assert.equal(fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'), text, `the marker after ${args.join(' ')}`);
  }
  fs.rmSync(marker);
});

test('"--tray --register" is an ordinary start that stays in the tray', async () => {
  writeSettings({ context_menu: true, autostart: false });
  await program.start(['--tray', '--register']);
  const w = await program.windowState();
  assert.equal(w.visible, false);
  assert.ok(await query(VERB_KEY), 'set-up applies the stored settings');
  assert.equal(await query(RUN_KEY, 'KESTRIN Copier'), false);
  assert.equal((await program.quitFromTray()).code, 0);
});

test('a fresh relaunch marker drops the arguments and is consumed', async () => {
  const marker = path.join(program.dataDir(), 'relaunch.json');
  fs.writeFileSync(marker, JSON.stringify({ show: true, time: Math.floor(Date.now() / 1000) }));
  await program.start(['--tray']);
  await waitFor(async () => (await program.windowState()).visible, { what: 'the window of a relaunch with show' });
  assert.equal(fs.existsSync(marker), false, 'the marker is deleted');
  await program.invoke('quit');
  assert.equal((await program.ended({ after: 'the quit command' })).code, 0);
});

test('"--REGISTER" is an ordinary start that shows the window', async () => {
  await program.start(['--REGISTER']);
  await waitFor(async () => (await program.windowState()).visible, { what: 'the window' });
  await program.invoke('quit');
  assert.equal((await program.ended({ after: 'the quit command' })).code, 0);
});

// A backup tool holds settings.json, sharing nothing, for longer than the start waits: the
// program runs on the defaults but registers none of them (nor does "--register"), writes
// nothing over the file and keeps no copy of it; once the file is let go, the next write takes
// the user's settings with the change made meanwhile on top, and registers those.
test('a settings file held while the program starts is not reset and its registrations wait for it', async () => {
  const settingsPath = path.join(program.dataDir(), 'settings.json');
  const users = {
    takeover: false, context_menu: true, autostart: false, conflict: 'skip', verify: false,
    queue_same_drive: true, auto_close: true, sound: true, threads: 2, recent: ['C:\\kept'],
    last_version: '1.0.0',
  };
  assert.equal((await program.launch(['--unregister'])).code, 0);
  writeSettings(users);
  const text = fs.readFileSync(settingsPath, 'utf8');
  const unregistered = async (what) => {
    assert.equal(await query(RUN_KEY, 'KESTRIN Copier'), false, `start-with-Windows written ${what}`);
    assert.equal(await query(VERB_KEY), false, `verbs written ${what}`);
  };

  const holder = await holdFile(program.prefix, settingsPath, { exclusive: true });
  let page;
  try {
    assert.equal((await program.launch(['--register'])).code, 0);
    await unregistered('by --register');
    await program.start(['--tray']);
    // Commands run after set-up: by now set-up has passed the registrations by.
    const boot = await program.invoke('bootstrap');
    await unregistered('at the start');
    assert.equal(boot.settings.takeover, false, 'the takeover taken from the defaults');
    assert.equal(boot.settings.held, true, 'the record handed out while the file is held is marked');
    page = { ...boot.settings, sound: false };
    const saved = await program.invoke('save_settings', { settings: page });
    assert.equal(saved.sound, false);
    await unregistered('by a change while the file is held');
  } finally {
    await holder.release();
  }
  assert.equal(fs.readFileSync(settingsPath, 'utf8'), text, 'the held file was written over');

  // The page saves again (nothing new): the file is read first. Its last version stays, the
  // one the program was updated from, told at the next start.
  const saved = await program.invoke('save_settings', { settings: page });
  const expected = { ...users, sound: false };
  assert.deepEqual(saved, expected);
  assert.deepEqual(JSON.parse(fs.readFileSync(settingsPath, 'utf8')), expected);
  assert.deepEqual(fs.readdirSync(program.dataDir()).filter((n) => n.startsWith('settings')), ['settings.json']);
  assert.ok(await query(VERB_KEY), 'the verbs of the user\'s settings');
  assert.equal(await query(RUN_KEY, 'KESTRIN Copier'), false);
  await program.invoke('quit');
  assert.equal((await program.ended({ after: 'the quit command' })).code, 0);
});
