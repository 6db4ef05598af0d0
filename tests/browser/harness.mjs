// Browser-test harness: a production kiosk and the peer simulator on free local ports, a headless
// Chromium driven through playwright-core, and per-page collection of what went wrong.
//
//   const kiosk = await startKiosk({ mode: "kiosk" });
//   const page = await kiosk.open("/zerova/zer_home", { name: "operator-menu" });
//   ...
//   page.assertClean();
//   await kiosk.close();
//
// Binaries come from $ZK_BUILD_DIR (default "build"). Screenshots go to
// test-artifacts/screenshots/<name>.png, the programs' output to test-artifacts/logs/.
//
// Test files may run at once (scripts/test runs two): each starts its own simulator, kiosk and
// Chromium on ports of their own, and with $ZK_ARTIFACT_CLAIMS set (a folder, empty at the start of
// the run) a screenshot or log name that two files use fails the second, instead of one file's
// artifact silently replacing the other's.
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD_DIR = path.resolve(ROOT, process.env.ZK_BUILD_DIR || "build");
const ARTIFACTS = path.join(ROOT, "test-artifacts");
const SCREENSHOT_DIR = path.join(ARTIFACTS, "screenshots");
const LOG_DIR = path.join(ARTIFACTS, "logs");

const CHROMIUM = "/usr/bin/chromium";
// Playwright gives every launch a fresh profile (--user-data-dir in a new temporary folder) itself
// and refuses the flag in this list.
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
export const VIEWPORT = { width: 1080, height: 1920 };

const STARTUP_LIMIT_MS = 15000;
// The kiosk's ports come from below the ephemeral range, so that no outgoing connection (of
// Chromium, the simulator or the kiosk) takes one between its choice and the kiosk's bind.
const KIOSK_PORTS = { first: 20000, count: 12000 };
// Fake time of the pages with a clock: a fixed moment, reached before the page exists (the jump
// only has to lie ahead of the real time that passes between installing and stopping the clock).
const CLOCK_START = Date.parse("2024-03-15T10:00:00+08:00");
const CLOCK_PAUSE_AFTER_MS = 60 * 60 * 1000;
const POLL_MS = 25;
// Every listener of the simulator; each gets a free port of its own.
const SIM_LISTENERS = ["device-kiosk", "device", "operator", "pekko", "monitor", "update", "passport", "control"];

// Every process started here, killed when the test process ends for whatever reason.
const children = new Set();

function killChildren() {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
  children.clear();
}
process.on("exit", killChildren);
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    killChildren();
    process.exit(130);
  });
}

/* ---- Artifacts ------------------------------------------------------------------------------- */

const CLAIMS_DIR = process.env.ZK_ARTIFACT_CLAIMS;
const TEST_FILE = process.argv[1] ?? "";

// Records that this test file writes artifact `file` (a path below test-artifacts); fails when
// another file of the run has claimed it.
export function claimArtifact(file) {
  if (!CLAIMS_DIR) return;
  const claim = path.join(CLAIMS_DIR, encodeURIComponent(path.relative(ARTIFACTS, file)));
  try {
    fs.writeFileSync(claim, TEST_FILE, { flag: "wx" });
  } catch (error) {
    if (error.code !== "EEXIST") throw error;
    const owner = fs.readFileSync(claim, "utf8");
    if (owner !== TEST_FILE) throw new Error(`${path.relative(ARTIFACTS, file)} is written by ${owner} too: give it a name of its own`);
  }
}

/* ---- Child processes --------------------------------------------------------------------------- */

// Starts a program whose output goes to test-artifacts/logs/<logName>.log.
function startProgram(program, args, env, logName) {
  fs.mkdirSync(LOG_DIR, { recursive: true });
  claimArtifact(path.join(LOG_DIR, `${logName}.log`));
  const log = fs.createWriteStream(path.join(LOG_DIR, `${logName}.log`));
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.add(child);
  child.stdout.pipe(log, { end: false });
  child.stderr.pipe(log, { end: false });
  child.on("exit", () => children.delete(child));
  child.on("close", () => log.end());
  return child;
}

async function stopProgram(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(timer);
}

function endedAtStart(logName, status) {
  return new Error(`${logName} ended at start (status ${status}); see ${LOG_DIR}/${logName}.log`);
}

async function canListen(port) {
  const server = net.createServer();
  server.listen(port, "127.0.0.1");
  try {
    await once(server, "listening");
  } catch {
    return false;
  }
  server.close();
  await once(server, "close");
  return true;
}

export async function freePort() {
  for (;;) {
    const port = KIOSK_PORTS.first + Math.floor(Math.random() * KIOSK_PORTS.count);
    if (await canListen(port)) return port;
  }
}

export function binary(name) {
  const file = path.join(BUILD_DIR, name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build it first (ZK_BUILD_DIR=${BUILD_DIR})`);
  return file;
}

/* ---- The peer simulator ------------------------------------------------------------------------ */

// The simulator prints one line per listener, "zerkiosk-sim: <name> <url>  <what>", then its data
// folder; with port 0 everywhere that is how the ports become known.
function readSimulatorUrls(child, logName) {
  return new Promise((resolve, reject) => {
    const urls = {};
    const lines = readline.createInterface({ input: child.stdout });
    const onExit = (code, signal) => reject(endedAtStart(logName, code ?? signal));
    child.once("exit", onExit);
    lines.on("line", (line) => {
      const match = /^zerkiosk-sim: (\S+) (\S+)/.exec(line);
      if (!match) return;
      if (match[1] !== "data") {
        urls[match[1]] = match[2];
        return;
      }
      child.off("exit", onExit);
      lines.close();
      resolve(urls);
    });
  });
}

async function startSimulator(logName) {
  const args = SIM_LISTENERS.flatMap((name) => [`--${name}`, "127.0.0.1:0"]);
  const child = startProgram(binary("zerkiosk-sim"), args, process.env, logName);
  const urls = await readSimulatorUrls(child, logName);
  for (const name of SIM_LISTENERS) assert.ok(urls[name], `simulator printed no address for ${name}`);
  return { child, urls };
}

async function controlRequest(controlUrl, method, route, body) {
  const response = await fetch(controlUrl + route, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`simulator ${method} ${route}: ${response.status} ${text}`);
  return JSON.parse(text);
}

function parsedBody(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// A cell of a settings-tool listing: backslash escapes back to the characters they stand for.
function unescapeCell(cell) {
  const escapes = { t: "\t", n: "\n", r: "\r", "\\": "\\" };
  return cell.replace(/\\([tnr\\])/g, (match, letter) => escapes[letter]);
}

/* ---- Settings ---------------------------------------------------------------------------------- */

function operatorLogin() {
  const data = JSON.parse(fs.readFileSync(path.join(ROOT, "sim/data/operator.json"), "utf8"));
  return { user: data.auth.user, password: data.auth.password };
}

function writeSetting(env, section, name, value) {
  // The value goes in on standard input, as an installer passes a credential.
  execFileSync(binary("zerkiosk-settings"), ["set", section, name], { env, input: value, stdio: ["pipe", "ignore", "pipe"] });
}

function deleteSetting(env, section, name) {
  execFileSync(binary("zerkiosk-settings"), ["delete", section, name], { env, stdio: ["ignore", "ignore", "pipe"] });
}

/* ---- Waiting ------------------------------------------------------------------------------------ */

const WAIT_LIMIT_MS = 5000;

// Waits until `check()` gives a truthy value (pages answer over real sockets even when their timers
// run on a fake clock) and returns it; fails with `what` (a text, or a function giving it) after a
// few seconds.
export async function until(check, what) {
  const deadline = Date.now() + WAIT_LIMIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`gave up waiting: ${typeof what === "function" ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

/* ---- Pages ------------------------------------------------------------------------------------- */

// The file of screenshot `name`, claimed for this test file.
export function screenshotFile(name) {
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  claimArtifact(file);
  return file;
}

// Requests whose end says nothing about the page: media the browser stops loading on its own, the
// tab icon it fetches after the load event (a navigation that follows at once drops it), the
// worker script video.js starts from a blob at load, which stays open until the page is left, and
// the fonts of the copy a receipt or slip is drawn from, dropped with the copy once it is drawn.
function isExpectedAbort(request, failure) {
  if (failure !== "net::ERR_ABORTED") return false;
  const url = new URL(request.url());
  const dropped = ["media", "font"].includes(request.resourceType());
  return dropped || url.protocol === "blob:" || url.pathname === "/img/favicon.svg";
}

// Sends the next request for `url` as the POST of a URL-encoded form with `fields`.
async function postNextNavigation(page, url, fields) {
  await page.route(
    url,
    (route) =>
      route.continue({
        method: "POST",
        postData: new URLSearchParams(fields).toString(),
        headers: { ...route.request().headers(), "content-type": "application/x-www-form-urlencoded" },
      }),
    { times: 1 },
  );
}

// One browser tab on the kiosk with what went wrong on it: console errors, uncaught exceptions,
// requests that failed or were answered with an error status.
export class KioskPage {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.problems = [];
    // Requests whose answer arrived: a reload right after such an answer can still cut the
    // request's last bookkeeping, which the browser then reports as an abort.
    const answered = new WeakSet();
    page.on("console", (message) => {
      if (message.type() === "error") this.problems.push(`console: ${message.text()}`);
    });
    page.on("pageerror", (error) => this.problems.push(`exception: ${error.message}`));
    page.on("requestfailed", (request) => {
      const failure = request.failure()?.errorText ?? "";
      const cutAfterAnswer = failure === "net::ERR_ABORTED" && answered.has(request);
      if (!cutAfterAnswer && !isExpectedAbort(request, failure)) this.problems.push(`failed: ${request.method()} ${request.url()} ${failure}`);
    });
    page.on("response", (response) => {
      if (response.status() < 400) answered.add(response.request());
      if (response.status() >= 400) this.problems.push(`status ${response.status()}: ${response.request().method()} ${response.url()}`);
    });
  }

  async screenshot(name) {
    await this.page.screenshot({ path: screenshotFile(name) });
  }

  // The page had no console error, exception or failed request.
  assertClean() {
    assert.deepEqual(this.problems, [], "problems on the page");
  }

  async close() {
    await this.context.close();
  }
}

// A finger's width: no tap target of a kiosk screen is smaller.
const MIN_TARGET_PX = 60;

// What is wrong with the page's layout at the kiosk's size: a page taller or wider than the screen
// (the customer cannot scroll it), and shown tap targets smaller than a finger. A control inside a
// label is tapped through its label.
export const layoutFaults = (page) =>
  page.evaluate((min) => {
    const faults = [];
    const { scrollWidth, scrollHeight } = document.documentElement;
    if (scrollHeight > innerHeight) faults.push(`the page is ${scrollHeight - innerHeight} px taller than the screen`);
    if (scrollWidth > innerWidth) faults.push(`the page is ${scrollWidth - innerWidth} px wider than the screen`);
    for (const control of document.querySelectorAll("a[href], button, input:not([type=hidden]), [role=button]")) {
      const target = control.closest("label") ?? control;
      const box = target.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue; // not shown
      if (box.width < min || box.height < min) faults.push(`${target.outerHTML.slice(0, 90)}: ${Math.round(box.width)} x ${Math.round(box.height)} px`);
    }
    return faults;
  }, MIN_TARGET_PX);

// Why the shown controls matching `selector` are not all a customer can tap as they stand: one
// reaches under the fixed bottom bar (or off the screen), or something else is on top at its
// centre. A control of the bottom bar itself is above it by construction.
export const reachFaults = (page, selector) =>
  page.evaluate((selector) => {
    const faults = [];
    const bar = [...document.querySelectorAll(".bottom-bar")].find((element) => element.getClientRects().length > 0);
    const limit = bar ? bar.getBoundingClientRect().top : innerHeight;
    const shown = [...document.querySelectorAll(selector)].filter((control) => control.getClientRects().length > 0);
    if (shown.length === 0) faults.push(`no ${selector} shown`);
    for (const control of shown) {
      const name = control.outerHTML.slice(0, 90);
      const box = control.getBoundingClientRect();
      const bottom = bar?.contains(control) ? innerHeight : limit;
      if (box.top < 0 || box.bottom > bottom) faults.push(`${name}: ${Math.round(box.bottom - bottom)} px beyond the bottom bar`);
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!hit || !control.contains(hit)) faults.push(`${name}: covered by ${hit?.outerHTML.slice(0, 60)}`);
    }
    return faults;
  }, selector);

/* ---- The kiosk --------------------------------------------------------------------------------- */

export class Kiosk {
  constructor({ name, mode, work, env, sim, child, baseUrl, browser }) {
    Object.assign(this, { name, mode, work, env, sim, child, baseUrl, browser });
    this.pages = [];
  }

  url(route) {
    return this.baseUrl + route;
  }

  // Opens `route` in a new tab with a browser context of its own (so that a fake clock stays with
  // its tab), waits for it to load and saves its screenshot as `name`. `clock: true` gives the tab
  // Playwright's clock, stopped: the page's timers move only with page.clock.runFor(), and its
  // start-up timers (jQuery's ready handlers among them) have run once open() returns. `form`
  // ({ name: value }) opens the route by posting those fields, as a page's form reaches it.
  async open(route, { name, clock = false, form } = {}) {
    const context = await this.browser.newContext({ viewport: VIEWPORT, locale: "mn-MN" });
    const page = await context.newPage();
    const kioskPage = new KioskPage(page, context);
    this.pages.push(kioskPage);
    if (clock) {
      await page.clock.install({ time: CLOCK_START });
      await page.clock.pauseAt(CLOCK_START + CLOCK_PAUSE_AFTER_MS);
    }
    if (form) await postNextNavigation(page, this.url(route), form);
    await page.goto(this.url(route), { waitUntil: "load" });
    if (clock) await page.clock.runFor(1);
    if (name) await kioskPage.screenshot(name);
    return kioskPage;
  }

  // Changes a setting while the kiosk runs (the pages that read it do so on every request).
  setSetting(section, name, value) {
    if (value === undefined || value === null) deleteSetting(this.env, section, name);
    else writeSetting(this.env, section, name, value);
  }

  // The requests the simulated peers received; filter: { peer, command, listener, since }. Each
  // entry carries `json`, its body decoded (undefined when the body is not JSON).
  async simJournal(filter = {}) {
    const query = new URLSearchParams(Object.entries(filter).map(([key, value]) => [key, String(value)]));
    const entries = await controlRequest(this.sim.urls.control, "GET", `/control/journal?${query}`);
    return entries.map((entry) => ({ ...entry, json: parsedBody(entry.body) }));
  }

  // Waits until the journal entries matching `filter` satisfy `ready(entries)` (default: at least
  // one), and returns them.
  async waitForJournal(filter, ready = (entries) => entries.length > 0) {
    let last = [];
    return until(async () => {
      last = await this.simJournal(filter);
      return ready(last) && last;
    }, () => `journal entries ${JSON.stringify(filter)} (seen: ${last.map((e) => e.command).join(", ")})`);
  }

  // Sets scenarios (objects with peer, command, delay_ms, status, answer, code, msg, garbage,
  // close, once, clear).
  async simScenario(...scenarios) {
    return controlRequest(this.sim.urls.control, "POST", "/control/scenario", scenarios);
  }

  // What the passport reader does once a page connects: { document: "foreign" | "mongolian" |
  // "unreadable" | "none", after_ms, line_breaks }; pages connected now get it too.
  async simPassport(scenario) {
    return controlRequest(this.sim.urls.control, "POST", "/control/passport", scenario);
  }

  // Empties the journal, the scenarios and the peers' memory.
  async simReset() {
    return controlRequest(this.sim.urls.control, "POST", "/control/reset", {});
  }

  // The receipts the simulated printer got: [{ seq, doc_name, lines: [{ line_type, bytes }] }].
  async simPrints() {
    return controlRequest(this.sim.urls.control, "GET", "/control/prints");
  }

  // The image of printed receipt `seq`, as the printer got it.
  async simPrintImage(seq) {
    const response = await fetch(`${this.sim.urls.control}/control/prints/${seq}`);
    if (!response.ok) throw new Error(`simulator receipt ${seq}: ${response.status} ${await response.text()}`);
    return Buffer.from(await response.arrayBuffer());
  }

  // The kiosk's sale journal as `zerkiosk-settings journal` lists it, one object per entry keyed by
  // the listing's column names; `unconfirmed: true` keeps the sales to reconcile with the bank. The
  // kiosk makes the file with its first sale; until then the journal is empty.
  saleJournal({ unconfirmed = false } = {}) {
    if (!fs.existsSync(this.env.ZERKIOSK_JOURNAL)) return [];
    const args = ["journal", ...(unconfirmed ? ["--unconfirmed"] : [])];
    const text = execFileSync(binary("zerkiosk-settings"), args, { env: this.env, encoding: "utf8" });
    const [header, ...lines] = text.split("\n").filter((line) => line !== "");
    const columns = header.split("\t");
    return lines.map((line) => Object.fromEntries(line.split("\t").map((cell, i) => [columns[i], unescapeCell(cell)])));
  }

  async close() {
    await Promise.allSettled(this.pages.map((page) => page.close()));
    await this.browser?.close().catch(() => {});
    await stopProgram(this.child);
    await stopProgram(this.sim.child);
    fs.rmSync(this.work, { recursive: true, force: true });
  }
}

async function waitUntilServing(baseUrl, child, logName) {
  const deadline = Date.now() + STARTUP_LIMIT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) throw endedAtStart(logName, child.exitCode ?? child.signalCode);
    try {
      const response = await fetch(`${baseUrl}/ajax/get-locale`, { method: "POST", body: "{}" });
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
  throw new Error(`${logName} did not answer within ${STARTUP_LIMIT_MS} ms`);
}

function kioskEnvironment(work, port, urls) {
  const env = {
    ...process.env,
    ZERKIOSK_LISTEN: `127.0.0.1:${port}`,
    ZERKIOSK_REGISTRY: path.join(work, "registry.db"),
    ZERKIOSK_JOURNAL: path.join(work, "journal.db"),
    PROGRAMDATA: path.join(work, "programdata"),
    APPDATA: path.join(work, "appdata"),
    LOCALAPPDATA: path.join(work, "localappdata"),
    ZERKIOSK_DEVICE_KIOSK_URL: urls["device-kiosk"],
    ZERKIOSK_DEVICE_URL: urls.device,
    ZERKIOSK_OPERATOR_URL: urls.operator,
    ZERKIOSK_NUMBER_SEARCH_URL: `${urls.operator}/zerova`,
    ZERKIOSK_PEKKO_URL: urls.pekko,
    ZERKIOSK_MONITOR_URL: urls.monitor,
    ZERKIOSK_UPDATE_PROD_URL: `${urls.update}/update/prod/version.json`,
    ZERKIOSK_UPDATE_TEST_URL: `${urls.update}/update/test/version.json`,
    ZERKIOSK_UPDATE_TEST_BINARY_URL: `${urls.update}/update/test/zerkiosk`,
    ZERKIOSK_PASSPORT_URL: urls.passport,
  };
  delete env.INVOCATION_ID; // a terminal run, not a service-manager one
  return env;
}

// Starts the simulator, a production kiosk in kiosk mode `mode` ("kiosk", "toursim" or "adkiosk")
// with `settings` ({ "section/name": value }) on top of the usual ones and `env` ({ NAME: value })
// added to its environment, and Chromium.
export async function startKiosk({ name = "kiosk", mode = "kiosk", settings = {}, env: extraEnv = {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "zk-browser-"));
  const started = [];
  try {
    const sim = await startSimulator(`${name}-sim`);
    started.push(sim.child);
    const port = await freePort();
    const env = { ...kioskEnvironment(work, port, sim.urls), ...extraEnv };
    const login = operatorLogin();
    const all = {
      "kioskSettings/KioskName": "Browser test kiosk",
      "kioskSettings/KioskNumber": "K0001",
      "kioskSettings/IPADDRESS": "127.0.0.1",
      "kioskSettings/TOURSIM": mode,
      "kioskSettings/kioskSim": "25",
      "installSettings/OperatorUser": login.user,
      "installSettings/OperatorPassword": login.password,
      ...settings,
    };
    for (const [key, value] of Object.entries(all)) {
      const [section, setting] = key.split("/");
      writeSetting(env, section, setting, value);
    }
    const child = startProgram(binary("zerkiosk"), [], env, name);
    started.push(child);
    const baseUrl = `http://127.0.0.1:${port}`;
    await waitUntilServing(baseUrl, child, name);
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    return new Kiosk({ name, mode, work, env, sim, child, baseUrl, browser });
  } catch (error) {
    await Promise.allSettled(started.map(stopProgram));
    fs.rmSync(work, { recursive: true, force: true });
    throw error;
  }
}
