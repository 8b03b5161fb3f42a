// The management page as a person uses it: a headless Chromium logs in, adds, wakes and
// deletes machines and logs out, against the real service on plain HTTP over loopback. It
// presses Wake, so it must run inside a private network namespace (run-in-private-network.sh):
// the magic packets go to 255.255.255.255:9 and come back to a UDP socket of our own there.
// Started by run-in-private-network.sh LUPRE_BINARY SOURCE_DIR, never directly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [binary, sourceDir] = process.argv.slice(2);
if (!binary || !sourceDir) {
  console.error('usage: run-in-private-network.sh LUPRE_BINARY SOURCE_DIR');
  process.exit(2);
}
// Pressing Wake anywhere else would broadcast on a real network: the private namespace has
// loopback and the test's own veth pair, and nothing more.
const links = Object.keys(os.networkInterfaces()).filter((name) => !['lo', 'lupre0', 'lupre1'].includes(name));
if (links.length > 0 || !os.networkInterfaces().lupre0) {
  console.error(`refusing to run outside the test's private network (found ${links.join(', ') || 'no lupre0'}); use run-in-private-network.sh`);
  process.exit(2);
}
const password = 'browser secret';
const artifacts = path.join(sourceDir, 'tests', 'browser', 'artifacts');

// Chromium's own background traffic has nowhere to go here; these flags keep it quiet.
const chromiumFlags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Debian's chromium, or the program that LUPRE_CHROMIUM names.
function findChromium() {
  if (process.env.LUPRE_CHROMIUM) {
    return process.env.LUPRE_CHROMIUM;
  }
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set LUPRE_CHROMIUM)');
}

// A working directory laid out as for running the service: its static files beside it.
function prepareWorkDir() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'lupre-browser-'));
  const bootstrap = '/usr/share/javascript/bootstrap5';
  mkdirSync(path.join(dir, 'static', 'css'), { recursive: true });
  mkdirSync(path.join(dir, 'static', 'js'), { recursive: true });
  copyFileSync(`${bootstrap}/css/bootstrap.min.css`, path.join(dir, 'static/css/bootstrap.min.css'));
  copyFileSync(`${bootstrap}/js/bootstrap.bundle.min.js`, path.join(dir, 'static/js/bootstrap.bundle.min.js'));
  copyFileSync(path.join(sourceDir, 'assets', 'favicon.ico'), path.join(dir, 'static/favicon.ico'));
  return dir;
}

function findFreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The service binary in `workDir`, with a clean environment of its own.
class Service {
  constructor(workDir, port) {
    this.stdout = '';
    this.stderr = '';
    this.child = spawn(binary, [], {
      cwd: workDir,
      env: { LUPRE_PASSWORD: password, HTTP_TLS: 'false', HTTP_PORT: String(port) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', (chunk) => (this.stdout += chunk));
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  // Resolves once the start line is out; the port opens right after it.
  async started(port) {
    const line = `WoL server listening on :${port} (DB: ./machines.json)`;
    await new Promise((resolve, reject) => {
      const look = () => {
        if (this.stderr.includes(line)) {
          resolve();
        }
      };
      this.child.stderr.on('data', look);
      this.exited.then(() => reject(new Error(`the service ended at start:\n${this.stderr}`)));
      look();
    });
    for (;;) {
      const connected = await new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => {
          socket.end();
          resolve(true);
        });
        socket.once('error', () => resolve(false));
      });
      if (connected) {
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async stop() {
    this.child.kill('SIGTERM');
    return this.exited;
  }
}

// Every datagram that reaches 0.0.0.0:9, whole, in the order of arrival.
class DatagramCapture {
  constructor() {
    this.received = [];
    this.waiting = [];
    this.socket = dgram.createSocket('udp4');
    this.socket.on('message', (message) => {
      const waiter = this.waiting.shift();
      if (waiter) {
        waiter(message);
      } else {
        this.received.push(message);
      }
    });
  }

  open() {
    return new Promise((resolve, reject) => {
      this.socket.once('error', reject);
      this.socket.bind(9, '0.0.0.0', resolve);
    });
  }

  // The next datagram; fails when none came within a generous time.
  next() {
    if (this.received.length > 0) {
      return Promise.resolve(this.received.shift());
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no datagram arrived on port 9')), 10000);
      this.waiting.push((message) => {
        clearTimeout(timer);
        resolve(message);
      });
    });
  }

  close() {
    this.socket.close();
  }
}

// Another web site on another loopback address, whose pages the administrator visits while
// logged in: one navigates to the wake-all, one posts wrong logins from hidden forms, each into
// a hidden frame of its own, and as many more by fetch without CORS.
function startHostileSite(target) {
  const pages = {
    '/wakeall.html': `<script>location.href = ${JSON.stringify(`${target}/wakeall`)};</script>`,
    '/logins.html': [1, 2, 3, 4, 5]
      .map(
        (i) => `<iframe name="f${i}" hidden></iframe>
<form method="POST" action="${target}/login" target="f${i}" hidden>
<input name="username" value="root"><input name="password" value="guess ${i}"></form>`,
      )
      .concat([
        `<script>
for (const form of document.forms) form.submit();
for (let i = 0; i < 5; i++) fetch(${JSON.stringify(`${target}/login`)}, { method: 'POST', mode: 'no-cors',
  body: new URLSearchParams({ username: 'root', password: 'fetched ' + i }) });
</script>`,
      ])
      .join('\n'),
  };
  const server = http.createServer((request, response) => {
    const body = pages[request.url];
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(body ?? 'not here');
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.2', () => resolve({ url: `http://127.0.0.2:${server.address().port}`, server }));
  });
}

async function until(condition, what) {
  for (let waited = 0; !condition(); waited += 20) {
    if (waited > 10000) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function magicPacket(macHex) {
  const octets = Buffer.from(macHex, 'hex');
  return Buffer.concat([Buffer.alloc(6, 0xff), ...Array(16).fill(octets)]);
}

let workDir;
let profileDir;
let port;
let base;
let service;
let capture;
let context;
let page;
const pageErrors = [];
const staticAnswers = [];
const formPosts = []; // "METHOD path body" of every form the page sent

before(async () => {
  workDir = prepareWorkDir();
  profileDir = mkdtempSync(path.join(os.tmpdir(), 'lupre-chromium-'));
  port = await findFreePort();
  base = `http://127.0.0.1:${port}`;
  capture = new DatagramCapture();
  await capture.open();
  service = new Service(workDir, port);
  await service.started(port);
  context = await chromium.launchPersistentContext(profileDir, {
    executablePath: findChromium(),
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1280, height: 800 },
  });
  page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/static/')) {
      staticAnswers.push(`${response.status()} ${new URL(response.url()).pathname}`);
    }
  });
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (['/add', '/remove'].includes(pathname)) {
      formPosts.push(`${request.method()} ${pathname} ${request.postData() ?? ''}`);
    }
  });
});

after(async () => {
  await context?.close();
  capture?.close();
  if (service && service.child.exitCode === null && service.child.signalCode === null) {
    service.child.kill('SIGKILL');
  }
  rmSync(profileDir, { recursive: true, force: true });
  rmSync(workDir, { recursive: true, force: true });
});

// Name and MAC text of every row, in the page's order, and what else each row holds.
function tableRows() {
  return page.$$eval('tbody tr', (rows) =>
    rows.map((row) => ({
      name: row.cells[0].textContent,
      mac: row.cells[1].textContent,
      elementsInCells: row.cells[0].children.length + row.cells[1].children.length,
      hidden: row.querySelector('input[type=hidden][name=name]').value,
    })),
  );
}

async function namesAndMacs() {
  return (await tableRows()).map(({ name, mac }) => [name, mac]);
}

async function rowOf(name) {
  const names = (await tableRows()).map((row) => row.name);
  const index = names.indexOf(name);
  assert.notEqual(index, -1, `no row for ${JSON.stringify(name)} among ${JSON.stringify(names)}`);
  return page.locator('tbody tr').nth(index);
}

async function addThroughForm(name, mac) {
  await page.fill('#name', name);
  await page.fill('#mac', mac);
  const answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/add');
  await page.click('form[action="/add"] button[type=submit]');
  return answer;
}

async function listed() {
  const reply = await page.request.get(`${base}/list`, { maxRedirects: 0 });
  assert.equal(reply.status(), 200);
  return reply.text();
}

test('logging in through the login page leads to the empty management page', async () => {
  await page.goto(`${base}/manage`);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.title(), 'Login');
  await page.fill('input[name=username]', 'root');
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(`${base}/manage`), page.click('button[type=submit]')]);
  assert.equal(await page.title(), 'WoL Manager');
  assert.equal(await page.textContent('h1'), 'Wake-on-LAN Manager');
  assert.deepEqual(await tableRows(), []);
  const [session] = (await context.cookies(base)).filter((cookie) => cookie.name === 'session');
  assert.match(session.value, /^[0-9a-f]{64}$/);
  assert.equal(session.httpOnly, true);
  // The stylesheet arrived and applies: Bootstrap's green on the Wake-All button.
  assert.equal(
    await page.$eval('button.btn-success', (button) => getComputedStyle(button).backgroundColor),
    'rgb(25, 135, 84)',
  );
});

test('a machine added through the form shows in the table; the MAC pattern refuses bad texts', async () => {
  const added = await addThroughForm('Office PC', '00:11:22:33:44:55');
  assert.equal(added.status(), 303);
  await page.waitForURL(`${base}/manage`);
  assert.deepEqual(await namesAndMacs(), [['Office PC', '00:11:22:33:44:55']]);

  // Hyphens are a MAC syntax the service knows, but not one the page's pattern lets through.
  formPosts.length = 0;
  await page.fill('#name', 'bad');
  await page.fill('#mac', '00-11-22-33-44-66');
  await page.click('form[action="/add"] button[type=submit]');
  assert.equal(await page.$eval('#mac', (input) => input.validity.patternMismatch), true);

  // Twelve digits pass the pattern; the service has the final word. Only this form went out,
  // so the refused one before it was never sent.
  const refused = await addThroughForm('bad', '001122334466');
  assert.equal(refused.status(), 400);
  assert.equal(await page.textContent('body'), 'invalid mac\n');
  assert.deepEqual(formPosts, ['POST /add name=bad&mac=001122334466']);
  await page.goto(`${base}/manage`);

  assert.equal((await addThroughForm('Lab', 'AA:BB:CC:DD:EE:FF')).status(), 303);
  await page.waitForURL(`${base}/manage`);
  assert.deepEqual(await namesAndMacs(), [
    ['Lab', 'AA:BB:CC:DD:EE:FF'],
    ['Office PC', '00:11:22:33:44:55'],
  ]);
});

test('Wake sends the magic packet of its row; Wake-All one for each machine', async () => {
  const row = await rowOf('Office PC');
  const woken = page.waitForResponse((r) => r.url() === `${base}/wake/Office%20PC`);
  await row.locator('button', { hasText: 'Wake' }).click();
  const answer = await woken;
  assert.equal(answer.request().method(), 'POST');
  assert.equal(answer.status(), 200);
  assert.equal(await answer.text(), '{"host":"Office PC","status":"ok"}\n');
  const datagram = await capture.next();
  assert.equal(datagram.length, 102);
  assert.deepEqual(datagram, magicPacket('001122334455'));

  await page.goto(`${base}/manage`);
  const all = page.waitForResponse((r) => new URL(r.url()).pathname === '/wakeall');
  await page.click('button:text-is("Wake-All")');
  const report = await all;
  assert.equal(report.request().method(), 'GET');
  assert.equal(report.status(), 200);
  assert.equal(report.headers()['content-type'], 'text/plain; charset=utf-8');
  const results = JSON.parse(await report.text());
  results.sort((a, b) => (a.PCName < b.PCName ? -1 : 1));
  assert.deepEqual(results, [
    { PCName: 'Lab', MAC: 'AA:BB:CC:DD:EE:FF', Status: 'OK' },
    { PCName: 'Office PC', MAC: '00:11:22:33:44:55', Status: 'OK' },
  ]);
  const packets = [await capture.next(), await capture.next()].map((p) => p.toString('hex')).sort();
  assert.deepEqual(packets, [magicPacket('001122334455'), magicPacket('aabbccddeeff')].map((p) => p.toString('hex')));
  await page.goto(`${base}/manage`);
});

test('a name with markup, quotes, a space and ü is shown, woken and deleted exactly', async () => {
  const name = `<b>"Tom's" & Jerry\\ü+</b>`;
  // Added by a request of its own: this MAC syntax is one the form's pattern refuses.
  const added = await page.request.post(`${base}/add`, {
    form: { name, mac: '0A-0B-0C-0D-0E-0F' },
    maxRedirects: 0,
  });
  assert.equal(added.status(), 303);
  await page.goto(`${base}/manage`);
  const rows = await tableRows();
  assert.deepEqual(rows.map(({ name: n, mac }) => [n, mac]), [
    [name, '0A-0B-0C-0D-0E-0F'],
    ['Lab', 'AA:BB:CC:DD:EE:FF'],
    ['Office PC', '00:11:22:33:44:55'],
  ]);
  assert.equal(rows[0].elementsInCells, 0, 'the name formed no element');
  assert.equal(rows[0].hidden, name);
  assert.equal(await page.locator('b').count(), 0);

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'manage-page.png'), fullPage: true });

  const woken = page.waitForResponse((r) => new URL(r.url()).pathname.startsWith('/wake/'));
  await (await rowOf(name)).locator('button', { hasText: 'Wake' }).click();
  const answer = await woken;
  assert.equal(answer.status(), 200);
  assert.equal(JSON.parse(await answer.text()).host, name);
  assert.deepEqual(await capture.next(), magicPacket('0a0b0c0d0e0f'));
  await page.goto(`${base}/manage`);

  let question;
  page.once('dialog', (dialog) => {
    question = dialog.message();
    dialog.accept();
  });
  const removed = page.waitForResponse((r) => new URL(r.url()).pathname === '/remove');
  await (await rowOf(name)).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await page.waitForURL(`${base}/manage`);
  assert.equal(question, `Remove ${name}?`);
  assert.deepEqual((await namesAndMacs()).map(([n]) => n), ['Lab', 'Office PC']);
});

test('Delete asks first: dismissing keeps the machine, accepting removes exactly it', async () => {
  formPosts.length = 0;
  const questions = [];
  page.once('dialog', (dialog) => {
    questions.push(dialog.message());
    dialog.dismiss();
  });
  await (await rowOf('Office PC')).locator('button', { hasText: 'Delete' }).click();
  page.once('dialog', (dialog) => {
    questions.push(dialog.message());
    dialog.accept();
  });
  const removed = page.waitForResponse((r) => new URL(r.url()).pathname === '/remove');
  await (await rowOf('Office PC')).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await page.waitForURL(`${base}/manage`);
  assert.deepEqual(questions, ['Remove Office PC?', 'Remove Office PC?']);
  // Only the accepted one was sent.
  assert.deepEqual(formPosts, ['POST /remove name=Office+PC']);
  assert.deepEqual(await namesAndMacs(), [['Lab', 'AA:BB:CC:DD:EE:FF']]);
  assert.equal(await listed(), '{"Lab":"AA:BB:CC:DD:EE:FF"}\n');
});

test('another site can neither wake nor log in with the cookie; the own page still adds and wakes', async () => {
  const hostile = await startHostileSite(base);
  const answers = [];
  const record = (response) => {
    const url = new URL(response.url());
    if (url.origin === base) {
      answers.push(`${response.status()} ${response.request().method()} ${url.pathname}`);
    }
  };
  page.on('response', record);
  try {
    // A top-level navigation from the other site: the session cookie goes along.
    await page.goto(`${hostile.url}/wakeall.html`);
    await page.waitForURL(`${base}/wakeall`);
    assert.equal(await page.textContent('body'), 'cross-site request refused\n');
    await page.goto(`${hostile.url}/logins.html`);
    await until(() => answers.filter((a) => a === '403 POST /login').length === 10, 'ten refused logins');
  } finally {
    page.off('response', record);
    hostile.server.close();
  }
  assert.deepEqual(answers.filter((a) => !a.startsWith('403 ')), []);
  // The session holds, and the wake-all sent nothing: the next datagram is the own page's wake
  // of a machine added after the attack (a wake-all would have sent Lab's first).
  assert.equal(await listed(), '{"Lab":"AA:BB:CC:DD:EE:FF"}\n');
  await page.goto(`${base}/manage`);
  assert.equal((await addThroughForm('Marker', '02:00:00:00:00:01')).status(), 303);
  await page.waitForURL(`${base}/manage`);
  const woken = page.waitForResponse((r) => r.url() === `${base}/wake/Marker`);
  await (await rowOf('Marker')).locator('button', { hasText: 'Wake' }).click();
  assert.equal((await woken).status(), 200);
  assert.deepEqual(await capture.next(), magicPacket('020000000001'));
  await page.goto(`${base}/manage`);
  page.once('dialog', (dialog) => dialog.accept());
  const removed = page.waitForResponse((r) => new URL(r.url()).pathname === '/remove');
  await (await rowOf('Marker')).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await page.waitForURL(`${base}/manage`);
});

test('session answers and the login page are for no cache to keep; static files are', async () => {
  for (const target of ['/manage', '/list', '/login']) {
    const reply = await page.request.get(`${base}${target}`, { maxRedirects: 0 });
    assert.equal(reply.status(), 200, target);
    assert.equal(reply.headers()['cache-control'], 'no-store', target);
  }
  const file = await page.request.get(`${base}/static/css/bootstrap.min.css`);
  assert.equal(file.status(), 200);
  assert.equal(file.headers()['cache-control'], undefined);
  assert.ok(file.headers()['last-modified']);
});

test('logging out ends the session', async () => {
  const [session] = (await context.cookies(base)).filter((cookie) => cookie.name === 'session');
  await page.goto(`${base}/logout`);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.title(), 'Login');
  // The clearing cookie took the token out of the browser, too.
  assert.deepEqual((await context.cookies(base)).filter((cookie) => cookie.name === 'session'), []);
  await page.goto(`${base}/manage`);
  assert.equal(new URL(page.url()).pathname, '/login');
  const stale = await page.request.get(`${base}/list`, {
    headers: { Cookie: `session=${session.value}` },
    maxRedirects: 0,
  });
  assert.equal(stale.status(), 303);
  assert.equal(stale.headers().location, '/login');
});

test('after the other site\'s ten wrong logins, the own login page still logs in', async () => {
  await page.goto(`${base}/login`);
  await page.fill('input[name=username]', 'root');
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(`${base}/manage`), page.click('button[type=submit]')]);
  assert.equal(await page.title(), 'WoL Manager');
});

test('the page ran without script errors and its static files were served', () => {
  assert.deepEqual(pageErrors, []);
  assert.ok(staticAnswers.length > 0);
  // 304 answers a revalidation of a file the browser holds already.
  assert.deepEqual(
    staticAnswers.filter((answer) => !/^(200|304) /.test(answer)),
    [],
  );
});

test('the orderly stop writes what the page left, and the wake-all lines are on standard output', async () => {
  const { code } = await service.stop();
  assert.equal(code, 0, service.stderr);
  assert.equal(readFileSync(path.join(workDir, 'machines.json'), 'utf8'), '{"Lab":"AA:BB:CC:DD:EE:FF"}\n');
  assert.deepEqual(service.stdout.split('\n').filter(Boolean).sort(), [
    '{Lab AA:BB:CC:DD:EE:FF OK}',
    '{Office PC 00:11:22:33:44:55 OK}',
  ]);
});
