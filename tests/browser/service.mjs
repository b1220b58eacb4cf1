// The real binary for the browser tests: a scratch working directory made from workdir/,
// stand-ins for the system programs first on PATH (they only log), and the service on its
// fixed port 8095. One service at a time.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
export const binary = path.join(process.env.BINARY_DIR || path.join(root, 'build'), 'activation-service');
export const baseUrl = 'http://127.0.0.1:8095';

const standIns = ['sudo', 'hostnamectl', 'systemctl', 'stty', 'chmod', 'lsblk', 'stress-ng'];

// `record`: the product record to start with. `files`: more files of the working directory
// (path -> text). `stationStandIns`: the operator station's stand-ins (thermal zones for the
// load test, gputest, the board's scripts) instead of the plain ones.
export async function startService({record, files = {}, stationStandIns = false} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'activation-browser-'));
  fs.cpSync(path.join(root, 'workdir'), dir, {recursive: true});
  fs.writeFileSync(path.join(dir, 'config.json'), JSON.stringify({
    server: 'http://127.0.0.1:1/', timeout: 2, kvor6_device_prefix: path.join(dir, 'dev', 'ttyACM'),
  }));
  if (record) fs.writeFileSync(path.join(dir, 'product', 'productinfo.json'), JSON.stringify(record));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  const bin = path.join(dir, 'stand-ins');
  fs.mkdirSync(bin);
  for (const name of standIns) {
    // sudo also says what it would run, so the firmware form has output to show.
    const say = name === 'sudo' ? 'echo "would run: $*"\n' : '';
    fs.writeFileSync(path.join(bin, name),
                     `#!/bin/sh\necho "${name} $*" >> "${dir}/stand-ins.log"\n${say}`, {mode: 0o755});
  }
  const env = {...process.env, PATH: bin + ':' + process.env.PATH};
  if (stationStandIns) {
    const station = path.join(root, 'tools', 'station');
    fs.cpSync(path.join(station, 'bin'), bin, {recursive: true});
    fs.cpSync(path.join(station, 'gputest'), path.join(dir, 'gputest'), {recursive: true});
    fs.cpSync(path.join(station, 'kvor6_firmware'), path.join(dir, 'kvor6_firmware'), {recursive: true});
    env.STATION_ROOT = dir;
  }
  const log = fs.openSync(path.join(dir, 'service.log'), 'w');
  const child = spawn(binary, [], {cwd: dir, env, stdio: ['ignore', 'ignore', log]});
  for (let i = 0; i < 100; ++i) {
    try {
      if ((await fetch(baseUrl + '/')).ok) return {dir, child, log: () => fs.readFileSync(path.join(dir, 'service.log'), 'utf8')};
    } catch (err) {
      // not accepting yet
    }
    if (child.exitCode !== null) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  child.kill('SIGKILL');
  throw new Error('the service did not start:\n' + fs.readFileSync(path.join(dir, 'service.log'), 'utf8'));
}

export async function stopService(service) {
  if (!service) return;
  const ended = new Promise((resolve) => service.child.once('exit', resolve));
  service.child.kill('SIGTERM');
  await ended;
  fs.rmSync(service.dir, {recursive: true, force: true});
}
