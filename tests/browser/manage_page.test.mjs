// The management page as a person uses it: a headless Chromium logs in, adds, wakes and
// deletes machines and logs out, against the real service on plain HTTP over loopback: first
// with the page's forms alone (lupre.js held back, as where scripts do not run), then with the
// page's script on a desktop and on a phone. It presses Wake, so it must run inside a private
// network namespace (run-in-private-network.sh): the magic packets go to 255.255.255.255:9 and
// come back to a UDP socket of our own there. Under Wine (LUPRE_BINARY_RUNNER=wine) the service
// is lupre.exe, whose sockets belong to the wineserver that the script started in that
// namespace (LUPRE_WINESERVER_PID), checked before the service starts.
// Started by run-in-private-network.sh LUPRE_BINARY SOURCE_DIR, never directly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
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
  copyFileSync(path.join(sourceDir, 'assets', 'lupre.js'), path.join(dir, 'static/js/lupre.js'));
  copyFileSync(path.join(sourceDir, 'assets', 'lupre.css'), path.join(dir, 'static/css/lupre.css'));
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

const underWine = process.env.LUPRE_BINARY_RUNNER === 'wine';

// Under Wine the service's sockets are the wineserver's: it must be in this namespace.
function checkWineServerNetwork() {
  const pid = process.env.LUPRE_WINESERVER_PID;
  const own = readlinkSync('/proc/self/ns/net');
  const server = pid ? readlinkSync(`/proc/${pid}/ns/net`) : '';
  if (server !== own) {
    throw new Error(`the wineserver runs in network namespace "${server}", this test in "${own}": nothing may be sent`);
  }
}

// The service binary in `workDir`, with a clean environment of its own.
class Service {
  constructor(workDir, port) {
    this.stdout = '';
    this.stderr = '';
    const env = { LUPRE_PASSWORD: password, HTTP_TLS: 'false', HTTP_PORT: String(port) };
    if (underWine) {
      checkWineServerNetwork();
      for (const name of ['WINEPREFIX', 'PATH', 'HOME', 'TMPDIR']) {
        if (process.env[name] !== undefined) {
          env[name] = process.env[name];
        }
      }
      Object.assign(env, { WINEDEBUG: '-all', LC_ALL: 'C.UTF-8' });
    }
    // Wine's loader replaces itself with the program, so the child is the service itself.
    this.child = spawn(underWine ? 'wine' : binary, underWine ? [binary] : [], {
      cwd: workDir,
      env,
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

  // Wine has no termination event to raise for SIGTERM (it would end the program outright) but
  // turns SIGINT into Ctrl+C, which the service treats as the same orderly stop.
  async stop() {
    this.child.kill(underWine ? 'SIGINT' : 'SIGTERM');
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
  for (let waited = 0; !(await condition()); waited += 20) {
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
let port;
let base;
let service;
let capture;
let browser;
let context;
let page;
const pageErrors = [];
const staticAnswers = [];
const formPosts = []; // "METHOD path body" of every form the page sent

// A browser context of its own, its page's script errors and static answers recorded.
async function openPage(options = {}) {
  const opened = await browser.newContext(options);
  const opening = await opened.newPage();
  opening.on('pageerror', (error) => pageErrors.push(String(error)));
  opening.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/static/')) {
      staticAnswers.push(`${response.status()} ${new URL(response.url()).pathname}`);
    }
  });
  return { context: opened, page: opening };
}

before(async () => {
  workDir = prepareWorkDir();
  port = await findFreePort();
  base = `http://127.0.0.1:${port}`;
  capture = new DatagramCapture();
  await capture.open();
  service = new Service(workDir, port);
  await service.started(port);
  browser = await chromium.launch({ executablePath: findChromium(), headless: true, args: chromiumFlags });
  // The seed's walk: the page's forms as plain HTML, its own script held back.
  ({ context, page } = await openPage({ viewport: { width: 1280, height: 800 } }));
  await context.route('**/static/js/lupre.js', (route) => route.abort());
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (['/add', '/remove'].includes(pathname)) {
      formPosts.push(`${request.method()} ${pathname} ${request.postData() ?? ''}`);
    }
  });
});

after(async () => {
  await browser?.close();
  capture?.close();
  if (service && service.child.exitCode === null && service.child.signalCode === null) {
    service.child.kill('SIGKILL');
  }
  // Under Wine the programs that Wine starts beside the service hold its output pipes open.
  service?.child.stdout.destroy();
  service?.child.stderr.destroy();
  rmSync(workDir, { recursive: true, force: true });
});

// Name and MAC text of every row, in the page's order, and what else each row holds.
function tableRows(on = page) {
  return on.$$eval('tbody tr', (rows) =>
    rows.map((row) => ({
      name: row.cells[0].textContent,
      mac: row.cells[1].textContent,
      elementsInCells: row.cells[0].children.length + row.cells[1].children.length,
      hidden: row.querySelector('input[type=hidden][name=name]').value,
    })),
  );
}

async function namesAndMacs(on = page) {
  return (await tableRows(on)).map(({ name, mac }) => [name, mac]);
}

async function rowOf(name, on = page) {
  const names = (await tableRows(on)).map((row) => row.name);
  const index = names.indexOf(name);
  assert.notEqual(index, -1, `no row for ${JSON.stringify(name)} among ${JSON.stringify(names)}`);
  return on.locator('tbody tr').nth(index);
}

// The add form's answer, once the document it leads to (the list again, or an error) is loaded.
async function addThroughForm(name, mac, on = page) {
  await on.fill('#name', name);
  await on.fill('#mac', mac);
  const [answer] = await Promise.all([
    on.waitForResponse((r) => new URL(r.url()).pathname === '/add'),
    on.waitForEvent('domcontentloaded'),
    on.click('form[action="/add"] button[type=submit]'),
  ]);
  return answer;
}

async function listed(on = page) {
  const reply = await on.request.get(`${base}/list`, { maxRedirects: 0 });
  assert.equal(reply.status(), 200);
  return reply.text();
}

test('logging in through the login page leads to the empty management page', async () => {
  await page.goto(`${base}/manage`);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.title(), 'Login');
  await page.fill('input[name=username]', 'root');
  await page.fill('input[name=password]', 'wrong');
  // Without the page's script a refusal is the service's plain-text answer.
  const refused = page.waitForResponse((r) => new URL(r.url()).pathname === '/login' && r.request().method() === 'POST');
  await page.click('button[type=submit]');
  assert.equal((await refused).status(), 401);
  assert.equal(await page.textContent('body'), 'Login fehlgeschlagen\n');
  await page.goto(`${base}/login`);
  await page.fill('input[name=username]', 'root');
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(`${base}/manage`), page.click('button[type=submit]')]);
  assert.equal(await page.title(), 'WoL Manager');
  assert.equal(await page.textContent('h1'), 'Wake-on-LAN Manager');
  assert.deepEqual(await tableRows(), []);
  assert.equal(await page.isVisible('.empty-hint'), true);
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
  assert.equal(await page.isVisible('.empty-hint'), false);

  // Twelve bare digits are no MAC text of the service's: the page's pattern keeps them back.
  formPosts.length = 0;
  await page.fill('#name', 'bad');
  await page.fill('#mac', '001122334466');
  await page.click('form[action="/add"] button[type=submit]');
  assert.equal(await page.$eval('#mac', (input) => input.validity.patternMismatch), true);

  // A name of blanks passes the browser; the service has the final word. Only this form went
  // out, so the refused one before it was never sent.
  const refused = await addThroughForm('   ', '00:11:22:33:44:66');
  assert.equal(refused.status(), 400);
  assert.equal(await page.textContent('body'), 'name and mac required\n');
  assert.deepEqual(formPosts, ['POST /add name=+++&mac=00%3A11%3A22%3A33%3A44%3A66']);
  await page.goto(`${base}/manage`);

  assert.equal((await addThroughForm('Lab', 'AA:BB:CC:DD:EE:FF')).status(), 303);
  await page.waitForURL(`${base}/manage`);
  assert.deepEqual(await namesAndMacs(), [
    ['Lab', 'AA:BB:CC:DD:EE:FF'],
    ['Office PC', '00:11:22:33:44:55'],
  ]);
});

test('the MAC field lets through exactly the texts the add endpoint takes', async () => {
  const pairs = (separator, count) => Array.from({ length: count }, (_, i) => (i + 16).toString(16)).join(separator);
  const quads = (count) => Array.from({ length: count }, (_, i) => `a${i}b${i}`).join('.');
  const cases = [
    '00:11:22:AA:bb:Cc',
    '00-11-22-aa-BB-cc',
    '0011.22aa.bbcc',
    pairs(':', 8),
    pairs('-', 8),
    pairs(':', 20),
    pairs('-', 20),
    quads(4),
    quads(10),
    ' 00:11:22:33:44:55  ',
    '\t00:11:22:33:44:55',
    '\u00a000:11:22:33:44:55\u3000',
    '\u008500:11:22:33:44:55\u2028',
    '001122aabbcc',
    '00:11:22:33:44:55:',
    '00:11:22-33:44:55',
    '0:11:22:33:44:55',
    '00:11:22:33:44:55:66',
    pairs(':', 7),
    pairs('-', 21),
    quads(5),
    quads(2),
    '00.11.22.33.44.55',
    '0011:2233:4455',
    '0011-2233-4455',
    'gg:11:22:33:44:55',
    '00:11:22:33:44:5g',
    '\ufeff00:11:22:33:44:55',
    '00 11 22 33 44 55',
    '   ',
  ];
  await page.fill('#name', 'probe');
  const disagreements = [];
  let accepted = 0;
  for (const mac of cases) {
    await page.fill('#mac', mac);
    const browserTakes = await page.$eval('form[action="/add"]', (form) => form.checkValidity());
    const reply = await page.request.post(`${base}/add`, { form: { name: 'probe', mac }, maxRedirects: 0 });
    const serviceTakes = reply.status() === 303;
    accepted += serviceTakes ? 1 : 0;
    if (browserTakes !== serviceTakes) {
      disagreements.push(`${JSON.stringify(mac)}: browser ${browserTakes}, service ${reply.status()} ${await reply.text()}`);
    }
  }
  assert.deepEqual(disagreements, []);
  assert.equal(accepted, 13);
  const removed = await page.request.post(`${base}/remove`, { form: { name: 'probe' }, maxRedirects: 0 });
  assert.equal(removed.status(), 303);
  // The accepted forms stand beside the field.
  assert.match(await page.textContent('#mac-hint'), /00:11:22:33:44:55, 00-11-22-33-44-55 or 0011\.2233\.4455/);
  await page.goto(`${base}/manage`);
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
  const reloaded = page.waitForEvent('domcontentloaded');
  await (await rowOf(name)).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await reloaded;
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
  const reloaded = page.waitForEvent('domcontentloaded');
  await (await rowOf('Office PC')).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await reloaded;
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
  const reloaded = page.waitForEvent('domcontentloaded');
  await (await rowOf('Marker')).locator('button', { hasText: 'Delete' }).click();
  assert.equal((await removed).status(), 303);
  await reloaded;
});

test('session answers and the login page are for no cache to keep; static files are', async () => {
  for (const target of ['/manage', '/list', '/login']) {
    const reply = await page.request.get(`${base}${target}`, { maxRedirects: 0 });
    assert.equal(reply.status(), 200, target);
    assert.equal(reply.headers()['cache-control'], 'no-store', target);
  }
  for (const [file, type] of [
    ['css/bootstrap.min.css', 'text/css; charset=utf-8'],
    ['css/lupre.css', 'text/css; charset=utf-8'],
    ['js/lupre.js', 'text/javascript; charset=utf-8'],
  ]) {
    const reply = await page.request.get(`${base}/static/${file}`);
    assert.equal(reply.status(), 200, file);
    assert.equal(reply.headers()['content-type'], type, file);
    assert.equal(reply.headers()['cache-control'], undefined, file);
    assert.ok(reply.headers()['last-modified'], file);
  }
});

test('the Log out control ends the session', async () => {
  const [session] = (await context.cookies(base)).filter((cookie) => cookie.name === 'session');
  await Promise.all([page.waitForURL(`${base}/login`), page.click('button:text-is("Log out")')]);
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

test('without any script at all, the forms log in, add, wake and log out as plain HTML', async () => {
  const plain = await openPage({ javaScriptEnabled: false });
  try {
    const on = plain.page;
    await on.goto(`${base}/login`);
    await on.fill('input[name=username]', 'root');
    await on.fill('input[name=password]', password);
    await Promise.all([on.waitForURL(`${base}/manage`), on.click('button[type=submit]')]);
    assert.equal((await addThroughForm('Plain', '02-00-00-00-00-02', on)).status(), 303);
    await on.waitForURL(`${base}/manage`);
    const woken = on.waitForResponse((r) => r.url() === `${base}/wake/Plain`);
    await (await rowOf('Plain', on)).locator('button', { hasText: 'Wake' }).click();
    assert.equal((await woken).status(), 200);
    assert.deepEqual(await capture.next(), magicPacket('020000000002'));
    // The browser shows the endpoint's answer, as scripts get it.
    assert.equal(await on.textContent('body'), '{"host":"Plain","status":"ok"}\n');
    await on.goto(`${base}/manage`);
    // No confirmation dialog without scripts: Delete submits at once.
    const removed = on.waitForResponse((r) => new URL(r.url()).pathname === '/remove');
    const reloaded = on.waitForEvent('domcontentloaded');
    await (await rowOf('Plain', on)).locator('button', { hasText: 'Delete' }).click();
    assert.equal((await removed).status(), 303);
    await reloaded;
    await Promise.all([on.waitForURL(`${base}/login`), on.click('button:text-is("Log out")')]);
  } finally {
    await plain.context.close();
  }
});

test('after the other site\'s ten wrong logins, the own login page still logs in', async () => {
  await page.goto(`${base}/login`);
  await page.fill('input[name=username]', 'root');
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForURL(`${base}/manage`), page.click('button[type=submit]')]);
  assert.equal(await page.title(), 'WoL Manager');
  // The walks with the page's script begin with an empty list.
  const removed = await page.request.post(`${base}/remove`, { form: { name: 'Lab' }, maxRedirects: 0 });
  assert.equal(removed.status(), 303);
  await Promise.all([page.waitForURL(`${base}/login`), page.click('button:text-is("Log out")')]);
});

// The whole page wide, and no inner scroller either: nothing needs sideways scrolling.
async function checkFitsWidth(on, width, where) {
  const { page: pageWidth, scrollers } = await on.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    scrollers: [...document.querySelectorAll('.table-responsive')].map((box) => box.scrollWidth - box.clientWidth),
  }));
  assert.ok(pageWidth <= width, `${where}: the page is ${pageWidth} px wide at ${width}`);
  assert.deepEqual(scrollers.filter((overflow) => overflow > 0), [], `${where}: the table scrolls sideways`);
}

// Every visible button at least 40 CSS px high and wide, as a touch target.
async function checkTouchTargets(on, where) {
  const small = [];
  for (const button of await on.locator('button:visible').all()) {
    const box = await button.boundingBox();
    if (box.height < 40 || box.width < 40) {
      small.push(`${(await button.textContent()).trim()} ${box.width}x${box.height}`);
    }
  }
  assert.deepEqual(small, [], `${where}: buttons smaller than 40 px`);
}

async function resultLines(on) {
  return on.$$eval('#results li', (items) => items.map((item) => item.lastChild.textContent));
}

// The walk of a person with the page's script: every answer shows on the page.
async function walkWithScript(options, label, phone) {
  const { context: walking, page: on } = await openPage(options);
  const press = (locator) => (phone ? locator.tap() : locator.click());
  const wakeAllRequests = [];
  on.on('request', (request) => {
    if (new URL(request.url()).pathname === '/wakeall') {
      wakeAllRequests.push(request.method());
    }
  });
  try {
    await on.goto(`${base}/manage`);
    assert.equal(new URL(on.url()).pathname, '/login');
    if (phone) {
      await checkFitsWidth(on, 390, 'login page');
      await checkTouchTargets(on, 'login page');
    }
    // A wrong password: the message shows, the form stays ready for the next try.
    await on.fill('input[name=username]', 'root');
    await on.fill('input[name=password]', 'not the password');
    await press(on.locator('button[type=submit]'));
    await on.locator('#login-message:visible').waitFor();
    assert.equal(await on.textContent('#login-message'), 'Login fehlgeschlagen');
    assert.equal(new URL(on.url()).pathname, '/login');
    assert.equal(await on.inputValue('input[name=username]'), 'root');
    assert.equal(await on.inputValue('input[name=password]'), '');
    await on.screenshot({ path: path.join(artifacts, `login-refused-${label}.png`) });
    await on.fill('input[name=password]', password);
    await Promise.all([on.waitForURL(`${base}/manage`), press(on.locator('button[type=submit]'))]);
    assert.equal(await on.title(), 'WoL Manager');
    assert.equal(await on.isVisible('.empty-hint'), true);
    await on.screenshot({ path: path.join(artifacts, `manage-empty-${label}.png`), fullPage: true });

    // All three notations through the form; a text the service refuses stays on the page.
    const machines = [
      ['Desk', '00:11:22:33:44:55', '001122334455'],
      ['Living room media PC', '0A-0B-0C-0D-0E-0F', '0a0b0c0d0e0f'],
      ['Rack server 2', '0200.5e10.0001', '02005e100001'],
    ];
    for (const [name, mac] of machines) {
      assert.equal((await addThroughForm(name, mac, on)).status(), 303, name);
      await on.waitForURL(`${base}/manage`);
    }
    assert.deepEqual(await namesAndMacs(on), machines.map(([name, mac]) => [name, mac]));
    assert.equal(await on.isVisible('.empty-hint'), false);
    let adds = 0;
    on.on('request', (request) => (adds += new URL(request.url()).pathname === '/add' ? 1 : 0));
    await on.fill('#name', 'Refused');
    await on.fill('#mac', '00:11:22:33:44');
    await press(on.locator('form[action="/add"] button[type=submit]'));
    assert.equal(await on.$eval('#mac', (input) => input.validity.patternMismatch), true);
    assert.equal(await on.inputValue('#mac'), '00:11:22:33:44');
    assert.equal(adds, 0);
    assert.equal(on.url(), `${base}/manage`);

    // Wake: the datagram arrives, the page names the machine, and stays the page.
    await press((await rowOf('Living room media PC', on)).locator('button', { hasText: 'Wake' }));
    assert.deepEqual(await capture.next(), magicPacket('0a0b0c0d0e0f'));
    await on.locator('#results li').first().waitFor();
    assert.deepEqual(await resultLines(on), ['Living room media PC: magic packet sent']);
    assert.equal(on.url(), `${base}/manage`);

    // Wake-All: one datagram and one line per machine, in the table's order.
    await press(on.locator('button:text-is("Wake-All")'));
    const packets = [];
    for (const _ of machines) {
      packets.push((await capture.next()).toString('hex'));
    }
    assert.deepEqual(packets.sort(), machines.map(([, , hex]) => magicPacket(hex).toString('hex')).sort());
    await until(async () => (await resultLines(on)).length === machines.length, 'a line per machine');
    assert.deepEqual(await resultLines(on), machines.map(([name]) => `${name}: magic packet sent`));
    assert.equal(on.url(), `${base}/manage`);
    assert.deepEqual(wakeAllRequests, ['GET']);
    await checkFitsWidth(on, options.viewport.width, 'management page');
    if (phone) {
      await checkTouchTargets(on, 'management page');
    }
    await on.screenshot({ path: path.join(artifacts, `manage-page-${label}.png`), fullPage: true });

    // A reload sends nothing: the next datagram is the next Wake's.
    await on.reload();
    assert.equal(await on.title(), 'WoL Manager');
    await press((await rowOf('Desk', on)).locator('button', { hasText: 'Wake' }));
    assert.deepEqual(await capture.next(), magicPacket('001122334455'));
    await on.locator('#results li').first().waitFor();
    assert.deepEqual(await resultLines(on), ['Desk: magic packet sent']);
    assert.deepEqual(wakeAllRequests, ['GET']);

    // A wake the service refuses (the machine went meanwhile) names the machine and its answer.
    const gone = await on.request.post(`${base}/remove`, { form: { name: 'Desk' }, maxRedirects: 0 });
    assert.equal(gone.status(), 303);
    await press((await rowOf('Desk', on)).locator('button', { hasText: 'Wake' }));
    await until(async () => (await resultLines(on))[0] === 'Desk: unknown machine', 'the refusal');

    // Delete keeps its confirmation and its plain submit.
    await on.reload();
    for (const [name] of machines.slice(1)) {
      on.once('dialog', (dialog) => dialog.accept());
      const [removed] = await Promise.all([
        on.waitForResponse((r) => new URL(r.url()).pathname === '/remove'),
        on.waitForEvent('domcontentloaded'),
        press((await rowOf(name, on)).locator('button', { hasText: 'Delete' })),
      ]);
      assert.equal(removed.status(), 303);
    }
    assert.deepEqual(await tableRows(on), []);

    // Log out through the control: back to the login, the session gone.
    await Promise.all([on.waitForURL(`${base}/login`), press(on.locator('button:text-is("Log out")'))]);
    assert.deepEqual((await walking.cookies(base)).filter((cookie) => cookie.name === 'session'), []);
    await on.goto(`${base}/manage`);
    assert.equal(new URL(on.url()).pathname, '/login');
  } finally {
    await walking.close();
  }
}

test('with the page\'s script on a desktop, every answer shows on the page', async () => {
  mkdirSync(artifacts, { recursive: true });
  await walkWithScript({ viewport: { width: 1280, height: 800 } }, 'desktop', false);
});

test('with the page\'s script on a phone (390 × 844, touch), the page fits and its buttons are touch-sized', async () => {
  await walkWithScript(
    { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    'phone',
    true,
  );
});

test('a Wake after the session ended elsewhere leads to the login, and wakes nothing', async () => {
  const { context: ending, page: on } = await openPage();
  try {
    const logIn = async () => {
      await on.goto(`${base}/login`);
      await on.fill('input[name=username]', 'root');
      await on.fill('input[name=password]', password);
      await Promise.all([on.waitForURL(`${base}/manage`), on.click('button[type=submit]')]);
    };
    await logIn();
    assert.equal((await addThroughForm('Ended', '02:00:00:00:00:03', on)).status(), 303);
    // The session ends by another request, as from another tab.
    assert.equal((await on.request.get(`${base}/logout`, { maxRedirects: 0 })).status(), 303);
    const [woken] = await Promise.all([
      on.waitForResponse((r) => new URL(r.url()).pathname === '/wake/Ended'),
      on.waitForURL(`${base}/login`),
      (await rowOf('Ended', on)).locator('button', { hasText: 'Wake' }).click(),
    ]);
    assert.equal(woken.status(), 303);
    await logIn();
    assert.equal((await on.request.post(`${base}/remove`, { form: { name: 'Ended' }, maxRedirects: 0 })).status(), 303);
    // Nothing went out for it: the next datagram is this wake of another machine's.
    assert.equal((await addThroughForm('Next', '02:00:00:00:00:04', on)).status(), 303);
    await (await rowOf('Next', on)).locator('button', { hasText: 'Wake' }).click();
    assert.deepEqual(await capture.next(), magicPacket('020000000004'));
    assert.equal((await on.request.post(`${base}/remove`, { form: { name: 'Next' }, maxRedirects: 0 })).status(), 303);
  } finally {
    await ending.close();
  }
});

test('a lock-out shows on the login page too, and the form stays', async () => {
  // Another loopback address is another client: the lock-out stays there.
  const { context: locked, page: on } = await openPage();
  try {
    await on.goto(`http://127.0.0.3:${port}/login`);
    const messages = [];
    for (let attempt = 1; attempt <= 6; attempt++) {
      await on.fill('input[name=username]', 'root');
      await on.fill('input[name=password]', `guess ${attempt}`);
      const [answer] = await Promise.all([
        on.waitForResponse((r) => new URL(r.url()).pathname === '/login' && r.request().method() === 'POST'),
        on.click('button[type=submit]'),
      ]);
      await until(async () => (await on.inputValue('input[name=password]')) === '', 'the form ready again');
      messages.push(`${answer.status()} ${await on.textContent('#login-message')}`);
    }
    assert.deepEqual(messages, [
      ...Array(5).fill('401 Login fehlgeschlagen'),
      '429 Zu viele Fehlversuche. Bitte versuch es später erneut.',
    ]);
    assert.equal(new URL(on.url()).pathname, '/login');
  } finally {
    await locked.close();
  }
});

test('the page ran without script errors and its static files were served', () => {
  assert.deepEqual(pageErrors, []);
  assert.ok(staticAnswers.includes('200 /static/js/lupre.js'));
  // 304 answers a revalidation of a file the browser holds already.
  assert.deepEqual(
    staticAnswers.filter((answer) => !/^(200|304) /.test(answer)),
    [],
  );
});

test('the orderly stop writes what the page left, and the wake-all lines are on standard output', async () => {
  const { code } = await service.stop();
  assert.equal(code, 0, service.stderr);
  assert.equal(readFileSync(path.join(workDir, 'machines.json'), 'utf8'), '{}\n');
  const lines = service.stdout.split('\n').map((line) => line.replace(/\r$/, '')).filter(Boolean);
  assert.deepEqual(lines.sort(), [
    '{Desk 00:11:22:33:44:55 OK}',
    '{Desk 00:11:22:33:44:55 OK}',
    '{Lab AA:BB:CC:DD:EE:FF OK}',
    '{Living room media PC 0A-0B-0C-0D-0E-0F OK}',
    '{Living room media PC 0A-0B-0C-0D-0E-0F OK}',
    '{Office PC 00:11:22:33:44:55 OK}',
    '{Rack server 2 0200.5e10.0001 OK}',
    '{Rack server 2 0200.5e10.0001 OK}',
  ]);
});
