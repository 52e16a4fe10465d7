// The bridge between the page and the program, put into the page before the page's own script.
//
// It gives the page window.__KESTRIN__ with three functions and nothing else of the host:
//   invoke(command, args)  -> Promise of the reply; rejects with an Error whose message is the
//                             program's error text (or that names a transport failure)
//   listen(event, handler) -> a function that stops listening; handler(payload, event)
//                             (the reserved event "__kestrin_stream_back" comes from the bridge
//                             itself: the event stream is open again after a break, so events
//                             the program could not send meanwhile wait for a bootstrap)
//   onDragDrop(handler)    -> the same for the drag-and-drop reports {type, paths}
// and implements the drag region: a primary press on an element marked data-drag-region
// starts moving the window, the second press of a double click toggles maximised.
//
// Plain script, no eval and no inline code, so it runs under the page's content-security
// policy. Everything that depends on how the page reaches the program sits in the transport:
// the loopback HTTP host, or, inside the program's own window, the WebView2 message channel
// (window.chrome.webview), which also reports drops with full paths and lets the window's
// edges resize the frameless window.
(function () {
    'use strict';

    // The reserved event that carries drag-and-drop reports; it never reaches listen().
    const DRAG_DROP_EVENT = '__kestrin_drag_drop';
    // The reserved event that the bridge sends when the event stream reopens after a break;
    // the program's own messages never carry it.
    const STREAM_BACK_EVENT = '__kestrin_stream_back';
    const DRAG_ATTRIBUTE = 'data-drag-region';
    const COMMAND_NAME = /^[a-z_]{1,64}$/;

    // Elements that take a press themselves: pressing one (unmarked) never drags the window.
    const CLICKABLE_TAGS = new Set([
        'A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY', 'OPTION', 'OPTGROUP',
    ]);
    const CLICKABLE_ROLES = new Set([
        'button', 'link', 'checkbox', 'radio', 'switch', 'menuitem', 'menuitemcheckbox',
        'menuitemradio', 'tab', 'option', 'slider', 'spinbutton', 'textbox', 'searchbox',
        'combobox', 'scrollbar',
    ]);

    function isClickable(element) {
        if (CLICKABLE_TAGS.has(String(element.tagName || '').toUpperCase())) {
            return true;
        }
        const role = element.getAttribute('role');
        if (role !== null && CLICKABLE_ROLES.has(role.trim().toLowerCase())) {
            return true;
        }
        const editable = element.getAttribute('contenteditable');
        if (editable !== null && editable.trim().toLowerCase() !== 'false') {
            return true;
        }
        return element.getAttribute('onclick') !== null;
    }

    // Whether a primary press on `pressed` moves the window. Walking from the pressed element
    // outwards, the first element that decides wins: "false" blocks; "deep" makes its whole
    // subtree a drag region; a bare mark (or "true", or any other value) counts only on the
    // pressed element itself and is passed over on an ancestor; an unmarked clickable element
    // blocks. Nothing deciding up to the root: no drag.
    function dragRegionDecision(pressed) {
        for (let element = pressed; element; element = element.parentElement) {
            const mark = element.getAttribute(DRAG_ATTRIBUTE);
            if (mark !== null) {
                if (mark === 'false') {
                    return false;
                }
                if (mark === 'deep' || element === pressed) {
                    return true;
                }
                continue;
            }
            if (isClickable(element)) {
                return false;
            }
        }
        return false;
    }

    // One message of the event stream: [name, payload], or null for anything else.
    function parseEventMessage(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (_) {
            return null;
        }
        if (!Array.isArray(message) || message.length !== 2 || typeof message[0] !== 'string') {
            return null;
        }
        return { name: message[0], payload: message[1] };
    }

    // The answer body of a command call: the reply, or an Error with the program's text.
    function settleAnswer(answer) {
        if (answer !== null && typeof answer === 'object') {
            if (Object.prototype.hasOwnProperty.call(answer, 'err')) {
                throw new Error(String(answer.err));
            }
            if (Object.prototype.hasOwnProperty.call(answer, 'ok')) {
                return answer.ok;
            }
        }
        throw new Error('malformed answer from the program');
    }

    // One message the program posted through the web view's channel (already parsed):
    //   ["<event>", payload]                    {type: 'event', name, payload}
    //   {kind: 'reply', id, ok | err}           {type: 'reply', id, answer}
    //   {kind: 'frame', resizable: <boolean>}   {type: 'frame', resizable}
    // and null for anything else.
    function parseHostMessage(data) {
        if (Array.isArray(data)) {
            if (data.length !== 2 || typeof data[0] !== 'string') {
                return null;
            }
            return { type: 'event', name: data[0], payload: data[1] };
        }
        if (data === null || typeof data !== 'object') {
            return null;
        }
        if (data.kind === 'reply' && Number.isSafeInteger(data.id) && data.id >= 0) {
            return { type: 'reply', id: data.id, answer: data };
        }
        if (data.kind === 'frame' && typeof data.resizable === 'boolean') {
            return { type: 'frame', resizable: data.resizable };
        }
        return null;
    }

    if (typeof document === 'undefined') {
        // Loaded outside a page (the tests of the pure parts above): nothing to connect to.
        globalThis.__kestrinBridgeParts = {
            dragRegionDecision, isClickable, parseEventMessage, parseHostMessage, settleAnswer,
        };
        return;
    }
    const webview = window.chrome && window.chrome.webview;
    if (webview && window.top !== window) {
        return; // the web view puts this script into frames too; only the page itself talks
    }
    if (window.__KESTRIN__) {
        return;
    }

    // ---- transport: the loopback HTTP host ------------------------------------------------
    // Every path is relative to the folder this script was served from (the per-run token).
    function httpTransport() {
        const script = document.currentScript;
        const base = new URL('.', script && script.src ? script.src : window.location.href);
        let streamSettled;
        const streamReady = new Promise((resolve) => {
            streamSettled = resolve;
        });

        async function post(path, bodyText) {
            let response;
            try {
                response = await fetch(new URL(path, base), {
                    method: 'POST',
                    headers: { 'Content-Type': 'application/json' },
                    body: bodyText,
                    cache: 'no-store',
                    credentials: 'same-origin',
                    redirect: 'error',
                });
            } catch (error) {
                throw new Error(`cannot reach the program (${error && error.message})`);
            }
            if (!response.ok) {
                throw new Error(`the program refused ${path} (HTTP ${response.status})`);
            }
            try {
                return await response.json();
            } catch (_) {
                throw new Error('malformed answer from the program');
            }
        }

        return {
            // Opens the event stream; onMessage gets each message's text, onBack is called
            // when the stream opens again after a break (the browser reconnects by itself, and
            // the program holds back what it could not send meanwhile).
            connect(onMessage, _onParsed, onBack) {
                const source = new EventSource(new URL('__events', base));
                let broken = false;
                source.addEventListener('open', () => {
                    streamSettled();
                    if (broken) {
                        broken = false;
                        onBack();
                    }
                });
                source.addEventListener('error', () => {
                    streamSettled();
                    broken = true;
                });
                source.addEventListener('message', (event) => onMessage(event.data));
            },
            // A command call. It waits until the event stream is open (or has failed once),
            // so an event sent right after the reply reaches a page that listened before.
            async invoke(command, argsText) {
                await streamReady;
                return settleAnswer(await post(`__invoke/${command}`, argsText));
            },
            // A drag-region operation: "start" or "toggle".
            drag(operation) {
                post(`__drag/${operation}`, '{}').catch(() => {});
            },
        };
    }

    // ---- transport: the WebView2 message channel -------------------------------------------
    // Commands go out as {kind: 'invoke', id, command, args} and their replies come back with
    // the same id; events arrive as [name, payload]; dropped files travel as the drop
    // message's additional objects, for which the program answers with their full paths.
    function webviewTransport(channel) {
        const pending = new Map(); // id -> {resolve, reject}
        let nextId = 1;
        let onEvent = () => {};
        let setResizable = () => {};

        channel.addEventListener('message', (event) => {
            const message = parseHostMessage(event.data);
            if (!message) {
                return;
            }
            if (message.type === 'event') {
                onEvent(message);
            } else if (message.type === 'reply') {
                const call = pending.get(message.id);
                if (!call) {
                    return; // not ours (a call of a document this one replaced)
                }
                pending.delete(message.id);
                let reply;
                try {
                    reply = settleAnswer(message.answer);
                } catch (error) {
                    call.reject(error);
                    return;
                }
                call.resolve(reply);
            } else {
                setResizable(message.resizable);
            }
        });

        function send(message) {
            channel.postMessage(message);
        }

        return {
            connect(_onText, onMessage) {
                onEvent = onMessage;
            },
            invoke(command, argsText) {
                return new Promise((resolve, reject) => {
                    const id = nextId++;
                    pending.set(id, { resolve, reject });
                    try {
                        send({ kind: 'invoke', id, command, args: argsText });
                    } catch (error) {
                        pending.delete(id);
                        reject(new Error(`cannot reach the program (${error && error.message})`));
                    }
                });
            },
            drag(operation) {
                try {
                    send({ kind: 'drag', op: operation });
                } catch (_) {
                    // nothing to move then
                }
            },
            // Reports drags over the page as they happen; a drop goes to the program with its
            // files, and the program reports it back with their paths.
            watchDrops(report) {
                let depth = 0;
                document.addEventListener('dragenter', (event) => {
                    event.preventDefault();
                    if (depth++ === 0) {
                        report('enter');
                    }
                });
                document.addEventListener('dragover', (event) => {
                    event.preventDefault();
                    report('over');
                });
                document.addEventListener('dragleave', () => {
                    if (depth > 0 && --depth === 0) {
                        report('leave');
                    }
                });
                document.addEventListener('drop', (event) => {
                    event.preventDefault();
                    depth = 0;
                    const files = event.dataTransfer ? event.dataTransfer.files : null;
                    try {
                        if (files && files.length > 0 &&
                            typeof channel.postMessageWithAdditionalObjects === 'function') {
                            channel.postMessageWithAdditionalObjects({ kind: 'drop' }, files);
                            return;
                        }
                    } catch (_) {
                        // a runtime that cannot carry the files: the drop arrives without paths
                    }
                    try {
                        send({ kind: 'drop' });
                    } catch (_) {
                        // the program is out of reach
                    }
                });
            },
            // The frameless window's edges: thin strips along the sides and squares at the
            // corners, above the page, that hand a primary press to the system's sizing loop.
            // Shown only while the program says the window can be resized (not maximised).
            watchEdges() {
                const BAND = 5;
                const CORNER = 10;
                const edges = {
                    n: `top:0;left:${CORNER}px;right:${CORNER}px;height:${BAND}px;cursor:ns-resize`,
                    s: `bottom:0;left:${CORNER}px;right:${CORNER}px;height:${BAND}px;cursor:ns-resize`,
                    w: `left:0;top:${CORNER}px;bottom:${CORNER}px;width:${BAND}px;cursor:ew-resize`,
                    e: `right:0;top:${CORNER}px;bottom:${CORNER}px;width:${BAND}px;cursor:ew-resize`,
                    nw: `top:0;left:0;width:${CORNER}px;height:${BAND}px;cursor:nwse-resize`,
                    ne: `top:0;right:0;width:${CORNER}px;height:${BAND}px;cursor:nesw-resize`,
                    sw: `bottom:0;left:0;width:${CORNER}px;height:${BAND}px;cursor:nesw-resize`,
                    se: `bottom:0;right:0;width:${CORNER}px;height:${BAND}px;cursor:nwse-resize`,
                };
                const strips = [];
                let resizable = false;
                const show = () => {
                    for (const strip of strips) {
                        strip.style.display = resizable ? 'block' : 'none';
                    }
                };
                setResizable = (value) => {
                    resizable = value;
                    show();
                };
                const build = () => {
                    const root = document.documentElement;
                    if (!root || strips.length > 0) {
                        return;
                    }
                    for (const [edge, place] of Object.entries(edges)) {
                        const strip = document.createElement('div');
                        strip.setAttribute('data-kestrin-edge', edge);
                        strip.setAttribute('aria-hidden', 'true');
                        // Set through the style object, which the content-security policy
                        // leaves alone.
                        strip.style.cssText = `all:initial;position:fixed;z-index:2147483647;${place}`;
                        strip.addEventListener('mousedown', (event) => {
                            if (event.button !== 0) {
                                return;
                            }
                            event.preventDefault();
                            event.stopPropagation();
                            try {
                                send({ kind: 'resize', edge });
                            } catch (_) {
                                // nothing to resize then
                            }
                        });
                        root.appendChild(strip);
                        strips.push(strip);
                    }
                    show();
                };
                if (document.readyState === 'loading') {
                    document.addEventListener('DOMContentLoaded', build);
                } else {
                    build();
                }
            },
        };
    }

    const transport = webview ? webviewTransport(webview) : httpTransport();

    // ---- events ----------------------------------------------------------------------------
    const listeners = new Map(); // event name -> Set of handlers
    const dropHandlers = new Set();

    function reportLater(error) {
        // A failing handler must not keep the others from their event; the error still shows.
        setTimeout(() => {
            throw error;
        }, 0);
    }

    function deliver(text) {
        deliverFromProgram(parseEventMessage(text));
    }

    function deliverFromProgram(message) {
        if (message && message.name !== STREAM_BACK_EVENT) {
            deliverMessage(message);
        }
    }

    function deliverMessage(message) {
        if (!message) {
            return;
        }
        const handlers = message.name === DRAG_DROP_EVENT ? dropHandlers : listeners.get(message.name);
        if (!handlers) {
            return;
        }
        for (const handler of Array.from(handlers)) {
            try {
                handler(message.payload, message.name);
            } catch (error) {
                reportLater(error);
            }
        }
    }

    function subscribe(set, handler) {
        if (typeof handler !== 'function') {
            throw new TypeError('the handler must be a function');
        }
        const entry = (payload, name) => handler(payload, name);
        set.add(entry);
        return () => {
            set.delete(entry);
        };
    }

    function listen(name, handler) {
        if (typeof name !== 'string' || name === DRAG_DROP_EVENT) {
            throw new TypeError('listen: invalid event name');
        }
        if (!listeners.has(name)) {
            listeners.set(name, new Set());
        }
        return subscribe(listeners.get(name), handler);
    }

    function onDragDrop(handler) {
        return subscribe(dropHandlers, handler);
    }

    function invoke(command, args) {
        if (typeof command !== 'string' || !COMMAND_NAME.test(command)) {
            return Promise.reject(new Error(`unknown command: ${String(command)}`));
        }
        let argsText;
        try {
            argsText = JSON.stringify(args === undefined ? {} : args);
        } catch (error) {
            return Promise.reject(error);
        }
        return transport.invoke(command, argsText);
    }

    Object.defineProperty(window, '__KESTRIN__', {
        value: Object.freeze({ invoke, listen, onDragDrop }),
        writable: false,
        configurable: false,
        enumerable: false,
    });

    transport.connect(deliver, deliverFromProgram,
        () => deliverMessage({ name: STREAM_BACK_EVENT, payload: null }));
    if (transport.watchDrops) {
        transport.watchDrops((type) => deliverMessage({
            name: DRAG_DROP_EVENT,
            payload: { type, paths: [] },
        }));
    }
    if (transport.watchEdges) {
        transport.watchEdges();
    }

    // ---- drag region ----------------------------------------------------------------------
    document.addEventListener('mousedown', (event) => {
        if (event.button !== 0) {
            return;
        }
        let target = event.target;
        if (target && target.nodeType !== 1) {
            target = target.parentElement;
        }
        if (!target || !dragRegionDecision(target)) {
            return;
        }
        event.preventDefault(); // no text selection while the window moves
        transport.drag(event.detail === 2 ? 'toggle' : 'start');
    }, true);

    // ---- dropped files --------------------------------------------------------------------
    // A file dropped anywhere must not navigate the page away. A browser gives no full paths;
    // the host reports drops with paths through the reserved event instead.
    for (const type of ['dragover', 'drop']) {
        document.addEventListener(type, (event) => event.preventDefault());
    }
})();
