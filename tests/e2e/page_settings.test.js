'use strict';
// Settings, history and quitting through the real page of the program under Wine: every switch
// lands in settings.json (and the Explorer verbs and start-with-Windows in the registry),
// "Clear history" empties history.json, and Quit asks while a transfer is unfinished before the
// program ends with 0. One program for the whole file; the tests run in order.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Program, runWine, waitFor } = require('./lib/program');
const { launchBrowser } = require('./lib/browser');
const { openProgramPage, answerDialog, writeTree } = require('./lib/program_page');

const VERB_KEY = 'HKCU\\Software\\Classes\\Directory\\Background\\shell\\KESTRINCopier.Paste';
const RUN_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const DECLARED = ['takeover', 'context_menu', 'autostart', 'conflict', 'verify', 'queue_same_drive',
  'auto_close', 'sound', 'threads', 'recent', 'last_version'];

const program = new Program('page-settings');
let browser;
let page;

test.before(async () => {
  browser = await launchBrowser();
  await program.start(['--tray']);
  page = await openProgramPage(browser, program);
});

test.after(async () => {
  if (browser) await browser.close();
  await program.dispose();
});

async function registryHas(key, value) {
  const args = ['reg', 'query', key];
  if (value) args.push('/v', value);
  return (await runWine(program.prefix, args)).code === 0;
}

function storedSettings() {
  return fs.readFileSync(path.join(program.dataDir(), 'settings.json'), 'utf8');
}

// Waits until settings.json holds `expected` (every key, in the declared order).
async function settingsStored(expected, what) {
  await waitFor(() => {
    try {
      const text = storedSettings();
      const stored = JSON.parse(text);
      return Object.keys(stored).join() === DECLARED.join() &&
        JSON.stringify(DECLARED.map((k) => stored[k])) === JSON.stringify(DECLARED.map((k) => expected[k]));
    } catch {
      return false;
    }
  }, { what: `settings.json after ${what}: ${(() => { try { return storedSettings(); } catch { return '-'; } })()}` });
}

test('each settings control lands in settings.json; the verbs and the autostart entry in the registry', async () => {
  assert.ok(await registryHas(VERB_KEY), 'verbs present with the default settings');
  assert.ok(await registryHas(RUN_KEY, 'KESTRIN Copier'), 'start-with-Windows present');
  await page.click('.nav-btn[data-go="settings"]');
  let expected = JSON.parse(storedSettings());
  assert.equal(expected.last_version, '1.1.1');

  const flip = async (key) => {
    await page.click(`#view-settings input[data-setting="${key}"]`);
    expected = { ...expected, [key]: !expected[key] };
    await settingsStored(expected, key);
  };
  for (const key of ['verify', 'queue_same_drive', 'auto_close', 'sound']) await flip(key);
  await page.selectOption('#set-threads', '4');
  expected = { ...expected, threads: 4 };
  await settingsStored(expected, 'threads');
  await page.click('#set-conflict [data-value="rename"]');
  expected = { ...expected, conflict: 'rename' };
  await settingsStored(expected, 'conflict');

  await flip('context_menu');
  await waitFor(async () => !(await registryHas(VERB_KEY)), { what: 'the verbs to be removed' });
  await flip('autostart');
  await waitFor(async () => !(await registryHas(RUN_KEY, 'KESTRIN Copier')), { what: 'the autostart entry to be removed' });
  await flip('context_menu');
  await waitFor(() => registryHas(VERB_KEY), { what: 'the verbs to come back' });

  // The takeover, from the side bar's card: its toast at once, the settings row follows.
  await page.click('.takeover-card .switch');
  assert.equal(await page.textContent('#toast'), 'Ctrl+V is back to the normal Windows copy');
  expected = { ...expected, takeover: false };
  await settingsStored(expected, 'takeover');
  assert.equal(await page.isChecked('#view-settings input[data-setting="takeover"]'), false);
  assert.equal(await page.textContent('#takeover-line'), 'Windows handles Ctrl+V');
  assert.deepEqual(page.problems, []);
});

test('"Clear history" after the confirmation empties history.json', async () => {
  const src = program.cFolder('settings/src');
  writeTree(src.unix, { 'one.txt': 'one' });
  const dst = program.cFolder('settings/dst');
  await program.invoke('start_transfer', { sources: [src.win], dest: dst.win, op: 'copy' });
  await waitFor(() => fs.existsSync(path.join(program.dataDir(), 'history.json')) &&
    JSON.parse(fs.readFileSync(path.join(program.dataDir(), 'history.json'), 'utf8')).length === 1, { what: 'the history entry' });

  await page.click('.nav-btn[data-go="history"]');
  await page.waitForFunction(() => document.querySelectorAll('#h-rows tr').length === 1);
  assert.equal(await page.textContent('#h-rows .h-title'), 'Copied src');
  const asked = await answerDialog(page, () => page.click('#clear-history'), { what: 'the clear-history question' });
  assert.equal(asked, 'Clear the whole transfer history?');
  await page.waitForSelector('#h-empty:not([hidden])');
  assert.equal(await page.textContent('#h-count'), '0');
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(program.dataDir(), 'history.json'), 'utf8')), []);
});

test('Quit asks while a transfer is unfinished, and "Quit anyway" ends the program with 0', async () => {
  const src = program.cFolder('quit/src');
  const dst = program.cFolder('quit/dst');
  writeTree(src.unix, { 'same.txt': 'new' });
  writeTree(dst.unix, { 'same.txt': 'old' });
  await program.invoke('start_transfer', { sources: [`${src.win}\\same.txt`], dest: dst.win, op: 'copy', conflict: 'ask' });
  await page.click('.nav-btn[data-go="transfers"]');
  await page.waitForSelector('.job[data-status="waiting"]');

  await page.click('.nav-btn[data-go="settings"]');
  await page.click('#quit');
  assert.equal(await page.textContent('#modal-title'), 'Quit KESTRIN Copier?');
  await page.click('#modal-body >> text=Keep running');
  assert.equal(await page.isHidden('#modal'), true);
  assert.equal(program.child.exitCode, null, 'still running');

  await page.click('#quit');
  await page.click('#modal-body >> text=Quit anyway');
  const exit = await program.ended({ after: '"Quit anyway"' });
  assert.equal(exit.code, 0);
  assert.equal(fs.readFileSync(path.join(dst.unix, 'same.txt'), 'utf8'), 'old', 'the waiting copy did not replace the file');
});
