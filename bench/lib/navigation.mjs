// The navigation walk of bench/navigation.sh: Chromium, as the browser tests drive it, taps through a
// fixed walk of the kiosk's pages; each tap that leads to another page is timed from the tap to
// that page's load event (its scripts, styles, fonts and images in and run). A round is WALKS walks
// and as many taps on a link to a bare page of the same kiosk (a static folder listing: no script,
// style or image), the floor this browser on this machine costs right now; the round's figure is
// the walks' median over the bare taps' median. The machine is shared, so the best round counts.
// The cold first page (a fresh browser context, nothing cached) is timed to DOMContentLoaded
// against a bare page opened the same way, best of ROUNDS each. Prints one line per round and a
// result line:
//   navigation-round round=N p50_ms=... max_ms=... floor_p50_ms=... ratio=...
//   navigation-result best_ratio=... p50_ms=... floor_p50_ms=... taps=... cold_dcl_ms=... cold_floor_dcl_ms=...
// Usage: node bench/lib/navigation.mjs KIOSK_URL ROUNDS WALKS
import { chromium } from "playwright-core";
import { CHROMIUM_FLAGS, VIEWPORT } from "../../tests/browser/harness.mjs";

const [baseUrl, rounds = "3", walks = "3"] = process.argv.slice(2);
// A number the simulator knows as prepaid, and one of its top-up cards.
const NUMBER = "85110001";
const CARD = "5'000₮";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

// Taps `selector` and waits for the page it leads to; the time from the tap to its load event.
async function timedTap(page, selector) {
  const loaded = page.waitForEvent("load");
  const started = performance.now();
  await page.locator(selector).first().dispatchEvent("click");
  await loaded;
  return performance.now() - started;
}

async function typeNumber(page, digits) {
  for (const digit of digits) await page.locator("#id_main_numpad .numpad-key.symbol", { hasText: digit }).click();
}

// A tap from the start page to a bare page, and back (not timed).
async function floorTap(page) {
  await page.evaluate(() => document.body.insertAdjacentHTML("beforeend", "<a id='zk_bare' href='/css'>css</a>"));
  const time = await timedTap(page, "#zk_bare");
  await page.goBack({ waitUntil: "load" });
  return time;
}

// One walk from the start page and back: every step ends on another page.
async function walk(page) {
  const times = [];
  const tap = async (selector) => times.push(await timedTap(page, selector));
  await tap("a.tile[menu_key=ZerovaPayment]");
  await tap(".bottom-bar .bottom-back");
  await tap("a.tile[menu_key=ZerovaCharge]");
  await page.locator("#id_zer_phone").click();
  await typeNumber(page, NUMBER);
  await page.locator("#id_main_numpad .numpad-action").click();
  await page.locator("#id_unit_area .unit-card", { hasText: CARD }).first().click();
  await page.locator("#id_confirm_modal.in #id_confirm_btn").waitFor();
  await tap("#id_confirm_btn");
  await tap(".bottom-bar .bottom-back");
  await tap(".bottom-bar .bottom-cancel");
  await tap("a.tile[menu_key=ZerovaOther]");
  await tap(".top-logo");
  return times;
}

const newPage = (browser) => browser.newPage({ viewport: VIEWPORT, locale: "mn-MN" });

// Opens `route` in a fresh context (nothing cached) and closes it; the time to DOMContentLoaded.
async function coldLoad(browser, route) {
  const page = await newPage(browser);
  try {
    await page.goto(baseUrl + route, { waitUntil: "load" });
    return await page.evaluate(() => performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd);
  } finally {
    await page.context().close();
  }
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
try {
  const cold = [];
  const coldFloor = [];
  for (let round = 1; round <= Number(rounds); round += 1) {
    cold.push(await coldLoad(browser, "/"));
    coldFloor.push(await coldLoad(browser, "/css"));
  }
  const page = await newPage(browser);
  await page.goto(`${baseUrl}/`, { waitUntil: "load" });
  const all = [];
  const ratios = [];
  const floor = [];
  for (let round = 1; round <= Number(rounds); round += 1) {
    const times = [];
    for (let i = 0; i < Number(walks); i += 1) times.push(...(await walk(page)));
    const bare = [];
    while (bare.length < times.length) bare.push(await floorTap(page));
    all.push(...times);
    floor.push(...bare);
    ratios.push(median(times) / median(bare));
    console.log(
      `navigation-round round=${round} p50_ms=${median(times).toFixed(1)} max_ms=${Math.max(...times).toFixed(1)} ` +
        `floor_p50_ms=${median(bare).toFixed(1)} ratio=${ratios.at(-1).toFixed(2)}`,
    );
  }
  console.log(
    `navigation-result best_ratio=${Math.min(...ratios).toFixed(2)} p50_ms=${median(all).toFixed(1)} ` +
      `floor_p50_ms=${median(floor).toFixed(1)} taps=${all.length} cold_dcl_ms=${Math.min(...cold).toFixed(1)} ` +
      `cold_floor_dcl_ms=${Math.min(...coldFloor).toFixed(1)}`,
  );
} finally {
  await browser.close();
}
