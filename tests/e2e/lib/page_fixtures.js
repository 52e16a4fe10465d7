'use strict';
// Records as the program sends them (every key present), for the page's tests.

const MB = 1024 * 1024;
const GB = 1024 * MB;

function job(overrides = {}) {
  return {
    id: 1,
    op: 'copy',
    status: 'running',
    phase: 'copy',
    origin: 'app',
    src_label: 'Photos',
    src_dir: 'D:\\Users\\me',
    dest: 'E:\\Backup',
    src: { root: 'D:\\', letter: 'D', label: 'Data', kind: 'ssd' },
    dst: { root: 'E:\\', letter: 'E', label: 'Backup disk', kind: 'usb' },
    total_bytes: 4 * GB,
    done_bytes: 1 * GB,
    total_files: 1200,
    done_files: 300,
    failed: 0,
    skipped: 0,
    pending: 900,
    instant: 0,
    instant_mode: false,
    scanned: 1200,
    scanned_bytes: 4 * GB,
    speed: 48 * MB,
    peak: 61 * MB,
    avg: 45 * MB,
    eta: 64.0,
    elapsed: 22.0,
    threads: 6,
    verify: false,
    current: [{ name: '2023\\Summer\\IMG_0042.jpg', size: 6 * MB, done: 3 * MB, verifying: false }],
    prompt: null,
    errors: [],
    hist: [30, 35, 41, 44, 52, 47, 49, 51, 48, 50].map((v) => v * MB),
    ...overrides,
  };
}

function drive(overrides = {}) {
  return {
    root: 'C:\\', letter: 'C', label: 'Windows', fs: 'NTFS', total: 500 * GB, free: 120 * GB,
    kind: 'nvme', model: 'Samsung SSD 980', system: true, ...overrides,
  };
}

function historyEntry(overrides = {}) {
  return {
    time: Math.floor(Date.now() / 1000) - 600, op: 'copy', title: 'Photos', dest: 'E:\\Backup',
    bytes: 2 * GB, files: 420, failed: 0, secs: 40.0, speed: 2 * GB / 40, peak: 80 * MB, result: 'done',
    ...overrides,
  };
}

const SETTINGS = {
  takeover: true, context_menu: true, autostart: true, conflict: 'ask', verify: false,
  queue_same_drive: true, auto_close: true, sound: true, threads: 0, recent: [], last_version: '1.1.1',
};

module.exports = { job, drive, historyEntry, SETTINGS, MB, GB };
