'use strict';
// KESTRIN Copier's page: the window's frame, the four views (transfers, new transfer, history,
// settings) and the plumbing to the program. The program is reached only through the bridge
// that the host puts into the page before this script runs: window.__KESTRIN__ with
// invoke(command, args), listen(event, handler) and onDragDrop(handler).
//
// Every text that comes from the program (paths, names, labels, messages, error texts) goes
// through escapeHtml before it is put into markup, or is set as plain text.
(function () {
  // ==== formats: small pure functions, shared by every view ====================================

  const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

  function toNumber(value) {
    return typeof value === 'number' && Number.isFinite(value) ? value : 0;
  }

  // 1536 -> "1.50 KB": steps of 1024, the unit chosen before rounding, two decimals below 10,
  // one below 100, none from 100 and none for bytes.
  function formatSize(value) {
    let v = toNumber(value);
    let unit = 0;
    while (v >= 1024 && unit < SIZE_UNITS.length - 1) {
      v /= 1024;
      unit += 1;
    }
    const decimals = unit === 0 ? 0 : v < 10 ? 2 : v < 100 ? 1 : 0;
    return `${v.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
  }

  function formatSpeed(bytesPerSecond) {
    return `${formatSize(bytesPerSecond)}/s`;
  }

  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  // Seconds as "mm:ss", or "h:mm:ss" from an hour; "--:--" when unknown.
  function formatDuration(seconds) {
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) {
      return '--:--';
    }
    const total = Math.round(seconds);
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = total % 60;
    return h > 0 ? `${h}:${twoDigits(m)}:${twoDigits(s)}` : `${twoDigits(m)}:${twoDigits(s)}`;
  }

  // How long ago a Unix time was; older than a day gives the date in the user's format.
  function formatAge(unixSeconds, nowSeconds) {
    const t = toNumber(unixSeconds);
    const now = typeof nowSeconds === 'number' ? nowSeconds : Date.now() / 1000;
    const d = now - t;
    if (d < 60) return 'just now';
    if (d < 3600) return `${Math.floor(d / 60)} min ago`;
    if (d < 86400) return `${Math.floor(d / 3600)} h ago`;
    return new Date(t * 1000).toLocaleDateString();
  }

  function plural(n, word) {
    return `${n} ${word}${n === 1 ? '' : 's'}`;
  }

  // The last component of a Windows or Unix path; the path itself when it has none.
  function baseName(path) {
    const text = typeof path === 'string' ? path : '';
    const trimmed = text.replace(/[\\/]+$/, '');
    const name = trimmed.slice(Math.max(trimmed.lastIndexOf('\\'), trimmed.lastIndexOf('/')) + 1);
    return name === '' ? text : name;
  }

  const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function escapeHtml(value) {
    if (value === undefined || value === null) return '';
    return String(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
  }

  const formats = Object.freeze({
    formatSize, formatSpeed, formatDuration, formatAge, plural, baseName, escapeHtml,
  });

  // ==== the page's state =======================================================================

  const VIEWS = ['transfers', 'new', 'history', 'settings'];
  const FINAL = new Set(['done', 'failed', 'cancelled']);
  const EVENTS = ['jobs', 'update', 'navigate', 'pick', 'toast', 'settings', 'after', 'confirm-quit'];
  // Sent by the bridge itself, never by the program: the event stream is back after a break.
  const STREAM_BACK_EVENT = '__kestrin_stream_back';
  // How long the page waits before it asks again for a start-up reply that failed.
  const BOOTSTRAP_RETRY_MS = 1000;
  const DEFAULT_SETTINGS = {
    takeover: true, context_menu: true, autostart: true, conflict: 'ask', verify: false,
    queue_same_drive: true, auto_close: true, sound: true, threads: 0, recent: [], last_version: '',
  };

  const state = {
    view: 'transfers',
    jobs: [],
    settings: { ...DEFAULT_SETTINGS },
    sources: [],
    info: new Map(), // path -> SourceInfo
    dest: '',
    drives: [],
    conflict: 'ask',
    verify: false,
    pickOp: null,
    peakSeen: 0,
  };

  // Until the program's own settings have arrived the page holds only defaults: saving them
  // would overwrite what the user stored, and starting a transfer would send default options.
  // So the settings controls and COPY/MOVE stay disabled until then.
  let settingsReady = false;

  const isFinal = (job) => FINAL.has(job.status);
  const $ = (id) => document.getElementById(id);

  // ==== DOM helpers: change only what differs, so unchanged parts are not redrawn ===============

  const shownMarkup = new WeakMap();

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function setHtml(el, html) {
    if (shownMarkup.get(el) !== html) {
      shownMarkup.set(el, html);
      el.innerHTML = html;
    }
  }

  function setHidden(el, hidden) {
    if (el.hidden !== hidden) el.hidden = hidden;
  }

  function setAttr(el, name, value) {
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }

  function setClass(el, name, on) {
    if (el.classList.contains(name) !== on) el.classList.toggle(name, on);
  }

  function setDisabled(el, disabled) {
    if (el.disabled !== disabled) el.disabled = disabled;
  }

  function setWidth(el, fraction) {
    const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
    const width = `${(f * 100).toFixed(2)}%`;
    if (el.style.width !== width) el.style.width = width;
  }

  function icon(name, extra) {
    return `<svg class="ic${extra ? ` ${extra}` : ''}" aria-hidden="true"><use href="#i-${name}"/></svg>`;
  }

  // ==== the program ============================================================================

  const bridge = window.__KESTRIN__;

  function call(command, args) {
    if (!bridge) return Promise.reject(new Error('The program is not connected.'));
    try {
      return Promise.resolve(bridge.invoke(command, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // For the commands whose failure the page does not show.
  function fire(command, args) {
    return call(command, args).catch(() => undefined);
  }

  // ==== toast ==================================================================================

  const TOAST_MS = 3800;
  let toastTimer = null;

  function toast(text) {
    const el = $('toast');
    el.textContent = text === undefined || text === null ? '' : String(text);
    el.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => el.classList.remove('show'), TOAST_MS);
  }

  // ==== modal ==================================================================================

  function openModal(title, bodyHtml) {
    $('modal-title').textContent = title;
    $('modal-body').innerHTML = bodyHtml;
    $('modal').hidden = false;
    const first = $('modal-body').querySelector('.modal-actions .btn');
    (first || $('modal-close')).focus({ preventScroll: true });
  }

  function closeModal() {
    const modal = $('modal');
    if (modal.hidden) return;
    modal.hidden = true;
    $('modal-body').innerHTML = '';
  }

  function isModalOpen() {
    return !$('modal').hidden;
  }

  function confirmQuit() {
    openModal('Quit KESTRIN Copier?',
      '<p class="modal-text">Transfers are still running. Quitting cancels them. Files that are ' +
      'already copied stay where they are.</p>' +
      '<div class="modal-actions">' +
      '<button type="button" class="btn" data-modal="keep">Keep running</button>' +
      '<button type="button" class="btn danger" data-modal="quit">Quit anyway</button></div>');
  }

  function quitPressed() {
    if (state.jobs.some((job) => !isFinal(job))) {
      confirmQuit();
    } else {
      fire('quit');
    }
  }

  // ==== navigation =============================================================================

  function go(view) {
    if (!VIEWS.includes(view)) return;
    const previous = state.view;
    state.view = view;
    for (const button of document.querySelectorAll('.nav-btn[data-go]')) {
      setClass(button, 'active', button.dataset.go === view);
    }
    for (const section of document.querySelectorAll('.view[data-view]')) {
      setHidden(section, section.dataset.view !== view);
    }
    if (view === 'new') {
      startDrivePolling();
      renderNew();
    } else if (previous === 'new') {
      stopDrivePolling();
    }
    if (view === 'history') loadHistory();
    $('main').scrollTop = 0;
  }

  // ==== transfers: live figures ================================================================

  function liveTotals() {
    const active = state.jobs.filter((job) => !isFinal(job));
    const speed = active.reduce((sum, job) => sum + (job.instant_mode ? 0 : toNumber(job.speed)), 0);
    return { active, speed };
  }

  function renderLiveFigures() {
    const { active, speed } = liveTotals();
    setText($('meter-value'), formatSpeed(speed));
    state.peakSeen = Math.max(state.peakSeen, speed);
    setWidth($('meter-bar'), state.peakSeen > 0 ? speed / state.peakSeen : 0);
    if (active.length === 0) state.peakSeen = 0;

    const badge = $('nav-badge');
    setText(badge, String(active.length));
    setHidden(badge, active.length === 0);

    setHtml($('tb-status'), active.length === 0 ? '' :
      `<span class="pulse-dot"></span><span>${plural(active.length, 'active transfer')} · ${formatSpeed(speed)}</span>`);
  }

  function renderTransfersHead() {
    const { active, speed } = liveTotals();
    const finished = state.jobs.length - active.length;
    let sub;
    if (active.length > 0) {
      sub = `${plural(active.length, 'transfer')} running${speed !== 0 ? ` · ${formatSpeed(speed)}` : ''}`;
    } else if (finished > 0) {
      sub = `${plural(finished, 'transfer')} finished`;
    } else {
      sub = 'Nothing running';
    }
    setText($('transfers-sub'), sub);
    setHidden($('clear-finished'), finished === 0);
    setHidden($('empty-state'), state.jobs.length !== 0);
    setHidden($('job-list'), state.jobs.length === 0);
  }

  function setAfter(value) {
    const select = $('when-done');
    const text = typeof value === 'string' ? value : 'none';
    if (select.value !== text) select.value = text;
    setClass($('when-pill'), 'armed', text !== 'none');
  }

  // ==== transfers: job cards ===================================================================

  const RING_LENGTH = 2 * Math.PI * 52;
  const cards = new Map(); // job id -> card
  const cardOfElement = new WeakMap();
  const cardOfCanvas = new WeakMap();

  // The curves' canvas sizes come from the browser's own layout pass. Reading a size while a
  // "jobs" event writes into the cards would force a layout per card, every event; instead each
  // card keeps the size last reported here, and a curve whose box changed size (a new card, a
  // view shown, a resized window, a card that grew) is drawn again before the next paint.
  const canvasSizes = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const card = cardOfCanvas.get(entry.target);
      if (!card) continue;
      card.sparkSize = { w: entry.contentRect.width, h: entry.contentRect.height };
      if (card.sparkData) drawSpark(card, card.sparkData.status, card.sparkData.hist);
    }
  });

  const DRIVE_ICONS = {
    usb: 'usb', sd: 'usb', nvme: 'ssd', ssd: 'ssd', hdd: 'hdd', network: 'network', cd: 'disc',
    virtual: 'ssd', ram: 'ssd',
  };

  function driveIcon(kind) {
    return Object.prototype.hasOwnProperty.call(DRIVE_ICONS, kind) ? DRIVE_ICONS[kind] : 'ssd';
  }

  function isBareDrive(path) {
    return /^[A-Za-z]:\\?$/.test(path);
  }

  // One end of a card's route: the drive's icon, its letter and a short name.
  function routeChip(brief, path) {
    const drive = brief && typeof brief === 'object' ? brief : {};
    const text = typeof path === 'string' ? path : '';
    const last = baseName(text);
    const name = text !== '' && last !== text && !isBareDrive(text) ? last : drive.label || '';
    const tip = text !== '' ? text : drive.root || '';
    const letter = drive.letter ? `<b>${escapeHtml(drive.letter)}:</b>` : '';
    return `<span class="chip" title="${escapeHtml(tip)}">${icon(driveIcon(drive.kind || 'unknown'))}` +
      `${letter}<span class="chip-name">${escapeHtml(name)}</span></span>`;
  }

  function buildCard(job) {
    const el = document.createElement('article');
    el.className = 'job';
    el.dataset.job = String(job.id);
    el.innerHTML =
      '<div class="ring"><svg class="ring-svg" viewBox="0 0 120 120" aria-hidden="true">' +
      '<circle class="ring-track" cx="60" cy="60" r="52"/>' +
      `<circle class="ring-arc off" cx="60" cy="60" r="52" stroke-dasharray="${RING_LENGTH.toFixed(2)}" ` +
      `stroke-dashoffset="${RING_LENGTH.toFixed(2)}"/></svg>` +
      '<div class="ring-center"><div class="ring-value"></div><div class="ring-label"></div></div></div>' +
      '<div class="job-main">' +
      '<div class="job-top"><div class="job-titles">' +
      '<div class="job-title"><span class="t-main"></span> <span class="t-label"></span></div>' +
      `<div class="route">${routeChip(job.src, job.src_dir)}${icon('arrow', 'route-arrow')}` +
      `${routeChip(job.dst, job.dest)}</div></div>` +
      '<div class="job-buttons"></div></div>' +
      '<div class="current"><div class="cur-line"><span class="cur-text"><span class="cur-dir"></span><b></b>' +
      '<span class="cur-more"></span><span class="cur-other"></span></span>' +
      '<span class="cur-right"></span></div><div class="bar"><i></i></div></div>' +
      '<div class="figs">' +
      '<div class="fig"><div class="cap fig-cap-1"></div><div class="fig-value fig-1"></div></div>' +
      '<div class="fig"><div class="cap fig-cap-2"></div><div class="fig-value fig-2"></div></div>' +
      '<div class="fig"><div class="cap">Transferred</div><div class="fig-value fig-3"><span></span><small></small></div></div>' +
      '<div class="fig"><div class="cap">Files</div><div class="fig-value fig-4"><span></span> <small></small><span></span></div></div></div>' +
      '<div class="prompt" hidden></div>' +
      '<div class="note" hidden></div></div>' +
      '<div class="spark" hidden><div class="spark-head"><span class="cap spark-left"></span>' +
      '<span class="spark-right"></span></div><canvas></canvas></div>';
    const q = (selector) => el.querySelector(selector);
    const card = {
      el, id: job.id,
      ring: q('.ring-svg'), arc: q('.ring-arc'), value: q('.ring-value'), label: q('.ring-label'),
      title: q('.t-main'), srcLabel: q('.t-label'), buttons: q('.job-buttons'),
      current: q('.current'), curDir: q('.cur-dir'), curName: q('.cur-text b'), curMore: q('.cur-more'),
      curOther: q('.cur-other'), curRight: q('.cur-right'), bar: q('.bar i'),
      figs: q('.figs'), cap1: q('.fig-cap-1'), fig1: q('.fig-1'), cap2: q('.fig-cap-2'), fig2: q('.fig-2'),
      fig3: [...q('.fig-3').children], fig4: [...q('.fig-4').children], prompt: q('.prompt'), note: q('.note'),
      spark: q('.spark'), sparkLeft: q('.spark-left'), sparkRight: q('.spark-right'), canvas: q('canvas'),
      sparkKey: null, sparkSize: null, sparkData: null,
    };
    cardOfElement.set(el, card);
    cardOfCanvas.set(card.canvas, card);
    canvasSizes.observe(card.canvas);
    return card;
  }

  function jobWords(job) {
    return job.op === 'move' ? ['Moving', 'Moved', 'Move'] : ['Copying', 'Copied', 'Copy'];
  }

  // The problems the job met outside its file list: sources it could not read, folders it
  // could not list or create. Like a failed file, each keeps the job from ending clean.
  function jobErrorCount(job) {
    return Array.isArray(job.errors) ? job.errors.length : 0;
  }

  function jobTitle(job) {
    const [running, past, base] = jobWords(job);
    const problems = toNumber(job.failed) + jobErrorCount(job);
    switch (job.status) {
      case 'queued': return 'Waiting for the drive';
      case 'scanning': return `Preparing to ${base.toLowerCase()}`;
      case 'waiting': return 'Your answer is needed';
      case 'paused': return 'Paused';
      case 'running': return running;
      case 'done': return problems === 0 ? `${past} successfully` : `${past} with ${plural(problems, 'error')}`;
      case 'failed': return `${base} failed`;
      case 'cancelled': return 'Cancelled';
      default: return '';
    }
  }

  function jobButtons(job) {
    const cancel = { act: 'cancel', title: 'Cancel', icon: 'close', tone: 'danger' };
    const failed = toNumber(job.failed);
    const current = Array.isArray(job.current) ? job.current : [];
    switch (job.status) {
      case 'running': {
        const list = [{ act: 'pause', title: 'Pause', icon: 'pause' }];
        if (current.length > 0) list.push({ act: 'skip', title: 'Skip this file', icon: 'skip' });
        list.push(cancel);
        return list;
      }
      case 'scanning':
      case 'waiting':
        return [cancel];
      case 'paused':
        return [{ act: 'resume', title: 'Resume', icon: 'play', tone: 'accent' }, cancel];
      case 'queued':
        return [{ act: 'force', title: 'Start now', icon: 'play', tone: 'accent' }, cancel];
      case 'done':
      case 'failed':
      case 'cancelled': {
        const list = [{ act: 'open', title: 'Open destination folder', icon: 'open' }];
        if (job.status === 'cancelled' && toNumber(job.pending) > 0) {
          list.push({ act: 'retry', title: 'Continue', icon: 'play', tone: 'accent' });
        } else if (failed > 0) {
          list.push({ act: 'retry', title: `Retry ${plural(failed, 'failed file')}`, icon: 'retry', tone: 'accent' });
        } else if (jobErrorCount(job) > 0) {
          // The rerun reads again what could not be read, lists and creates the folders again.
          list.push({ act: 'retry', title: 'Retry', icon: 'retry', tone: 'accent' });
        }
        if (toNumber(job.total_files) > 0) list.push({ act: 'files', title: 'Show files', icon: 'list' });
        list.push({ act: 'dismiss', title: 'Remove from list', icon: 'remove' });
        return list;
      }
      default:
        return [];
    }
  }

  function ringTone(status) {
    switch (status) {
      case 'running': case 'scanning': return 'running';
      case 'paused': case 'waiting': return 'paused';
      case 'done': return 'done';
      case 'failed': return 'failed';
      default: return 'idle';
    }
  }

  function progressOf(job) {
    const total = toNumber(job.total_bytes);
    let p = total > 0 ? toNumber(job.done_bytes) / total : job.status === 'done' ? 1 : 0;
    if (job.status === 'done' && toNumber(job.failed) === 0) p = 1;
    return p;
  }

  function updateCard(card, job) {
    const status = typeof job.status === 'string' ? job.status : '';
    const final = isFinal(job);
    const failed = toNumber(job.failed);
    const p = progressOf(job);
    const current = Array.isArray(job.current) ? job.current.filter((c) => c && typeof c === 'object') : [];
    setAttr(card.el, 'data-status', status);

    // Ring.
    const turning = status === 'scanning' || status === 'queued';
    setClass(card.ring, 'spin', turning);
    const shown = turning ? 0.25 : Math.min(1, Math.max(0, p));
    setAttr(card.arc, 'stroke-dashoffset', (RING_LENGTH * (1 - shown)).toFixed(2));
    setClass(card.arc, 'off', !(p > 0.004 || turning));
    setAttr(card.arc, 'stroke', `url(#ring-${ringTone(status)})`);
    if (status === 'done' && failed === 0 && jobErrorCount(job) === 0) {
      setHtml(card.value, icon('check', 'ring-check'));
    } else if (status === 'scanning') {
      setHtml(card.value, String(toNumber(job.scanned)));
    } else if (status === 'queued') {
      setHtml(card.value, '…');
    } else {
      setHtml(card.value, `${Math.floor(p * 100)}<small>%</small>`);
    }
    setText(card.label, status === 'scanning' ? 'FILES FOUND' : job.op === 'move' ? 'MOVE' : 'COPY');

    // Title and buttons.
    setText(card.title, jobTitle(job));
    setText(card.srcLabel, typeof job.src_label === 'string' ? job.src_label : '');
    setHtml(card.buttons, jobButtons(job).map((b) =>
      `<button type="button" class="icon-btn${b.tone ? ` ${b.tone}` : ''}" data-act="${b.act}" ` +
      `title="${escapeHtml(b.title)}" aria-label="${escapeHtml(b.title)}">${icon(b.icon)}</button>`).join(''));

    // The file in flight.
    const preparing = toNumber(job.total_files) === 0 &&
      (status === 'queued' || status === 'scanning' || status === 'waiting');
    setHidden(card.current, final || status === 'queued' || (preparing && status === 'waiting'));
    // The file in flight changes with nearly every event: its parts are set as plain texts into
    // elements that stay, which is cheaper for the browser than new markup each time.
    let file = ['', '', ''];
    let other = '';
    let right = '';
    let bar;
    if (status === 'scanning') {
      other = `Scanning… <b>${plural(toNumber(job.scanned), 'file')} · ${formatSize(job.scanned_bytes)}</b>`;
      bar = 1;
    } else if (current.length > 0) {
      const first = current[0];
      const name = typeof first.name === 'string' ? first.name : '';
      const cut = Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1;
      file = [name.slice(0, cut), name.slice(cut), current.length > 1 ? `  +${current.length - 1} in parallel` : ''];
      right = first.verifying ? 'verifying…' : `${formatSize(first.done)} / ${formatSize(first.size)}`;
      const size = toNumber(first.size);
      bar = first.verifying ? 1 : size > 0 ? toNumber(first.done) / size : 0;
    } else {
      other = status === 'waiting' ? 'Waiting for your answer' : 'Starting…';
      bar = p;
    }
    setText(card.curDir, file[0]);
    setText(card.curName, file[1]);
    setText(card.curMore, file[2]);
    setHtml(card.curOther, other);
    setText(card.curRight, right);
    setWidth(card.bar, bar);

    // The four figures.
    setHidden(card.figs, preparing);
    if (final) {
      setText(card.cap1, 'Avg speed');
      setText(card.fig1, job.instant_mode ? 'Instant' : toNumber(job.avg) > 0 ? formatSpeed(job.avg) : '-');
      setText(card.cap2, 'Took');
      setText(card.fig2, formatDuration(job.elapsed));
    } else {
      setText(card.cap1, 'Speed');
      setText(card.fig1, status === 'paused' ? 'Paused'
        : status === 'running' && job.instant_mode ? 'Instant' : formatSpeed(job.speed));
      setText(card.cap2, 'Time left');
      setText(card.fig2, status === 'running' && !job.instant_mode ? formatDuration(job.eta) : '--:--');
    }
    setText(card.fig3[0], formatSize(job.done_bytes));
    setText(card.fig3[1], ` / ${formatSize(job.total_bytes)}`);
    const instant = toNumber(job.instant);
    setText(card.fig4[0], `${toNumber(job.done_files)}${instant > 0 ? ` +${instant}` : ''}`);
    // The blank before the total stands outside it, where the total may move to the next line.
    setText(card.fig4[1], `/ ${toNumber(job.total_files)}`);
    setHtml(card.fig4[2], failed > 0 ? ` <span class="bad">${failed} failed</span>` : '');

    // The question the job waits on.
    const prompt = job.prompt && typeof job.prompt === 'object' ? job.prompt : null;
    if (prompt) {
      const choices = Array.isArray(prompt.choices) ? prompt.choices.filter((c) => c && typeof c === 'object') : [];
      setHtml(card.prompt,
        `<div class="q-head">${icon('alert')}<b>${escapeHtml(prompt.title)}</b></div>` +
        `<p class="q-text">${escapeHtml(prompt.message)}</p><div class="q-buttons">` +
        choices.map((c) => {
          const tone = c.style === 'primary' ? ' primary' : c.style === 'danger' ? ' danger' : '';
          return `<button type="button" class="btn sm${tone}" data-answer="${escapeHtml(c.id)}">${escapeHtml(c.label)}</button>`;
        }).join('') + '</div>');
    } else {
      setHtml(card.prompt, '');
    }
    setHidden(card.prompt, !prompt);

    // The note.
    let note = '';
    if (final) {
      if (status === 'done') {
        note += `${job.op === 'move' ? 'Moved' : 'Saved'} to <a href="#" class="link" data-act="open" ` +
          `title="${escapeHtml(job.dest)}">${escapeHtml(job.dest)}</a>`;
      }
      if (instant > 0) note += ` · ${plural(instant, 'item')} moved instantly`;
      if (toNumber(job.skipped) > 0) note += ` · ${toNumber(job.skipped)} skipped`;
      if (failed > 0) note += ' · <a href="#" class="link" data-act="files">see what failed</a>';
    }
    const errors = Array.isArray(job.errors) ? job.errors.slice(0, 3) : [];
    if (errors.length > 0) {
      note += (note ? '<br>' : '') + errors.map((e) => `<span class="err">${escapeHtml(e)}</span>`).join('<br>');
    }
    setHtml(card.note, note);
    setHidden(card.note, note === '');

    // The speed curve.
    const hist = Array.isArray(job.hist) ? job.hist : [];
    const hideSpark = Boolean(job.instant_mode) ||
      (hist.length < 2 && status !== 'running' && status !== 'paused');
    setHidden(card.spark, hideSpark);
    card.sparkData = null;
    if (!hideSpark) {
      setText(card.sparkLeft, `Live speed · ${toNumber(job.threads)} parallel${job.verify ? ' · verify on' : ''}`);
      setText(card.sparkRight, toNumber(job.peak) > 0 ? `peak ${formatSpeed(job.peak)}` : '');
      drawSpark(card, status, hist);
    }
  }

  const SPARK_TONES = {
    done: { fill: 'rgba(47, 240, 168, 0.34)', line: ['#5dffc8', '#00b37a'], glow: 'rgba(47, 240, 168, 0.6)' },
    grey: { fill: 'rgba(138, 144, 184, 0.26)', line: ['#8a90b8', '#4a4f72'], glow: 'rgba(138, 144, 184, 0.4)' },
    live: { fill: 'rgba(124, 77, 255, 0.5)', line: ['#00e5ff', '#7c4dff', '#ff4ecd'], glow: 'rgba(124, 77, 255, 0.8)' },
  };

  function drawSpark(card, status, hist) {
    card.sparkData = { status, hist };
    const canvas = card.canvas;
    const size = card.sparkSize;
    const w = size ? Math.round(size.w) : 0;
    const h = size ? Math.round(size.h) : 0;
    if (!w || !h) {
      card.sparkKey = null; // not laid out yet, or another view shows: drawn once it is
      return;
    }
    const dpr = window.devicePixelRatio || 1;
    const samples = hist.slice(-60).map((v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0));
    const tone = status === 'done' ? 'done' : status === 'failed' || status === 'cancelled' ? 'grey' : 'live';
    const key = `${w}|${h}|${dpr}|${tone}|${samples.join(',')}`;
    if (key === card.sparkKey) return;
    card.sparkKey = key;

    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.06)';
    ctx.lineWidth = 1;
    for (const f of [0.25, 0.5, 0.75]) {
      const y = Math.round(h * f) + 0.5;
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(w, y);
      ctx.stroke();
    }
    if (samples.length < 2) return;

    const max = Math.max(...samples);
    const scale = max > 0 ? 1.18 * max : 1;
    const step = w / 59;
    const n = samples.length;
    const points = samples.map((v, i) => ({ x: w - (n - 1 - i) * step, y: h - 4 - (v / scale) * (h - 26 - 4) }));
    const trace = () => {
      ctx.moveTo(points[0].x, points[0].y);
      for (let i = 1; i < n - 1; i += 1) {
        const mx = (points[i].x + points[i + 1].x) / 2;
        const my = (points[i].y + points[i + 1].y) / 2;
        ctx.quadraticCurveTo(points[i].x, points[i].y, mx, my);
      }
      ctx.lineTo(points[n - 1].x, points[n - 1].y);
    };
    const colours = SPARK_TONES[tone];

    const fill = ctx.createLinearGradient(0, 0, 0, h);
    fill.addColorStop(0, colours.fill);
    fill.addColorStop(1, 'rgba(0, 0, 0, 0)');
    ctx.beginPath();
    trace();
    ctx.lineTo(points[n - 1].x, h);
    ctx.lineTo(points[0].x, h);
    ctx.closePath();
    ctx.fillStyle = fill;
    ctx.fill();

    const line = ctx.createLinearGradient(points[0].x, 0, w, 0);
    colours.line.forEach((c, i) => line.addColorStop(colours.line.length === 3 && i === 1 ? 0.55 : i / (colours.line.length - 1), c));
    ctx.beginPath();
    trace();
    ctx.strokeStyle = line;
    ctx.lineWidth = 2;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.shadowColor = colours.glow;
    ctx.shadowBlur = 8;
    ctx.stroke();
    ctx.shadowBlur = 0;

    if (!FINAL.has(status)) {
      const last = points[n - 1];
      ctx.beginPath();
      ctx.arc(Math.min(last.x, w - 3), last.y, 3, 0, 2 * Math.PI);
      ctx.fillStyle = '#ffffff';
      ctx.shadowColor = 'rgba(255, 255, 255, 0.8)';
      ctx.shadowBlur = 6;
      ctx.fill();
      ctx.shadowBlur = 0;
    }
  }

  function renderJobs(list) {
    state.jobs = Array.isArray(list) ? list.filter((job) => job && typeof job === 'object') : [];
    const container = $('job-list');
    const ids = new Set(state.jobs.map((job) => job.id));
    for (const [id, card] of cards) {
      if (!ids.has(id)) {
        canvasSizes.unobserve(card.canvas);
        card.el.remove();
        cards.delete(id);
      }
    }
    setHidden(container, state.jobs.length === 0);
    let previous = null;
    for (const job of state.jobs) {
      let card = cards.get(job.id);
      if (!card) {
        card = buildCard(job);
        cards.set(job.id, card);
      }
      const wanted = previous ? previous.nextSibling : container.firstChild;
      if (card.el !== wanted) container.insertBefore(card.el, wanted);
      updateCard(card, job);
      previous = card.el;
    }
    renderTransfersHead();
    renderLiveFigures();
  }

  function jobById(id) {
    return state.jobs.find((job) => job.id === id);
  }

  const FILE_DOTS = { done: 'ok', failed: 'bad', active: 'active', verifying: 'active', skipped: 'hollow' };

  function showFiles(id) {
    call('job_files', { id }).then((list) => {
      const files = Array.isArray(list) ? list.filter((f) => f && typeof f === 'object') : [];
      const title = files.length >= 3000 ? `Files (${files.length}+)` : `Files (${files.length})`;
      const rows = files.map((f) => {
        const dot = Object.prototype.hasOwnProperty.call(FILE_DOTS, f.state) ? FILE_DOTS[f.state] : 'idle';
        return `<tr><td class="c-dot"><i class="state-dot ${dot}" title="${escapeHtml(f.state)}"></i></td>` +
          `<td class="f-name"><div>${escapeHtml(f.name)}</div>` +
          (typeof f.error === 'string' && f.error !== '' ? `<div class="err">${escapeHtml(f.error)}</div>` : '') +
          `</td><td class="num">${formatSize(f.size)}</td></tr>`;
      }).join('');
      openModal(title, `<div class="files-wrap"><table class="files">${rows}</table></div>`);
    }, () => undefined);
  }

  function onJobClick(event) {
    const target = event.target.closest('[data-act], [data-answer]');
    if (!target) return;
    if (target.tagName === 'A') event.preventDefault();
    const card = cardOfElement.get(target.closest('.job'));
    if (!card) return;
    const id = card.id;
    if (target.hasAttribute('data-answer')) {
      fire('job_answer', { id, answer: target.getAttribute('data-answer') });
      return;
    }
    const action = target.getAttribute('data-act');
    if (action === 'files') {
      showFiles(id);
      return;
    }
    if (action === 'cancel') {
      const job = jobById(id);
      if (!(job && job.status === 'queued') &&
          !window.confirm('Cancel this transfer? Files that are already done stay in place.')) {
        return;
      }
    }
    fire('job_action', { id, action });
  }

  // ==== new transfer ===========================================================================

  const KIND_TAGS = { usb: 'USB', sd: 'SD', nvme: 'NVMe', ssd: 'SSD', hdd: 'HDD', network: 'NET', cd: 'CD', virtual: 'VHD' };
  const FILE_KINDS = [
    ['video', ['mp4', 'mkv', 'avi', 'mov', 'wmv', 'webm', 'm4v', 'ts', 'flv', '3gp']],
    ['image', ['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'heic', 'tif', 'tiff', 'raw', 'svg']],
    ['music', ['mp3', 'wav', 'flac', 'aac', 'm4a', 'ogg', 'opus', 'wma']],
    ['archive', ['zip', 'rar', '7z', 'tar', 'gz', 'xz', 'iso', 'cab', 'bz2']],
  ];
  let startPending = false;

  function sourceIcon(path, info) {
    if (info && info.is_dir) return 'folder';
    const name = baseName(path);
    const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
    for (const [kind, exts] of FILE_KINDS) {
      if (exts.includes(ext)) return kind;
    }
    return 'doc';
  }

  function sourceDetail(info) {
    if (!info) return 'calculating…';
    if (info.exists === false) return 'not found';
    if (info.is_dir) return `${plural(toNumber(info.files), 'file')} · ${formatSize(info.size)}`;
    return formatSize(info.size);
  }

  function destDrive() {
    const m = /^([A-Za-z]):/.exec(state.dest);
    if (!m) return null;
    const letter = m[1].toLowerCase();
    return state.drives.find((d) => typeof d.letter === 'string' && d.letter.toLowerCase() === letter) || null;
  }

  function sourceTotals() {
    let size = 0;
    let files = 0;
    let largest = 0;
    let waiting = false;
    for (const path of state.sources) {
      const info = state.info.get(path);
      if (!info) {
        waiting = true;
        continue;
      }
      size += toNumber(info.size);
      files += toNumber(info.files);
      largest = Math.max(largest, toNumber(info.largest));
    }
    return { size, files, largest, waiting };
  }

  function stripTrailingBackslashes(text) {
    return text.replace(/\\+$/, '');
  }

  function warningsFor(totals) {
    const out = [];
    const drive = destDrive();
    if (drive) {
      const name = `${drive.label || ''} (${drive.letter}:)`;
      if (totals.size > toNumber(drive.free)) {
        out.push(`Not enough space on ${name}. This needs ${formatSize(totals.size)} and only ${formatSize(drive.free)} is free.`);
      }
      if (typeof drive.fs === 'string' && drive.fs.toLowerCase().startsWith('fat') && totals.largest > 4294967295) {
        out.push(`${name} is formatted as ${drive.fs}, which can't store files over 4 GB. Format it as exFAT or NTFS, or those files will be skipped.`);
      }
    }
    const dest = stripTrailingBackslashes(state.dest.trim().toLowerCase());
    if (dest !== '' && state.sources.some((source) => {
      const s = stripTrailingBackslashes(source.toLowerCase());
      return s !== '' && (dest === s || dest.startsWith(`${s}\\`));
    })) {
      out.push('The destination is inside one of the folders you are copying.');
    }
    return out;
  }

  function renderNew() {
    const pick = state.pickOp;
    setText($('new-sub'), pick
      ? `Choose where to ${pick} ${plural(state.sources.length, 'item')}, then press ${pick.toUpperCase()}.`
      : 'Pick what to send and where it goes.');

    setHtml($('src-list'), state.sources.map((path) => {
      const info = state.info.get(path);
      return `<div class="src" title="${escapeHtml(path)}"><span class="src-ic ${sourceIcon(path, info)}">` +
        `${icon(sourceIcon(path, info))}</span><span class="src-body"><b class="src-name">` +
        `${escapeHtml(baseName(path))}</b><span class="src-detail${info && info.exists === false ? ' bad' : ''}">` +
        `${sourceDetail(info)}</span></span><button type="button" class="icon-btn sm" data-remove="` +
        `${escapeHtml(path)}" title="Remove" aria-label="Remove">${icon('close')}</button></div>`;
    }).join(''));
    setHidden($('src-list'), state.sources.length === 0);
    setHidden($('clear-sources'), state.sources.length === 0);
    setClass($('drop-hint'), 'compact', state.sources.length > 0);

    const selected = destDrive();
    setHtml($('drives'), state.drives.map((d) => {
      const kind = typeof d.kind === 'string' ? d.kind : 'ssd'; // an empty kind is unknown, not an SSD
      const total = toNumber(d.total);
      const used = total > 0 ? 1 - toNumber(d.free) / total : 0;
      const tag = Object.prototype.hasOwnProperty.call(KIND_TAGS, kind) ? KIND_TAGS[kind] : '';
      const kindClass = Object.prototype.hasOwnProperty.call(DRIVE_ICONS, kind) ? ` k-${kind}` : '';
      const sub = [d.fs, d.model].filter((t) => typeof t === 'string' && t !== '').join(' · ');
      return `<button type="button" class="drive${kindClass}${d === selected ? ' selected' : ''}" ` +
        `data-root="${escapeHtml(d.root)}" title="${escapeHtml(d.model || d.label)}">` +
        `<span class="d-ic">${icon(driveIcon(kind))}</span><span class="d-body">` +
        `<span class="d-name">${escapeHtml(d.label)} (${escapeHtml(d.letter)}:)</span>` +
        `<span class="d-sub">${escapeHtml(sub)}</span>` +
        `<span class="d-bar${used > 0.9 ? ' full' : ''}"><i style="width:${(Math.min(1, Math.max(0, used)) * 100).toFixed(1)}%"></i></span>` +
        `<span class="d-free">${formatSize(d.free)} free of ${formatSize(d.total)}</span></span>` +
        (tag ? `<span class="d-tag">${tag}</span>` : '') + '</button>';
    }).join(''));
    setHidden($('drives'), state.drives.length === 0);

    const recent = (Array.isArray(state.settings.recent) ? state.settings.recent : [])
      .filter((r) => typeof r === 'string').slice(0, 5);
    setHtml($('recent-chips'), recent.map((folder) =>
      `<button type="button" class="rchip" data-folder="${escapeHtml(folder)}" title="${escapeHtml(folder)}">` +
      `${icon('folder')}<span>${escapeHtml(folder)}</span></button>`).join(''));
    setHidden($('recent'), recent.length === 0);

    for (const b of $('new-conflict').querySelectorAll('button')) setClass(b, 'on', b.dataset.value === state.conflict);
    if ($('new-verify').checked !== state.verify) $('new-verify').checked = state.verify;
    const field = $('dest');
    if (document.activeElement !== field && field.value !== state.dest) field.value = state.dest;

    const totals = sourceTotals();
    setText($('total-size'), formatSize(totals.size));
    setText($('total-line'), state.sources.length === 0 ? 'Nothing selected yet'
      : `${plural(state.sources.length, 'item')} · ${plural(totals.files, 'file')}${totals.waiting ? ' · calculating…' : ''}`);

    const warnings = warningsFor(totals);
    setHtml($('warnings'), warnings.map((w) => `<div class="warn">⚠ ${escapeHtml(w)}</div>`).join(''));
    setHidden($('warnings'), warnings.length === 0);

    const ready = canStart();
    setDisabled($('go-copy'), !ready);
    setDisabled($('go-move'), !ready);
  }

  function canStart() {
    return settingsReady && state.sources.length > 0 && state.dest.trim() !== '' && !startPending;
  }

  function addSources(paths) {
    const fresh = [];
    for (const path of Array.isArray(paths) ? paths : []) {
      if (typeof path === 'string' && path !== '' && !state.sources.includes(path) && !fresh.includes(path)) {
        fresh.push(path);
      }
    }
    if (fresh.length === 0) return;
    state.sources.push(...fresh);
    renderNew();
    call('inspect', { paths: fresh }).then((answer) => {
      for (const info of Array.isArray(answer) ? answer : []) {
        if (info && typeof info.path === 'string' && state.sources.includes(info.path)) {
          state.info.set(info.path, info);
        }
      }
      renderNew();
    }, () => undefined);
  }

  function clearSources() {
    state.sources = [];
    state.info.clear();
    state.pickOp = null;
  }

  // Sources from outside the view (a drop, Ctrl+V, "Choose files"): shown in the new view.
  function takeSources(paths) {
    if (!Array.isArray(paths) || paths.length === 0) return;
    if (state.view !== 'new') go('new');
    addSources(paths);
  }

  function asciiLower(text) {
    return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  }

  function startTransfer(op) {
    if (!canStart()) return;
    const dest = state.dest.trim();
    startPending = true;
    renderNew();
    call('start_transfer', {
      sources: state.sources.slice(), dest, op, conflict: state.conflict, verify: state.verify,
    }).then(() => {
      startPending = false;
      clearSources();
      const key = asciiLower(dest);
      const recent = (Array.isArray(state.settings.recent) ? state.settings.recent : [])
        .filter((r) => typeof r === 'string' && asciiLower(r) !== key);
      state.settings.recent = [dest, ...recent].slice(0, 6);
      renderNew();
      go('transfers');
    }, (error) => {
      startPending = false;
      renderNew();
      toast(error && error.message !== undefined ? error.message : String(error));
    });
  }

  function pulse(button) {
    button.classList.remove('pulse');
    void button.offsetWidth; // restarts the animation when it was running
    button.classList.add('pulse');
  }

  function handlePick(payload) {
    const files = payload && Array.isArray(payload.files) ? payload.files : [];
    clearSources();
    state.pickOp = payload && payload.op === 'move' ? 'move' : 'copy';
    go('new');
    addSources(files);
    renderNew();
    pulse(state.pickOp === 'move' ? $('go-move') : $('go-copy'));
    $('dest').focus();
  }

  // Drives are asked for when the view shows and every 4 s after each answer while it shows.
  const DRIVE_POLL_MS = 4000;
  let pollTimer = null;
  let pollRound = 0;

  function pollDrives(round) {
    pollTimer = null;
    call('list_drives').then((drives) => {
      if (round !== pollRound) return;
      state.drives = Array.isArray(drives) ? drives.filter((d) => d && typeof d === 'object') : [];
      if (state.view === 'new') {
        renderNew();
        pollTimer = setTimeout(() => pollDrives(round), DRIVE_POLL_MS);
      }
    }, () => undefined); // a failed call stops polling until the view shows again
  }

  function startDrivePolling() {
    stopDrivePolling();
    pollDrives(pollRound);
  }

  function stopDrivePolling() {
    clearTimeout(pollTimer);
    pollTimer = null;
    pollRound += 1;
  }

  // ==== history ================================================================================

  let historyRound = 0;

  function loadHistory() {
    const round = ++historyRound;
    call('history').then((list) => {
      if (round === historyRound) renderHistory(Array.isArray(list) ? list : []);
    }, () => undefined);
  }

  function renderHistory(list) {
    const entries = list.filter((e) => e && typeof e === 'object');
    const bytes = entries.reduce((sum, e) => sum + toNumber(e.bytes), 0);
    const fastest = entries.reduce((max, e) => Math.max(max, toNumber(e.peak)), 0);
    let avgBytes = 0;
    let avgSecs = 0;
    for (const e of entries) {
      if (toNumber(e.speed) > 0 && toNumber(e.secs) > 0.5) {
        avgBytes += toNumber(e.bytes);
        avgSecs += toNumber(e.secs);
      }
    }
    const average = avgSecs > 0 ? avgBytes / avgSecs : 0;
    setText($('h-total'), formatSize(bytes));
    setText($('h-count'), String(entries.length));
    setText($('h-fastest'), fastest > 0 ? formatSpeed(fastest) : '-');
    setText($('h-average'), average > 0 ? formatSpeed(average) : '-');

    const now = Date.now() / 1000;
    setHtml($('h-rows'), entries.map((e) => {
      const failed = toNumber(e.failed);
      const speed = toNumber(e.speed);
      const secs = toNumber(e.secs);
      const move = e.op === 'move';
      const kind = e.result === 'failed' || failed > 0 ? ['alert', 'bad'] : move ? ['move', 'move'] : ['copy', 'copy'];
      const detail = `→ ${escapeHtml(e.dest)} · ${plural(toNumber(e.files), 'file')}` +
        (failed > 0 ? ` · ${failed} failed` : '') + (e.result === 'cancelled' ? ' · cancelled' : '');
      return `<tr><td class="c-icon"><span class="h-ic ${kind[1]}">${icon(kind[0])}</span></td>` +
        `<td class="c-what"><div class="h-title" title="${escapeHtml(e.dest)}">${move ? 'Moved' : 'Copied'} ` +
        `<b>${escapeHtml(e.title)}</b></div><div class="h-detail">${detail}</div></td>` +
        `<td class="num">${formatSize(e.bytes)}</td>` +
        `<td class="num">${speed > 0 ? formatSpeed(speed) : 'Instant'}</td>` +
        `<td class="num">${secs < 1 && speed === 0 ? 'Instant' : formatDuration(secs)}</td>` +
        `<td class="num faint">${escapeHtml(formatAge(e.time, now))}</td></tr>`;
    }).join(''));
    setHidden($('h-empty'), entries.length !== 0);
  }

  function clearHistory() {
    if (!window.confirm('Clear the whole transfer history?')) return;
    call('clear_history').then(() => loadHistory(), () => undefined);
  }

  // ==== settings ===============================================================================

  let saveRound = 0;

  function takeSettings(record) {
    state.settings = record;
    settingsReady = true;
  }

  function renderSettings() {
    const s = state.settings;
    const locked = !settingsReady;
    for (const input of document.querySelectorAll('input[data-setting]')) {
      const on = s[input.dataset.setting] === true;
      if (input.checked !== on) input.checked = on;
      setDisabled(input, locked);
    }
    const threads = $('set-threads');
    const value = String(toNumber(s.threads));
    if (![...threads.options].some((o) => o.value === value)) {
      threads.add(new Option(value, value)); // a stored count the list does not offer
    }
    if (threads.value !== value) threads.value = value;
    setDisabled(threads, locked);
    for (const b of $('set-conflict').querySelectorAll('button')) {
      setClass(b, 'on', b.dataset.value === s.conflict);
      setDisabled(b, locked);
    }
    setClass($('takeover-card'), 'on', s.takeover === true);
    setText($('takeover-line'), s.takeover === true ? 'KESTRIN handles Ctrl+V' : 'Windows handles Ctrl+V');
  }

  function saveSettings() {
    const round = ++saveRound;
    call('save_settings', { settings: { ...state.settings } }).then((reply) => {
      // Only the answer to the latest change counts; an older one would undo a newer change.
      if (round !== saveRound || !reply || typeof reply !== 'object') return;
      takeSettings(reply);
      renderSettings();
      renderNew();
    }, () => undefined);
  }

  function onSettingSwitch(input) {
    if (!settingsReady) {
      renderSettings(); // puts the switch back
      return;
    }
    const key = input.dataset.setting;
    const on = input.checked;
    state.settings[key] = on;
    if (key === 'takeover') {
      toast(on ? 'Ctrl+V in Explorer now uses KESTRIN Copier' : 'Ctrl+V is back to the normal Windows copy');
    }
    if (key === 'verify') {
      state.verify = on;
      renderNew();
    }
    renderSettings();
    saveSettings();
  }

  function updateLine(update) {
    const u = update && typeof update === 'object' ? update : {};
    const v = typeof u.latest === 'string' && u.latest !== '' ? `v${u.latest}` : 'the update';
    switch (u.status) {
      case 'idle': return 'Updates install automatically';
      case 'checking': return 'Checking for updates…';
      case 'uptodate': return 'You have the latest version · updates install automatically';
      case 'downloading': return `Downloading ${v}… ${Math.round(toNumber(u.progress) * 100)}%`;
      case 'ready': return `${v} is ready. It installs as soon as no transfer is running.`;
      case 'installing': return `Installing ${v}…`;
      case 'error': return 'Couldn’t reach the update server. It will try again later.';
      default: return '';
    }
  }

  function renderUpdate(update) {
    const u = update && typeof update === 'object' ? update : {};
    const line = $('update-line');
    setText(line, updateLine(u));
    setAttr(line, 'title', typeof u.error === 'string' ? u.error : '');
    setClass(line, 'bad', u.status === 'error');
    $('check-updates').disabled = u.status === 'checking' || u.status === 'downloading' || u.status === 'installing';
  }

  // ==== events and intents =====================================================================

  function handleIntent(name, payload) {
    switch (name) {
      case 'navigate':
        go(payload);
        break;
      case 'pick':
        handlePick(payload);
        break;
      case 'toast':
        toast(payload);
        break;
      case 'settings':
        if (payload && typeof payload === 'object' && !Array.isArray(payload)) {
          takeSettings(payload);
          renderSettings();
          renderNew();
        }
        break;
      case 'after':
        setAfter(payload);
        break;
      case 'confirm-quit':
        confirmQuit();
        break;
      default:
        break;
    }
  }

  function handleEvent(name, payload) {
    if (name === 'jobs') {
      renderJobs(payload);
    } else if (name === 'update') {
      renderUpdate(payload);
    } else {
      handleIntent(name, payload);
    }
  }

  function onDragDrop(report) {
    const type = report && report.type;
    const overlay = $('drop-overlay');
    if (type === 'enter' || type === 'over') {
      setHidden(overlay, false);
      return;
    }
    setHidden(overlay, true);
    if (type === 'drop' && Array.isArray(report.paths)) takeSources(report.paths);
  }

  // ==== wiring =================================================================================

  const KEEP_OPEN_MS = 2000;
  let lastKeepOpen = -Infinity;
  let resizeFrame = 0;

  function wire() {
    document.addEventListener('pointerdown', () => {
      const now = performance.now(); // monotonic: a wall clock set back would stop the signal
      if (now - lastKeepOpen > KEEP_OPEN_MS) {
        lastKeepOpen = now;
        fire('keep_open');
      }
    }, true);

    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        if (isModalOpen()) {
          event.preventDefault();
          closeModal();
        }
        return;
      }
      if (event.ctrlKey && (event.key === 'v' || event.key === 'V')) {
        const focused = document.activeElement;
        if (focused && (focused.tagName === 'INPUT' || focused.tagName === 'TEXTAREA' ||
            focused.isContentEditable)) {
          return; // the field pastes for itself (a selector has nothing to paste into)
        }
        call('clipboard_sources').then(takeSources, () => undefined);
      }
    });

    document.addEventListener('click', (event) => {
      const goTo = event.target.closest('[data-go]');
      if (goTo) go(goTo.dataset.go);
      const win = event.target.closest('[data-win]');
      if (win) fire('win', { action: win.dataset.win });
    });

    document.addEventListener('change', (event) => {
      const input = event.target;
      if (input instanceof HTMLInputElement && input.dataset.setting) onSettingSwitch(input);
    });

    // Transfers.
    $('job-list').addEventListener('click', onJobClick);
    $('when-done').addEventListener('change', () => {
      const value = $('when-done').value;
      fire('set_after', { action: value });
      setAfter(value);
      if (value !== 'none') {
        toast(`The PC will ${value === 'sleep' ? 'sleep' : 'shut down'} when all transfers finish`);
      }
    });
    $('clear-finished').addEventListener('click', () => fire('clear_finished'));
    $('choose-files').addEventListener('click', () => {
      call('pick_files').then(takeSources, () => undefined);
    });

    // New transfer.
    $('add-files').addEventListener('click', () => call('pick_files').then(addSources, () => undefined));
    $('add-folder').addEventListener('click', () => {
      call('pick_folder', { title: 'Choose a folder to send' }).then((path) => {
        if (typeof path === 'string' && path !== '') addSources([path]);
      }, () => undefined);
    });
    $('clear-sources').addEventListener('click', () => {
      clearSources();
      renderNew();
    });
    $('src-list').addEventListener('click', (event) => {
      const button = event.target.closest('[data-remove]');
      if (!button) return;
      const path = button.getAttribute('data-remove');
      state.sources = state.sources.filter((s) => s !== path);
      state.info.delete(path);
      renderNew();
    });
    $('browse-dest').addEventListener('click', () => {
      call('pick_folder', { title: 'Choose the destination folder' }).then((path) => {
        if (typeof path === 'string' && path !== '') {
          state.dest = path;
          renderNew();
        }
      }, () => undefined);
    });
    $('drives').addEventListener('click', (event) => {
      const tile = event.target.closest('[data-root]');
      if (!tile) return;
      state.dest = tile.getAttribute('data-root');
      renderNew();
    });
    $('recent-chips').addEventListener('click', (event) => {
      const chip = event.target.closest('[data-folder]');
      if (!chip) return;
      state.dest = chip.getAttribute('data-folder');
      renderNew();
    });
    $('dest').addEventListener('input', () => {
      state.dest = $('dest').value;
      renderNew();
    });
    $('new-conflict').addEventListener('click', (event) => {
      const b = event.target.closest('button[data-value]');
      if (!b) return;
      state.conflict = b.dataset.value;
      renderNew();
    });
    $('new-verify').addEventListener('change', () => {
      state.verify = $('new-verify').checked;
      renderNew();
    });
    $('go-copy').addEventListener('click', () => startTransfer('copy'));
    $('go-move').addEventListener('click', () => startTransfer('move'));
    for (const id of ['go-copy', 'go-move']) {
      $(id).addEventListener('animationend', () => $(id).classList.remove('pulse'));
    }

    // History and settings.
    $('clear-history').addEventListener('click', clearHistory);
    $('set-conflict').addEventListener('click', (event) => {
      const b = event.target.closest('button[data-value]');
      if (!b || !settingsReady) return;
      state.settings.conflict = b.dataset.value;
      state.conflict = b.dataset.value;
      renderSettings();
      renderNew();
      saveSettings();
    });
    $('set-threads').addEventListener('change', () => {
      if (!settingsReady) {
        renderSettings();
        return;
      }
      state.settings.threads = Number($('set-threads').value);
      saveSettings();
    });
    $('check-updates').addEventListener('click', () => fire('check_updates'));
    $('quit').addEventListener('click', quitPressed);

    // Modal: its close button, a press on the backdrop itself, its own buttons.
    let pressedOnBackdrop = false;
    $('modal').addEventListener('pointerdown', (event) => {
      pressedOnBackdrop = event.target === $('modal');
    });
    $('modal').addEventListener('click', (event) => {
      if (event.target === $('modal') && pressedOnBackdrop) closeModal();
    });
    $('modal-close').addEventListener('click', closeModal);
    $('modal-body').addEventListener('click', (event) => {
      const b = event.target.closest('[data-modal]');
      if (!b) return;
      closeModal();
      if (b.dataset.modal === 'quit') fire('quit');
    });
  }

  // Events that arrive while a start-up reply is awaited are held and handled after the reply's
  // own intents, so that the order is kept.
  const held = [];
  let syncing = false;
  let syncAgain = false;

  function onProgramEvent(name, payload) {
    if (syncing) held.push([name, payload]);
    else handleEvent(name, payload);
  }

  // A reply's own settings and "When done" value were read as its held events were taken, so a
  // held event of either kind is older than they are: handled after them, it would put back
  // what the user has changed since (a "none" over an armed shutdown).
  const REPLY_RECORDS = new Set(['settings', 'after']);

  // Everything a start-up reply carries. The first one also gives the new transfer its
  // defaults and tells of an update.
  function takeReply(reply, first) {
    const r = reply && typeof reply === 'object' ? reply : {};
    if (r.settings && typeof r.settings === 'object' && !Array.isArray(r.settings)) {
      takeSettings(r.settings);
    }
    if (first) {
      state.conflict = typeof state.settings.conflict === 'string' ? state.settings.conflict : 'ask';
      state.verify = state.settings.verify === true;
    }
    setText($('about-version'), `v${typeof r.version === 'string' ? r.version : ''}`);
    setAfter(r.after);
    renderSettings();
    renderJobs(r.jobs);
    renderUpdate(r.update);
    renderNew();
    if (first && r.updated_from !== null && r.updated_from !== undefined) {
      toast(`KESTRIN Copier was updated to v${r.version}`);
    }
    for (const intent of Array.isArray(r.intents) ? r.intents : []) {
      if (!Array.isArray(intent) || intent.length !== 2 || REPLY_RECORDS.has(intent[0])) continue;
      runSafely(() => handleIntent(intent[0], intent[1]));
    }
  }

  // Asks for a start-up reply and takes it; again when the event stream came back meanwhile.
  // Each is asked for until the program answers, a short while apart: what the program held
  // back (a "Copy to…" pick) comes only with a reply, and an open stream brings no other
  // chance to ask. False when there is no program to ask.
  async function sync(first) {
    syncing = true;
    let ok = true;
    do {
      syncAgain = false;
      let reply;
      let heldBefore = 0;
      for (;;) {
        try {
          heldBefore = held.length;
          reply = await call('bootstrap');
          break;
        } catch (_) {
          if (!bridge) {
            ok = false;
            break;
          }
          await new Promise((resolve) => setTimeout(resolve, BOOTSTRAP_RETRY_MS));
        }
      }
      if (!ok) break;
      // Live settings and "When done" events held before this reply was asked for are older
      // than the reply's own records, as the program's held ones are.
      for (let i = heldBefore - 1; i >= 0; i -= 1) {
        if (REPLY_RECORDS.has(held[i][0])) held.splice(i, 1);
      }
      takeReply(reply, first);
      first = false;
    } while (syncAgain);
    syncing = false;
    for (const [name, payload] of held.splice(0)) runSafely(() => handleEvent(name, payload));
    return ok;
  }

  // The event stream came back after a break without the page being reloaded (the browser
  // host's page reconnects by itself): what the program held back meanwhile waits for a
  // bootstrap, and the jobs, the settings and the update state may have moved on.
  function onStreamBack() {
    if (syncing) syncAgain = true;
    else sync(false);
  }

  // The start. The page listens before it asks for its start-up data and holds what arrives
  // until the reply's own intents are handled, so an event sent between the reply and the
  // listening (a "pick" from an Explorer verb) is not lost, and the order is kept.
  async function init() {
    wire();
    renderSettings();
    renderJobs([]);
    renderNew();
    renderUpdate({ status: '' });

    if (bridge) {
      for (const name of EVENTS) bridge.listen(name, (payload) => onProgramEvent(name, payload));
      bridge.listen(STREAM_BACK_EVENT, onStreamBack);
    }
    if (!(await sync(true))) return;

    if (bridge) bridge.onDragDrop(onDragDrop);
    window.addEventListener('resize', () => {
      cancelAnimationFrame(resizeFrame);
      resizeFrame = requestAnimationFrame(() => renderJobs(state.jobs));
    });
    document.documentElement.dataset.ready = 'true';
  }

  function runSafely(fn) {
    try {
      fn();
    } catch (error) {
      setTimeout(() => {
        throw error;
      }, 0);
    }
  }

  // For the page's tests: the formats, the intent handler (what the program can send anyway)
  // and the state, which the tests only read.
  window.kestrinPage = Object.freeze({ formats, handleIntent, state });

  init();
})();
