'use strict';

// Script of the operator pages. Each page names itself in the data-page
// attribute of its <main> element and the matching set-up function below
// wires its controls. Fragments fetched from the service are HTML that the
// service has already escaped; values read from JSON replies are only ever
// shown as text.

const POLL_INTERVAL_MS = 1000;

// ---------------------------------------------------------------------------
// Requests and messages

// Builds path?key=value&... with every key and value percent-encoded.
function withQuery(path, params) {
  const pairs = Object.entries(params).map(
      ([key, value]) => encodeURIComponent(key) + '=' + encodeURIComponent(value));
  return pairs.length ? path + '?' + pairs.join('&') : path;
}

// Returns the body of a GET of url; throws an Error with a readable text when
// the service cannot be reached or does not answer with success.
async function fetchText(url) {
  let response;
  try {
    response = await fetch(url, {cache: 'no-store'});
  } catch (err) {
    throw new Error('The service cannot be reached (' + err.message + ').');
  }
  if (!response.ok) {
    throw new Error('The service answered with an error (' + response.status + ' ' +
                    response.statusText + ').');
  }
  return response.text();
}

// Returns the decoded JSON reply of url; an empty or unreadable reply throws.
async function fetchJson(url) {
  const text = await fetchText(url);
  if (text.trim() === '') throw new Error('The service sent no status.');
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new Error('The service sent a status that cannot be read.');
  }
}

// Replaces the contents of target with one message; kind is info, success,
// warning or error.
function showMessage(target, text, kind = 'info') {
  const message = document.createElement('p');
  message.className = 'message message-' + kind;
  message.textContent = text;
  target.replaceChildren(message);
}

// Fetches the fragment at url and puts it into target. An empty reply shows
// emptyText and a failure its error, both in messageArea, which is cleared
// when the fragment arrives. Returns whether the fragment was inserted.
async function loadInto(target, url, emptyText, messageArea = target) {
  let html;
  try {
    html = await fetchText(url);
  } catch (err) {
    showMessage(messageArea, err.message, 'error');
    return false;
  }
  if (html.trim() === '') {
    showMessage(messageArea, emptyText, 'warning');
    return false;
  }
  if (messageArea !== target) messageArea.replaceChildren();
  target.innerHTML = html;
  return true;
}

// Calls the async function poll now and then again one interval after each
// call has finished, so that slow replies never overlap. Returns a function
// that stops the polling.
function startPolling(poll) {
  let timer = null;
  let stopped = false;
  async function tick() {
    await poll();
    if (!stopped) timer = setTimeout(tick, POLL_INTERVAL_MS);
  }
  tick();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

// Tells the service that the page is being left. A beacon survives the page;
// where it is refused a keep-alive request is sent instead.
function sendLeaving(url) {
  if (navigator.sendBeacon && navigator.sendBeacon(url)) return;
  fetch(url, {method: 'POST', keepalive: true}).catch(() => {});
}

// Runs start() while the page is shown and stop() when it is left, also when
// the browser keeps the page in its back-forward cache and shows it again.
function whileShown(start, stop) {
  start();
  window.addEventListener('pagehide', stop);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) start();
  });
}

// ---------------------------------------------------------------------------
// Menu

function markCurrentMenuItem() {
  for (const link of document.querySelectorAll('#menu a')) {
    if (link.pathname === window.location.pathname) link.setAttribute('aria-current', 'page');
  }
}

// Replaces the page's menu with the one of a full menu page (the reply of
// "/menu" and of the test result routes). Returns whether a menu was found.
function replaceMenu(pageHtml) {
  const fresh = new DOMParser().parseFromString(pageHtml, 'text/html').getElementById('menu');
  const current = document.getElementById('menu');
  if (!fresh || !current) return false;
  current.replaceWith(document.importNode(fresh, true));
  markCurrentMenuItem();
  return true;
}

// Fetches the current menu; a failure is shown in messageArea.
async function refreshMenu(messageArea) {
  try {
    replaceMenu(await fetchText('/menu'));
  } catch (err) {
    showMessage(messageArea, 'The menu could not be updated: ' + err.message, 'error');
  }
}

// ---------------------------------------------------------------------------
// Product page

function setUpProductPage(main) {
  const connect = main.querySelector('#connect');
  if (connect) connect.addEventListener('click', () => connectDevice(connect, main.querySelector('#activation-area')));

  const output = main.querySelector('#product-output');
  const report = main.querySelector('#show-report');
  if (report) {
    report.addEventListener('click', () =>
      loadInto(output, '/product/report', 'The service sent no report.'));
  }
  const deactivate = main.querySelector('#deactivate');
  if (deactivate) deactivate.addEventListener('click', () => deactivateDevice(deactivate, output));
  const firmware = main.querySelector('#firmware-form');
  if (firmware) setUpFirmwareUpload(firmware);
  const check = main.querySelector('#check-form');
  if (check) setUpProductCheck(check, output);
  // The report's print button (the report arrives as a fragment).
  main.addEventListener('click', (event) => {
    if (event.target.closest('.print-report')) window.print();
  });
}

// The product check: the named components go as the query; while the check
// runs the elapsed time is shown; then the verdicts, and the report below.
function setUpProductCheck(form, reportArea) {
  const button = form.querySelector('#run-check');
  const progress = form.querySelector('#check-progress');
  const status = form.querySelector('#check-status');
  const result = form.querySelector('#check-result');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const params = {};
    for (const input of form.querySelectorAll('input[name]')) params[input.name] = input.value.trim();
    button.disabled = true;
    progress.hidden = false;
    result.replaceChildren();
    const started = Date.now();
    const showElapsed = () => showMessage(
        status, 'Checking the device\u2026 ' + Math.round((Date.now() - started) / 1000) + ' s');
    showElapsed();
    const timer = window.setInterval(showElapsed, 1000);
    try {
      const verdicts = await fetchJson(withQuery('/product/check', params));
      window.clearInterval(timer);
      const names = Object.keys(verdicts);
      const failed = names.filter((name) => verdicts[name] !== 'passed');
      if (names.length === 0) {
        showMessage(status, 'Nothing to compare: the product has no controller board and no component was named.', 'warning');
      } else if (failed.length === 0) {
        showMessage(status, 'All ' + names.length + ' components passed.', 'success');
      } else {
        showMessage(status, failed.length + ' of ' + names.length + ' components failed: ' + failed.join(', ') + '.', 'error');
      }
      result.replaceChildren(verdictTable(verdicts));
      await loadInto(reportArea, '/product/report', 'The service sent no report.');
    } catch (err) {
      window.clearInterval(timer);
      showMessage(status, 'The product check failed: ' + err.message, 'error');
    }
    button.disabled = false;
    progress.hidden = true;
  });
}

function verdictTable(verdicts) {
  const table = document.createElement('table');
  table.className = 'data verdicts';
  const head = table.createTHead().insertRow();
  for (const title of ['Component', 'Result']) {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = title;
    head.appendChild(cell);
  }
  const body = table.createTBody();
  for (const [name, verdict] of Object.entries(verdicts)) {
    const row = body.insertRow();
    row.insertCell().textContent = name;
    const cell = row.insertCell();
    cell.className = 'result';
    cell.dataset.result = verdict;
    cell.textContent = verdict;
  }
  return table;
}

// The firmware upload: the file goes up as a multipart form (field
// "firmware"); the progress bar follows the upload, then waits while the
// board's upload script runs; the script's output is shown as text.
function setUpFirmwareUpload(form) {
  const input = form.querySelector('#firmware-file');
  const button = form.querySelector('#firmware-upload');
  const progress = form.querySelector('#firmware-progress');
  const status = form.querySelector('#firmware-status');
  const output = form.querySelector('#firmware-output');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!input.files.length) {
      showMessage(status, 'Choose a firmware file first.', 'warning');
      return;
    }
    const data = new FormData();
    data.append('firmware', input.files[0]);
    const request = new XMLHttpRequest();
    request.open('POST', '/kvor6/update-firmware');
    button.disabled = true;
    output.hidden = true;
    progress.hidden = false;
    progress.value = 0;
    showMessage(status, 'Uploading ' + input.files[0].name + '\u2026');
    request.upload.addEventListener('progress', (e) => {
      if (e.lengthComputable) progress.value = Math.round(100 * e.loaded / e.total);
    });
    request.upload.addEventListener('load', () => {
      progress.removeAttribute('value');  // indeterminate while the script runs
      showMessage(status, 'Uploaded. The board\'s upload script is running\u2026');
    });
    const finish = () => {
      button.disabled = false;
      progress.hidden = true;
    };
    request.addEventListener('load', () => {
      finish();
      showFirmwareResult(request, status, output);
    });
    request.addEventListener('error', () => {
      finish();
      showMessage(status, 'The service cannot be reached.', 'error');
    });
    request.send(data);
  });
}

function showFirmwareResult(request, status, output) {
  if (request.status !== 200) {
    showMessage(status, 'The service answered with an error (' + request.status + ').', 'error');
    return;
  }
  if (request.responseText.trim() === '') {
    showMessage(status, 'The service received no firmware file.', 'error');
    return;
  }
  let result;
  try {
    result = JSON.parse(request.responseText);
  } catch (err) {
    showMessage(status, 'The service sent a result that cannot be read.', 'error');
    return;
  }
  const failed = (result.stdout || '') === '' && (result.stderr || '') !== '';
  showMessage(status, failed ? 'The firmware update failed.' : 'The firmware update finished.',
              failed ? 'error' : 'success');
  const parts = [];
  if (result.stdout) parts.push(result.stdout);
  if (result.stderr) parts.push(result.stderr);
  output.textContent = parts.join('\n');
  output.hidden = parts.length === 0;
}

async function connectDevice(button, area) {
  button.disabled = true;
  showMessage(area, 'Connecting to the manufacturing server\u2026');
  if (await loadInto(area, '/product/connect', 'The service sent no activation form.')) {
    setUpSelection(area);
  }
  button.disabled = false;
}

async function deactivateDevice(button, output) {
  if (!window.confirm('Deactivate this device? Its product record is cleared; the serial number is kept.')) {
    return;
  }
  button.disabled = true;
  try {
    await fetchText('/product/deactivate');
    window.location.reload();
  } catch (err) {
    showMessage(output, 'Deactivation failed: ' + err.message, 'error');
    button.disabled = false;
  }
}

// Empties a dependent <select> and disables it until it is filled again.
function resetSelect(select) {
  select.replaceChildren();
  select.disabled = true;
}

// Wires the model, part number and revision choices of the activation form.
function setUpSelection(area) {
  const model = area.querySelector('#model');
  if (!model) return;  // the catalog is empty; the fragment says so
  const partNumber = area.querySelector('#part-number');
  const revision = area.querySelector('#revision');
  const name = area.querySelector('#product-name');
  const status = area.querySelector('#selection-status');
  const activate = area.querySelector('#activate');
  const result = area.querySelector('#activation-result');

  model.addEventListener('change', async () => {
    resetSelect(partNumber);
    resetSelect(revision);
    name.replaceChildren();
    activate.disabled = true;
    if (!model.value) return;
    const url = withQuery('/product/load-part-numbers', {model: model.value});
    partNumber.disabled = !await loadInto(
        partNumber, url, 'The catalog lists no part numbers for this model.', status);
  });

  partNumber.addEventListener('change', async () => {
    resetSelect(revision);
    name.replaceChildren();
    activate.disabled = true;
    if (!partNumber.value) return;
    const url = withQuery('/product/load-revisions', {partNumber: partNumber.value});
    revision.disabled = !await loadInto(
        revision, url, 'The catalog lists no revisions for this part number.', status);
  });

  revision.addEventListener('change', async () => {
    name.replaceChildren();
    activate.disabled = true;
    if (!revision.value) return;
    const url = withQuery('/product/load-name',
                          {partNumber: partNumber.value, revision: revision.value});
    if (await loadInto(name, url, 'This revision is not in the product catalog.', status)) {
      activate.disabled = false;
      await refreshMenu(status);  // the menu now lists the product's tests
    }
  });

  activate.addEventListener('click', () => activateProduct(activate, result));
}

async function activateProduct(button, result) {
  button.disabled = true;
  showMessage(result, 'Activating\u2026');
  const shown = await loadInto(
      result, '/product/activate',
      'Nothing was activated: the device could not read its product catalog.');
  if (!shown) {
    button.disabled = false;
    return;
  }
  const verdict = document.createElement('div');
  result.append(verdict);
  try {
    const status = await fetchJson('/product/activate-status');
    if (status.activated === 'passed') {
      showMessage(verdict, 'Activation passed.', 'success');
      verdict.append(reloadButton('Show the activated product'));
    } else {
      showMessage(verdict, 'Activation failed: the product record could not be saved.', 'error');
      button.disabled = false;
    }
  } catch (err) {
    showMessage(verdict, err.message, 'error');
    button.disabled = false;
  }
}

function reloadButton(text) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'primary';
  button.textContent = text;
  button.addEventListener('click', () => window.location.reload());
  return button;
}

// ---------------------------------------------------------------------------
// Load test

const LOAD_STATUS_TEXT = {
  started: 'Running',
  stopped: 'Stopped',
  passed: 'Passed',
  failed: 'Failed',
};

function setUpLoadTest(main) {
  const maxTemp = Number(main.dataset.maxTemp);
  const toggle = main.querySelector('#load-toggle');
  const output = main.querySelector('#load-output');
  const fields = {
    status: main.querySelector('#load-status'),
    remainingTime: main.querySelector('#load-remaining'),
    tempAO: main.querySelector('#temp-ao'),
    tempCPU: main.querySelector('#temp-cpu'),
    tempGPU: main.querySelector('#temp-gpu'),
  };
  let lastStatus = null;
  const chart = main.querySelector('#temp-chart');
  const history = [];

  async function poll() {
    let state;
    try {
      state = await fetchJson('/jetson-load-test/poll-status');
    } catch (err) {
      showMessage(output, err.message, 'error');
      return;
    }
    output.replaceChildren();
    showLoadState(state, fields, maxTemp);
    history.push([Number(state.tempAO), Number(state.tempCPU), Number(state.tempGPU)]);
    if (history.length > CHART_SAMPLES) history.shift();
    if (chart) drawTemperatures(chart, history, maxTemp);
    toggle.textContent = state.status === 'started' ? 'Stop load test' : 'Start load test';
    const judged = state.status === 'passed' || state.status === 'failed';
    if (judged && lastStatus !== null && lastStatus !== state.status) await refreshMenu(output);
    lastStatus = state.status;
  }

  toggle.addEventListener('click', async () => {
    toggle.disabled = true;
    try {
      await fetchText('/jetson-load-test/load-test');
    } catch (err) {
      showMessage(output, err.message, 'error');
    }
    await poll();
    toggle.disabled = false;
  });

  let stop = () => {};
  whileShown(() => { stop = startPolling(poll); }, () => stop());
}

// The curve keeps the last ten minutes of one-second samples.
const CHART_SAMPLES = 600;
const CHART_COLOURS = ['#1f5fa8', '#8a5a00', '#6b3fa0'];  // AO, processor, graphics unit

// Draws the three temperature curves of history (oldest first, one sample per
// poll) against the maximum, which is drawn as a red line. The vertical scale
// always shows the maximum and every sample with some room above.
function drawTemperatures(canvas, history, maxTemp) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
  if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);

  const values = history.flat().filter(Number.isFinite);
  const limit = Number.isFinite(maxTemp) ? maxTemp : 0;
  const top = Math.ceil((Math.max(limit, ...values) + 5) / 10) * 10;
  const bottom = Math.min(0, ...values);
  const left = 40;
  const plotWidth = width - left - 8;
  const plotHeight = height - 24;
  const y = (value) => 8 + plotHeight * (top - value) / (top - bottom || 1);
  // The time axis grows with the samples: at least a minute, at most ten.
  const span = Math.max(60, history.length);
  const x = (index) => left + plotWidth * index / (span - 1);

  ctx.font = '12px sans-serif';
  ctx.fillStyle = '#52606d';
  ctx.strokeStyle = '#e4e7eb';
  ctx.lineWidth = 1;
  for (let mark = bottom; mark <= top; mark += 10) {
    ctx.beginPath();
    ctx.moveTo(left, y(mark));
    ctx.lineTo(width - 8, y(mark));
    ctx.stroke();
    ctx.fillText(mark + '\u00b0', 4, y(mark) + 4);
  }
  ctx.fillText(span >= 120 ? Math.round(span / 60) + ' minutes ago' : span + ' seconds ago',
               left, height - 4);
  ctx.fillText('now', width - 30, height - 4);

  ctx.strokeStyle = '#b42318';
  ctx.lineWidth = 2;
  ctx.setLineDash([6, 4]);
  ctx.beginPath();
  ctx.moveTo(left, y(limit));
  ctx.lineTo(width - 8, y(limit));
  ctx.stroke();
  ctx.setLineDash([]);

  const offset = span - history.length;
  CHART_COLOURS.forEach((colour, sensor) => {
    ctx.strokeStyle = colour;
    ctx.beginPath();
    history.forEach((sample, index) => {
      const point = [x(offset + index), y(sample[sensor])];
      if (index === 0) ctx.moveTo(...point);
      else ctx.lineTo(...point);
    });
    ctx.stroke();
  });
}

function showLoadState(state, fields, maxTemp) {
  fields.status.textContent = LOAD_STATUS_TEXT[state.status] || 'Not run';
  fields.status.dataset.result = state.status || '';
  fields.remainingTime.textContent = state.remainingTime || '-';
  for (const key of ['tempAO', 'tempCPU', 'tempGPU']) {
    const value = Number(state[key]);
    fields[key].textContent = Number.isFinite(value) ? value.toFixed(1) + '\u00a0\u00b0C' : '-';
    fields[key].classList.toggle('over-limit', value > maxTemp);
  }
}

// ---------------------------------------------------------------------------
// Trigger input tests

function setUpTriggerTest(main) {
  const state = main.querySelector('#trigger-state');
  const output = main.querySelector('#trigger-output');

  async function poll() {
    try {
      const reply = await fetchJson(main.dataset.poll);
      state.textContent = reply.result ? state.dataset.trueText : state.dataset.falseText;
      state.classList.toggle('active', reply.result === true);
      output.replaceChildren();
    } catch (err) {
      showMessage(output, err.message, 'error');
    }
  }

  let shown = false;
  let stop = () => {};
  whileShown(async () => {
    shown = true;
    try {
      await fetchText(main.dataset.load);
    } catch (err) {
      showMessage(output, 'The test could not be started: ' + err.message +
                  ' Reload the page to try again.', 'error');
      return;
    }
    if (shown) stop = startPolling(poll);
  }, () => {
    shown = false;
    stop();
    sendLeaving(main.dataset.unload);
  });
}

// ---------------------------------------------------------------------------
// Relay test

function setUpRelayTest(main) {
  const output = main.querySelector('#relay-output');
  const buttons = main.querySelectorAll('[data-switch]');
  for (const button of buttons) {
    button.addEventListener('click', async () => {
      buttons.forEach((b) => { b.disabled = true; });
      showMessage(output, 'Switching\u2026');
      try {
        await fetchText(button.dataset.switch);
        showMessage(output, button.dataset.doneText, 'success');
      } catch (err) {
        showMessage(output, err.message, 'error');
      }
      buttons.forEach((b) => { b.disabled = false; });
    });
  }
  window.addEventListener('pagehide', () => sendLeaving(main.dataset.unload));
}

// ---------------------------------------------------------------------------
// Controller board

// Pages that switch the controller board say whether it answered when the
// service last brought its link up (it then read the board's firmware).
async function showBoardState(area) {
  try {
    // A version such as "1.18.5", else the reason the board gave none.
    const firmware = String((await fetchJson('/kvor6/get-firmware')).kvor6firmware ?? '');
    if (/^\d+(\.\d+)+$/.test(firmware)) {
      showMessage(area, 'Controller board firmware ' + firmware + '.');
    } else {
      showMessage(area, 'The controller board did not answer when the service last ' +
                  'looked for it' + (firmware ? ' (' + firmware + ')' : '') + '. Check ' +
                  'that it is plugged in (USB): the service looks again when the device is ' +
                  'activated or restarted.', 'error');
    }
  } catch (err) {
    showMessage(area, 'The state of the controller board is unknown: ' + err.message, 'warning');
  }
}

// ---------------------------------------------------------------------------
// Test results

// Wires the Passed and Failed buttons of a result section. The service
// answers with the menu page, whose menu replaces the one shown.
function setUpVerdict(section) {
  const output = section.querySelector('.verdict-output');
  for (const button of section.querySelectorAll('[data-status]')) {
    button.addEventListener('click', async () => {
      const params = {status: button.dataset.status};
      if (section.dataset.verdictType) params.type = section.dataset.verdictType;
      try {
        const page = await fetchText(withQuery(section.dataset.verdictUrl, params));
        if (page.trim() === '') {
          showMessage(output, 'The service did not record the result.', 'warning');
          return;
        }
        replaceMenu(page);
        showMessage(output, 'Result recorded: ' + button.textContent + '.', 'success');
      } catch (err) {
        showMessage(output, 'The result was not recorded: ' + err.message, 'error');
      }
    });
  }
}

// ---------------------------------------------------------------------------

const PAGE_SET_UP = {
  'product': setUpProductPage,
  'load-test': setUpLoadTest,
  'trigger-test': setUpTriggerTest,
  'relay-test': setUpRelayTest,
};

document.addEventListener('DOMContentLoaded', () => {
  markCurrentMenuItem();
  const main = document.querySelector('main[data-page]');
  const setUp = main && PAGE_SET_UP[main.dataset.page];
  if (setUp) setUp(main);
  const boardState = document.querySelector('#board-state');
  if (boardState) showBoardState(boardState);
  document.querySelectorAll('[data-verdict-url]').forEach(setUpVerdict);
});
