'use strict';
// The page's formats (sizes, speeds, durations, ages, plurals, base names, escaping), read from
// the real page script in a browser, case by case.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageHarness } = require('./lib/fake_page');

const KB = 1024;
const MB = KB * KB;
const TB = MB * MB;

let harness;
let page;

test.before(async () => {
  harness = await pageHarness();
  page = await harness.open();
});

test.after(async () => {
  assert.deepEqual(page.problems, []);
  await harness.close();
});

// Runs formats[name] over the inputs in the page; inputs that JSON cannot carry are named.
function run(name, inputs) {
  return page.evaluate(([fn, list]) => {
    const special = { NaN, Infinity: Infinity, '-Infinity': -Infinity, undefined };
    const f = window.kestrinPage.formats[fn];
    return list.map((args) => f(...args.map((a) => (a && typeof a === 'object' && 'special' in a ? special[a.special] : a))));
  }, [name, inputs.map((c) => c.args)]);
}

async function table(name, cases) {
  const got = await run(name, cases);
  cases.forEach((c, i) => assert.equal(got[i], c.want, `${name}(${JSON.stringify(c.args)})`));
}

const sp = (name) => ({ special: name });

test('sizes: base-1024 units, decimals by magnitude, unit chosen before rounding', async () => {
  await table('formatSize', [
    { args: [0], want: '0 B' },
    { args: [1], want: '1 B' },
    { args: [1023], want: '1023 B' },
    { args: [1024], want: '1.00 KB' },
    { args: [1536], want: '1.50 KB' },
    { args: [10 * KB], want: '10.0 KB' },
    { args: [99.4 * KB], want: '99.4 KB' },
    { args: [100 * KB], want: '100 KB' },
    { args: [1023.99 * KB], want: '1024 KB' },
    { args: [MB], want: '1.00 MB' },
    { args: [150 * MB], want: '150 MB' },
    { args: [4 * MB * KB], want: '4.00 GB' },
    { args: [2 * TB], want: '2.00 TB' },
    { args: [2048 * TB], want: '2048 TB' },
    { args: [sp('NaN')], want: '0 B' },
    { args: [sp('undefined')], want: '0 B' },
    { args: [null], want: '0 B' },
    { args: ['1024'], want: '0 B' },
  ]);
});

test('speeds are sizes per second', async () => {
  await table('formatSpeed', [
    { args: [48 * MB], want: '48.0 MB/s' },
    { args: [50 * MB], want: '50.0 MB/s' },
    { args: [0], want: '0 B/s' },
    { args: [512], want: '512 B/s' },
    { args: [sp('NaN')], want: '0 B/s' },
  ]);
});

test('durations: mm:ss, h:mm:ss from an hour, --:-- when unknown', async () => {
  await table('formatDuration', [
    { args: [0], want: '00:00' },
    { args: [0.4], want: '00:00' },
    { args: [59.6], want: '01:00' },
    { args: [61], want: '01:01' },
    { args: [3599], want: '59:59' },
    { args: [3600], want: '1:00:00' },
    { args: [3725], want: '1:02:05' },
    { args: [36000], want: '10:00:00' },
    { args: [-1], want: '--:--' },
    { args: [sp('NaN')], want: '--:--' },
    { args: [sp('Infinity')], want: '--:--' },
    { args: [sp('undefined')], want: '--:--' },
    { args: [null], want: '--:--' },
  ]);
});

test('ages: just now, minutes, hours, then the date in the user\'s format', async () => {
  const now = 1_700_000_000.5;
  await table('formatAge', [
    { args: [now, now], want: 'just now' },
    { args: [now - 59.9, now], want: 'just now' },
    { args: [now + 30, now], want: 'just now' },
    { args: [now - 60, now], want: '1 min ago' },
    { args: [now - 3599, now], want: '59 min ago' },
    { args: [now - 3600, now], want: '1 h ago' },
    { args: [now - 86399, now], want: '23 h ago' },
  ]);
  const [older, expected] = await page.evaluate((n) => [
    window.kestrinPage.formats.formatAge(n - 86400, n),
    new Date((n - 86400) * 1000).toLocaleDateString(),
  ], now);
  assert.equal(older, expected);
});

test('plurals add "s" unless the count is exactly one', async () => {
  await table('plural', [
    { args: [0, 'file'], want: '0 files' },
    { args: [1, 'file'], want: '1 file' },
    { args: [2, 'file'], want: '2 files' },
    { args: [1, 'failed file'], want: '1 failed file' },
    { args: [3, 'active transfer'], want: '3 active transfers' },
  ]);
});

test('base names: the last component, trailing separators ignored, else the path itself', async () => {
  await table('baseName', [
    { args: ['C:\\Users\\me\\Photos'], want: 'Photos' },
    { args: ['C:\\Users\\me\\Photos\\\\'], want: 'Photos' },
    { args: ['/home/me/notes.txt'], want: 'notes.txt' },
    { args: ['D:/mixed\\sep/name'], want: 'name' },
    { args: ['C:\\'], want: 'C:' },
    { args: ['\\\\server\\share\\'], want: 'share' },
    { args: ['\\\\'], want: '\\\\' },
    { args: ['plain'], want: 'plain' },
    { args: [''], want: '' },
  ]);
});

test('escaping covers the five characters and turns absent values into empty text', async () => {
  await table('escapeHtml', [
    { args: ['<img src=x onerror=alert(1)>'], want: '&lt;img src=x onerror=alert(1)&gt;' },
    { args: ['a&b"c\'d'], want: 'a&amp;b&quot;c&#39;d' },
    { args: ['&amp;'], want: '&amp;amp;' },
    { args: ['plain text'], want: 'plain text' },
    { args: [null], want: '' },
    { args: [sp('undefined')], want: '' },
    { args: [42], want: '42' },
  ]);
});
