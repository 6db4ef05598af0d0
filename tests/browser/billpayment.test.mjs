// Bill payment from number to receipt in mode kiosk: a private person by card, a company by card
// after the VAT-payer lookup, and a payment through the payment app. Each journey is checked in the
// simulator's journal (the steps in order, their bodies, one reference throughout), at the printer
// and on screen.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk } from "./harness.mjs";
import {
  MODES,
  assertPaid,
  assertReceiptPrinted,
  cardSaleSteps,
  choosePaymentType,
  closeAndGoHome,
  confirmCompany,
  holdRequests,
  insertCardAndPin,
  journalEntries,
  peerSteps,
  reachBillPayment,
  referencesSent,
  sentBody,
  waitForDialog,
} from "./journey.mjs";

const SEARCH = "/zerova/payment";

// The texts of the receipt's lines `fields`.
const receiptLines = (page, fields) => Promise.all(fields.map((field) => page.locator(`#reciept #${field}`).textContent()));
const NUMBER = "88110001"; // post-paid, 45'600 to pay
const ENTRNO = "3001245";
const VAT_PAYER = { register: "5317878", name: "Номин Трейд ХХК" };
const CARD_STEPS = cardSaleSteps("kiosk", "pay");

describe("bill payment in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "billpayment" });
  });
  after(() => kiosk?.close());

  test("a private person pays the bill by card: sale, payment with the sale, confirmation, receipt", async () => {
    await kiosk.simReset();
    const name = "bill-card-person";
    const tab = await kiosk.open(SEARCH, { clock: true });
    const { page } = tab;
    const reference = await reachBillPayment(tab, { number: NUMBER, name });
    assert.equal(await page.locator("#id_show_amount").textContent(), "45'600₮");
    await page.locator("#id_pay_btn").click();
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    const receipt = await receiptLines(page, ["service_name", "entrno", "phone_no", "pan", "billId"]);
    assert.deepEqual(receipt.slice(0, 4), ["Zerova төлбөр", ENTRNO, NUMBER, "421234******5678"]);
    await closeAndGoHome(tab, kiosk, { reference, name });

    assert.deepEqual(await peerSteps(kiosk), ["operator info", ...CARD_STEPS]);
    const info = await sentBody(kiosk, "operator", "info");
    assert.match(reference, /^\d{14}$/);
    assert.equal(info.id, reference, "the lookup's reference carries the payment");
    const references = await referencesSent(kiosk, CARD_STEPS);
    for (const [step, sent] of Object.entries(references)) assert.equal(sent, reference, step);

    const sale = await sentBody(kiosk, "device", "doSaleTransaction");
    assert.deepEqual(sale, { amount: "45600", db_ref_no: reference, vatps_bill_type: "1" });
    const { payment_lines: lines, ...pay } = await sentBody(kiosk, "operator", "pay");
    assert.deepEqual(pay, { cmd: "pay", msisdn: NUMBER, amount: "45600", vattype: "P", vatregno: "", id: reference });
    assert.equal(lines.length, 1);
    assert.deepEqual([lines[0].status, lines[0].response.response_code, lines[0].response.db_ref_no], [true, "000", reference]);
    const confirm = await sentBody(kiosk, "device", "confirmSaleCompleted");
    assert.deepEqual([confirm.trace_no, confirm.ddtd], [lines[0].response.trace_no, receipt[4]]);
    const [entry] = journalEntries(kiosk, reference);
    assert.deepEqual([entry.reference, entry.state, entry.amount, entry.payment_means], [reference, "confirmed", "45600", "card"]);
    tab.assertClean();
  });

  test("a company pays by card: its register number is looked up, paid as vattype C and printed", async () => {
    await kiosk.simReset();
    const name = "bill-card-company";
    const tab = await kiosk.open(SEARCH, { clock: true });
    const { page } = tab;
    const reference = await reachBillPayment(tab, { number: NUMBER, amount: "20000", name });
    await page.locator("input[name=receipt_type][value=company]").check({ force: true });
    await page.locator("#id_pay_btn").click();
    assert.equal(await confirmCompany(tab, name, VAT_PAYER.register), VAT_PAYER.name);
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    assert.deepEqual(await peerSteps(kiosk), ["operator info", "operator get-corp-vatname", ...CARD_STEPS]);
    assert.deepEqual(await sentBody(kiosk, "operator", "get-corp-vatname"), { cmd: "get-corp-vatname", vatregno: VAT_PAYER.register });
    assert.equal((await sentBody(kiosk, "device", "doSaleTransaction")).amount, "20000");
    const pay = await sentBody(kiosk, "operator", "pay");
    assert.deepEqual([pay.amount, pay.vattype, pay.vatregno, pay.id], ["20000", "C", VAT_PAYER.register, reference]);
    assert.equal(await page.locator("#reciept #customerName").textContent(), VAT_PAYER.name);
    assert.equal(await page.locator("#reciept #customerNo").textContent(), VAT_PAYER.register);
    tab.assertClean();
  });

  test("paid through the payment app: the QR sale is the payment line and no confirmation is sent", async () => {
    await kiosk.simReset();
    const name = "bill-qr";
    const tab = await kiosk.open(SEARCH, { clock: true });
    const { page } = tab;
    const reference = await reachBillPayment(tab, { number: NUMBER, name });
    await page.locator("#id_pay_btn").click();
    const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
    await choosePaymentType(tab, name, "qr");
    const inquiryRequest = await inquiry.next();
    await waitForDialog(page, "id_pass_modal");
    assert.equal(await page.locator("#id_pass_qr canvas").count(), 1, "the QR code is drawn");
    await tab.screenshot(`${name}-code`);
    const [charge] = await Promise.all([page.waitForRequest("**/zerova/ajax/pass-send-payment"), inquiryRequest.continue()]);
    await assertPaid(tab, { name, text: MODES.kiosk.paid });

    await assertReceiptPrinted(tab, kiosk, { reference, name });
    const steps = ["device passMpmSaleQr", "device passInquiry", "operator pay", "device printOperation"];
    assert.deepEqual(await peerSteps(kiosk), ["operator info", ...steps]);
    for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
    assert.equal((await sentBody(kiosk, "device", "passMpmSaleQr")).amount, "45600");
    const pay = await sentBody(kiosk, "operator", "pay");
    assert.deepEqual([pay.amount, pay.vattype, pay.vatregno], ["45600", "P", ""]);
    const { saleresp } = charge.postDataJSON();
    assert.equal(saleresp.response.response_code, "000");
    assert.equal(pay.payment_lines.length, 1);
    assert.deepEqual(
      [pay.payment_lines[0].response.trace_no, pay.payment_lines[0].response.rrn, pay.payment_lines[0].response.pan],
      [saleresp.response.trace_no, saleresp.response.rrn, "PASS APP"],
      "the payment app's sale is the payment line",
    );
    assert.equal(await page.locator("#reciept #pan").textContent(), "PASS APP");
    const [entry] = journalEntries(kiosk, reference);
    assert.deepEqual([entry.reference, entry.payment_means, entry.operator_code], [reference, "qr", "000"]);
    tab.assertClean();
  });
});
