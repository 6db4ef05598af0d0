// A kiosk watched by Debian's own Prometheus, as a fleet watches it: Prometheus scrapes the
// management listener with the token, the kiosk sells once by card and once has the operator refuse
// after the charge, and Prometheus' query API sees the sales and the one sale left to reconcile.
// The operators' configuration of docs/fleet/ is checked by promtool.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { binary, claimArtifact, freePort, screenshotFile, startKiosk } from "./harness.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FLEET_DOCS = path.join(ROOT, "docs/fleet");
const PROMETHEUS = "/usr/bin/prometheus";
const PROMTOOL = "/usr/bin/promtool";
// Prometheus reads the kiosk every half second, so a sale shows within a second or two.
const SCRAPE_INTERVAL = "500ms";
const PROMETHEUS_LIMIT_MS = 20000;
const POLL_MS = 100;

const TOP_UP = { msisdn: "85110001", amount: "5000", vattype: "P", vatregno: "", company: "Zerova" };

async function waitFor(check, what) {
  const deadline = Date.now() + PROMETHEUS_LIMIT_MS;
  let last;
  for (;;) {
    last = await check().catch((error) => ({ error: String(error) }));
    if (last === true) return;
    if (Date.now() > deadline) assert.fail(`gave up waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

function promtool(args, input) {
  return execFileSync(PROMTOOL, args, { cwd: FLEET_DOCS, input, encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
}

// The scrape configuration of docs/fleet with this kiosk as its one target, the token from a file
// beside it, and the fleet's alert rules.
function prometheusConfig(work, target, tokenFile) {
  return [
    "global:",
    `  scrape_interval: ${SCRAPE_INTERVAL}`,
    `  evaluation_interval: ${SCRAPE_INTERVAL}`,
    "rule_files:",
    `  - ${path.join(FLEET_DOCS, "zerkiosk-alerts.yml")}`,
    "scrape_configs:",
    "  - job_name: zerkiosk",
    "    authorization:",
    "      type: Bearer",
    `      credentials_file: ${tokenFile}`,
    "    static_configs:",
    `      - targets: ["${target}"]`,
    "",
  ].join("\n");
}

async function startPrometheus(work, target, tokenFile) {
  const config = path.join(work, "prometheus.yml");
  fs.writeFileSync(config, prometheusConfig(work, target, tokenFile));
  const port = await freePort();
  const logDir = path.join(ROOT, "test-artifacts/logs");
  fs.mkdirSync(logDir, { recursive: true });
  claimArtifact(path.join(logDir, "fleet-prometheus.log"));
  const log = fs.openSync(path.join(logDir, "fleet-prometheus.log"), "w");
  const child = spawn(
    PROMETHEUS,
    [
      `--config.file=${config}`,
      `--storage.tsdb.path=${path.join(work, "tsdb")}`,
      `--web.listen-address=127.0.0.1:${port}`,
    ],
    { stdio: ["ignore", log, log] },
  );
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${url}/-/ready`)).ok, "Prometheus to be ready");
  return { child, url };
}

async function stopPrometheus(prometheus) {
  if (!prometheus || prometheus.child.exitCode !== null) return;
  const exited = once(prometheus.child, "exit");
  prometheus.child.kill("SIGTERM");
  await exited;
}

// An instant query's samples as { "<label values>": value }, labels in the order given.
async function query(prometheus, expr, labels = []) {
  const response = await fetch(`${prometheus.url}/api/v1/query?${new URLSearchParams({ query: expr })}`);
  const body = await response.json();
  assert.equal(body.status, "success", JSON.stringify(body));
  return Object.fromEntries(body.data.result.map((r) => [labels.map((l) => r.metric[l]).join(" "), Number(r.value[1])]));
}

describe("a kiosk watched by Prometheus", () => {
  let kiosk;
  let prometheus;
  let management;
  let token;

  before(async () => {
    const port = await freePort();
    management = `127.0.0.1:${port}`;
    kiosk = await startKiosk({ name: "fleet", env: { ZERKIOSK_MANAGEMENT_LISTEN: management } });
    token = execFileSync(binary("zerkiosk-settings"), ["fwd-token"], { env: kiosk.env, encoding: "utf8" }).trim();
    const tokenFile = path.join(kiosk.work, "zerkiosk.token");
    fs.writeFileSync(tokenFile, token, { mode: 0o600 });
    prometheus = await startPrometheus(kiosk.work, management, tokenFile);
  });
  after(async () => {
    await stopPrometheus(prometheus);
    await kiosk?.close();
  });

  const charge = async (id) => {
    const response = await fetch(kiosk.url("/zerova/ajax/charge"), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ ...TOP_UP, id }),
    });
    assert.equal(response.status, 200);
    return response.json();
  };

  test("Prometheus sees a card sale, an operator refusal after its charge, and the sale to reconcile", async () => {
    assert.equal((await charge("20261218100001")).code, "000");
    await kiosk.simScenario({ peer: "operator", command: "charge", once: true, code: "051", msg: "Төлбөр хүлээн авах боломжгүй." });
    assert.equal((await charge("20261218100002")).code, "051");

    await waitFor(async () => (await query(prometheus, "zerkiosk_unsettled_sales"))[""] === 1, "one unsettled sale");
    const sales = await query(prometheus, 'zerkiosk_sales_total{job="zerkiosk"}', ["service", "means", "outcome"]);
    assert.deepEqual(sales, {
      "Zerova нэгж card approved": 2,
      "Zerova нэгж card operator_refused": 1,
      "Zerova нэгж card settled": 1,
    });
    assert.deepEqual(await query(prometheus, "up"), { "": 1 });
    const exchanges = await query(prometheus, 'zerkiosk_peer_exchanges_total{result="ok"} > 0', ["peer"]);
    assert.ok(exchanges.device >= 2 && exchanges.operator >= 2, JSON.stringify(exchanges));
    const rules = await (await fetch(`${prometheus.url}/api/v1/rules`)).json();
    assert.equal(rules.data.groups[0].rules.length, 5, "the fleet's alert rules are loaded");

    await screenshotGraph(kiosk, prometheus);
  });

  test("the metrics pass promtool, and need the token on the management listener alone", async () => {
    const scrape = (where, headers = {}) => fetch(`http://${where}/metrics`, { headers });
    const metrics = await scrape(management, { authorization: `Bearer ${token}` });
    assert.equal(metrics.status, 200);
    promtool(["check", "metrics"], await metrics.text());

    assert.equal((await scrape(management)).status, 401);
    assert.equal((await scrape(management, { authorization: "Bearer not-the-token" })).status, 401);
    assert.equal((await scrape(new URL(kiosk.baseUrl).host, { authorization: `Bearer ${token}` })).status, 404);
  });

  test("the fleet's scrape configuration and alert rules pass promtool", () => {
    promtool(["check", "config", "--syntax-only", "prometheus.yml"]);
    promtool(["check", "rules", "zerkiosk-alerts.yml"]);
    promtool(["test", "rules", "zerkiosk-alerts.test.yml"]);
  });
});

// Prometheus' graph page with the kiosk's sales, for the README.
async function screenshotGraph(kiosk, prometheus) {
  const expr = "sum by (outcome) (zerkiosk_sales_total)";
  const params = new URLSearchParams({ "g0.expr": expr, "g0.tab": "0", "g0.range_input": "15s" });
  const context = await kiosk.browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    await page.goto(`${prometheus.url}/graph?${params}`, { waitUntil: "networkidle" });
    await page.screenshot({ path: screenshotFile("fleet-prometheus-graph") });
  } finally {
    await context.close();
  }
}
