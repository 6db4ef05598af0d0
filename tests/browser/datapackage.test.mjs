// Data packages: the number looked up, its packages offered in tabs, one taken and paid by card or
// by QR; the operator sells it, the sale is confirmed and the receipt printed. The package upgrade:
// a post-paid number proven by one-time code, a larger product chosen and its additional deposit
// paid by card. Each journey is checked in the simulator's journal and the sale journal.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaid,
  assertReceiptPrinted,
  choosePaymentType,
  followTo,
  holdRequests,
  insertCardAndPin,
  journalEntries,
  peerSteps,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const PAYMENTS = {
  card: {
    pay: (tab, name) => insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") }),
    sale: [`device ${MODES.kiosk.cancel}`, "device insertCard", "device insertPin", `device ${MODES.kiosk.sale}`],
  },
  qr: {
    pay: async (tab, name) => {
      const inquiry = await holdRequests(tab.page, "/ajax/pass_inquiry");
      await choosePaymentType(tab, name, "qr");
      const held = await inquiry.next();
      await waitForDialog(tab.page, "id_pass_modal");
      await held.continue();
    },
    sale: ["device passMpmSaleQr", "device passInquiry"],
  },
};

describe("data package", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "datapackage" });
  });
  after(() => kiosk?.close());

  for (const [means, { pay, sale }] of Object.entries(PAYMENTS)) {
    test(`a package paid by ${means}: sold, confirmed, receipt`, async () => {
      await kiosk.simReset();
      const name = `datapackage-${means}`;
      const tab = await kiosk.open("/zerova/data_package", { clock: true });
      const { page } = tab;
      await page.locator("#id_zer_phone").click();
      await typeDigits(page, "85110001");
      await actionKey(page).click();
      await until(async () => (await page.locator("#id_package_area .unit-card").count()) > 0, "the packages");
      const tabs = await page.locator("#id_package_area .unit-tabs a").allTextContents();
      assert.deepEqual(tabs, ["ДАТА БАГЦ", "ӨДРИЙН БАГЦ", "ЭНТЕРТАЙНМЕНТ"]);
      await tab.screenshot(`${name}-packages`);
      await page.locator("#id_data_pane .unit-card", { hasText: "5GB" }).click();
      await waitForDialog(page, "id_confirm_modal");
      await tab.screenshot(`${name}-confirm`);
      await followTo(page, "/zerova/data_package_transaction", () => page.locator("#id_confirm_btn").click());
      assert.equal(await page.locator("#id_show_amount").textContent(), "8'000 төг");
      await tab.screenshot(`${name}-transaction`);
      await page.locator("#id_pay_btn").click();
      await pay(tab, name);
      await assertPaid(tab, { name, text: MODES.kiosk.paid });
      const reference = await page.evaluate(() => glob_id);
      await assertReceiptPrinted(tab, kiosk, { reference, name });

      const steps = (await peerSteps(kiosk)).filter((step) => step !== "operator login-page");
      assert.deepEqual(steps, [
        "operator info", "operator get-data-package", ...sale, "operator data-package",
        "device confirmSaleCompleted", "device printOperation",
      ]);
      const sold = await sentBody(kiosk, "operator", "data-package");
      assert.deepEqual([sold.msisdn, sold.product_id, sold.amount, sold.vattype, sold.id], ["85110001", "DP002", "8000", "P", reference]);
      assert.equal(sold.payment_lines.length, 1);
      assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
      tab.assertClean();
    });
  }
});

// Types the number on the upgrade's first page and asks for its products.
async function lookUp(page, number) {
  await page.locator("#id_zer_phone").click();
  await typeDigits(page, number);
  await actionKey(page).click();
}

// Confirms the upgrade question and the one-time code, which leads to the product page.
async function proveByCode(page) {
  await waitForDialog(page, "id_confirm_modal");
  assert.equal(await page.locator("#id_prodname").textContent(), "Смарт 25");
  await page.locator("#id_confirm_btn").click();
  await waitForDialog(page, "id_otp_confirm_modal");
  await page.locator("#id_otp_send_btn").click();
  await waitForDialog(page, "id_phoneotp_modal");
  const otpPad = page.locator("#id_phoneotp_modal .numpad");
  for (const digit of "1234") await otpPad.locator(".numpad-key.symbol", { hasText: digit }).first().click();
  await followTo(page, "/zerova/additional/action-upsell", () => otpPad.locator(".numpad-action").click());
}

describe("package upgrade", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "upsell" });
  });
  after(() => kiosk?.close());

  test("a larger product whose deposit is paid by card: upgraded, confirmed, receipt", async () => {
    await kiosk.simReset();
    const name = "upsell-card";
    const tab = await kiosk.open("/zerova/additional/upsell", { clock: true });
    const { page } = tab;
    await lookUp(page, "88110001");
    await tab.screenshot(`${name}-number`);
    await proveByCode(page);
    assert.deepEqual(await page.locator("#id_upsell_grid .unit-card-title").allTextContents(), ["Смарт 35", "Бизнес 55", "Смарт 29"]);
    await tab.screenshot(`${name}-products`);
    await page.locator("#id_upsell_grid .upsell-card", { hasText: "Смарт 35" }).click();
    await waitForDialog(page, "id_confirm_modal");
    await followTo(page, "/zerova/additional/upsell-transaction", () => page.locator("#id_confirm_btn").click());
    assert.equal(await page.locator("#id_show_amount").textContent(), "20'000₮");
    assert.equal(await page.locator("#id_upsell_btn").textContent(), "Төлөх");
    await tab.screenshot(`${name}-transaction`);
    await page.locator("#id_upsell_btn").click();
    await PAYMENTS.card.pay(tab, name);
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    const reference = await page.evaluate(() => glob_id);
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = (await peerSteps(kiosk)).filter((step) => step !== "operator login-page");
    assert.deepEqual(steps, [
      "operator info", "operator send-otp", "operator check-otp", "operator get-upsell-prod", ...PAYMENTS.card.sale,
      "operator upsell", "device confirmSaleCompleted", "device printOperation",
    ]);
    const upgraded = await sentBody(kiosk, "operator", "upsell");
    assert.deepEqual(
      [upgraded.msisdn, upgraded.old_prodid, upgraded.new_prodid, upgraded.deposit_amount, upgraded.entrno, upgraded.id],
      ["88110001", "1201", "1202", "20000", "3001245", reference],
    );
    assert.equal(upgraded.payment_lines.length, 1);
    assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
    tab.assertClean();
  });

  test("a product that needs no more deposit: the request sent without a sale", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open("/zerova/additional/upsell", { clock: true });
    const { page } = tab;
    await lookUp(page, "88110001");
    await proveByCode(page);
    await page.locator("#id_upsell_grid .upsell-card", { hasText: "Смарт 29" }).click();
    await waitForDialog(page, "id_confirm_modal");
    await followTo(page, "/zerova/additional/upsell-transaction", () => page.locator("#id_confirm_btn").click());
    assert.equal(await page.locator("#id_upsell_btn").textContent(), "БАГЦЫГ АХИУЛАХ");
    await page.locator("#id_upsell_btn").click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await page.locator("#id_message_modal .message-head").textContent(), "Амжилттай");
    assert.equal(
      await page.locator("#id_message_modal .message-body").textContent(),
      "88110001 Дугаарыг дараа сарын 1-ээс Смарт 29 руу шилжүүлэх хүсэлт амжилттай илгээлээ.",
    );
    await tab.screenshot("upsell-free-done");

    const steps = (await peerSteps(kiosk)).filter((step) => step !== "operator login-page");
    assert.deepEqual(steps, ["operator info", "operator send-otp", "operator check-otp", "operator get-upsell-prod", "operator upsell"]);
    const upgraded = await sentBody(kiosk, "operator", "upsell");
    assert.deepEqual([upgraded.amount, upgraded.new_prodid, upgraded.payment_lines], ["0", "1204", undefined]);
    tab.assertClean();
  });

  test("a prepaid number is refused before any code is sent", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open("/zerova/additional/upsell", { clock: true });
    const { page } = tab;
    await lookUp(page, "85110001");
    await waitForDialog(page, "id_message_modal");
    assert.equal(
      await page.locator("#id_message_modal .message-body").textContent(),
      "Дараа төлбөрт дугаар биш байна. Дугаараа шалгаад дахин оруулна уу.",
    );
    assert.deepEqual((await peerSteps(kiosk)).filter((step) => step !== "operator login-page"), ["operator info"]);
    tab.assertClean();
  });
});
