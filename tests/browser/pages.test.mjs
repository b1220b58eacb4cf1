// The operator's pages as an operator uses them.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {launch, screenshot} from './browser.mjs';
import {baseUrl, startService, stopService} from './service.mjs';

const activated = {
  model: 'OBX Traffic 200', part_number: '200-1001', revision: 'A',
  name: 'OBX Traffic 200, one lane', serial_number: 'SN1001', uuid: '00:04:4b:00:00:01',
  components: [], qc_tests: {},
};

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function noHorizontalScroll(page) {
  return page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
}

describe('a device not yet activated', () => {
  let service;
  before(async () => { service = await startService(); });
  after(async () => { await stopService(service); });

  test('the product page lists the catalog beside Connect, also at 360 px', async () => {
    const page = await browser.newPage({viewport: {width: 360, height: 740}});
    await page.goto(baseUrl + '/product');
    assert.ok(await page.locator('#connect').isVisible());
    assert.ok(await page.locator('table.catalog tbody tr').count() > 0);
    assert.ok(await noHorizontalScroll(page), 'the page scrolls sideways at 360 px');
    await screenshot(page, 'product-selection-360');
    await page.close();
  });

  test('connecting without a manufacturing server says so instead of showing nothing', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/product');
    await page.click('#connect');
    await page.waitForSelector('#activation-area .message-error');
    assert.match(await page.locator('#activation-area').innerText(), /serial number/i);
    assert.ok(await page.locator('#model option').count() > 1, 'the catalog on the device is offered');
    await screenshot(page, 'product-connect-offline');
    await page.close();
  });
});

describe('an activated device', () => {
  let service;
  before(async () => { service = await startService({record: activated}); });
  after(async () => { await stopService(service); });

  test('a product check shows its verdicts and the report', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/product');
    await page.fill('#check-lpr_camera', '127.0.0.1:1');
    await page.fill('#check-ov_camera', '10.0.0.5/../x');
    await page.click('#run-check');
    await page.waitForSelector('table.verdicts', {timeout: 120000});
    const verdicts = await page.locator('table.verdicts tbody tr').allInnerTexts();
    assert.ok(verdicts.some((row) => /lpr_camera\s+.*failed/.test(row)), verdicts.join('|'));
    await page.waitForSelector('.report-table');
    assert.match(await page.locator('.report').innerText(), /not a bare host/);
    assert.match(await page.locator('.report-facts').innerText(), /SN1001/);
    await screenshot(page, 'product-check-report');
    await page.close();
  });

  test('a firmware upload shows the upload script\'s output as text', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/product');
    await page.setInputFiles('#firmware-file', {
      name: 'KVOR6_V1.18.6.bin', mimeType: 'application/octet-stream',
      buffer: Buffer.from('KVOR6 image 1.18.6'),
    });
    await page.click('#firmware-upload');
    await page.waitForSelector('#firmware-output:not([hidden])', {timeout: 60000});
    assert.match(await page.locator('#firmware-status').innerText(), /finished/);
    assert.match(await page.locator('#firmware-output').innerText(),
                 /would run: temp_kvor6\/upload-script_4.sh temp_kvor6\/KVOR6_V1.18.6.bin/);
    assert.ok(await page.locator('#firmware-progress').isHidden());
    await screenshot(page, 'product-firmware');
    await page.close();
  });

  test('a verdict on a test page turns its menu item green or red', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/strobe_output');
    const item = page.locator('#menu a[href="/strobe_output"]');
    await page.click('button[data-status="failed"]');
    await page.waitForSelector('.verdict-output .message-success');
    assert.match(await item.getAttribute('class'), /failed/);
    await page.click('button[data-status="passed"]');
    await page.waitForFunction(() => /passed/.test(
        document.querySelector('#menu a[href="/strobe_output"]').className));
    await screenshot(page, 'strobe-verdict');
    await page.close();
  });
});
