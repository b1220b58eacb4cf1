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

  test('a verdict on every test page with one turns its menu item green or red', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/menu');
    const urls = await page.locator('#menu a').evaluateAll(
        (links) => links.map((a) => a.getAttribute('href')).filter((href) => href !== '/product'));
    let judged = 0;
    for (const [i, url] of urls.entries()) {
      await page.goto(baseUrl + url);
      if (await page.locator('[data-verdict-url]').count() === 0) continue;
      const verdict = i % 2 === 0 ? 'passed' : 'failed';
      await page.click(`[data-verdict-url] button[data-status="${verdict}"]`);
      await page.waitForFunction(([href, expected]) => new RegExp(expected).test(
          document.querySelector(`#menu a[href="${href}"]`)?.className ?? ''), [url, verdict]);
      ++judged;
    }
    assert.ok(judged >= 3, `only ${judged} pages had a verdict`);
    await page.close();
  });

  test('every page fits 360 px and 1920 px without sideways scrolling', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/menu');
    const urls = ['/', '/menu', ...await page.locator('#menu a').evaluateAll(
        (links) => links.map((a) => a.getAttribute('href')))];
    for (const width of [360, 1920]) {
      await page.setViewportSize({width, height: 900});
      for (const url of urls) {
        await page.goto(baseUrl + url);
        assert.ok(await noHorizontalScroll(page), `${url} scrolls sideways at ${width} px`);
        await screenshot(page, `page-${url === '/' ? 'index' : url.slice(1)}-${width}`);
      }
    }
    await page.close();
  });
});

describe('touch and keyboard', () => {
  let service;
  before(async () => { service = await startService({record: activated}); });
  after(async () => { await stopService(service); });

  test('every control on every page is at least 44 px high for fingers on a tablet', async () => {
    const page = await browser.newPage({viewport: {width: 360, height: 740}});
    await page.goto(baseUrl + '/menu');
    const urls = ['/', '/menu', ...await page.locator('#menu a').evaluateAll(
        (links) => links.map((a) => a.getAttribute('href')))];
    for (const url of urls) {
      await page.goto(baseUrl + url);
      const small = await page.evaluate(() => [...document.querySelectorAll(
          '#menu a, button, select, input:not([type="hidden"])')]
          .filter((control) => control.getClientRects().length > 0)
          .filter((control) => control.getBoundingClientRect().height < 44)
          .map((control) => `${control.tagName} "${control.textContent.trim() || control.id}" ` +
                            `${control.getBoundingClientRect().height} px`));
      assert.deepEqual(small, [], `${url}: controls under 44 px`);
    }
    await page.close();
  });

  test('the keyboard alone reaches the menu and runs a verdict, with a visible focus', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/menu');
    await page.keyboard.press('Tab');
    const first = await page.evaluate(() => ({
      href: document.activeElement.getAttribute('href'),
      outline: getComputedStyle(document.activeElement).outlineStyle,
    }));
    assert.equal(first.href, '/product');
    assert.notEqual(first.outline, 'none', 'the focused menu item shows no outline');

    // On a test page with a verdict, Tab to "Passed" and press Enter.
    const url = '/kvor6_relay_test';
    assert.equal(await page.locator(`#menu a[href="${url}"]`).count(), 1);
    await page.goto(baseUrl + url);
    // This device has no board: the page says so rather than pretending to switch.
    await page.waitForSelector('#board-state .message-error');
    assert.match(await page.locator('#board-state').innerText(), /did not answer/);
    let focused = '';
    for (let i = 0; i < 40 && focused !== 'passed'; ++i) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.dataset.status ?? '');
    }
    assert.equal(focused, 'passed', 'Tab never reached the Passed button');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /passed/.test(
        document.querySelector('#menu a[href="/kvor6_relay_test"]')?.className ?? ''));
    await page.close();
  });
});

describe('the load test', () => {
  let service;
  before(async () => {
    service = await startService({
      record: activated,
      stationStandIns: true,
      files: {'product/jetson_load.json': JSON.stringify(
          {display_name: 'Load test', max_temp: 85, time_length: 3, status: ''})},
    });
  });
  after(async () => { await stopService(service); });

  test('passes below the maximum, draws its curve and marks the menu', async () => {
    const page = await browser.newPage();
    await page.goto(baseUrl + '/jetson_load');
    await page.click('#load-toggle');
    await page.waitForFunction(
        () => /passed|failed/.test(document.querySelector('#load-status').dataset.result),
        null, {timeout: 30000});
    assert.equal(await page.locator('#load-status').getAttribute('data-result'), 'passed');
    assert.match(await page.locator('#temp-cpu').innerText(), /\d/);
    const drawn = await page.evaluate(() => {
      const canvas = document.querySelector('#temp-chart');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let painted = 0;
      for (let i = 3; i < pixels.length; i += 4) painted += pixels[i] > 0 ? 1 : 0;
      return painted;
    });
    assert.ok(drawn > 500, 'the temperature curve is not drawn');
    await page.waitForFunction(() => /passed/.test(
        document.querySelector('#menu a[href="/jetson_load"]')?.className ?? ''), null,
        {timeout: 10000});
    await screenshot(page, 'load-test-passed');
    await page.close();
  });
});
