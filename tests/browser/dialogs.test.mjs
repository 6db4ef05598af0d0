// What the customer sees around the kiosk's steps: one dialog on screen at a time, no idle prompt
// over a device step, a sale in flight or a result, countdowns that count down to the start page;
// the one success screen of a sale; every failed page request ending in a coded error and a way
// home; the start page dropping what was left open; the kiosk's own page for a dead link; and menu
// entries the kiosk cannot offer. Time is Playwright's clock.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaid,
  choosePaymentType,
  holdRequests,
  message,
  openDialogs,
  reachBillPayment,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const BILL = { search: "/zerova/payment", number: "88110001", amount: "45'600" };
const CONNECTION_LOST = "Интернэт сүлжээ тасарсан байна. (U001)";
const REQUEST_LIMIT_MS = 300_000;
const CLOCK_STEP_MS = 50;

const pathname = (page) => new URL(page.url()).pathname;
const timerText = (page, id) => page.locator(`#${id} .modal-timer`).textContent();
const shown = (page, selector) => page.locator(selector).isVisible();
const waitTexts = (page) => page.locator("#id_wait_modal :is(.modal-lead, .modal-text):visible").allTextContents();

// The failures a test provokes on purpose: its requests to `path` and the console lines they cause.
function expectFailures(tab, path) {
  tab.problems = tab.problems.filter((problem) => !problem.includes(path) && !problem.startsWith("console: Failed to load resource"));
}

// `id`, alone on screen, counts down a second at a time, then the page goes to the start page
// (once a receipt on its way has reached the printer).
async function assertCountsDownHome(page, id) {
  const start = Number(await timerText(page, id));
  for (let left = start - 1; left > 0; left -= 1) {
    await page.clock.runFor(1000);
    assert.deepEqual(await openDialogs(page), [id], `${left} s before the end`);
    assert.equal(Number(await timerText(page, id)), left);
  }
  await page.clock.runFor(1000);
  await until(async () => {
    await page.clock.runFor(CLOCK_STEP_MS);
    return pathname(page) === "/";
  }, "the start page");
}

// The bill payment reached and paid by card up to the insert-card request, which is held.
async function payBillByCard(tab, name) {
  await reachBillPayment(tab, { number: BILL.number, name });
  const card = await holdRequests(tab.page, "/ajax/insert-card");
  await tab.page.locator("#id_pay_btn").click();
  await choosePaymentType(tab, name, "card");
  return card.next();
}

describe("a card sale in mode toursim", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "dialogs-toursim", mode: "toursim" });
  });
  after(() => kiosk?.close());

  test("the sale in progress, then one success screen whose countdown runs home; the reader's call for the card never covers it", async () => {
    await kiosk.simReset();
    const name = "dialogs-sale-toursim";
    const tab = await kiosk.open(BILL.search, { clock: true });
    const { page } = tab;
    const pin = await holdRequests(page, "/ajax/insert-pincode");
    const charge = await holdRequests(page, "/zerova/ajax/payment-send-payment");
    const cardRequest = await payBillByCard(tab, name);
    await cardRequest.continue();
    // The PIN is typed before the reader's polling would begin.
    const pinRequest = await pin.next();
    await page.clock.runFor(MODES.toursim.pinAfterMs);
    await pinRequest.continue();

    // From here on the reader says the card is to be taken out.
    const chargeRequest = await charge.next();
    await kiosk.simScenario({ peer: "device", command: "getRemoveCardBuffer", answer: { status: true, response: { remove_card: true, response_code: "000" } } });
    assert.deepEqual(await openDialogs(page), ["id_wait_modal"]);
    assert.deepEqual(
      await waitTexts(page),
      ["Төлбөр хийгдэж байна.", "Картаа уншигчаас бүү аваарай."],
    );
    assert.deepEqual(await page.locator("#id_wait_modal .sale-summary span").allTextContents(), [BILL.number, "45'600₮"]);
    await tab.screenshot(`${name}-in-progress`);

    // A charge slower than the idle time: no prompt, no leaving the page.
    await page.clock.runFor(150_000);
    assert.deepEqual(await openDialogs(page), ["id_wait_modal"]);
    assert.equal(pathname(page), BILL.search.replace("payment", "payment-transaction"));
    await chargeRequest.continue();

    await assertPaid(tab, { name, text: MODES.toursim.paid });
    assert.deepEqual(await page.locator("#id_message_modal .sale-summary span").allTextContents(), [BILL.number, "45'600₮"]);
    assert.ok(await shown(page, "#id_message_modal .result-receipt"), "the receipt is printing");
    assert.equal(await page.locator("#id_message_modal .result-card").textContent(), "Та картаа авна уу.");
    assert.ok(await shown(page, "#id_message_modal .result-card"));
    assert.equal(await timerText(page, "id_message_modal"), "29");
    await assertCountsDownHome(page, "id_message_modal");
    assert.equal((await kiosk.simPrints()).length, 1);
    assert.deepEqual(await kiosk.simJournal({ command: "getRemoveCardBuffer" }), [], "the reader was not asked after the PIN");
    tab.assertClean();
  });
});

describe("dialogs and failed requests in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "dialogs-kiosk" });
  });
  after(() => kiosk?.close());

  test("no idle prompt over the insert-card dialog; the reader's time-out then ends on top and counts down home", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open(BILL.search, { clock: true });
    const { page } = tab;
    const cardRequest = await payBillByCard(tab, "dialogs-card-timeout");
    await page.clock.runFor(60_000);
    assert.deepEqual(await openDialogs(page), ["id_card_modal"]);
    await page.clock.runFor(30_000);
    assert.deepEqual(await openDialogs(page), ["id_card_modal"]);

    const timedOut = { status: false, response: { response_code: "U007", response_msg: "Halvora API response Time out.", Exception: {} } };
    await cardRequest.fulfill({ json: timedOut });
    await waitForDialog(page, "id_message_modal");
    assert.deepEqual(await openDialogs(page), ["id_message_modal"]);
    assert.equal(await message(page), "Halvora API response Time out. (U007)");
    await tab.screenshot("dialogs-card-timeout");
    await assertCountsDownHome(page, "id_message_modal");
    tab.assertClean();
  });

  const FAILURES = [
    { what: "a 404", fail: (route) => route.fulfill({ status: 404, contentType: "text/plain", body: "Not Found" }) },
    { what: "a 500", fail: (route) => route.fulfill({ status: 500, contentType: "text/plain", body: "Internal Server Error" }) },
    { what: "a body that is not JSON", fail: (route) => route.fulfill({ status: 200, contentType: "application/json", body: "<html>" }) },
    { what: "a dropped connection", fail: (route) => route.abort("connectionreset") },
  ];

  for (const { what, fail } of FAILURES) {
    test(`${what} on a page's request ends in the coded error and the way home`, async () => {
      const tab = await kiosk.open(BILL.search, { clock: true });
      const { page } = tab;
      await page.route((url) => url.pathname === "/zerova/ajax/info", fail, { times: 1 });
      await page.locator("#id_zer_phone").click();
      await typeDigits(page, BILL.number);
      await actionKey(page).click();
      await waitForDialog(page, "id_message_modal");
      assert.deepEqual(await openDialogs(page), ["id_message_modal"], "the wait dialog is gone");
      assert.equal(await message(page), CONNECTION_LOST);
      await assertCountsDownHome(page, "id_message_modal");
      expectFailures(tab, "/zerova/ajax/info");
      tab.assertClean();
    });
  }

  test("a charge that never answers holds the screen until the request's time is up, then shows the coded error", async () => {
    await kiosk.simReset();
    const name = "dialogs-charge-lost";
    const tab = await kiosk.open(BILL.search, { clock: true });
    const { page } = tab;
    const pin = await holdRequests(page, "/ajax/insert-pincode");
    const charge = await holdRequests(page, "/zerova/ajax/payment-send-payment");
    await (await payBillByCard(tab, name)).continue();
    await (await pin.next()).continue();
    const chargeRequest = await charge.next();
    assert.deepEqual(await waitTexts(page), ["Төлбөр хийгдэж байна.", "Картаа уншигчаас бүү аваарай."]);
    await page.clock.runFor(REQUEST_LIMIT_MS - 1);
    assert.deepEqual(await openDialogs(page), ["id_wait_modal"]);
    await page.clock.runFor(1);
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), CONNECTION_LOST);
    await chargeRequest.abort().catch(() => {});
    expectFailures(tab, "/zerova/ajax/payment-send-payment");
    tab.assertClean();
  });

  test("a code request the operator never got shows the coded error, not an empty message", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "operator", command: "send-otp", close: true, once: true });
    const tab = await kiosk.open(BILL.search, { clock: true });
    const { page } = tab;
    await page.locator("#id_zer_phone").click();
    await typeDigits(page, BILL.number);
    await actionKey(page).click();
    await until(async () => (await actionKey(page).textContent()) === "Төлөх", "the number is found");
    await page.locator("#id_invoice_link").click();
    await waitForDialog(page, "id_otp_confirm_modal");
    await page.locator("#id_otp_send_btn").click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Zerova API Хүсэлт хүлээж аваагүй. (U002)");
    tab.assertClean();
  });

  test("a dialog left open on the start page is cleared by the idle timer, the page back in its first state", async () => {
    const tab = await kiosk.open("/", { clock: true });
    const { page } = tab;
    await page.evaluate(() => {
      window.left_behind = true;
      glob_id = "20240315101530";
      open_modal("#id_wait_modal", false, 0);
    });
    await page.clock.runFor(59_000);
    assert.deepEqual(await openDialogs(page), ["id_wait_modal"]);
    await Promise.all([page.waitForEvent("load"), page.clock.runFor(1_000)]);
    await page.clock.runFor(1);
    assert.equal(pathname(page), "/");
    assert.deepEqual(await openDialogs(page), []);
    assert.deepEqual(await page.evaluate(() => [window.left_behind, glob_id]), [undefined, ""]);
    tab.assertClean();
  });
});

describe("pages and services the kiosk does not have", () => {
  let kiosk;
  let tourist;
  before(async () => {
    kiosk = await startKiosk({ name: "dialogs-missing" });
    // Every menu flag of kiosk K0003 is off.
    tourist = await startKiosk({ name: "dialogs-missing-toursim", mode: "toursim", settings: { "kioskSettings/KioskNumber": "K0003" } });
  });
  after(async () => {
    await kiosk?.close();
    await tourist?.close();
  });

  test("a dead link shows the kiosk's page with a home button and returns home by itself", async () => {
    // The IP-phone contract has no terms page, unlike the operator's.
    const tab = await kiosk.open("/kv90/new_number/terms", { name: "error-page-404", clock: true });
    const { page } = tab;
    assert.equal(await page.locator(".error-page h1").textContent(), "Хуудас олдсонгүй.");
    assert.equal(await page.locator("#id_error_home").getAttribute("href"), "/");
    assert.equal(await page.locator("#id_error_home").textContent(), "НҮҮР ХУУДАС");
    assert.equal(await page.locator("#id_error_countdown").textContent(), "29");
    await page.clock.runFor(1000);
    assert.equal(await page.locator("#id_error_countdown").textContent(), "28");
    await Promise.all([page.waitForURL(kiosk.url("/")), page.clock.runFor(28_000)]);
    expectFailures(tab, "/kv90/new_number/terms");
    tab.assertClean();
  });

  test("the JSON endpoints keep their plain answers", async () => {
    const post = (route, body) => fetch(kiosk.url(route), { method: "POST", headers: { accept: "application/json, text/javascript, */*; q=0.01" }, body });
    const missing = await post("/zerova/ajax/nowhere", "{}");
    assert.deepEqual([missing.status, missing.headers.get("content-type"), await missing.text()], [404, "text/plain; charset=UTF-8", "Not Found"]);
    const malformed = await post("/ajax/insert-card", "{");
    assert.equal(malformed.status, 400);
    assert.ok(!(await malformed.text()).includes("<html"));
  });

  test("tiles and tabs of the services this kiosk serves are live", async () => {
    const tab = await kiosk.open("/", { name: "menu-unserved" });
    const { page } = tab;
    const entries = await page.evaluate(() =>
      $("a.tile.perm_menu, .top-tabs a").map((i, a) => `${a.innerText.replace(/\s+/g, " ").trim()} ${a.classList.contains("disabled_menu") ? "inert" : "live"}`).get(),
    );
    assert.deepEqual(entries, [
      "ЗЕРОВА live",
      "ЛУМИВО live",
      "ДАЛБО ИНТЕРНЭТ live",
      "ТИВЕКСАТВ live",
      "KV90 live",
      "ТӨЛБӨР ТӨЛӨХ live",
      "НЭГЖ АВАХ live",
      "ШИНЭ ДУГААР live",
      "СИМ СЭРГЭЭХ live",
      "ДАТА БАГЦ АВАХ live",
      "БУСАД ҮЙЛЧИЛГЭЭ live",
    ]);
    tab.assertClean();
  });

  test("a tile whose menu flag is off is inert and says so", async () => {
    const tab = await tourist.open("/zerova/zer_home");
    const { page } = tab;
    await until(() => page.locator("a.tile.perm_menu:not(.disabled_menu)").count().then((live) => live === 0), "every tile inert");
    await tab.screenshot("menu-flags-off");
    await page.locator("a.tile.perm_menu").first().click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Одоогоор энэ үйлчилгээг ашиглах боломжгүй байна.");
    assert.equal(pathname(page), "/zerova/zer_home");
    tab.assertClean();
  });

  test("the tourist kiosk's error pages speak the language chosen on the screen", async () => {
    const setLocale = (locale) => fetch(tourist.url("/ajax/set-locale"), { method: "POST", body: JSON.stringify({ locale }) });
    await setLocale("kr-KR");
    try {
      const missing = await tourist.open("/tour_sim/nowhere", { name: "error-page-404-kr" });
      assert.equal(await missing.page.locator(".error-page h1").textContent(), "페이지를 찾을 수 없습니다.");
      assert.ok(await missing.page.locator(".lang-btn").first().isVisible(), "the tourist layout");
      expectFailures(missing, "/tour_sim/nowhere");
      missing.assertClean();

      const failed = await tourist.open("/tour_sim?nonsense=1", { name: "error-page-500-kr" });
      assert.equal(await failed.page.locator(".error-page").getAttribute("data-status"), "500");
      assert.equal(await failed.page.locator(".error-page h1").textContent(), "오류가 발생했습니다.");
      expectFailures(failed, "/tour_sim?nonsense=1");
      failed.assertClean();
    } finally {
      await setLocale("en-US");
    }
  });
});
