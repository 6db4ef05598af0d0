// Idle handling and the shared dialog timers: the idle prompt, its countdown home, and a dialog
// opened during a countdown taking the countdown over. Time is Playwright's clock, never real.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk } from "./harness.mjs";
import { openDialogs } from "./journey.mjs";

const PAGE = "/zerova/additional";

function timerText(page, dialog) {
  return page.locator(`${dialog} .modal-timer`).textContent();
}

describe("idle handling", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "idle" });
  });
  after(() => kiosk?.close());

  test("60 idle seconds bring the prompt with a visible 30-second countdown, then the home page", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await page.clock.runFor(59_998);
    assert.deepEqual(await openDialogs(page), []);
    await page.clock.runFor(1);
    await page.locator("#id_redirect_modal").waitFor({ state: "visible" });
    assert.equal(await timerText(page, "#id_redirect_modal"), "30");
    assert.ok(await page.locator("#id_redirect_modal .modal-timer").isVisible());
    await page.clock.runFor(1_000);
    assert.equal(await timerText(page, "#id_redirect_modal"), "29");
    await tab.screenshot("idle-prompt");

    await page.clock.runFor(28_999);
    assert.equal(new URL(page.url()).pathname, PAGE, "still there a moment before the end");
    await Promise.all([page.waitForURL(kiosk.url("/")), page.clock.runFor(1)]);
    await page.clock.runFor(1);
    await tab.screenshot("idle-returned-home");
    tab.assertClean();
  });

  test("a touch restarts the idle time; БАЙНА closes the prompt and keeps the page", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await page.clock.runFor(50_000);
    await page.mouse.click(540, 1800);
    await page.clock.runFor(50_000);
    assert.deepEqual(await openDialogs(page), [], "the click restarted the 60 seconds");
    await page.clock.runFor(10_000);
    await page.locator("#id_redirect_modal").waitFor({ state: "visible" });

    await page.getByRole("button", { name: "БАЙНА" }).click();
    await page.locator("#id_redirect_modal").waitFor({ state: "hidden" });
    await page.clock.runFor(59_000);
    assert.equal(new URL(page.url()).pathname, PAGE);
    assert.deepEqual(await openDialogs(page), []);
    await page.clock.runFor(1_000);
    await page.locator("#id_redirect_modal").waitFor({ state: "visible" });
    tab.assertClean();
  });

  test("on the home page the idle time passes without a prompt", async () => {
    const tab = await kiosk.open("/", { clock: true });
    // The start page's menu check must be answered first: five fake minutes would otherwise time
    // it out and abort it.
    await tab.page.waitForLoadState("networkidle");
    await tab.page.clock.runFor(5 * 60_000);
    assert.deepEqual(await openDialogs(tab.page), []);
    assert.equal(new URL(tab.page.url()).pathname, "/");
    tab.assertClean();
  });
});

describe("dialog timers", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "dialogs" });
  });
  after(() => kiosk?.close());

  test("a message counts down 29 seconds and then goes home", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await page.evaluate(() => show_error_msg("Гүйлгээ амжилтгүй боллоо."));
    await page.locator("#id_message_modal").waitFor({ state: "visible" });
    assert.equal(await page.locator("#id_message_modal .message-head").textContent(), "Амжилтгүй");
    assert.equal(await timerText(page, "#id_message_modal"), "29");
    await tab.screenshot("message-error");
    await Promise.all([page.waitForURL(kiosk.url("/")), page.clock.runFor(29_000)]);
    tab.assertClean();
  });

  test("a dialog with a timer opened during the message's countdown cancels its return home", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await page.evaluate(() => show_error_msg("Гүйлгээ амжилттай", "", false));
    await page.clock.runFor(10_000);
    await page.evaluate(() => open_modal("#id_payment_type_modal", true, 30));
    await page.locator("#id_payment_type_modal").waitFor({ state: "visible" });
    assert.equal(await timerText(page, "#id_payment_type_modal"), "30");
    await tab.screenshot("dialog-over-message");

    // Past the message's 29 seconds: still here. The new dialog closes itself at its own end.
    await page.clock.runFor(25_000);
    assert.equal(new URL(page.url()).pathname, PAGE);
    await page.clock.runFor(5_000);
    assert.ok(!(await openDialogs(page)).includes("id_payment_type_modal"));
    assert.equal(new URL(page.url()).pathname, PAGE);
    tab.assertClean();
  });

  test("a dialog with a timer opened during the idle countdown cancels the return home", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await page.clock.runFor(60_000);
    await page.locator("#id_redirect_modal").waitFor({ state: "visible" });
    await page.clock.runFor(20_000);
    await page.evaluate(() => open_modal("#id_menu_modal", false, 29));
    await page.clock.runFor(15_000);
    assert.equal(new URL(page.url()).pathname, PAGE, "the idle prompt's 30 seconds are over");
    tab.assertClean();
  });
});
