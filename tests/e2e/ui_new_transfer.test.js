'use strict';
// The new-transfer view against a stand-in bridge: adding and inspecting sources, drive tiles
// and their polling, the destination, warnings, button states, starting, and the "pick" flow of
// the Explorer verbs.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageHarness, calls } = require('./lib/fake_page');
const { drive, SETTINGS, GB } = require('./lib/page_fixtures');

let harness;
test.before(async () => {
  harness = await pageHarness();
});
test.after(() => harness.close());

async function clean(page) {
  assert.deepEqual(page.problems, [], 'no script errors or policy violations');
  await page.close();
}

const DRIVES = [
  drive(),
  drive({ root: 'D:\\', letter: 'D', label: 'Data', fs: 'NTFS', kind: 'hdd', model: '', total: 1000 * GB, free: 950 * GB, system: false }),
  drive({ root: 'E:\\', letter: 'E', label: 'Stick', fs: 'FAT32', kind: 'usb', model: 'SanDisk', total: 64 * GB, free: 3 * GB, system: false }),
  drive({ root: 'F:\\', letter: 'F', label: 'Card', fs: 'exFAT', kind: 'sd', model: '', total: 128 * GB, free: 100 * GB, system: false }),
];

// A page whose inspect answers from `info` (by path; missing paths: a small file), and whose
// list_drives answers `drives`.
function openNew(options = {}) {
  return harness.open({
    ...options,
    setup: (s) => {
      window.__fakeSetup = { bootstrap: { settings: s.settings }, hold: s.hold || [] };
      window.__fakeHandlers = {
        list_drives: () => s.drives,
        inspect: (a) => a.paths.map((p) => s.info[p] || { path: p, name: p, is_dir: false, exists: true, size: 1000, files: 1, largest: 1000 }),
      };
    },
    arg: { drives: DRIVES, info: {}, settings: SETTINGS, ...options.arg },
  });
}

const drop = (page, paths) => page.evaluate((p) => window.__fake.drag('drop', p), paths);
const go = (page, v) => page.evaluate((x) => window.kestrinPage.handleIntent('navigate', x), v);
const warnings = (page) => page.$$eval('#warnings:not([hidden]) .warn', (ws) => ws.map((w) => w.textContent));
const buttons = (page) => page.evaluate(() => [document.getElementById('go-move').disabled, document.getElementById('go-copy').disabled]);
const count = (page, cmd) => page.evaluate((c) => window.__fake.count(c), cmd);

test('sources: duplicates and empty paths are dropped; each new path is inspected once', async () => {
  const page = await openNew({
    arg: {
      hold: ['inspect'],
      info: {
        'C:\\Photos': { path: 'C:\\Photos', name: 'Photos', is_dir: true, exists: true, size: 5 * GB, files: 12, largest: GB },
        'C:\\gone.txt': { path: 'C:\\gone.txt', name: 'gone.txt', is_dir: false, exists: false, size: 0, files: 0, largest: 0 },
        'C:\\clip.MP4': { path: 'C:\\clip.MP4', name: 'clip.MP4', is_dir: false, exists: true, size: 1536, files: 1, largest: 1536 },
      },
    },
  });
  await drop(page, ['C:\\Photos', '', 'C:\\Photos', 'C:\\gone.txt']);
  await drop(page, ['C:\\Photos']);
  await drop(page, ['C:\\clip.MP4', 'c:\\photos']);
  assert.deepEqual((await calls(page, 'inspect')).map((c) => c.args.paths),
    [['C:\\Photos', 'C:\\gone.txt'], ['C:\\clip.MP4', 'c:\\photos']]);
  const entries = () => page.$$eval('#src-list .src', (els) => els.map((e) =>
    `${e.querySelector('.src-name').textContent}|${e.querySelector('.src-detail').textContent}|${e.title}`));
  assert.deepEqual(await entries(), [
    'Photos|calculating…|C:\\Photos', 'gone.txt|calculating…|C:\\gone.txt',
    'clip.MP4|calculating…|C:\\clip.MP4', 'photos|calculating…|c:\\photos',
  ]);
  assert.equal(await page.textContent('#total-line'), '4 items · 0 files · calculating…');

  await page.evaluate(() => window.__fake.release('inspect'));
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 2);
  assert.equal(await page.textContent('#total-line'), '4 items · 12 files · calculating…');
  await page.evaluate(() => window.__fake.release('inspect'));
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 4);
  assert.deepEqual(await entries(), [
    'Photos|12 files · 5.00 GB|C:\\Photos', 'gone.txt|not found|C:\\gone.txt',
    'clip.MP4|1.50 KB|C:\\clip.MP4', 'photos|1000 B|c:\\photos',
  ]);
  assert.equal(await page.textContent('#total-size'), '5.00 GB');
  assert.equal(await page.textContent('#total-line'), '4 items · 14 files');

  // Remove one; Clear empties the list.
  await page.click('#src-list .src:nth-child(2) [title="Remove"]');
  assert.deepEqual((await entries()).map((e) => e.split('|')[0]), ['Photos', 'clip.MP4', 'photos']);
  assert.equal(await page.isVisible('#clear-sources'), true);
  await page.click('#clear-sources');
  assert.equal(await page.locator('#src-list .src').count(), 0);
  assert.equal(await page.isVisible('#clear-sources'), false);
  assert.equal(await page.textContent('#total-line'), 'Nothing selected yet');
  assert.equal(await page.textContent('#total-size'), '0 B');
  await clean(page);
});

test('source icons follow the folder flag and the extension', async () => {
  const files = {
    'a.MKV': 'video', 'b.3gp': 'video', 'c.heic': 'image', 'd.svg': 'image', 'e.opus': 'music',
    'f.flac': 'music', 'g.7z': 'archive', 'h.bz2': 'archive', 'i.txt': 'doc', 'mp4': 'video', 'j.tar.gz': 'archive',
    'k.mp4.exe': 'doc', 'Folder.zip': 'folder',
  };
  const info = {};
  for (const name of Object.keys(files)) {
    info[`C:\\x\\${name}`] = { path: `C:\\x\\${name}`, name, is_dir: name === 'Folder.zip', exists: true, size: 1, files: 1, largest: 1 };
  }
  const page = await openNew({ arg: { info } });
  await drop(page, Object.keys(info));
  await page.waitForFunction((n) => window.kestrinPage.state.info.size === n, Object.keys(info).length);
  const got = await page.$$eval('#src-list .src-ic', (els) => els.map((e) => e.className.replace('src-ic', '').trim()));
  assert.deepEqual(got, Object.values(files));
  await clean(page);
});

test('warnings: space, FAT and a destination inside a source; they never disable the buttons', async () => {
  const page = await openNew({
    arg: {
      info: {
        'D:\\Backup': { path: 'D:\\Backup', name: 'Backup', is_dir: true, exists: true, size: 5 * GB, files: 3, largest: 5 * GB },
        'C:\\': { path: 'C:\\', name: 'C:', is_dir: true, exists: true, size: GB, files: 3, largest: GB },
      },
    },
  });
  await go(page, 'new');
  await page.waitForFunction(() => document.querySelectorAll('#drives .drive').length === 4);
  await drop(page, ['D:\\Backup']);
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 1);
  const SPACE = 'Not enough space on Stick (E:). This needs 5.00 GB and only 3.00 GB is free.';
  const FAT = "Stick (E:) is formatted as FAT32, which can't store files over 4 GB. Format it as exFAT or NTFS, or those files will be skipped.";
  const INSIDE = 'The destination is inside one of the folders you are copying.';
  const cases = [
    ['E:\\Out', [SPACE, FAT]],
    ['e:', [SPACE, FAT]],
    ['F:\\Out', []], // exFAT stores big files; enough space
    ['D:\\Backup\\', [INSIDE]],
    ['d:\\backup\\photos', [INSIDE]],
    ['  D:\\BACKUP  ', [INSIDE]],
    ['D:\\Backups', []],
    ['D:\\', []],
    ['Z:\\nowhere', []],
    ['\\\\nas\\share', []],
  ];
  for (const [dest, want] of cases) {
    await page.fill('#dest', dest);
    assert.deepEqual(await warnings(page), want.map((w) => `⚠ ${w}`), dest);
    assert.deepEqual(await buttons(page), [false, false], `buttons stay enabled for ${dest}`);
  }
  // A drive root as the source covers every folder of that drive.
  await drop(page, ['C:\\']);
  await page.fill('#dest', 'C:\\Users\\me');
  await page.waitForFunction(() => window.kestrinPage.state.info.size === 2);
  assert.deepEqual(await warnings(page), [`⚠ ${INSIDE}`]);
  await clean(page);
});

test('drive tiles: label, file system and model, usage, tags, selection by the destination\'s letter', async () => {
  const page = await openNew({
    arg: {
      drives: [
        ...DRIVES,
        drive({ root: 'G:\\', letter: 'G', label: 'NAS', fs: 'NTFS', kind: 'network', model: '', total: 0, free: 0 }),
        drive({ root: 'H:\\', letter: 'H', label: 'Disc', fs: 'CDFS', kind: 'cd', model: '', total: 700, free: 0 }),
        drive({ root: 'I:\\', letter: 'I', label: 'VHD', fs: 'NTFS', kind: 'virtual', model: 'Msft Virtual Disk' }),
        drive({ root: 'J:\\', letter: 'J', label: 'Ram', fs: 'NTFS', kind: 'ram', model: '' }),
        { ...drive({ root: 'K:\\', letter: 'K', label: 'Odd', model: '' }), kind: undefined },
        drive({ root: 'L:\\', letter: 'L', label: 'Blank', fs: 'NTFS', kind: '', model: '' }),
      ],
    },
  });
  await go(page, 'new');
  await page.waitForFunction(() => document.querySelectorAll('#drives .drive').length === 10);
  const tiles = () => page.$$eval('#drives .drive', (ds) => ds.map((d) => ({
    name: d.querySelector('.d-name').textContent,
    sub: d.querySelector('.d-sub').textContent,
    free: d.querySelector('.d-free').textContent,
    tag: d.querySelector('.d-tag') ? d.querySelector('.d-tag').textContent : null,
    tip: d.title,
    used: parseFloat(d.querySelector('.d-bar i').style.width),
    full: d.querySelector('.d-bar').classList.contains('full'),
    selected: d.classList.contains('selected'),
  })));
  const got = await tiles();
  assert.deepEqual(got.map((t) => t.name), ['Windows (C:)', 'Data (D:)', 'Stick (E:)', 'Card (F:)', 'NAS (G:)', 'Disc (H:)', 'VHD (I:)', 'Ram (J:)', 'Odd (K:)', 'Blank (L:)']);
  // Only an absent kind counts as an SSD; an empty one is a kind nobody knows.
  assert.deepEqual(got.map((t) => t.tag), ['NVMe', 'HDD', 'USB', 'SD', 'NET', 'CD', 'VHD', null, 'SSD', null]);
  assert.deepEqual(got.map((t) => t.tip), ['Samsung SSD 980', 'Data', 'SanDisk', 'Card', 'NAS', 'Disc', 'Msft Virtual Disk', 'Ram', 'Odd', 'Blank']);
  assert.deepEqual(got.slice(0, 3).map((t) => t.sub), ['NTFS · Samsung SSD 980', 'NTFS', 'FAT32 · SanDisk']);
  assert.equal(got[0].free, '120 GB free of 500 GB');
  assert.equal(got[0].used, 76);
  assert.deepEqual(got.map((t) => t.full), [false, false, true, false, false, true, false, false, false, false]);
  assert.equal(got[4].used, 0, 'a drive without a size shows no use');

  await page.click('#drives .drive:nth-child(3)');
  assert.equal(await page.inputValue('#dest'), 'E:\\');
  assert.deepEqual((await tiles()).map((t) => t.selected), [false, false, true, false, false, false, false, false, false, false]);
  await page.fill('#dest', 'd:\\somewhere');
  assert.deepEqual((await tiles()).map((t) => t.selected).indexOf(true), 1);
  await page.fill('#dest', 'nowhere');
  assert.equal((await tiles()).some((t) => t.selected), false);
  await clean(page);
});

test('drives are polled every 4 s while the view shows, and a failed call stops the polling', async () => {
  const page = await openNew({ clock: true });
  assert.equal(await count(page, 'list_drives'), 0, 'not polled before the view shows');
  await go(page, 'new');
  assert.equal(await count(page, 'list_drives'), 1);
  await page.clock.runFor(3999);
  assert.equal(await count(page, 'list_drives'), 1);
  await page.clock.runFor(1);
  assert.equal(await count(page, 'list_drives'), 2);
  await page.clock.runFor(4000);
  assert.equal(await count(page, 'list_drives'), 3);

  await go(page, 'history');
  await page.clock.runFor(20000);
  const after = await count(page, 'list_drives');
  assert.ok(after <= 4, `at most one more call after leaving (${after})`);

  await go(page, 'new');
  assert.equal(await count(page, 'list_drives'), after + 1, 'showing the view asks at once');
  await page.evaluate(() => {
    window.__fakeHandlers.list_drives = () => {
      throw new Error('no drives');
    };
  });
  await page.clock.runFor(4000);
  assert.equal(await count(page, 'list_drives'), after + 2);
  await page.clock.runFor(20000);
  assert.equal(await count(page, 'list_drives'), after + 2, 'a failure stops the polling');
  await clean(page);
});

test('COPY and MOVE: enabled with sources and a destination; a start sends the trimmed destination', async () => {
  const page = await openNew({
    arg: { settings: { ...SETTINGS, conflict: 'skip', recent: ['D:\\A', 'e:\\out', 'D:\\B', 'D:\\C', 'D:\\D', 'D:\\E', 'D:\\F'] } },
  });
  await go(page, 'new');
  assert.deepEqual(await buttons(page), [true, true]);
  await page.fill('#dest', '   ');
  await drop(page, ['C:\\Photos', 'C:\\song.mp3']);
  assert.deepEqual(await buttons(page), [true, true], 'blanks are no destination');
  assert.deepEqual(await page.$$eval('#recent-chips .rchip', (cs) => cs.map((c) => `${c.textContent}|${c.title}`)),
    ['D:\\A|D:\\A', 'e:\\out|e:\\out', 'D:\\B|D:\\B', 'D:\\C|D:\\C', 'D:\\D|D:\\D']);
  await page.click('#recent-chips .rchip:nth-child(3)');
  assert.equal(await page.inputValue('#dest'), 'D:\\B');
  await page.fill('#dest', '  E:\\Out  ');
  assert.deepEqual(await buttons(page), [false, false]);

  // The options apply to this transfer only.
  await page.click('#new-conflict [data-value="newer"]');
  await page.click('.option-switch');
  assert.equal(await count(page, 'save_settings'), 0);

  await page.click('#go-copy');
  await page.waitForFunction(() => window.kestrinPage.state.view === 'transfers');
  assert.deepEqual((await calls(page, 'start_transfer')).map((c) => c.args), [{
    sources: ['C:\\Photos', 'C:\\song.mp3'], dest: 'E:\\Out', op: 'copy', conflict: 'newer', verify: true,
  }]);
  await go(page, 'new');
  assert.equal(await page.locator('#src-list .src').count(), 0, 'the sources are emptied');
  assert.equal(await page.inputValue('#dest'), '  E:\\Out  ', 'the destination keeps its text');
  assert.deepEqual(await page.$$eval('#recent-chips .rchip', (cs) => cs.map((c) => c.textContent)),
    ['E:\\Out', 'D:\\A', 'D:\\B', 'D:\\C', 'D:\\D'], 'first among the recent folders, the old spelling gone');
  assert.deepEqual(await page.evaluate(() => window.kestrinPage.state.settings.recent),
    ['E:\\Out', 'D:\\A', 'D:\\B', 'D:\\C', 'D:\\D', 'D:\\E']);
  await clean(page);
});

test('a refused start shows the program\'s text and changes nothing', async () => {
  const page = await openNew();
  await page.evaluate(() => {
    window.__fakeHandlers.start_transfer = () => {
      throw new Error('Choose where the files should go.');
    };
  });
  await go(page, 'new');
  await drop(page, ['C:\\a']);
  await page.fill('#dest', 'Q:\\');
  await page.click('#go-move');
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
  assert.equal(await page.textContent('#toast'), 'Choose where the files should go.');
  assert.equal(await page.evaluate(() => window.kestrinPage.state.view), 'new');
  assert.deepEqual(await page.evaluate(() => window.kestrinPage.state.sources), ['C:\\a']);
  assert.deepEqual((await calls(page, 'start_transfer'))[0].args.op, 'move');
  assert.deepEqual(await buttons(page), [false, false]);
  await clean(page);
});

test('the buttons of the cards: pickers for files, a folder and the destination', async () => {
  const page = await openNew();
  await page.evaluate(() => {
    window.__fakeHandlers.pick_files = () => ['C:\\one.txt', 'C:\\two.txt'];
    window.__fakeHandlers.pick_folder = (a) => (a.title === 'Choose a folder to send' ? 'C:\\Folder' : 'D:\\Target');
  });
  await go(page, 'new');
  await page.click('#add-files');
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 2);
  await page.click('#add-folder');
  await page.waitForFunction(() => window.kestrinPage.state.sources.length === 3);
  await page.click('#browse-dest');
  await page.waitForFunction(() => window.kestrinPage.state.dest === 'D:\\Target');
  assert.equal(await page.inputValue('#dest'), 'D:\\Target');
  assert.deepEqual((await calls(page, 'pick_folder')).map((c) => c.args),
    [{ title: 'Choose a folder to send' }, { title: 'Choose the destination folder' }]);
  assert.equal(await page.locator('#drop-hint.compact').count(), 1, 'the hint shrinks once there are sources');

  // A cancelled picker adds nothing.
  await page.evaluate(() => {
    window.__fakeHandlers.pick_files = () => [];
    window.__fakeHandlers.pick_folder = () => null;
  });
  await page.click('#add-files');
  await page.click('#add-folder');
  await page.click('#browse-dest');
  await page.waitForFunction(() => window.__fake.count('pick_folder') === 4);
  assert.equal(await page.evaluate(() => window.kestrinPage.state.sources.length), 3);
  assert.equal(await page.inputValue('#dest'), 'D:\\Target');
  await clean(page);
});

test('"pick" from an Explorer verb: fresh sources, the operation named, its button pulsing, the field focused', async () => {
  const page = await openNew();
  await drop(page, ['C:\\old']);
  await go(page, 'history');
  await page.evaluate(() => window.kestrinPage.handleIntent('pick', { files: ['C:\\a', 'C:\\b', 'C:\\c'], op: 'move' }));
  assert.equal(await page.evaluate(() => window.kestrinPage.state.view), 'new');
  assert.deepEqual(await page.evaluate(() => window.kestrinPage.state.sources), ['C:\\a', 'C:\\b', 'C:\\c']);
  assert.equal(await page.textContent('#new-sub'), 'Choose where to move 3 items, then press MOVE.');
  const pulse = (id) => page.evaluate((i) => {
    const b = document.getElementById(i);
    const style = getComputedStyle(b);
    return b.classList.contains('pulse') ? [style.animationDuration, style.animationIterationCount] : null;
  }, id);
  assert.deepEqual(await pulse('go-move'), ['1.2s', '3']);
  assert.equal(await pulse('go-copy'), null);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dest');

  await page.evaluate(() => window.kestrinPage.handleIntent('pick', { files: ['C:\\z'], op: 'copy' }));
  assert.equal(await page.textContent('#new-sub'), 'Choose where to copy 1 item, then press COPY.');
  assert.deepEqual(await pulse('go-copy'), ['1.2s', '3']);

  await page.click('#clear-sources');
  assert.equal(await page.textContent('#new-sub'), 'Pick what to send and where it goes.');
  await clean(page);
});
