'use strict';
// Starts the real program under Wine for one test file: a private copy of the template Wine
// prefix (its own registry, data folder and single-instance namespace), the browser host on
// an ephemeral loopback port with its test hooks, and helpers to reach it.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const BUILD = process.env.KC_E2E_BUILD || path.join(ROOT, 'build', 'win');
const EXE = path.join(BUILD, 'kestrin_copier.exe');
// The updater's stand-in, which can also hold a file open as another program would.
const DRIVER = path.join(BUILD, 'tests', 'win', 'updater', 'kc_update_driver.exe');
const WORK = process.env.KC_E2E_WORK || path.join(ROOT, 'build', 'e2e');
const TEMPLATE = path.join(WORK, 'template-prefix');
const USER = process.env.USER || 'root';

// A Unix path as the program sees it through Wine's Z: drive.
function zPath(p) {
  return 'Z:' + path.resolve(p).replace(/\//g, '\\');
}

// Waits until fn() gives a truthy value, checking again whenever the interval passes; throws
// after the deadline. Used for conditions that have no event of their own (a file appearing,
// a process state).
async function waitFor(fn, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Wine's report of an unhandled exception. Its debugger then ends the process with exit code
// 0, so a crash would otherwise look like a clean end.
function crashReport(stderr) {
  const line = stderr.split('\n').find((l) => l.startsWith('wine: Unhandled'));
  return line || null;
}

function wineEnv(prefix, extra = {}) {
  return {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    // The program's update check (20 s after start) goes to a closed port on this computer,
    // never to the real update server.
    KESTRIN_UPDATE_FEED: 'https://127.0.0.1:9/update/latest.json',
    ...extra,
  };
}

// Runs a Windows command in the prefix to its end; resolves with {code, stdout, stderr}.
function runWine(prefix, args, { env = {}, timeout = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn('wine', args, { env: wineEnv(prefix, env), stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`wine ${args.join(' ')} did not end`));
    }, timeout);
    child.on('exit', (code) => {
      clearTimeout(timer);
      const crash = crashReport(stderr);
      if (crash) reject(new Error(`wine ${args.join(' ')} crashed: ${crash}\n${stderr}`));
      else resolve({ code, stdout, stderr });
    });
  });
}

// A fresh prefix for one test file, copied from the template that scripts/e2e prepared.
function freshPrefix(name) {
  if (!fs.existsSync(path.join(TEMPLATE, 'system.reg'))) {
    throw new Error(`no template Wine prefix at ${TEMPLATE}: run the tests through scripts/e2e`);
  }
  const dir = path.join(WORK, `run-${name}-${process.pid}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const prefix = path.join(dir, 'prefix');
  // Hard links keep the copy cheap (a prefix is hundreds of MB of system files that nothing
  // writes); the registry files, which Wine rewrites, get copies of their own.
  const r = spawnSync('cp', ['-al', TEMPLATE, prefix], { timeout: 120000 });
  if (r.status !== 0) throw new Error(`copying the template prefix failed: ${r.error || r.stderr}`);
  for (const reg of ['system.reg', 'user.reg', 'userdef.reg']) {
    const target = path.join(prefix, reg);
    if (fs.existsSync(target)) {
      fs.rmSync(target);
      fs.copyFileSync(path.join(TEMPLATE, reg), target);
    }
  }
  spawnSync('wineserver', ['-p'], { env: wineEnv(prefix), stdio: 'ignore' });
  return { dir, prefix };
}

// The program's data folder inside the prefix (Unix path).
function dataDir(prefix) {
  return path.join(prefix, 'drive_c', 'users', USER, 'AppData', 'Roaming', 'com.kestrinhq.copier');
}

// True for the error of a request whose connection the other side closed before it answered:
// what a request that ends the program meets, as the process may go before the reply is out.
function connectionCut(error) {
  return error.code === 'ECONNRESET' || error.code === 'EPIPE';
}

// One HTTP request to the program's loopback server; resolves with {status, headers, body}.
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const u = new URL(url);
    const req = http.request(
      { host: u.hostname, port: u.port, path: u.pathname + u.search, method, headers, agent: false },
      (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (data += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Runs a holder (a Windows program of the tests that prints "held" once it holds what it was
// given, and lets go when its standard input ends) until release() is awaited; release() may be
// awaited more than once.
async function holdWith(prefix, args, what) {
  const child = spawn('wine', args, { env: wineEnv(prefix), stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let ended = null;
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', () => {});
  const exit = new Promise((resolve) => child.on('exit', (code) => resolve((ended = { code }))));
  await waitFor(() => {
    if (ended) throw new Error(`the holder of ${what} ended with ${ended.code}: ${out}`);
    return /^held$/m.test(out);
  }, { timeout: 60000, interval: 100, what: `a holder of ${what}` });
  let released = null;
  return {
    release() {
      if (!released) {
        child.stdin.end();
        released = waitFor(() => ended, { timeout: 60000, interval: 100, what: `the holder of ${what} to let go` })
          .then(() => exit);
      }
      return released;
    },
  };
}

// Keeps a file open in the prefix until release() is awaited: as a scanner would (nobody else
// may write, rename or delete it; with `letWrite` others may still write it), or with
// `exclusive` as a backup tool would (nobody else may read it either).
function holdFile(prefix, file, { exclusive = false, letWrite = false } = {}) {
  const args = [DRIVER, 'hold', zPath(file)];
  if (exclusive) args.push('exclusive');
  else if (letWrite) args.push('let-write');
  return holdWith(prefix, args, file);
}

class Program {
  constructor(name) {
    const { dir, prefix } = freshPrefix(name);
    this.dir = dir;
    this.prefix = prefix;
    this.urlFile = path.join(dir, 'page-url.txt');
    this.url = null;
    this.stderr = '';
    this.exit = null; // promise of {code, at}
    this.crashes = []; // Wine's reports of the runs that crashed
  }

  env(extra = {}) {
    return wineEnv(this.prefix, {
      KESTRIN_PAGE_URL_FILE: zPath(this.urlFile),
      KESTRIN_TEST_HOOKS: '1',
      ...extra,
    });
  }

  // Starts the first instance and waits until its page is served. With hooks false the
  // program runs as it would for a user: without the host's test hooks.
  async start(args = [], { env = {}, hooks = true } = {}) {
    fs.rmSync(this.urlFile, { force: true });
    this.stderr = ''; // this run's own
    const switches = hooks ? {} : { KESTRIN_TEST_HOOKS: undefined }; // undefined: left out
    this.child = spawn('wine', [EXE, ...args], {
      env: this.env({ ...switches, ...env }),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', () => {});
    this.child.stderr.on('data', (d) => (this.stderr += d));
    this.exit = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        const crash = crashReport(this.stderr);
        if (crash) this.crashes.push(crash);
        resolve({ code, signal, at: Date.now() });
      });
    });
    let ended = null;
    this.exit.then((e) => (ended = e));
    this.url = await waitFor(
      () => {
        if (ended) throw new Error(`the program ended with ${ended.code} before serving: ${this.stderr}`);
        try {
          return fs.readFileSync(this.urlFile, 'utf8').trim() || null;
        } catch {
          return null;
        }
      },
      { timeout: 60000, what: 'the page address' },
    );
    this.origin = new URL(this.url).origin;
    return this.url;
  }

  // A later launch of the program in the same prefix (it hands over and ends).
  launch(args, opts = {}) {
    return runWine(this.prefix, [EXE, ...args], { env: { KESTRIN_TEST_HOOKS: '1' }, ...opts });
  }

  // A command call from outside the browser, as the page would make it.
  async invoke(command, args = {}) {
    const r = await request(`${this.url}__invoke/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: this.origin },
      body: JSON.stringify(args),
    });
    if (r.status !== 200) throw new Error(`${command}: HTTP ${r.status} ${r.body}`);
    const reply = JSON.parse(r.body);
    if ('err' in reply) throw new Error(reply.err);
    return reply.ok;
  }

  async windowState() {
    const r = await request(`${this.url}__host/window`);
    if (r.status !== 200) throw new Error(`window state: HTTP ${r.status}`);
    return JSON.parse(r.body);
  }

  async tray(action) {
    const r = await request(`${this.url}__host/tray`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: this.origin },
      body: JSON.stringify(action),
    });
    if (r.status !== 200) throw new Error(`tray: HTTP ${r.status}`);
  }

  // Waits until the started program ends and resolves with {code, signal, at}; fails naming
  // `after`, what should have ended it, when it still runs after `timeout` ms.
  async ended({ after, timeout = 60000 }) {
    if (!this.exit) throw new Error(`waiting for the end after ${after}, but the program was never started`);
    let timer;
    const bound = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        reject(new Error(`the program still runs ${timeout / 1000} s after ${after}; its errors: ${this.stderr || '-'}`));
      }, timeout);
    });
    let end;
    try {
      end = await Promise.race([this.exit, bound]);
    } finally {
      clearTimeout(timer);
    }
    const crash = crashReport(this.stderr);
    if (crash) throw new Error(`the program crashed (after ${after}): ${crash}\n${this.stderr}`);
    return end;
  }

  // Quit from the tray menu, with no unfinished transfer: the program ends at once, and may
  // take the connection down before the hook's answer is out. Any other failure of the hook
  // (an error status, a refused connection) fails; resolves with the program's end.
  async quitFromTray() {
    await this.trayQuit();
    return this.ended({ after: 'Quit from the tray' });
  }

  // Clicks Quit in the tray menu of the program at this.url, whoever started it. The
  // connection may be cut by the ending program; any other failure of the hook fails.
  async trayQuit() {
    try {
      await this.tray({ item: 'quit' });
    } catch (error) {
      if (!connectionCut(error)) throw error;
    }
  }

  // Ends the started program if it still runs, as after a test that failed before quitting
  // it, so that the next start is a first instance again rather than a hand-over to it.
  async stop() {
    if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGKILL');
    await this.ended({ after: 'SIGKILL' });
  }

  dataDir() {
    return dataDir(this.prefix);
  }

  // A folder on the prefix's C: drive: its Unix path and its Windows path.
  cFolder(name) {
    const unix = path.join(this.prefix, 'drive_c', name);
    fs.mkdirSync(unix, { recursive: true });
    return { unix, win: 'C:\\' + name.replace(/\//g, '\\') };
  }

  // Ends whatever still runs in the prefix and removes the run folder.
  async dispose() {
    if (this.child && this.child.exitCode === null) this.child.kill('SIGKILL');
    const killed = spawnSync('wineserver', ['-k'], { env: wineEnv(this.prefix), stdio: 'ignore', timeout: 60000 });
    if (killed.error) throw new Error(`ending the Wine processes of ${this.prefix}: ${killed.error.message}`);
    if (!process.env.KC_E2E_KEEP) fs.rmSync(this.dir, { recursive: true, force: true });
    // A crash fails the file even where no test waited for that run's end.
    if (this.crashes.length) throw new Error(`the program crashed: ${this.crashes.join('; ')}`);
  }
}

module.exports = { Program, request, waitFor, runWine, holdWith, holdFile, zPath, ROOT, BUILD, EXE, DRIVER, WORK };
