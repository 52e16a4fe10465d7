'use strict';
// Headless Chromium (Debian's) driven by playwright-core.
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.KC_CHROMIUM || '/usr/bin/chromium';

async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}

module.exports = { launchBrowser };
