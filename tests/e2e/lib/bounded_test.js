'use strict';
// node:test with a time bound on every test and hook of a file. Node's --test-timeout bounds a
// whole file, so a test that hangs would show only as its file running out of time, naming
// none of its tests. With a bound of its own the test that hangs fails under its own name and
// the rest of the file runs. The bound is generous: it is there to end a hang on a loaded
// machine, not to judge speed. KC_E2E_TEST_TIMEOUT (ms) changes it.
const base = require('node:test');

const TEST_TIMEOUT = Number(process.env.KC_E2E_TEST_TIMEOUT) || 8 * 60 * 1000;

const bounded = (options = {}) => ({ timeout: TEST_TIMEOUT, ...options });

function test(name, options, fn) {
  return typeof options === 'function' ? base(name, bounded(), options) : base(name, bounded(options), fn);
}
for (const hook of ['before', 'after', 'beforeEach', 'afterEach']) {
  test[hook] = (fn, options) => base[hook](fn, bounded(options));
}

module.exports = test;
