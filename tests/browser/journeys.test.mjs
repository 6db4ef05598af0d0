// Customer journeys across the kiosk modes and when something goes wrong: bill payment and top-up
// by card in modes "toursim" and "adkiosk" (the device's commands and address, the dialogs with
// their slots and delays, the success text); in mode "kiosk" a declined card, an operator failure
// after the card was charged, and a device service that does not answer in time.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk } from "./harness.mjs";
import {
  MODES,
  assertFailed,
  assertPaid,
  assertPaidNotCompleted,
  cardSaleSteps,
  choosePaymentType,
  closeAndGoHome,
  insertCardAndPin,
  journalEntries,
  peerSteps,
  reachBillPayment,
  reachTopUp,
  referencesSent,
  sentBody,
} from "./journey.mjs";

const BILL = { search: "/zerova/payment", number: "88110001", amount: "45600" };
const TOP_UP = { search: "/zerova/unit", number: "85110001", card: "3'000", amount: "3000" };
const TOP_UP_LOOKUPS = ["operator info", "operator card", "operator dealer-check", "operator info"];

// Paid by card in `mode`: every step at the peers in order, on the mode's device address, with the
// one reference and the amount; the mode's success text and the receipt's service; the receipt at
// the printer although the customer closes the message at once.
async function assertCardSale(kiosk, tab, { mode, name, reference, lookups, operatorCommand, amount, serviceName }) {
  await assertPaid(tab, { name, text: MODES[mode].paid });
  assert.equal(await tab.page.locator("#reciept #service_name").textContent(), serviceName);
  await closeAndGoHome(tab, kiosk, { reference, name });
  const steps = cardSaleSteps(mode, operatorCommand);
  assert.deepEqual(await peerSteps(kiosk), [...lookups, ...steps]);
  for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
  const device = await kiosk.simJournal({ peer: "device" });
  assert.deepEqual([...new Set(device.map((entry) => entry.listener))], [MODES[mode].listener]);
  assert.equal((await sentBody(kiosk, "device", MODES[mode].sale)).amount, amount);
  const charge = await sentBody(kiosk, "operator", operatorCommand);
  assert.deepEqual([charge.amount, charge.vattype, charge.payment_lines.length], [amount, "P", 1]);
  const [entry] = journalEntries(kiosk, reference);
  assert.equal(entry.state, "confirmed");
}

for (const mode of ["toursim", "adkiosk"]) {
  describe(`journeys in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `journeys-${mode}`, mode });
    });
    after(() => kiosk?.close());

    test("bill payment by card", async () => {
      await kiosk.simReset();
      const name = `bill-card-${mode}`;
      const tab = await kiosk.open(BILL.search, { clock: true });
      const reference = await reachBillPayment(tab, { number: BILL.number, name });
      await tab.page.locator("#id_pay_btn").click();
      await insertCardAndPin(tab, { mode, name, start: () => choosePaymentType(tab, name, "card") });
      await assertCardSale(kiosk, tab, {
        mode,
        name,
        reference,
        lookups: ["operator info"],
        operatorCommand: "pay",
        amount: BILL.amount,
        serviceName: "Zerova төлбөр",
      });
      tab.assertClean();
    });

    test("top-up by card", async () => {
      await kiosk.simReset();
      const name = `topup-card-${mode}`;
      const tab = await kiosk.open(TOP_UP.search, { clock: true });
      const reference = await reachTopUp(tab, { number: TOP_UP.number, amount: TOP_UP.card, name });
      await insertCardAndPin(tab, { mode, name, start: () => tab.page.locator("#id_pay_btn").click() });
      await assertCardSale(kiosk, tab, {
        mode,
        name,
        reference,
        lookups: TOP_UP_LOOKUPS,
        operatorCommand: "charge",
        amount: TOP_UP.amount,
        serviceName: "Zerova нэгж",
      });
      tab.assertClean();
    });
  });
}

// Bill payment by card in mode kiosk up to the end of the PIN step; returns the reference.
async function payBillByCard(kiosk, tab, name) {
  const reference = await reachBillPayment(tab, { number: BILL.number, name });
  await tab.page.locator("#id_pay_btn").click();
  await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
  return reference;
}

describe("failures in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "journeys-failures" });
  });
  after(() => kiosk?.close());

  test("a declined card: the decline is shown, the operator never hears of it and the journal settles it as declined", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "device", command: "doSaleTransaction", code: "055", msg: "Карт татгалзсан.", once: true });
    const name = "bill-declined";
    const tab = await kiosk.open(BILL.search, { clock: true });
    const reference = await payBillByCard(kiosk, tab, name);
    await assertFailed(tab, { name, text: "Карт татгалзсан. (055)" });
    assert.deepEqual(await peerSteps(kiosk), ["operator info", ...cardSaleSteps("kiosk", "pay").slice(0, 4)]);
    assert.equal((await sentBody(kiosk, "device", "doSaleTransaction")).db_ref_no, reference);
    assert.deepEqual(journalEntries(kiosk, reference).map((e) => [e.state, e.sale_code]), [["sale_declined", "055"]]);
    assert.deepEqual(journalEntries(kiosk, reference, { unconfirmed: true }), [], "no money was taken: nothing to reconcile");
    tab.assertClean();
  });

  const OPERATOR_FAILURES = [
    {
      what: "the operator cannot be reached",
      scenario: { close: true },
      text: "Zerova API Хүсэлт хүлээж аваагүй. (U002)",
      state: "operator_answered",
      code: "U002",
    },
    {
      what: "the operator refuses the payment",
      scenario: { code: "051", msg: "Төлбөр хүлээн авах боломжгүй." },
      text: "Төлбөр хүлээн авах боломжгүй. (051)",
      state: "operator_answered",
      code: "051",
    },
  ];

  for (const { what, scenario, text, state, code } of OPERATOR_FAILURES) {
    test(`the card is charged and ${what}: the customer is told the amount was taken, no confirmation, the sale is left to reconcile`, async () => {
      await kiosk.simReset();
      await kiosk.simScenario({ peer: "operator", command: "pay", once: true, ...scenario });
      const name = `bill-operator-${code}`;
      const tab = await kiosk.open(BILL.search, { clock: true });
      const reference = await payBillByCard(kiosk, tab, name);
      await assertPaidNotCompleted(tab, kiosk, { name, reason: text });
      assert.deepEqual(await peerSteps(kiosk), ["operator info", ...cardSaleSteps("kiosk", "pay").slice(0, 5), "device printOperation"]);
      assert.equal((await sentBody(kiosk, "operator", "pay")).id, reference);
      const [entry] = journalEntries(kiosk, reference, { unconfirmed: true });
      assert.deepEqual([entry.state, entry.operator_code, entry.sale_code, entry.amount], [state, code, "000", BILL.amount]);
      tab.assertClean();
    });
  }
});

describe("device service time-out in mode kiosk", () => {
  const DEVICE_TIMEOUT_MS = 2000;
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "journeys-timeout", env: { ZERKIOSK_DEVICE_TIMEOUT_MS: String(DEVICE_TIMEOUT_MS) } });
  });
  after(() => kiosk?.close());

  test("a card reader that does not answer in time: the time-out is shown with its code and the card operation cancelled", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "device", command: "insertCard", delay_ms: 5 * DEVICE_TIMEOUT_MS, once: true });
    const name = "bill-device-timeout";
    const tab = await kiosk.open(BILL.search, { clock: true });
    const { page } = tab;
    const reference = await reachBillPayment(tab, { number: BILL.number, name });
    await page.locator("#id_pay_btn").click();
    await choosePaymentType(tab, name, "card");
    await assertFailed(tab, { name, text: "Halvora API response Time out. (U007)" });
    await kiosk.waitForJournal({ peer: "device" }, (entries) => entries.length === 3);
    assert.deepEqual(await peerSteps(kiosk), ["operator info", "device cancelOperation", "device insertCard", "device cancelOperation"]);
    assert.equal((await sentBody(kiosk, "device", "insertCard")).db_ref_no, reference);
    tab.assertClean();
  });
});
