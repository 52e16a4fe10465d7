// A stand-in for the host's bridge, for the page's own tests: window.__KESTRIN__ with the same
// three functions, answering from canned replies, plus window.__fake for the test to see every
// command call, answer held calls, push events and report drags.
//
// Set up before the page loads (Playwright's addInitScript):
//   window.__fakeSetup = { bootstrap: {...fields to override}, hold: ['bootstrap', ...] }
//   window.__fakeHandlers = { command: (args) => reply | Promise | throws Error(text) }
(function () {
  'use strict';

  const setup = window.__fakeSetup || {};
  const calls = [];
  const listeners = new Map();
  const dropHandlers = [];
  const held = new Map(); // command -> [{resolve, reject, args}]
  const holding = new Set(setup.hold || []);

  const DEFAULT_SETTINGS = {
    takeover: true, context_menu: true, autostart: true, conflict: 'ask', verify: false,
    queue_same_drive: true, auto_close: true, sound: true, threads: 0, recent: [], last_version: '1.1.1',
  };

  function clone(value) {
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  }

  function baseName(p) {
    const t = String(p).replace(/[\\/]+$/, '');
    return t.slice(Math.max(t.lastIndexOf('\\'), t.lastIndexOf('/')) + 1) || p;
  }

  function defaultReply(command, args) {
    switch (command) {
      case 'bootstrap':
        return Object.assign({
          version: '1.1.1', updated_from: null, settings: { ...DEFAULT_SETTINGS }, jobs: [], after: 'none',
          intents: [],
          update: { status: 'idle', latest: null, notes: null, progress: 0.0, error: null, checked: 0 },
        }, setup.bootstrap || {});
      case 'inspect':
        return (args.paths || []).map((p) => ({
          path: p, name: baseName(p), is_dir: false, exists: true, size: 1000, files: 1, largest: 1000,
        }));
      case 'save_settings':
        return args.settings;
      case 'start_transfer':
        return 1;
      case 'list_drives':
      case 'history':
      case 'pick_files':
      case 'clipboard_sources':
      case 'job_files':
        return [];
      default:
        return null;
    }
  }

  function answer(command, args) {
    const handlers = window.__fakeHandlers || {};
    if (Object.prototype.hasOwnProperty.call(handlers, command)) return handlers[command](args);
    return defaultReply(command, args);
  }

  function invoke(command, args) {
    const copy = clone(args === undefined ? {} : args);
    calls.push({ cmd: command, args: copy });
    if (holding.has(command)) {
      return new Promise((resolve, reject) => {
        if (!held.has(command)) held.set(command, []);
        held.get(command).push({ resolve, reject, args: copy });
      }).then(clone);
    }
    try {
      return Promise.resolve(answer(command, copy)).then(clone);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function listen(name, handler) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(handler);
    return () => {
      const list = listeners.get(name);
      list.splice(list.indexOf(handler), 1);
    };
  }

  function onDragDrop(handler) {
    dropHandlers.push(handler);
    return () => dropHandlers.splice(dropHandlers.indexOf(handler), 1);
  }

  window.__KESTRIN__ = Object.freeze({ invoke, listen, onDragDrop });

  window.__fake = {
    calls,
    // The calls of one command (or all), in order.
    of(command) {
      return calls.filter((c) => c.cmd === command);
    },
    count(command) {
      return calls.filter((c) => c.cmd === command).length;
    },
    clear() {
      calls.length = 0;
    },
    listening(name) {
      return (listeners.get(name) || []).length;
    },
    emit(name, payload) {
      for (const handler of (listeners.get(name) || []).slice()) handler(clone(payload), name);
    },
    drag(type, paths) {
      for (const handler of dropHandlers.slice()) handler({ type, paths: paths || [] });
    },
    // Held calls of a command: how many wait, and answering the oldest.
    hold(command) {
      holding.add(command);
    },
    unhold(command) {
      holding.delete(command);
    },
    waiting(command) {
      return (held.get(command) || []).length;
    },
    release(command, value) {
      const next = (held.get(command) || []).shift();
      if (!next) throw new Error(`no held ${command} call`);
      next.resolve(value === undefined ? answer(command, next.args) : value);
    },
    fail(command, message) {
      const next = (held.get(command) || []).shift();
      if (!next) throw new Error(`no held ${command} call`);
      next.reject(new Error(message));
    },
  };
})();
