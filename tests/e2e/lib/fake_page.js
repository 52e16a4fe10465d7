'use strict';
// The page alone, without the program: the real ui/ files served from a small loopback server
// under the program's content-security policy, with the stand-in bridge (fake_bridge.js) put
// into index.html where the host puts its own. Pages record their script errors and policy
// violations so that every test can require that there were none.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./browser');

const UI = process.env.KC_UI_DIR || path.join(__dirname, '..', '..', '..', 'ui');
const FAKE_BRIDGE = path.join(__dirname, 'fake_bridge.js');

// The program's policy, with 'self' standing in for the hashes and the channel origin.
const CSP = "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data:; script-src 'self'";

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file;
    let body;
    if (url.pathname === '/' || url.pathname === '/index.html') {
      file = path.join(UI, 'index.html');
      body = fs.readFileSync(file, 'utf8').replace('<head>', '<head><script src="fake_bridge.js"></script>');
    } else if (url.pathname === '/fake_bridge.js') {
      file = FAKE_BRIDGE;
    } else if (url.pathname === '/app.js' || url.pathname === '/app.css') {
      file = path.join(UI, url.pathname.slice(1));
    } else if (url.pathname === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    } else {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': `${TYPES[path.extname(file)]}; charset=utf-8`, 'Cache-Control': 'no-store' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = CSP;
    res.writeHead(200, headers);
    res.end(body !== undefined ? body : fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// One browser and one server for a test file; `open` gives a fresh page each time.
async function pageHarness() {
  const [browser, server] = await Promise.all([launchBrowser(), startServer()]);

  // options: setup (function run in the page before any script, with `arg`), arg, viewport,
  // clock (Playwright's clock, paused once the page has started), ready (wait for the end of the page's start).
  async function open({ setup, arg, viewport = { width: 1280, height: 800 }, clock = false, ready = true } = {}) {
    const page = await browser.newPage({ viewport });
    page.problems = [];
    page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
    });
    if (clock) await page.clock.install();
    if (setup) await page.addInitScript(setup, arg);
    await page.goto(server.url);
    if (ready) await page.waitForSelector('html[data-ready="true"]', { state: 'attached' });
    if (clock) {
      // From here on time moves only when the test says so.
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    }
    return page;
  }

  async function close() {
    await browser.close();
    await server.close();
  }

  return { open, close, browser, url: server.url };
}

// Calls made through the stand-in bridge, optionally of one command.
function calls(page, command) {
  return page.evaluate((c) => (c ? window.__fake.of(c) : window.__fake.calls), command);
}

module.exports = { pageHarness, calls, CSP };
