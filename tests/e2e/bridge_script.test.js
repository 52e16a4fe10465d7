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

test('the stream opening again after a break is told to the page, and only by the bridge', () => {
  const page = loadIntoPage();
  const back = [];
  page.api.listen('__kestrin_stream_back', (payload, name) => back.push([name, payload]));
  page.source.fire('open');
  page.source.fire('message', '["__kestrin_stream_back",null]'); // not the program's to say
  assert.equal(back.length, 0, 'the first opening is no return');
  page.source.fire('error');
  page.source.fire('error'); // the browser's attempts while the program is out of reach
  assert.equal(back.length, 0, 'nothing while the stream is down');
  page.source.fire('open');
  page.source.fire('open');
  assert.deepEqual(JSON.parse(JSON.stringify(back)), [['__kestrin_stream_back', null]], 'once per return');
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

// ---- inside the program's window: the WebView2 message channel ------------------------------

test('host messages of the web view channel are events, replies or the frame state', () => {
  const { parseHostMessage } = loadParts();
  const parsed = (data) => JSON.parse(JSON.stringify(parseHostMessage(data)));
  assert.deepEqual(parsed(['jobs', [1]]), { type: 'event', name: 'jobs', payload: [1] });
  assert.deepEqual(parsed({ kind: 'reply', id: 3, ok: null }),
    { type: 'reply', id: 3, answer: { kind: 'reply', id: 3, ok: null } });
  assert.deepEqual(parsed({ kind: 'frame', resizable: false }), { type: 'frame', resizable: false });
  for (const bad of [null, 'x', 5, [], ['a'], [1, 2], ['a', 1, 2], {}, { kind: 'reply' },
    { kind: 'reply', id: -1, ok: 1 }, { kind: 'reply', id: 1.5, ok: 1 }, { kind: 'reply', id: '1', ok: 1 },
    { kind: 'frame' }, { kind: 'frame', resizable: 'yes' }, { kind: 'event', name: 'jobs' }]) {
    assert.equal(parseHostMessage(bad), null, JSON.stringify(bad));
  }
});

function fakeElement(tag) {
  const element = {
    nodeType: 1,
    tagName: tag.toUpperCase(),
    parentElement: null,
    attrs: {},
    style: {},
    listeners: {},
    setAttribute(name, value) {
      this.attrs[name] = String(value);
    },
    getAttribute(name) {
      return Object.prototype.hasOwnProperty.call(this.attrs, name) ? this.attrs[name] : null;
    },
    addEventListener(type, fn) {
      (this.listeners[type] ||= []).push(fn);
    },
  };
  return element;
}

// A stand-in page inside the web view: window.chrome.webview with postMessage (and, unless
// told otherwise, postMessageWithAdditionalObjects), messages from the program delivered by
// page.fromHost(data). Neither fetch nor EventSource may be used there.
function loadIntoWebView({ withObjects = true, inFrame = false } = {}) {
  const page = { posted: [], documentListeners: [], channelListeners: [] };
  const clone = (value) => JSON.parse(JSON.stringify(value));
  const channel = {
    postMessage(message) {
      page.posted.push({ message: clone(message) });
    },
    addEventListener(type, fn) {
      if (type === 'message') page.channelListeners.push(fn);
    },
  };
  if (withObjects) {
    channel.postMessageWithAdditionalObjects = (message, objects) => {
      page.posted.push({ message: clone(message), objects });
    };
  }
  const root = fakeElement('html');
  root.children = [];
  root.appendChild = (child) => {
    child.parentElement = root;
    root.children.push(child);
    return child;
  };
  const document = {
    readyState: 'loading',
    documentElement: root,
    addEventListener(type, fn, capture) {
      page.documentListeners.push({ type, fn, capture: Boolean(capture) });
    },
    createElement: fakeElement,
  };
  const context = {
    URL,
    Promise,
    setTimeout,
    document,
    chrome: { webview: channel },
    location: { href: 'https://kestrin.example/index.html' },
    EventSource: class {
      constructor() {
        throw new Error('the web view has no event stream');
      }
    },
    fetch: () => {
      throw new Error('the web view does not fetch commands');
    },
  };
  context.window = context;
  context.top = inFrame ? {} : context;
  vm.createContext(context);
  vm.runInContext(source, context, { filename: BRIDGE });
  page.api = context.__KESTRIN__;
  page.root = root;
  page.fromHost = (data) => {
    for (const fn of page.channelListeners) fn({ data });
  };
  page.fire = (type, event = {}) => {
    for (const l of page.documentListeners.filter((x) => x.type === type)) l.fn(event);
  };
  page.messages = () => page.posted.map((p) => p.message);
  return page;
}

test('in the web view commands are messages and replies settle them by id', async () => {
  const page = loadIntoWebView();
  assert.deepEqual(Object.keys(page.api).sort(), ['invoke', 'listen', 'onDragDrop']);
  const first = page.api.invoke('bootstrap');
  const second = page.api.invoke('set_after', { action: 'sleep' });
  const third = page.api.invoke('history', {});
  assert.deepEqual(page.messages(), [
    { kind: 'invoke', id: 1, command: 'bootstrap', args: '{}' },
    { kind: 'invoke', id: 2, command: 'set_after', args: '{"action":"sleep"}' },
    { kind: 'invoke', id: 3, command: 'history', args: '{}' },
  ]);
  // Out of order, with strays and repeats that must change nothing.
  page.fromHost({ kind: 'reply', id: 2, err: 'No such action.' });
  page.fromHost({ kind: 'reply', id: 99, ok: 'not ours' });
  page.fromHost({ kind: 'reply', id: '1', ok: 'id as text' });
  page.fromHost({ kind: 'reply', id: 1, ok: { version: '1.1.1' } });
  page.fromHost({ kind: 'reply', id: 1, ok: 'a second answer' });
  page.fromHost({ kind: 'reply', id: 3 });
  assert.deepEqual(JSON.parse(JSON.stringify(await first)), { version: '1.1.1' });
  await assert.rejects(second, { message: 'No such action.' });
  await assert.rejects(third, /malformed/);
  await assert.rejects(page.api.invoke('Bad-Name'), /unknown command/);
  assert.equal(page.posted.length, 3, 'a name the host would refuse is not sent');
});

test('in the web view a channel that refuses a message rejects the call', async () => {
  const page = loadIntoWebView();
  page.posted.push = () => {
    throw new Error('channel closed');
  };
  await assert.rejects(page.api.invoke('quit', {}), /cannot reach the program \(channel closed\)/);
});

test('in the web view events arrive as messages; drop reports reach only onDragDrop', () => {
  const page = loadIntoWebView();
  const seen = [];
  page.api.listen('jobs', (payload, name) => seen.push([name, payload]));
  page.api.onDragDrop((report) => seen.push(['drop', report]));
  page.fromHost(['jobs', [{ id: 1 }]]);
  page.fromHost(['__kestrin_drag_drop', { type: 'drop', paths: ['C:\\a b', 'D:\\'] }]);
  page.fromHost(['toast', 'nobody listens']);
  page.fromHost('["jobs",[2]]'); // text, not a parsed message
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['jobs', [{ id: 1 }]],
    ['drop', { type: 'drop', paths: ['C:\\a b', 'D:\\'] }],
  ]);
});

test('in the web view the drag region posts drag messages', () => {
  const page = loadIntoWebView();
  const down = page.documentListeners.find((l) => l.type === 'mousedown');
  const region = el('header', { [M]: 'deep' });
  const press = (detail, button = 0) =>
    down.fn({ target: region, button, detail, preventDefault() {} });
  press(1);
  press(2);
  press(1, 1);
  assert.deepEqual(page.messages(), [{ kind: 'drag', op: 'start' }, { kind: 'drag', op: 'toggle' }]);
});

test('in the web view drags over the page are reported and a drop sends its files', () => {
  const page = loadIntoWebView();
  const reports = [];
  page.api.onDragDrop((report) => reports.push(JSON.parse(JSON.stringify(report))));
  let prevented = 0;
  const event = (extra = {}) => ({ preventDefault: () => (prevented += 1), ...extra });
  page.fire('dragenter', event());
  page.fire('dragenter', event()); // into a child element
  page.fire('dragover', event());
  page.fire('dragleave', event()); // out of the child: still over the page
  page.fire('dragleave', event()); // out of the window
  assert.deepEqual(reports.map((r) => r.type), ['enter', 'over', 'leave']);
  for (const r of reports) assert.deepEqual(r.paths, []);

  const files = { length: 2, 0: { name: 'a' }, 1: { name: 'b' } };
  page.fire('dragenter', event());
  prevented = 0;
  page.fire('drop', event({ dataTransfer: { files } }));
  assert.ok(prevented >= 1, 'the drop does not navigate the page');
  const drop = page.posted[page.posted.length - 1];
  assert.deepEqual(drop.message, { kind: 'drop' });
  assert.equal(drop.objects, files, 'the files themselves go along, for their paths');
  // The drop's own report comes from the program, with the paths; none is made up here.
  assert.deepEqual(reports.map((r) => r.type), ['enter', 'over', 'leave', 'enter']);

  page.fire('drop', event({ dataTransfer: { files: { length: 0 } } }));
  assert.deepEqual(page.posted[page.posted.length - 1], { message: { kind: 'drop' } });
});

test('in the web view a drop on a runtime without object messages still reaches the program', () => {
  const page = loadIntoWebView({ withObjects: false });
  page.fire('drop', { preventDefault() {}, dataTransfer: { files: { length: 1, 0: {} } } });
  assert.deepEqual(page.posted, [{ message: { kind: 'drop' } }]);
});

test('in the web view the window edges resize it only while the program allows it', () => {
  const page = loadIntoWebView();
  assert.equal(page.root.children.length, 0, 'nothing is added before the document is parsed');
  page.fire('DOMContentLoaded');
  const strips = Object.fromEntries(page.root.children.map((s) => [s.getAttribute('data-kestrin-edge'), s]));
  assert.deepEqual(Object.keys(strips).sort(), ['e', 'n', 'ne', 'nw', 's', 'se', 'sw', 'w']);
  for (const strip of page.root.children) {
    assert.equal(strip.style.display, 'none', 'hidden until the program says the window resizes');
    assert.match(strip.style.cssText, /position:fixed/);
  }
  assert.match(strips.se.style.cssText, /cursor:nwse-resize/);
  assert.match(strips.n.style.cssText, /cursor:ns-resize/);

  page.fromHost({ kind: 'frame', resizable: true });
  for (const strip of page.root.children) assert.equal(strip.style.display, 'block');
  let stopped = 0;
  const press = (strip, button) => {
    for (const fn of strip.listeners.mousedown) {
      fn({ button, preventDefault() {}, stopPropagation: () => (stopped += 1) });
    }
  };
  press(strips.se, 0);
  press(strips.w, 2);
  assert.deepEqual(page.messages(), [{ kind: 'resize', edge: 'se' }]);
  assert.equal(stopped, 1);

  page.fromHost({ kind: 'frame', resizable: false }); // maximised
  for (const strip of page.root.children) assert.equal(strip.style.display, 'none');
});

test('in a frame inside the web view the bridge does nothing', () => {
  const page = loadIntoWebView({ inFrame: true });
  assert.equal(page.api, undefined);
  assert.equal(page.documentListeners.length, 0);
  assert.equal(page.channelListeners.length, 0);
});
