'use strict';
// The bridge script without a browser: its drag-region decisions, event messages and answers
// (loaded outside a page), and its wiring (loaded into a stand-in page with a scripted
// EventSource and fetch), so the rules are checked case by case without a window to drag.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE = process.env.KC_BRIDGE_JS ||
  path.join(__dirname, '..', '..', 'src', 'host', 'browser', 'bridge.js');
const source = fs.readFileSync(BRIDGE, 'utf8');

function loadParts() {
  const context = vm.createContext({});
  vm.runInContext(source, context, { filename: BRIDGE });
  return context.__kestrinBridgeParts;
}

// A stand-in element: tag, attributes, children; only what the bridge reads of the DOM.
function el(tag, attrs = {}, children = []) {
  const node = {
    nodeType: 1,
    tagName: tag.toUpperCase(),
    parentElement: null,
    attrs,
    getAttribute(name) {
      return Object.prototype.hasOwnProperty.call(this.attrs, name) ? this.attrs[name] : null;
    },
  };
  for (const child of children) child.parentElement = node;
  return node;
}

// Builds the chain outermost first and answers the innermost (pressed) element.
function chain(...levels) {
  let outer = null;
  let node = null;
  for (const [tag, attrs] of levels) {
    node = el(tag, attrs || {});
    node.parentElement = outer;
    outer = node;
  }
  return node;
}

const M = 'data-drag-region';

test('drag region: the first element that decides wins', () => {
  const { dragRegionDecision } = loadParts();
  const cases = [
    ['bare mark on the pressed element', [['div', { [M]: '' }]], true],
    ['"true" on the pressed element', [['div', { [M]: 'true' }]], true],
    ['"deep" on the pressed element', [['div', { [M]: 'deep' }]], true],
    ['bare mark on an ancestor only', [['header', { [M]: '' }], ['span']], false],
    ['"true" on an ancestor only', [['header', { [M]: 'true' }], ['span']], false],
    ['"deep" on an ancestor', [['header', { [M]: 'deep' }], ['div'], ['span']], true],
    ['"deep" above a passed-over bare mark', [['header', { [M]: 'deep' }], ['div', { [M]: '' }], ['span']], true],
    ['"false" on the pressed element inside "deep"', [['header', { [M]: 'deep' }], ['span', { [M]: 'false' }]], false],
    ['"false" between "deep" and the pressed element', [['header', { [M]: 'deep' }], ['nav', { [M]: 'false' }], ['span']], false],
    ['"deep" nearer than an outer "false"', [['body', { [M]: 'false' }], ['header', { [M]: 'deep' }], ['span']], true],
    ['unmarked button inside "deep"', [['header', { [M]: 'deep' }], ['button']], false],
    ['text inside an unmarked button inside "deep"', [['header', { [M]: 'deep' }], ['button'], ['span']], false],
    ['marked button pressed itself', [['header', { [M]: 'deep' }], ['button', { [M]: '' }]], true],
    ['link inside "deep"', [['header', { [M]: 'deep' }], ['a', { href: '#' }], ['b']], false],
    ['input inside "deep"', [['header', { [M]: 'deep' }], ['input']], false],
    ['select inside "deep"', [['header', { [M]: 'deep' }], ['select']], false],
    ['textarea inside "deep"', [['header', { [M]: 'deep' }], ['textarea']], false],
    ['label inside "deep"', [['header', { [M]: 'deep' }], ['label']], false],
    ['summary inside "deep"', [['header', { [M]: 'deep' }], ['summary']], false],
    ['role=button inside "deep"', [['header', { [M]: 'deep' }], ['div', { role: 'button' }], ['i']], false],
    ['role=presentation inside "deep"', [['header', { [M]: 'deep' }], ['div', { role: 'presentation' }]], true],
    ['contenteditable inside "deep"', [['header', { [M]: 'deep' }], ['div', { contenteditable: '' }]], false],
    ['contenteditable=false inside "deep"', [['header', { [M]: 'deep' }], ['div', { contenteditable: 'false' }]], true],
    ['onclick inside "deep"', [['header', { [M]: 'deep' }], ['div', { onclick: 'x()' }]], false],
    ['nothing marked', [['body'], ['div'], ['span']], false],
    ['a button with no region anywhere', [['body'], ['button']], false],
  ];
  for (const [name, levels, expected] of cases) {
    assert.equal(dragRegionDecision(chain(...levels)), expected, name);
  }
});

test('event messages are [name, payload] and nothing else', () => {
  const { parseEventMessage } = loadParts();
  // Values made in the script's own realm: compared by their JSON form.
  const parsed = (text) => JSON.parse(JSON.stringify(parseEventMessage(text)));
  assert.deepEqual(parsed('["jobs",[{"id":1}]]'), { name: 'jobs', payload: [{ id: 1 }] });
  assert.deepEqual(parsed('["confirm-quit",null]'), { name: 'confirm-quit', payload: null });
  for (const bad of ['', 'x', '{}', '[1,2]', '["a"]', '["a",1,2]', 'null']) {
    assert.equal(parseEventMessage(bad), null, bad);
  }
});

test('answers resolve with ok and reject with the error text', () => {
  const { settleAnswer } = loadParts();
  assert.equal(settleAnswer({ ok: 5 }), 5);
  assert.equal(settleAnswer({ ok: null }), null);
  assert.throws(() => settleAnswer({ err: 'No such job.' }), { message: 'No such job.' });
  for (const bad of [{}, null, 'ok', []]) {
    assert.throws(() => settleAnswer(bad), /malformed/);
  }
});

// A stand-in page: the bridge served from http://127.0.0.1:5/tok/bridge.js, a scripted event
// source and fetch.
function loadIntoPage() {
  const page = {
    sources: [],
    fetches: [],
    documentListeners: [],
    answers: [], // queued fetch answers: {status, body}
  };
  class FakeEventSource {
    constructor(url) {
      this.url = String(url);
      this.listeners = {};
      page.sources.push(this);
    }
    addEventListener(type, fn) {
      (this.listeners[type] ||= []).push(fn);
    }
    fire(type, data) {
      for (const fn of this.listeners[type] || []) fn({ data });
    }
  }
  const context = {
    URL,
    Promise,
    setTimeout,
    EventSource: FakeEventSource,
    fetch: async (url, init) => {
      page.fetches.push({ url: String(url), init });
      const answer = page.answers.shift() || { status: 200, body: '{"ok":null}' };
      return {
        ok: answer.status >= 200 && answer.status < 300,
        status: answer.status,
        json: async () => JSON.parse(answer.body),
      };
    },
    document: {
      currentScript: { src: 'http://127.0.0.1:5/tok/bridge.js' },
      addEventListener(type, fn, capture) {
        page.documentListeners.push({ type, fn, capture: Boolean(capture) });
      },
    },
    location: { href: 'http://127.0.0.1:5/tok/' },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context, { filename: BRIDGE });
  page.api = context.__KESTRIN__;
  page.source = page.sources[0];
  page.listener = (type) => page.documentListeners.find((l) => l.type === type);
  return page;
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

test('invoke waits for the event stream, then posts JSON below the token', async () => {
  const page = loadIntoPage();
  assert.equal(page.sources.length, 1);
  assert.equal(page.source.url, 'http://127.0.0.1:5/tok/__events');
  assert.deepEqual(Object.keys(page.api).sort(), ['invoke', 'listen', 'onDragDrop']);

  page.answers.push({ status: 200, body: '{"ok":{"a":1}}' });
  const reply = page.api.invoke('echo', { a: 1 });
  await tick();
  assert.equal(page.fetches.length, 0, 'nothing is sent before the stream is open');
  page.source.fire('open');
  assert.deepEqual(await reply, { a: 1 });
  const call = page.fetches[0];
  assert.equal(call.url, 'http://127.0.0.1:5/tok/__invoke/echo');
  assert.equal(call.init.method, 'POST');
  assert.equal(call.init.headers['Content-Type'], 'application/json');
  assert.equal(call.init.body, '{"a":1}');

  page.answers.push({ status: 200, body: '{"err":"Choose where the files should go."}' });
  await assert.rejects(page.api.invoke('start_transfer'), { message: 'Choose where the files should go.' });
  assert.equal(page.fetches[1].init.body, '{}');

  page.answers.push({ status: 404, body: 'Not Found' });
  await assert.rejects(page.api.invoke('whatever', {}), /HTTP 404/);
  await assert.rejects(page.api.invoke('Bad-Name', {}), /unknown command/);
  assert.equal(page.fetches.length, 3, 'a name the host would refuse is not sent');
});

test('a stream that fails still lets calls through', async () => {
  const page = loadIntoPage();
  const reply = page.api.invoke('keep_open', {});
  page.source.fire('error');
  assert.equal(await reply, null);
});

test('events reach their listeners; drag-and-drop reports only onDragDrop', () => {
  const page = loadIntoPage();
  const seen = [];
  const stopJobs = page.api.listen('jobs', (payload, name) => seen.push(['jobs', payload, name]));
  page.api.listen('toast', (payload) => seen.push(['toast', payload]));
  page.api.onDragDrop((report) => seen.push(['drop', report]));
  assert.throws(() => page.api.listen('__kestrin_drag_drop', () => {}), { name: 'TypeError' });

  page.source.fire('message', '["jobs",[1]]');
  page.source.fire('message', '["toast","hi"]');
  page.source.fire('message', '["__kestrin_drag_drop",{"type":"over","paths":[]}]');
  page.source.fire('message', 'not json');
  stopJobs();
  page.source.fire('message', '["jobs",[2]]');
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['jobs', [1], 'jobs'],
    ['toast', 'hi'],
    ['drop', { type: 'over', paths: [] }],
  ]);
});

test('a primary press on a drag region starts dragging; the second of a double click toggles', async () => {
  const page = loadIntoPage();
  const down = page.listener('mousedown');
  assert.ok(down && down.capture, 'mousedown is taken in the capture phase');
  const region = el('header', { [M]: 'deep' }, []);
  const button = el('button');
  button.parentElement = region;
  let prevented = 0;
  const press = (target, button_, detail) =>
    down.fn({ target, button: button_, detail, preventDefault: () => (prevented += 1) });

  press(region, 0, 1);
  press(region, 0, 2);
  press(region, 2, 1); // secondary button
  press(button, 0, 1); // a clickable element inside the region
  await tick();
  assert.deepEqual(page.fetches.map((f) => f.url), [
    'http://127.0.0.1:5/tok/__drag/start',
    'http://127.0.0.1:5/tok/__drag/toggle',
  ]);
  assert.equal(prevented, 2);
  for (const f of page.fetches) {
    assert.equal(f.init.headers['Content-Type'], 'application/json');
  }
});

test('dropping a file anywhere does not navigate the page away', () => {
  const page = loadIntoPage();
  for (const type of ['dragover', 'drop']) {
    let prevented = false;
    page.listener(type).fn({ preventDefault: () => (prevented = true) });
    assert.ok(prevented, type);
  }
});
