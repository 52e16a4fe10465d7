'use strict';
// The page's frame against a stand-in bridge: its start (listening before bootstrap, holding
// events until the reply's intents are handled), the intents, the live figures, keep-open,
// Ctrl+V, drops, the modal, the toast, quitting, the title bar, and hostile texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageHarness, calls } = require('./lib/fake_page');
const { job, historyEntry, drive, SETTINGS, MB } = require('./lib/page_fixtures');

const HOSTILE = '<img src=x onerror=alert(1)>';

let harness;
test.before(async () => {
  harness = await pageHarness();
});
test.after(() => harness.close());

async function clean(page) {
  assert.deepEqual(page.problems, [], 'no script errors or policy violations');
  await page.close();
}

const view = (page) => page.evaluate(() => window.kestrinPage.state.view);
const sources = (page) => page.evaluate(() => window.kestrinPage.state.sources);
const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const intent = (page, name, payload) =>
  page.evaluate(([n, p]) => window.kestrinPage.handleIntent(n, p), [name, payload]);
const shownView = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.view')].filter((v) => !v.hidden).map((v) => v.dataset.view));
const toastText = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.classList.contains('show') ? t.textContent : null;
});

test('start: listens before bootstrap and handles held events after the reply\'s intents, in order', async () => {
  const page = await harness.open({
    ready: false,
    setup: () => {
      window.__fakeSetup = { hold: ['bootstrap'] };
    },
  });
  await page.waitForFunction(() => window.__fake.waiting('bootstrap') === 1);
  const listening = await page.evaluate(() =>
    ['jobs', 'update', 'navigate', 'pick', 'toast', 'settings', 'after', 'confirm-quit'].map((n) => window.__fake.listening(n)));
  assert.deepEqual(listening, [1, 1, 1, 1, 1, 1, 1, 1], 'every event is listened to before bootstrap answers');

  // Events that arrive while the reply is on its way: a pick from an Explorer verb, a toast,
  // and a newer job list.
  await emit(page, 'pick', { files: ['C:\\one', 'C:\\two'], op: 'move' });
  await emit(page, 'toast', 'held toast');
  await emit(page, 'jobs', [job({ id: 2 }), job({ id: 1, status: 'done' })]);
  assert.equal(await view(page), 'transfers', 'nothing is handled before the reply');

  await page.evaluate(() => window.__fake.release('bootstrap', {
    version: '1.1.1', updated_from: null,
    settings: { takeover: true, context_menu: true, autostart: true, conflict: 'skip', verify: true, queue_same_drive: true, auto_close: true, sound: true, threads: 0, recent: [], last_version: '1.1.1' },
    jobs: [],
    after: 'none',
    intents: [['navigate', 'transfers'], ['toast', 'reply toast']],
    update: { status: 'idle', latest: null, notes: null, progress: 0.0, error: null, checked: 0 },
  }));
  await page.waitForSelector('html[data-ready="true"]', { state: 'attached' });

  // The reply's navigate came first, the held pick after it: the new view with the two paths.
  assert.equal(await view(page), 'new');
  assert.deepEqual(await sources(page), ['C:\\one', 'C:\\two']);
  assert.equal(await page.textContent('#new-sub'), 'Choose where to move 2 items, then press MOVE.');
  assert.equal(await toastText(page), 'held toast', 'the held toast replaced the reply\'s');
  assert.equal(await page.locator('#job-list .job').count(), 2, 'the held job list was rendered');
  assert.equal((await calls(page, 'inspect')).length, 1, 'the pick was handled once');
  await clean(page);
});

// The event stream broke and came back without a reload: what the program held back meanwhile
// comes with a new start-up reply, whose settings, jobs and armed action replace the page's;
// events that arrive while that reply is on its way are handled after its intents.
test('stream back: the page asks for a new start-up reply and takes it, holding events meanwhile', async () => {
  const page = await harness.open();
  assert.equal(await page.evaluate(() => window.__fake.count('bootstrap')), 1);
  await page.evaluate(() => window.__fake.hold('bootstrap'));
  await emit(page, '__kestrin_stream_back', null);
  await page.waitForFunction(() => window.__fake.waiting('bootstrap') === 1);
  // Back once more while the reply is on its way: one more reply is asked for after it.
  await emit(page, '__kestrin_stream_back', null);
  await emit(page, 'toast', 'held toast');
  await emit(page, 'pick', { files: ['C:\\held'], op: 'copy' });
  assert.equal(await view(page), 'transfers', 'nothing is handled before the reply');

  const reply = {
    version: '1.1.1', updated_from: null,
    settings: { ...SETTINGS, takeover: false, recent: ['D:\\later'] },
    jobs: [job({ id: 7 })],
    after: 'sleep',
    intents: [['navigate', 'history'], ['pick', { files: ['C:\\queued'], op: 'move' }], ['toast', 'queued toast']],
    update: { status: 'idle', latest: null, notes: null, progress: 0.0, error: null, checked: 0 },
  };
  await page.evaluate((r) => window.__fake.release('bootstrap', r), reply);
  await page.waitForFunction(() => window.__fake.waiting('bootstrap') === 1);
  assert.equal(await view(page), 'new', 'the reply\'s intents acted');
  assert.deepEqual(await sources(page), ['C:\\queued'], 'the held pick waits behind the second reply');
  await page.evaluate((r) => window.__fake.release('bootstrap', { ...r, intents: [] }), reply);
  await page.waitForFunction(() => window.kestrinPage.state.sources[0] === 'C:\\held');

  const seen = await page.evaluate(() => ({
    takeover: window.kestrinPage.state.settings.takeover,
    recent: window.kestrinPage.state.settings.recent,
    switchOn: document.querySelector('input[data-setting="takeover"]').checked,
    after: document.getElementById('when-done').value,
    cards: [...document.querySelectorAll('#job-list .job')].map((c) => c.dataset.job),
  }));
  assert.deepEqual(seen, { takeover: false, recent: ['D:\\later'], switchOn: false, after: 'sleep', cards: ['7'] });
  assert.deepEqual(await sources(page), ['C:\\held'], 'the held pick came last');
  assert.equal(await toastText(page), 'held toast', 'the held toast came after the reply\'s');
  assert.equal(await page.evaluate(() => window.__fake.count('bootstrap')), 3);
  await clean(page);
});

// A whole start-up reply, as the program sends it.
const startReply = (overrides) => ({
  version: '1.1.1', updated_from: null, settings: { ...SETTINGS }, jobs: [], after: 'none', intents: [],
  update: { status: 'idle', latest: null, notes: null, progress: 0.0, error: null, checked: 0 },
  ...overrides,
});

// While the stream was down the last transfer ended (the program put "When done" back to
// "none" and held that event), another transfer began and a shutdown was armed; the tray's
// takeover switch was turned twice. The reply's own action and settings are the current ones:
// held "after" and "settings" events it still carries must not put older values back.
test('stream back: held "When done" and settings events give way to the reply\'s own', async () => {
  const page = await harness.open();
  await page.evaluate(() => window.__fake.hold('bootstrap'));
  await emit(page, '__kestrin_stream_back', null);
  await page.waitForFunction(() => window.__fake.waiting('bootstrap') === 1);
  await page.evaluate((r) => window.__fake.release('bootstrap', r), startReply({
    settings: { ...SETTINGS, takeover: false },
    jobs: [job({ id: 8 })],
    after: 'shutdown',
    intents: [['after', 'none'], ['settings', { ...SETTINGS, takeover: true }], ['toast', 'held toast']],
  }));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'held toast')
    .catch(() => assert.fail('the reply\'s intents were not handled'));
  const seen = await page.evaluate(() => ({
    after: document.getElementById('when-done').value,
    armed: document.getElementById('when-pill').classList.contains('armed'),
    takeover: window.kestrinPage.state.settings.takeover,
    switchOn: document.querySelector('input[data-setting="takeover"]').checked,
  }));
  assert.deepEqual(seen, { after: 'shutdown', armed: true, takeover: false, switchOn: false });

  // A live "When done" event sent after the reply still acts (the last transfer ended).
  await emit(page, 'after', 'none');
  assert.equal(await page.inputValue('#when-done'), 'none');
  assert.equal(await page.locator('#when-pill.armed').count(), 0);
  await clean(page);
});

// The start-up reply asked for when the stream came back fails (the call cut, the program
// busy) while the stream stays open: the page asks again a short while later by itself, until
// a reply comes, and what the program held meanwhile (the pick of an Explorer "Copy to…")
// reaches it; an event that came in between is handled after the reply's intents.
test('stream back: a start-up reply that fails is asked for again until one comes', async () => {
  const page = await harness.open({ clock: true });
  const asked = () => page.evaluate(() => window.__fake.count('bootstrap'));
  const waiting = () => page.evaluate(() => window.__fake.waiting('bootstrap'));
  await page.evaluate(() => window.__fake.hold('bootstrap'));
  await emit(page, '__kestrin_stream_back', null);
  assert.equal(await waiting(), 1, 'the stream\'s return asks for a reply');

  for (const attempt of [2, 3]) {
    await page.evaluate(() => window.__fake.fail('bootstrap', 'the call was cut'));
    await page.clock.runFor(999);
    assert.equal(await asked(), attempt, `nothing asked again before the delay (attempt ${attempt})`);
    await page.clock.runFor(1);
    assert.equal(await waiting(), 1, `the page asks again for the reply that failed (attempt ${attempt})`);
    assert.equal(await asked(), attempt + 1);
  }
  await emit(page, 'toast', 'live toast');
  assert.equal(await view(page), 'transfers', 'nothing is handled before the reply');

  await page.evaluate((r) => window.__fake.release('bootstrap', r), startReply({
    intents: [['navigate', 'new'], ['pick', { files: ['D:\\Reports\\Q3.xlsx'], op: 'copy' }]],
  }));
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 1)
    .catch(() => assert.fail('the held "Copy to…" pick did not reach the page'));
  assert.equal(await view(page), 'new');
  assert.deepEqual(await sources(page), ['D:\\Reports\\Q3.xlsx']);
  assert.equal(await page.textContent('#new-sub'), 'Choose where to copy 1 item, then press COPY.');
  assert.equal(await toastText(page), 'live toast', 'the event held meanwhile came after the reply');

  // Answered: nothing more is asked.
  await page.clock.runFor(10000);
  assert.equal(await asked(), 4);
  await clean(page);
});

// While the page keeps asking for a reply that failed, the program's live events are held by
// the page: the last transfer ended ("When done" back to "none"), then another began and a
// shutdown was armed. The reply that finally comes carries the armed action; the live "none"
// held before it was asked for must not put the older value back.
test('stream back: live "When done" and settings events held before a retried reply give way to it', async () => {
  const page = await harness.open({ clock: true });
  await page.evaluate(() => window.__fake.hold('bootstrap'));
  await emit(page, '__kestrin_stream_back', null);
  assert.equal(await page.evaluate(() => window.__fake.waiting('bootstrap')), 1);
  await emit(page, 'after', 'none');
  await emit(page, 'settings', { ...SETTINGS, takeover: true });
  await emit(page, 'toast', 'live toast');
  await page.evaluate(() => window.__fake.fail('bootstrap', 'the call was cut'));
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => window.__fake.waiting('bootstrap')), 1, 'the page asks again');
  await page.evaluate((r) => window.__fake.release('bootstrap', r), startReply({
    settings: { ...SETTINGS, takeover: false },
    after: 'shutdown',
  }));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'live toast')
    .catch(() => assert.fail('the held live events were not handled after the reply'));
  const seen = await page.evaluate(() => ({
    after: document.getElementById('when-done').value,
    armed: document.getElementById('when-pill').classList.contains('armed'),
    takeover: window.kestrinPage.state.settings.takeover,
  }));
  assert.deepEqual(seen, { after: 'shutdown', armed: true, takeover: false });
  await clean(page);
});

test('start: until the reply\'s settings are in place, settings controls and COPY/MOVE are disabled and send nothing', async () => {
  const page = await harness.open({
    ready: false,
    setup: () => {
      window.__fakeSetup = { hold: ['bootstrap'] };
      window.__fakeHandlers = { clipboard_sources: () => ['D:\\Photos'] };
    },
  });
  await page.waitForFunction(() => window.__fake.waiting('bootstrap') === 1);
  const SWITCHES = ['.takeover-card input',
    ...['takeover', 'context_menu', 'autostart', 'verify', 'queue_same_drive', 'auto_close', 'sound']
      .map((key) => `#view-settings input[data-setting="${key}"]`)];
  const CONTROLS = [...SWITCHES, '#set-threads', '#set-conflict [data-value="skip"]', '#go-copy', '#go-move'];
  const disabled = () => page.evaluate((list) => list.filter((s) => !document.querySelector(s).disabled), CONTROLS);
  const sent = () => page.evaluate(() => window.__fake.calls.map((c) => c.cmd)
    .filter((c) => c === 'save_settings' || c === 'start_transfer'));

  // A transfer made ready before the reply: a source from the clipboard and a destination.
  await page.click('.nav-btn[data-go="new"]');
  await page.keyboard.press('Control+v');
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 1);
  await page.fill('#dest', 'E:\\Backup');
  assert.deepEqual(await disabled(), [], 'every settings control and both start buttons are disabled');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.takeover-card .knob')).opacity), '0.4',
    'and look it');
  await page.click('#go-copy', { force: true });
  await page.click('#go-move', { force: true });
  await page.click('.takeover-card .switch', { force: true });
  await page.click('.nav-btn[data-go="settings"]');
  for (const selector of [...SWITCHES.slice(1), '#set-conflict [data-value="skip"]']) {
    await page.click(selector, { force: true });
  }
  await page.selectOption('#set-threads', '8', { force: true });
  assert.deepEqual(await sent(), [], 'nothing saved, nothing started');
  assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), false);
  assert.equal(await page.inputValue('#set-threads'), '0', 'the selector shows no choice that was not saved');
  assert.equal(await page.isChecked('#view-settings input[data-setting="sound"]'), true);

  // The reply's settings take over and the controls work with them.
  const stored = { ...SETTINGS, takeover: false, conflict: 'skip', verify: true, sound: false, recent: ['F:\\Old'], last_version: '1.1.0' };
  await page.evaluate((s) => window.__fake.release('bootstrap', {
    version: '1.1.1', updated_from: null, settings: s, jobs: [], after: 'none', intents: [],
    update: { status: 'idle', latest: null, notes: null, progress: 0.0, error: null, checked: 0 },
  }), stored);
  await page.waitForSelector('html[data-ready="true"]', { state: 'attached' });
  assert.deepEqual(await disabled(), CONTROLS);
  assert.equal(await page.isChecked('.takeover-card input'), false);
  await page.click('#view-settings input[data-setting="sound"]');
  assert.deepEqual((await calls(page, 'save_settings')).map((c) => c.args.settings), [{ ...stored, sound: true }]);
  await page.click('.nav-btn[data-go="new"]');
  await page.click('#go-copy');
  assert.deepEqual((await calls(page, 'start_transfer')).map((c) => c.args), [{
    sources: ['D:\\Photos'], dest: 'E:\\Backup', op: 'copy', conflict: 'skip', verify: true,
  }]);
  await clean(page);
});

test('start: the reply fills the page', async () => {
  const page = await harness.open({
    setup: (s) => {
      window.__fakeSetup = { bootstrap: s };
    },
    arg: {
      version: '2.0.1', updated_from: '2.0.0', after: 'shutdown',
      settings: { ...SETTINGS, conflict: 'rename', verify: true, takeover: false },
      jobs: [job({ id: 7 })],
      update: { status: 'uptodate', latest: null, notes: null, progress: 0.0, error: null, checked: 5 },
    },
  });
  assert.equal(await page.textContent('#about-version'), 'v2.0.1');
  assert.equal(await toastText(page), 'KESTRIN Copier was updated to v2.0.1');
  assert.equal(await page.inputValue('#when-done'), 'shutdown');
  assert.ok(await page.locator('#when-pill.armed').count(), 'an armed "When done" looks armed');
  assert.equal(await page.locator('.job').count(), 1);
  assert.equal(await page.textContent('#update-line'), 'You have the latest version · updates install automatically');
  assert.equal(await page.textContent('#takeover-line'), 'Windows handles Ctrl+V');
  // The new transfer's defaults come from the settings.
  await page.click('.nav-btn[data-go="new"]');
  assert.equal(await page.textContent('#new-conflict .on'), 'Keep both');
  assert.equal(await page.isChecked('#new-verify'), true);
  const boots = await calls(page, 'bootstrap');
  assert.equal(boots.length, 1);
  await clean(page);
});

test('intents: each one acts, unknown ones do nothing', async () => {
  const page = await harness.open();

  for (const v of ['new', 'history', 'settings', 'transfers']) {
    await intent(page, 'navigate', v);
    assert.deepEqual(await shownView(page), [v]);
    assert.equal(await page.getAttribute('.nav-btn.active', 'data-go'), v);
  }
  await intent(page, 'navigate', 'nowhere');
  assert.deepEqual(await shownView(page), ['transfers']);

  await intent(page, 'toast', 'Pasted into C:\\x');
  assert.equal(await toastText(page), 'Pasted into C:\\x');

  await intent(page, 'settings', { ...SETTINGS, takeover: false, sound: false, threads: 4 });
  assert.equal(await page.isChecked('#view-settings input[data-setting="takeover"]'), false);
  assert.equal(await page.isChecked('.takeover-card input'), false);
  assert.equal(await page.isChecked('input[data-setting="sound"]'), false);
  assert.equal(await page.inputValue('#set-threads'), '4');
  assert.equal(await page.textContent('#takeover-line'), 'Windows handles Ctrl+V');

  await page.evaluate(() => window.__fake.clear());
  await intent(page, 'after', 'sleep');
  assert.equal(await page.inputValue('#when-done'), 'sleep');
  assert.equal(await page.locator('#when-pill.armed').count(), 1);
  await intent(page, 'after', 'none');
  assert.equal(await page.inputValue('#when-done'), 'none');
  assert.equal(await page.locator('#when-pill.armed').count(), 0);
  assert.deepEqual(await calls(page), [], '"after" calls nothing');

  await intent(page, 'confirm-quit', null);
  assert.equal(await page.textContent('#modal-title'), 'Quit KESTRIN Copier?');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#modal'), true);

  await intent(page, 'bogus', { files: ['C:\\x'] });
  assert.deepEqual(await calls(page), []);
  assert.equal(await page.isHidden('#modal'), true);
  await clean(page);
});

test('live figures: title-bar status, badge and meter from the unfinished jobs', async () => {
  const page = await harness.open();
  const figures = () => page.evaluate(() => ({
    status: document.getElementById('tb-status').textContent,
    dot: !!document.querySelector('#tb-status .pulse-dot'),
    badge: document.getElementById('nav-badge').hidden ? null : document.getElementById('nav-badge').textContent,
    meter: document.getElementById('meter-value').textContent,
    bar: parseFloat(document.getElementById('meter-bar').style.width),
    sub: document.getElementById('transfers-sub').textContent,
  }));

  await emit(page, 'jobs', [job({ id: 2, speed: 40 * MB }), job({ id: 1, speed: 10 * MB })]);
  assert.deepEqual(await figures(), {
    status: '2 active transfers · 50.0 MB/s', dot: true, badge: '2', meter: '50.0 MB/s', bar: 100,
    sub: '2 transfers running · 50.0 MB/s',
  });

  // A slower moment: the bar is measured against the highest total seen; instant moves and
  // finished jobs count nothing.
  await emit(page, 'jobs', [
    job({ id: 3, op: 'move', instant_mode: true, speed: 900 * MB }),
    job({ id: 2, speed: 25 * MB }),
    job({ id: 1, status: 'done', speed: 10 * MB }),
  ]);
  let f = await figures();
  assert.equal(f.status, '2 active transfers · 25.0 MB/s');
  assert.equal(f.badge, '2');
  assert.equal(f.bar, 50);

  await emit(page, 'jobs', [job({ id: 2, status: 'paused', speed: 0 })]);
  f = await figures();
  assert.equal(f.status, '1 active transfer · 0 B/s');
  assert.equal(f.sub, '1 transfer running', 'no speed part at 0');

  // Nothing unfinished: the status empties, the badge hides and the peak starts over.
  await emit(page, 'jobs', [job({ id: 2, status: 'done' })]);
  f = await figures();
  assert.equal(f.status, '');
  assert.equal(f.dot, false);
  assert.equal(f.badge, null);
  assert.equal(f.sub, '1 transfer finished');
  await emit(page, 'jobs', [job({ id: 4, speed: 5 * MB })]);
  assert.equal((await figures()).bar, 100);
  await emit(page, 'jobs', []);
  assert.equal((await figures()).sub, 'Nothing running');
  await clean(page);
});

test('keep_open is sent on a pointer press at most once per 2000 ms', async () => {
  const page = await harness.open({ clock: true });
  const count = () => page.evaluate(() => window.__fake.count('keep_open'));
  await page.mouse.click(600, 400);
  await page.mouse.click(600, 400);
  await page.mouse.click(650, 420);
  assert.equal(await count(), 1);
  await page.clock.runFor(2000);
  await page.mouse.click(600, 400);
  assert.equal(await count(), 1, 'exactly 2000 ms is not more than 2000 ms');
  await page.clock.runFor(1);
  await page.mouse.click(600, 400);
  await page.mouse.click(600, 400);
  assert.equal(await count(), 2);

  // The wall clock set back an hour (a time sync, a user's change) does not stop the signal.
  await page.clock.setSystemTime((await page.evaluate(() => Date.now())) - 3600 * 1000);
  await page.clock.runFor(2001);
  await page.mouse.click(600, 400);
  assert.equal(await count(), 3);
  await clean(page);
});

test('Ctrl+V: the clipboard\'s paths become sources, except while typing in a field', async () => {
  const page = await harness.open({
    setup: () => {
      window.__clipboard = [];
      window.__fakeHandlers = { clipboard_sources: () => window.__clipboard };
    },
  });
  const count = () => page.evaluate(() => window.__fake.count('clipboard_sources'));

  await page.keyboard.press('Control+v');
  assert.equal(await count(), 1);
  assert.equal(await view(page), 'transfers', 'an empty clipboard changes nothing');

  await page.evaluate(() => {
    window.__clipboard = ['C:\\Users\\me\\a.txt', 'C:\\Users\\me\\Pictures'];
  });
  await intent(page, 'navigate', 'history');
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 2);
  assert.equal(await view(page), 'new');
  assert.deepEqual((await calls(page, 'inspect')).map((c) => c.args), [{ paths: ['C:\\Users\\me\\a.txt', 'C:\\Users\\me\\Pictures'] }]);

  // By the focused element: the fields paste for themselves, a selector has nothing to paste into.
  const cases = [
    ['new', '#dest', false],
    ['settings', '#view-settings input[data-setting="sound"]', false],
    ['settings', '#set-threads', true],
    ['transfers', '#when-done', true],
  ];
  for (const [where, selector, asks] of cases) {
    await intent(page, 'navigate', where);
    await page.focus(selector);
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), selector), true,
      `${selector} has the focus`);
    const before = await count();
    await page.keyboard.press('Control+v');
    assert.equal(await count(), before + (asks ? 1 : 0), selector);
  }
  await clean(page);
});

test('drops: the overlay follows the drag; dropped paths go to the new view from any view', async () => {
  const page = await harness.open();
  const overlay = () => page.isVisible('#drop-overlay');
  const drag = (type, paths) => page.evaluate(([t, p]) => window.__fake.drag(t, p), [type, paths]);

  await intent(page, 'navigate', 'history');
  await drag('enter');
  assert.equal(await overlay(), true);
  await drag('over');
  assert.equal(await overlay(), true);
  assert.equal(await page.textContent('#drop-overlay h2'), 'Drop to add');
  await drag('leave');
  assert.equal(await overlay(), false);

  await drag('enter');
  await drag('drop', []);
  assert.equal(await overlay(), false);
  assert.equal(await view(page), 'history', 'a drop without paths changes nothing');

  await drag('over');
  await drag('drop', ['D:\\film.mkv', 'D:\\Photos']);
  assert.equal(await overlay(), false);
  assert.equal(await view(page), 'new');
  assert.deepEqual(await sources(page), ['D:\\film.mkv', 'D:\\Photos']);

  await drag('drop', ['D:\\Photos', 'D:\\more.zip']);
  assert.deepEqual(await sources(page), ['D:\\film.mkv', 'D:\\Photos', 'D:\\more.zip']);
  assert.deepEqual((await calls(page, 'inspect')).map((c) => c.args.paths), [['D:\\film.mkv', 'D:\\Photos'], ['D:\\more.zip']]);
  await clean(page);
});

test('modal: closes on its button, on the backdrop itself and on Escape; Escape alone does nothing', async () => {
  const page = await harness.open();
  const open = () => intent(page, 'confirm-quit', null);
  const hidden = () => page.isHidden('#modal');

  await page.keyboard.press('Escape');
  assert.equal(await hidden(), true);

  await open();
  assert.equal(await hidden(), false);
  assert.equal(await page.getAttribute('#modal-close', 'title'), 'Close');
  await page.click('#modal-close');
  assert.equal(await hidden(), true);

  await open();
  await page.click('.modal-card', { position: { x: 20, y: 60 } });
  assert.equal(await hidden(), false, 'a click on the card keeps it');
  await page.mouse.click(5, 5);
  assert.equal(await hidden(), true, 'a click on the backdrop closes it');

  await open();
  await page.keyboard.press('Escape');
  assert.equal(await hidden(), true);
  await clean(page);
});

test('toast: shows for 3800 ms, and a new toast restarts the time', async () => {
  const page = await harness.open({ clock: true });
  await intent(page, 'toast', 'first');
  await page.clock.runFor(3000);
  assert.equal(await toastText(page), 'first');
  await intent(page, 'toast', 'second');
  await page.clock.runFor(3799);
  assert.equal(await toastText(page), 'second');
  await page.clock.runFor(2);
  assert.equal(await toastText(page), null);
  await clean(page);
});

test('Quit: at once when nothing runs, after the confirmation while something does', async () => {
  const page = await harness.open();
  await intent(page, 'navigate', 'settings');

  await emit(page, 'jobs', [job({ id: 1, status: 'done' }), job({ id: 2, status: 'cancelled' })]);
  await page.click('#quit');
  assert.equal(await page.evaluate(() => window.__fake.count('quit')), 1);
  assert.equal(await page.isHidden('#modal'), true);

  await emit(page, 'jobs', [job({ id: 3, status: 'queued' }), job({ id: 1, status: 'done' })]);
  await page.click('#quit');
  assert.equal(await page.textContent('#modal-title'), 'Quit KESTRIN Copier?');
  assert.equal(await page.textContent('#modal-body .modal-text'),
    'Transfers are still running. Quitting cancels them. Files that are already copied stay where they are.');
  await page.click('text=Keep running');
  assert.equal(await page.isHidden('#modal'), true);
  assert.equal(await page.evaluate(() => window.__fake.count('quit')), 1);

  await page.click('#quit');
  assert.ok(await page.locator('.modal-actions .btn.danger:text("Quit anyway")').count());
  await page.click('text=Quit anyway');
  assert.equal(await page.evaluate(() => window.__fake.count('quit')), 2);
  await clean(page);
});

test('title bar: a drag region with the three window buttons calling win', async () => {
  const page = await harness.open();
  const marks = await page.evaluate(() =>
    ['.titlebar', '.brand', '#tb-status'].map((s) => document.querySelector(s).getAttribute('data-drag-region')));
  assert.deepEqual(marks, ['deep', 'deep', 'deep']);
  for (const [title, action] of [['Minimize', 'min'], ['Maximize', 'max'], ['Close to tray', 'hide']]) {
    await page.click(`.tb-btn[title="${title}"]`);
    const last = (await calls(page, 'win')).pop();
    assert.deepEqual(last.args, { action });
  }
  assert.equal(await page.title(), 'KESTRIN Copier');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await clean(page);
});

test('hostile texts from the program show as text everywhere', async () => {
  const page = await harness.open({
    setup: (s) => {
      window.__fakeSetup = { bootstrap: { settings: s.settings } };
      window.__fakeHandlers = {
        history: () => [s.entry],
        list_drives: () => [s.drive],
        inspect: (a) => a.paths.map((p) => ({ path: p, name: p, is_dir: true, exists: true, size: 1, files: 1, largest: 1 })),
        job_files: () => [{ name: s.hostile, size: 1, state: s.hostile, error: s.hostile }],
      };
    },
    arg: {
      hostile: HOSTILE,
      settings: { ...SETTINGS, recent: [`C:\\${HOSTILE}`] },
      entry: historyEntry({ title: HOSTILE, dest: HOSTILE, op: HOSTILE, result: HOSTILE }),
      drive: drive({ label: HOSTILE, fs: HOSTILE, model: HOSTILE, letter: 'C' }),
    },
  });
  let dialogs = 0;
  page.on('dialog', (d) => {
    dialogs += 1;
    d.dismiss();
  });
  await emit(page, 'jobs', [job({
    id: 1, status: 'done', failed: 1, src_label: HOSTILE, src_dir: `C:\\${HOSTILE}`, dest: `D:\\${HOSTILE}`,
    src: { root: 'C:\\', letter: HOSTILE, label: HOSTILE, kind: HOSTILE }, errors: [HOSTILE],
  }), job({
    id: 2, status: 'waiting', current: [{ name: `dir\\${HOSTILE}`, size: 5, done: 1, verifying: false }],
    prompt: { kind: 'conflict', title: HOSTILE, message: HOSTILE, choices: [{ id: HOSTILE, label: HOSTILE, style: HOSTILE }] },
  })]);
  await page.click(`.q-buttons .btn`);
  assert.deepEqual((await calls(page, 'job_answer')).map((c) => c.args), [{ id: 2, answer: HOSTILE }]);
  await page.click('.job[data-status="done"] [data-act="files"] >> nth=0');
  await page.waitForSelector('#modal:not([hidden])');
  await intent(page, 'toast', HOSTILE);
  assert.equal(await toastText(page), HOSTILE);
  await page.keyboard.press('Escape');

  await page.evaluate((h) => window.__fake.drag('drop', [`C:\\${h}`]), HOSTILE);
  await page.fill('#dest', 'C:\\x');
  await intent(page, 'navigate', 'history');
  await page.waitForFunction(() => document.querySelectorAll('#h-rows tr').length === 1);

  assert.ok((await page.textContent('#h-rows')).includes(HOSTILE));
  assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0,
    'no markup came from the program\'s texts');
  await intent(page, 'navigate', 'transfers');
  const cardText = await page.textContent('.job[data-status="done"]');
  assert.ok(cardText.includes(HOSTILE), 'the name shows as typed');
  await intent(page, 'navigate', 'new');
  assert.ok((await page.textContent('#src-list')).includes(HOSTILE));
  assert.ok((await page.textContent('#recent-chips')).includes(HOSTILE));
  await page.waitForFunction(() => document.querySelectorAll('#drives .drive').length === 1);
  assert.ok((await page.textContent('#drives')).includes(HOSTILE));
  assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
  assert.equal(dialogs, 0);
  await clean(page);
});
