'use strict';
// The updater end to end under Wine, on this computer only: a loopback HTTPS server (with a
// certificate made here and trusted only inside this test's Wine prefix) serves the feed and
// an installer built and signed by the release tool with a key made here. A stand-in for the
// program (kc_update_driver, which can be given the test key) runs one real update pass from
// the install folder: WinHTTP download, minisign checks, the quiet NSIS install that waits
// for the stand-in to end, and the real program started again, which reads the relaunch
// marker. A tampered installer is refused and nothing is installed; an installer that runs out
// of disk space, or of time waiting for the program file, gives the old program back, unchanged
// and running, also after an install killed between its renames; one that cannot put the new
// program in place waits for the old one to be let go, or else leaves the new one there, and
// starts the program left; clearing earlier updates' temporary folders never follows a link;
// the release tool refuses a key the program does not trust and leaves nothing behind; the
// restarted product, pointed at the same feed, refuses the release because another key signed
// it.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { Program, request, runWine, waitFor, holdFile, zPath, ROOT, EXE, DRIVER } = require('./lib/program');

const USER = process.env.USER || 'root';
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.kestrinhq.copier';

const program = new Program('update');
const work = path.join(program.dir, 'work');
const installDir = path.join(program.prefix, 'drive_c', 'kc-update', 'KESTRIN Copier');
const installWin = 'C:\\kc-update\\KESTRIN Copier';
let server;
let base;
let publicKey;
let setupBytes;
let setupName;
const served = new Map(); // path -> number of requests

function count(p) {
  return served.get(p) || 0;
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'], timeout: 300000 });
  if (r.error) throw new Error(`${cmd} ${args.join(' ')} did not end: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout.toString();
}

function sha256Bytes(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

function sha256(file) {
  return sha256Bytes(fs.readFileSync(file));
}

// Routes of the loopback server; each answers one way the updater must handle.
function handle(req, res) {
  const url = new URL(req.url, base);
  served.set(url.pathname, count(url.pathname) + 1);
  const send = (status, body, headers = {}) => {
    res.writeHead(status, { 'Content-Length': Buffer.byteLength(body), ...headers });
    res.end(body);
  };
  const feed = (installer) =>
    JSON.stringify({
      ...JSON.parse(fs.readFileSync(path.join(work, 'release', 'latest.json'), 'utf8')),
      platforms: {
        'windows-x86_64': {
          url: `${base}/download/${installer}`,
          signature: Buffer.from(fs.readFileSync(path.join(work, 'release', `${setupName}.minisig`))).toString('base64'),
        },
      },
    });
  switch (url.pathname) {
    case '/update/latest.json':
      return send(200, feed(setupName), { 'Content-Type': 'application/json' });
    case '/tampered/latest.json':
      return send(200, feed('tampered.exe'), { 'Content-Type': 'application/json' });
    case `/download/${setupName}`:
      return send(200, setupBytes);
    case '/download/tampered.exe': {
      const bytes = Buffer.from(setupBytes);
      bytes[bytes.length >> 1] ^= 0x20;
      return send(200, bytes);
    }
    case '/blob':
      return send(200, Buffer.alloc(300000, 7));
    case '/chunked':
      res.writeHead(200, { 'Transfer-Encoding': 'chunked' });
      for (let i = 0; i < 5; i++) res.write(Buffer.alloc(7000, i));
      return res.end();
    case '/short':
      // Announces 300000 bytes, sends 100000, closes.
      res.writeHead(200, { 'Content-Length': 300000 });
      res.write(Buffer.alloc(100000, 1), () => res.destroy());
      return undefined;
    case '/to-http':
      return send(302, '', { Location: `http://127.0.0.1:${server.address().port}/blob` });
    case '/to-https':
      return send(302, '', { Location: '/blob' });
    default:
      return send(404, 'not here');
  }
}

async function driver(args, env = {}) {
  return runWine(program.prefix, [path.join(installDir, 'kestrin_copier.exe'), ...args], { env, timeout: 120000 });
}

// The environment under which every file that a Windows process (and the processes it starts,
// such as the installer) writes is limited to `bytes`: a write past that fails as on a full
// disk. The limit reaches Wine's processes through a wrapper found first on PATH.
function fullDiskEnv(bytes, env) {
  const bin = path.join(work, 'full-disk-bin');
  fs.mkdirSync(bin, { recursive: true });
  const wine = spawnSync('sh', ['-c', 'command -v wine']).stdout.toString().trim();
  assert.ok(wine, 'wine on PATH');
  // Ignoring SIGXFSZ turns the signal that would kill the writer into a failed write.
  fs.writeFileSync(path.join(bin, 'wine'),
    `#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=${bytes} "${wine}" "$@"\n`, { mode: 0o755 });
  return { ...env, PATH: `${bin}:${process.env.PATH}` };
}

async function driverOnFullDisk(bytes, args, env) {
  return driver(args, fullDiskEnv(bytes, env));
}

// Follows the opens and closes of the files in a folder (tests/e2e/lib/open_watch.py, from the
// Unix side). Under Wine an attempt to open a file opens the Unix file before the sharing
// check refuses it, so a rename or delete that something holding the file makes fail is seen
// here as an open. seen(steps) waits until the events so far hold the given [event, name]
// steps in that order (others may come between).
async function watchOpens(dir) {
  const child = spawn('python3', [path.join(__dirname, 'lib', 'open_watch.py'), dir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  let ended = null;
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  child.on('exit', (code) => (ended = { code }));
  const lines = () => out.split('\n').slice(0, -1);
  const alive = () => {
    if (ended) throw new Error(`the watch of ${dir} ended with ${ended.code}: ${err}`);
  };
  await waitFor(() => (alive(), lines()[0] === 'ready'), { timeout: 30000, interval: 50, what: `a watch of ${dir}` });
  return {
    seen: (steps, what) =>
      waitFor(() => {
        alive();
        let at = 0;
        for (const line of lines().slice(1)) {
          if (at < steps.length && line === steps[at].join(' ')) at += 1;
        }
        return at === steps.length;
      }, { timeout: 120000, interval: 50, what }).catch((e) => {
        throw new Error(`${e.message} (seen: ${lines().slice(1).join(', ')})`);
      }),
    stop: () => {
      if (!ended) child.kill();
    },
  };
}

// The Unix folder behind the prefix's %TEMP%.
async function wineTemp() {
  const r = await runWine(program.prefix, ['cmd', '/c', 'echo', '%TEMP%']);
  const m = /^([A-Za-z]):\\(.*)$/m.exec(r.stdout.trim());
  assert.ok(m && m[1].toUpperCase() === 'C', `a temporary folder on C: (${r.stdout})`);
  return path.join(program.prefix, 'drive_c', ...m[2].split('\\'));
}

function jsonLines(file) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

// After a failed update: the stand-in was started by the updater and once more, without
// arguments, by the installer; the folder holds only the unchanged old program, and no new
// version is registered.
async function expectOldProgramBack(starts, args, installed) {
  assert.deepEqual(jsonLines(starts), [args, []]);
  assert.deepEqual(fs.readdirSync(installDir), ['kestrin_copier.exe']);
  assert.equal(sha256(installed), sha256(DRIVER));
  const reg = await runWine(program.prefix, ['reg', 'query', UNINSTALL_KEY, '/v', 'DisplayVersion']);
  assert.doesNotMatch(reg.stdout, /1\.2\.0/, 'the failed install claims no new version');
  // The restarted stand-in does not read the marker as the program would.
  fs.rmSync(path.join(program.dataDir(), 'relaunch.json'), { force: true });
}

function statuses(stdout) {
  return stdout
    .split('\n')
    .filter((l) => l.startsWith('status '))
    .map((l) => JSON.parse(l.slice(7)));
}

test.before(async () => {
  fs.mkdirSync(work, { recursive: true });
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-days', '2',
    '-keyout', 'tls.key', '-out', 'tls.pem']);
  const pem = fs.readFileSync(path.join(work, 'tls.pem'));
  fs.writeFileSync(path.join(work, 'tls.der'), new crypto.X509Certificate(pem).raw);
  server = https.createServer({ key: fs.readFileSync(path.join(work, 'tls.key')), cert: pem }, handle);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${server.address().port}`;

  // A throwaway release key pair; the release tool checks its signature with the public half.
  run('minisign', ['-G', '-W', '-p', 'test.pub', '-s', 'test.key']);
  publicKey = fs.readFileSync(path.join(work, 'test.pub')).toString('base64');
  run('python3', [path.join(ROOT, 'tools', 'release', 'make_release.py'), '--exe', EXE, '--version', '1.2.0',
    '--secret-key', 'test.key', '--public-key', 'test.pub', '--url-base', `${base}/download`,
    '--notes', 'Test release.', '--out-dir', 'release', '--skip-version-check']);
  setupName = 'kestrin-copier-1.2.0-setup.exe';
  setupBytes = fs.readFileSync(path.join(work, 'release', setupName));

  // The stand-in program sits where the installer will put the real one, so the installer
  // must wait for it to end before replacing it.
  fs.mkdirSync(installDir, { recursive: true });
  fs.copyFileSync(DRIVER, path.join(installDir, 'kestrin_copier.exe'));
  const trusted = await driver(['trust-cert', zPath(path.join(work, 'tls.der'))]);
  assert.equal(trusted.code, 0, trusted.stdout + trusted.stderr);
});

test.after(async () => {
  if (server) server.close();
  await program.dispose();
});

test('the release tool writes a feed whose signature binds the version', () => {
  const feed = JSON.parse(fs.readFileSync(path.join(work, 'release', 'latest.json'), 'utf8'));
  assert.equal(feed.version, '1.2.0');
  assert.equal(feed.notes, 'Test release.');
  assert.equal(feed.platforms['windows-x86_64'].url, `${base}/download/${setupName}`);
  const sig = Buffer.from(feed.platforms['windows-x86_64'].signature, 'base64').toString();
  assert.match(sig, /^trusted comment: version:1\.2\.0 platform:windows-x86_64$/m);
  assert.equal(setupBytes.subarray(0, 2).toString(), 'MZ');
});

test('WinHTTP: statuses, lengths, cut bodies and redirects as the updater sees them', async () => {
  const get = async (p, ...extra) => {
    const r = await driver(['get', `${base}${p}`, ...extra]);
    assert.equal(r.code, 0, r.stderr);
    return JSON.parse(r.stdout.trim().split('\n').pop());
  };
  const blob = await get('/blob');
  assert.equal(blob.status, 200);
  assert.equal(blob.announced, 300000);
  assert.equal(blob.length, 300000);
  assert.ok(blob.chunks > 1, 'read in several chunks');
  assert.deepEqual(await get('/missing'), { status: 404, announced: null, length: 0, chunks: 0 });
  // A body cut short is no error to WinHTTP; the announced length lets the updater see it.
  const short = await get('/short');
  assert.equal(short.announced, 300000);
  assert.ok(short.length < 300000, JSON.stringify(short));
  const chunked = await get('/chunked');
  assert.equal(chunked.announced, null);
  assert.equal(chunked.length, 35000);
  assert.deepEqual(await get('/to-http'), { error: "Couldn't reach the update server (redirect refused)." });
  assert.equal((await get('/to-https')).length, 300000);
  assert.equal((await get('/to-https', 'no-redirects')).status, 302);
  const plain = await driver(['get', `http://127.0.0.1:${server.address().port}/blob`]);
  assert.deepEqual(JSON.parse(plain.stdout.trim()), { error: 'The update feed names an insecure download address.' });
});

test('a tampered installer is refused and nothing is installed', async () => {
  const r = await driver(['update', `${base}/tampered/latest.json`, publicKey, 'show']);
  assert.equal(r.code, 1, r.stdout + r.stderr);
  assert.deepEqual(
    statuses(r.stdout).map((s) => s.status),
    ['checking', 'downloading', 'error'],
  );
  const last = statuses(r.stdout).pop();
  assert.equal(last.error, 'The downloaded release failed its signature check.');
  assert.equal(last.latest, '1.2.0');
  assert.equal(last.notes, 'Test release.');
  assert.deepEqual(fs.readdirSync(installDir), ['kestrin_copier.exe']);
  assert.equal(sha256(path.join(installDir, 'kestrin_copier.exe')), sha256(DRIVER));
  assert.equal(fs.existsSync(path.join(program.dataDir(), 'relaunch.json')), false);
});

test('the release tool refuses a key the program does not trust and leaves nothing behind', () => {
  // Without --public-key the signature is checked with the key compiled into the program,
  // which did not make it.
  const out = path.join(work, 'refused');
  fs.rmSync(out, { recursive: true, force: true });
  const r = spawnSync('python3', [path.join(ROOT, 'tools', 'release', 'make_release.py'), '--exe', DRIVER,
    '--version', '1.3.0', '--secret-key', 'test.key', '--url-base', `${base}/download`, '--notes', 'No.',
    '--out-dir', out, '--skip-version-check'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'], timeout: 300000 });
  assert.ifError(r.error);
  assert.notEqual(r.status, 0, r.stdout.toString());
  assert.match(r.stderr.toString(), /does not verify with the program's update key/);
  assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out) : [], []);
});

test('clearing earlier update folders never follows a link carrying their name', async () => {
  const temp = await wineTemp();
  // Someone else's folder, with a file named like one of our installers.
  const elsewhere = path.join(work, 'elsewhere');
  const theirs = { 'report.docx': 'report', 'kestrin-copier-1.0.0-setup.exe': 'theirs' };
  fs.mkdirSync(elsewhere, { recursive: true });
  for (const [name, text] of Object.entries(theirs)) fs.writeFileSync(path.join(elsewhere, name), text);
  // Wine lists a Unix link to a folder as a folder with the reparse-point mark (it makes no
  // junctions of its own).
  const link = path.join(temp, 'kestrin-copier-update-00000000000000aa');
  fs.rmSync(link, { recursive: true, force: true });
  fs.symlinkSync(elsewhere, link, 'dir');
  const ours = path.join(temp, 'kestrin-copier-update-0123456789abcdef');
  fs.mkdirSync(ours, { recursive: true });
  fs.writeFileSync(path.join(ours, 'kestrin-copier-1.1.0-setup.exe'), 'an old installer');

  const r = await driver(['remove-leftovers']);
  assert.equal(r.code, 0, r.stdout + r.stderr);
  for (const [name, text] of Object.entries(theirs)) {
    assert.equal(fs.readFileSync(path.join(elsewhere, name), 'utf8'), text, name);
  }
  assert.ok(fs.lstatSync(link).isSymbolicLink(), 'the link itself stays');
  assert.equal(fs.existsSync(ours), false, 'our own leftover folder is gone');
  fs.unlinkSync(link);
});

test('an install that runs out of disk space gives the old program back, unchanged and running', async () => {
  const installed = path.join(installDir, 'kestrin_copier.exe');
  assert.equal(sha256(installed), sha256(DRIVER));
  // Room for the downloaded installer, none for the program it unpacks.
  const programSize = fs.statSync(EXE).size;
  assert.ok(setupBytes.length + (1 << 20) < programSize, 'the installer must be smaller than its program');
  const limit = Math.floor((setupBytes.length + programSize) / 2);
  const starts = path.join(work, 'starts.jsonl');
  fs.rmSync(starts, { force: true });
  const args = ['update', `${base}/update/latest.json`, publicKey, 'show'];
  const r = await driverOnFullDisk(limit, args, { KC_DRIVER_STARTS: zPath(starts) });
  assert.equal(r.code, 0, r.stdout + r.stderr);
  assert.deepEqual(statuses(r.stdout).map((s) => s.status), ['checking', 'downloading', 'ready', 'installing']);
  assert.match(r.stdout, /^exit$/m);

  // The installer waits for the stand-in to end, fails to unpack, puts the old program back
  // and starts it without arguments.
  await waitFor(() => jsonLines(starts).length >= 2, {
    timeout: 90000,
    interval: 200,
    what: 'the old program started again by the failed installer',
  });
  await expectOldProgramBack(starts, args, installed);
});

test('an update whose wait for the program runs out starts the old program again', async () => {
  const installed = path.join(installDir, 'kestrin_copier.exe');
  assert.equal(sha256(installed), sha256(DRIVER));
  const starts = path.join(work, 'starts.jsonl');
  fs.rmSync(starts, { force: true });
  const args = ['update', `${base}/update/latest.json`, publicKey, 'show'];
  // The stand-in ends as soon as the installer starts, but something else keeps the file from
  // being written, so the installer's wait for the program runs out (its exit code 3).
  const holder = await holdFile(program.prefix, installed);
  try {
    const r = await driver(args, { KC_DRIVER_STARTS: zPath(starts) });
    assert.equal(r.code, 0, r.stdout + r.stderr);
    assert.deepEqual(statuses(r.stdout).map((s) => s.status), ['checking', 'downloading', 'ready', 'installing']);
    assert.match(r.stdout, /^exit$/m);
    await waitFor(() => jsonLines(starts).length >= 2, {
      timeout: 120000,
      interval: 200,
      what: 'the old program started again by the installer that gave up waiting',
    });
  } finally {
    await holder.release();
  }
  await expectOldProgramBack(starts, args, installed);
});

test('an update after an install killed between its renames puts the old program back', async () => {
  // The state such an install leaves: the program only under its aside name. This update
  // then fails for want of disk space; the old program is put back and started again.
  const dir = path.join(program.prefix, 'drive_c', 'kc-killed');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(DRIVER, path.join(dir, 'kestrin_copier.exe.old'));
  const starts = path.join(work, 'starts-killed.jsonl');
  fs.rmSync(starts, { force: true });
  const limit = Math.floor((setupBytes.length + fs.statSync(EXE).size) / 2);
  // No space in the folder: Wine's launcher would quote /D=, which must come unquoted.
  const setup = path.join(work, 'release', setupName);
  const r = await runWine(program.prefix, [setup, '/S', '/UPDATE', '/D=C:\\kc-killed'], {
    env: fullDiskEnv(limit, { KC_DRIVER_STARTS: zPath(starts) }),
    timeout: 120000,
  });
  assert.notEqual(r.code, 0, 'the install ran out of space');
  await waitFor(() => jsonLines(starts).length >= 1, {
    timeout: 60000,
    interval: 200,
    what: 'the old program put back and started again',
  });
  assert.deepEqual(jsonLines(starts), [[]]);
  assert.deepEqual(fs.readdirSync(dir), ['kestrin_copier.exe']);
  assert.equal(sha256(path.join(dir, 'kestrin_copier.exe')), sha256(DRIVER));
  fs.rmSync(dir, { recursive: true, force: true });
});

// An installer whose payload is the stand-in itself, so a program it leaves in place can be
// started as the installer starts it after a failed update, and recorded.
let standInSetup = null;
function standInInstaller() {
  if (!standInSetup) {
    run('python3', [path.join(ROOT, 'tools', 'release', 'make_release.py'), '--exe', DRIVER, '--version', '1.2.0',
      '--secret-key', 'test.key', '--public-key', 'test.pub', '--url-base', `${base}/download`,
      '--notes', 'Stand-in.', '--out-dir', 'release-stand-in', '--skip-version-check']);
    standInSetup = path.join(work, 'release-stand-in', setupName);
  }
  return standInSetup;
}

// An install killed between its renames left the program only under its aside name, and the
// new program beside it. A scanner holds both: the new one lets the installer write it again
// but not rename it, so putting it in place fails; the old one refuses the put-back. Once that
// failure is seen the scanner lets the new one go; the old one it lets go after the first
// put-back attempt that follows, or never. Either way a program must be left in place (the
// old one, or else the new one, complete) and started again, and no second copy of the new
// one kept beside it. (An install that renames the program aside itself goes on to the
// put-back at once, so a scanner taking the old copy in between cannot be staged without a
// race; a killed install's leftovers lead to the same put-back with the hold in place first.)
for (const row of [
  { name: 'a put-back refused at first is tried again', letGoOld: true },
  { name: 'an old program that never goes back gives way to the new one', letGoOld: false },
]) {
  test(`an update that cannot put its program in place: ${row.name}`, async () => {
    const setup = standInInstaller();
    const dir = path.join(program.prefix, 'drive_c', 'kc-held');
    const exe = path.join(dir, 'kestrin_copier.exe');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    // The old program: the stand-in with bytes of its own at the end, so it tells from the new.
    const oldProgram = Buffer.concat([fs.readFileSync(DRIVER), Buffer.from('the program the user had')]);
    fs.writeFileSync(`${exe}.old`, oldProgram);
    fs.writeFileSync(`${exe}.new`, 'the new program of the killed install');
    const starts = path.join(work, 'starts-held.jsonl');
    fs.rmSync(starts, { force: true });

    const watch = await watchOpens(dir);
    const holders = [];
    try {
      const holdOld = await holdFile(program.prefix, `${exe}.old`);
      holders.push(holdOld);
      const holdNew = await holdFile(program.prefix, `${exe}.new`, { letWrite: true });
      holders.push(holdNew);
      // No space in the folder: Wine's launcher would quote /D=, which must come unquoted.
      const installer = runWine(program.prefix, [setup, '/S', '/UPDATE', '/D=C:\\kc-held'], {
        env: { KC_DRIVER_STARTS: zPath(starts) },
        timeout: 120000,
      });
      installer.catch(() => {}); // awaited below; not an unhandled rejection meanwhile
      // Written whole, then its rename into place refused.
      const refused = [['close-write', 'kestrin_copier.exe.new'], ['open', 'kestrin_copier.exe.new']];
      await watch.seen(refused, 'the installer writing the new program and failing to put it in place');
      await holdNew.release();
      if (row.letGoOld) {
        await watch.seen([...refused, ['open', 'kestrin_copier.exe.old']],
          'the installer trying to put the old program back');
        await holdOld.release();
      }
      const r = await installer;
      assert.equal(r.code, 4, `the program could not be put in place (${r.stdout}${r.stderr})`);
    } finally {
      for (const h of holders) await h.release();
      watch.stop();
    }

    const left = fs.readdirSync(dir).sort();
    if (row.letGoOld) {
      assert.deepEqual(left, ['kestrin_copier.exe']);
      assert.equal(sha256(exe), sha256Bytes(oldProgram), 'the old program is back');
    } else {
      assert.deepEqual(left, ['kestrin_copier.exe', 'kestrin_copier.exe.old']);
      assert.equal(sha256(exe), sha256(DRIVER), 'the new program, complete, is in place');
      assert.equal(sha256(`${exe}.old`), sha256Bytes(oldProgram), 'the old program is kept');
    }
    await waitFor(() => jsonLines(starts).length >= 1, {
      timeout: 60000,
      interval: 200,
      what: 'the program in place started again',
    });
    assert.deepEqual(jsonLines(starts), [[]]);
    fs.rmSync(dir, { recursive: true, force: true });
  });
}

test('an update installs quietly and the program comes back in the tray', async () => {
  fs.rmSync(program.urlFile, { force: true });
  const r = await driver(['update', `${base}/update/latest.json`, publicKey, 'hide'], {
    KESTRIN_PAGE_URL_FILE: zPath(program.urlFile),
    KESTRIN_TEST_HOOKS: '1',
    // The restarted program (the product, with its own key) checks this same feed.
    KESTRIN_UPDATE_FEED: `${base}/update/latest.json`,
  });
  assert.equal(r.code, 0, r.stdout + r.stderr);
  const walk = statuses(r.stdout);
  assert.deepEqual(walk.map((s) => s.status), ['checking', 'downloading', 'ready', 'installing']);
  assert.equal(walk[3].progress, 1);
  assert.match(r.stdout, /^exit$/m);

  // The installer waits for the stand-in to end, replaces it with the real program and starts
  // that without arguments; the marker then keeps it in the tray.
  const url = await waitFor(
    () => {
      try {
        return fs.readFileSync(program.urlFile, 'utf8').trim() || null;
      } catch {
        return null;
      }
    },
    { timeout: 90000, interval: 200, what: 'the restarted program' },
  );
  program.url = url;
  program.origin = new URL(url).origin;
  assert.equal(sha256(path.join(installDir, 'kestrin_copier.exe')), sha256(EXE));
  assert.ok(fs.existsSync(path.join(installDir, 'uninstall.exe')));
  const startMenu = path.join(program.prefix, 'drive_c', 'users', USER, 'AppData', 'Roaming', 'Microsoft',
    'Windows', 'Start Menu', 'Programs', 'KESTRIN Copier.lnk');
  assert.ok(fs.existsSync(startMenu), 'Start-menu entry');
  const reg = await runWine(program.prefix, ['reg', 'query', UNINSTALL_KEY, '/v', 'DisplayVersion']);
  assert.match(reg.stdout, /1\.2\.0/);
  assert.equal(fs.existsSync(path.join(program.dataDir(), 'relaunch.json')), false, 'the marker was consumed');
  const w = await program.windowState();
  assert.equal(w.visible, false, 'the marker said the window was not showing');
  const downloads = count(`/download/${setupName}`);
  const feeds = count('/update/latest.json');

  // 20 s after its start the product checks the feed; the release there is newer but signed
  // with the test key, not the product's, so it is refused before anything is downloaded.
  const update = await waitFor(
    async () => {
      const u = (await program.invoke('bootstrap')).update;
      return u.status === 'error' ? u : null;
    },
    { timeout: 60000, interval: 500, what: "the program's first update check" },
  );
  assert.equal(update.error, 'The release signature was made with another key.');
  assert.equal(update.latest, null);
  assert.equal(count('/update/latest.json'), feeds + 1);
  assert.equal(count(`/download/${setupName}`), downloads, 'nothing downloaded');
  // The installer started this program, not the test, so its end shows as its loopback
  // server going away after Quit from the tray.
  await program.trayQuit();
  await waitFor(() => request(program.url).then(() => false, () => true), {
    timeout: 60000,
    interval: 250,
    what: 'the restarted program to end after Quit from the tray',
  });
});
