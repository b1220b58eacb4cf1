// The whole road on the operator station (tools/station around the real binary): connect,
// activate, a product check against the simulated cameras and board, and the report.
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launch, screenshot} from './browser.mjs';
import {baseUrl, binary} from './service.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const stationBinary = path.join(path.dirname(binary), 'tools', 'station');
const controlUrl = 'http://127.0.0.1:8097';

async function startStation() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'activation-station-'));
  execFileSync(path.join(root, 'tools', 'station', 'prepare.sh'), [dir]);
  const out = fs.openSync(path.join(dir, 'station.out'), 'w');
  const child = spawn(stationBinary, ['--root', dir, '--service', binary, '--catalog',
                                      path.join(root, 'workdir', 'product', 'productcatalog.json')],
                      {stdio: ['ignore', out, out]});
  const output = () => fs.readFileSync(path.join(dir, 'station.out'), 'utf8');
  for (let i = 0; i < 100; ++i) {
    if (output().includes('Ctrl-C stops everything')) {
      try {
        if ((await fetch(baseUrl + '/')).ok) return {dir, child, output};
      } catch (err) {
        // the service is not accepting yet
      }
    }
    if (child.exitCode !== null) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  child.kill('SIGKILL');
  throw new Error('the station did not start:\n' + output());
}

async function stopStation(station) {
  if (!station) return;
  const ended = new Promise((resolve) => station.child.once('exit', resolve));
  station.child.kill('SIGINT');
  await ended;
  fs.rmSync(station.dir, {recursive: true, force: true});
}

describe('the operator station', () => {
  let browser;
  let station;
  before(async () => {
    station = await startStation();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await stopStation(station);
  });

  test('connect, activate, check the product and print its report', async (t) => {
    if (/cannot make a\s+network of its own/.test(station.output())) {
      t.skip('this machine has no universal MAC address and no private network for the station');
      return;
    }
    const page = await browser.newPage();
    await page.goto(baseUrl + '/product');
    await page.click('#connect');
    await page.waitForSelector('#selection');
    assert.match(await page.locator('.activation').innerText(), /Serial number: SN1001/);

    await page.selectOption('#model', 'OBX Traffic 200');
    await page.waitForSelector('#part-number:not([disabled]) option[value="200-1001"]', {state: 'attached'});
    await page.selectOption('#part-number', '200-1001');
    await page.waitForSelector('#revision:not([disabled]) option[value="A"]', {state: 'attached'});
    await page.selectOption('#revision', 'A');
    await page.waitForSelector('#activate:not([disabled])');
    assert.match(await page.locator('#product-name').innerText(), /OBX Traffic 200, one lane/);
    await screenshot(page, 'station-selection');
    await page.click('#activate');
    await page.waitForSelector('#activation-result .message-success', {timeout: 30000});
    await screenshot(page, 'station-activated');

    // The record went to the manufacturing server; the host name went to the stand-in.
    const uploads = await (await fetch(controlUrl + '/uploads')).json();
    assert.equal(uploads.length, 1);
    assert.match(JSON.stringify(uploads[0]), /SN1001/);
    assert.match(fs.readFileSync(path.join(station.dir, 'programs.log'), 'utf8'),
                 /hostnamectl set-hostname \S*SN1001/);

    // The activated view: a product check against the station's cameras and board.
    await page.click('#activation-result button.primary');
    await page.waitForSelector('#run-check');
    await page.fill('#check-lpr_camera', '127.0.0.1:8101');
    await page.fill('#check-ov_camera', '127.0.0.1:8102');
    await page.click('#run-check');
    await page.waitForSelector('table.verdicts', {timeout: 120000});
    const rows = await page.locator('table.verdicts tbody tr').allInnerTexts();
    for (const name of ['lpr_camera', 'ov_camera']) {
      assert.ok(rows.some((row) => row.includes(name) && /passed/.test(row)), rows.join(' | '));
    }
    await page.waitForSelector('.report-table');
    assert.match(await page.locator('.report-facts').innerText(), /SN1001/);
    await screenshot(page, 'station-check-report');

    // The relay page finds the station's board.
    await page.goto(baseUrl + '/kvor6_relay_test');
    await page.waitForSelector('#board-state .message-info');
    assert.match(await page.locator('#board-state').innerText(), /firmware 1\.18\.5/);
    await page.close();
  });
});
