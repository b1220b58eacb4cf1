// Headless Chromium (the system's) through playwright-core, and screenshots kept under
// build/browser-shots/ as test artifacts.
import fs from 'node:fs';
import path from 'node:path';
import {chromium} from 'playwright-core';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const shots = path.join(process.env.BINARY_DIR || path.join(root, 'build'), 'browser-shots');

export async function launch() {
  fs.mkdirSync(shots, {recursive: true});
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function screenshot(page, name) {
  await page.screenshot({path: path.join(shots, name + '.png'), fullPage: true});
}
