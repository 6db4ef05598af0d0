// Data packages: the number looked up, its packages offered in tabs, one taken and paid by card or
// by QR; the operator sells it, the sale is confirmed and the receipt printed. Each journey is
// checked in the simulator's journal and the sale journal.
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
