'use strict';
// The choice of the page channel at start, as the program reports it: under Wine no WebView2
// runtime is installed, so the program falls back to the browser host and says why; the
// environment variable KESTRIN_BROWSER_HOST=1 asks for the browser host outright.
const test = require('./lib/bounded_test');
const assert = require('node:assert/strict');
const { Program, waitFor } = require('./lib/program');

async function reported(program) {
  const match = await waitFor(() => /page channel: ([^\r\n]*)\r?\n/.exec(program.stderr), {
    timeout: 20000,
    what: 'the page channel report',
  });
  return match[1];
}

test('without a WebView2 runtime the browser host carries the page and the reason is given', async (t) => {
  const program = new Program('channel-fallback');
  t.after(() => program.dispose());
  await program.start(['--tray']);
  assert.equal(await reported(program),
    `browser host at ${program.url} (no WebView2 runtime is installed)`);
  // The browser host works as ever.
  assert.equal((await program.invoke('bootstrap')).version, '1.1.1');
});

test('KESTRIN_BROWSER_HOST=1 asks for the browser host without looking for a runtime', async (t) => {
  const program = new Program('channel-forced');
  t.after(() => program.dispose());
  await program.start(['--tray'], { env: { KESTRIN_BROWSER_HOST: '1' } });
  assert.equal(await reported(program),
    `browser host at ${program.url} (KESTRIN_BROWSER_HOST=1 asks for the browser host)`);
});
