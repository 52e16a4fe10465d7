'use strict';
// Start-up switches and the relaunch marker against a real Wine registry and data folder:
// "--register" and "--unregister" write or remove the Explorer verbs and the start-with-Windows
// entry and end with 0 without a window; "--tray --register" is an ordinary start; a fresh
// relaunch marker decides the window and is consumed.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Program, runWine, waitFor } = require('./lib/program');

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
