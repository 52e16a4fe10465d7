'use strict';
// The browser host as a user's start sets it up from the environment: without
// KESTRIN_TEST_HOOKS its test hooks are refused like any unknown path, and KESTRIN_HOST_PORT
// picks the loopback port: a valid port is used, a port another program holds stops the start
// with the reason, and a text that is not a whole port number is not used at all. One prefix;
// the program is started once per case, one after the other.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const { Program, request, zPath } = require('./lib/program');

const program = new Program('host-environment');
test.afterEach(() => program.stop());
test.after(() => program.dispose());

// A listening socket on 127.0.0.1 (port 0: any free one), standing for another program.
function holdPort(port = 0) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

// A loopback port that is free at the moment.
async function freePort() {
  const server = await holdPort();
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const portOf = (url) => Number(new URL(url).port);

async function quit(what) {
  await program.invoke('quit');
  const exit = await program.ended({ after: `the quit command (${what})` });
  assert.equal(exit.code, 0, what);
}

test('without the test-hooks switch the hooks are refused and do nothing; a valid port is used', async () => {
  const port = await freePort();
  await program.start(['--tray'], { hooks: false, env: { KESTRIN_HOST_PORT: String(port) } });
  assert.equal(portOf(program.url), port, 'the page is served on the port asked for');

  const post = (body) => ({
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: program.origin },
    body: JSON.stringify(body),
  });
  const hooks = [
    ['__host/window', { headers: { Origin: program.origin } }],
    ['__host/tray', post({ item: 'quit' })],
    ['__host/drop', post({ type: 'drop', paths: ['C:\\windows'] })],
  ];
  for (const [route, options] of hooks) {
    const r = await request(`${program.url}${route}`, options);
    assert.equal(r.status, 404, `${route} with the hooks off: ${r.body}`);
  }
  // The tray's Quit was not carried out: the program still answers (commands are handled on
  // the same thread, after the refused hook), and still runs.
  assert.equal((await program.invoke('bootstrap')).version, '1.1.1');
  assert.equal(program.child.exitCode, null, 'still running after the refused tray Quit');
  await quit('hooks off');
});

test('a port another program holds stops the start with the reason and exit code 101', async () => {
  const holder = await holdPort();
  try {
    const { port } = holder.address();
    fs.rmSync(program.urlFile, { force: true });
    const r = await program.launch(['--tray'], {
      env: { KESTRIN_HOST_PORT: String(port), KESTRIN_PAGE_URL_FILE: zPath(program.urlFile) },
    });
    assert.equal(r.code, 101, r.stderr);
    assert.match(r.stderr,
      new RegExp(`^error while running KESTRIN Copier: the page channel could not start: cannot listen on 127\\.0\\.0\\.1:${port}: `, 'm'));
    assert.equal(fs.existsSync(program.urlFile), false, 'no page address was written');
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
});

test('a value that is not a whole port number is ignored for a free port', async () => {
  // The port these values would give when read leniently (a prefix, or cut to 16 bits) is held,
  // so such a reading fails the start instead of passing unseen.
  const holder = await holdPort();
  try {
    const { port } = holder.address();
    for (const value of [`${port}abc`, String(port + 65536)]) {
      await program.start(['--tray'], { env: { KESTRIN_HOST_PORT: value } });
      const served = portOf(program.url);
      assert.ok(served > 0 && served !== port, `KESTRIN_HOST_PORT=${value}: served on ${served}`);
      assert.equal((await program.invoke('bootstrap')).version, '1.1.1', value);
      await quit(`KESTRIN_HOST_PORT=${value}`);
    }
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
});
