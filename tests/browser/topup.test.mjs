// Top-ups: the search page's cards in their two tabs and the dealer tab, and the top-up
// journeys from number to receipt: a person by card (an IP-phone number, through the partner's
// payment profile), a company through the payment app, and a dealer account by card per kiosk
// mode. Each journey is checked in the simulator's journal, at the printer and on screen.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { layoutFaults, startKiosk } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaid,
  assertReceiptPrinted,
  cardSaleSteps,
  choosePaymentType,
  confirmCompany,
  followTo,
  holdRequests,
  insertCardAndPin,
  message,
  openDialogs,
  peerSteps,
  reachTopUp,
  referencesSent,
  searchTopUp,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const SEARCH = "/zerova/unit";
const LOOKUPS = ["operator info", "operator card", "operator dealer-check"];

const tabs = (page) => page.locator("#id_unit_area .unit-tabs a").allTextContents();
const activeTab = (page) => page.locator("#id_unit_area .unit-tabs li.active a").textContent();

describe("top-up search", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "topup-search" });
  });
  after(() => kiosk?.close());

  test("cards come in the two tabs, each tab one grid, the first non-empty tab active, the pad folded away", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    const pad = page.locator("#id_main_numpad");
    await searchTopUp(page, "85110001");
    assert.deepEqual(await tabs(page), ["ХОНОГТОЙ", "ХОНОГГҮЙ"]);
    assert.equal(await activeTab(page), "ХОНОГТОЙ");
    assert.equal(await page.locator("#id_days_pane .choice-grid").count(), 1);
    assert.equal(await page.locator("#id_days_pane .unit-card:visible").count(), 9);
    assert.equal(await page.locator("#id_nodays_pane .unit-card").count(), 4);
    assert.equal(await pad.isVisible(), false, "the pad gives the cards its room");
    assert.deepEqual(await layoutFaults(page), []);
    assert.equal(await page.locator("#id_days_pane .unit-card-gift").count(), 4);
    assert.equal(await page.locator("#id_prodname").textContent(), "Урьдчилсан Энгийн");
    await tab.screenshot("topup-cards");
    await page.locator("#id_zer_phone").click();
    assert.equal(await pad.isVisible(), true, "tapping the number brings the pad back");

    await page.locator("#id_days_pane .unit-card", { hasText: "8'000₮" }).click();
    await waitForDialog(page, "id_confirm_modal");
    assert.equal(
      await page.locator("#id_confirm_text").innerHTML(),
      "<span class=\"text-green\">85110001</span> дугаарт <span class=\"text-green\">8'000<br></span> нэгж авах уу?<br>",
    );
    tab.assertClean();
  });

  test("an active dealer gets the dealer tab, whose key loads the account from 50'000", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await searchTopUp(page, "85110003");
    assert.deepEqual(await tabs(page), ["ХОНОГТОЙ", "ХОНОГГҮЙ", "МОБАЙЛ ДИЛЛЕР"]);
    assert.equal(await actionKey(page).textContent(), "Хайх");
    await page.locator("#id_unit_area .unit-tabs a", { hasText: "МОБАЙЛ ДИЛЛЕР" }).click();
    assert.equal(await actionKey(page).textContent(), "Цэнэглэх");
    assert.deepEqual(await layoutFaults(page), [], "the dealer amount and the pad fit the screen");

    await typeDigits(page, "49999");
    await actionKey(page).click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "50'000₮ болон түүнээс дээш дүн оруулна уу");
    await page.locator("#id_message_modal .message-close").click();

    await page.locator("#id_zer_amount").click();
    await page.locator("#id_main_numpad .numpad-key.clear").click();
    await typeDigits(page, "50000");
    await actionKey(page).click();
    await waitForDialog(page, "id_confirm_modal");
    assert.equal(
      await page.locator("#id_confirm_text").innerHTML(),
      "<span class=\"text-green\">85110003</span> дугаарын Мобайл Диллерийн дансыг " +
        "<span class=\"text-green\">50'000</span> төгрөгөөр цэнэглэх үү?",
    );
    await Promise.all([page.waitForURL("**/zerova/unit-transaction"), page.locator("#id_confirm_btn").click()]);
    assert.ok(await page.locator("#id_pay_btn", { hasText: "ЦЭНЭГЛЭХ" }).isVisible());
    tab.assertClean();
  });

  test("a dealer whose cards cannot be listed gets the dealer tab alone, ready to load", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await searchTopUp(page, "85110005");
    assert.deepEqual(await tabs(page), ["МОБАЙЛ ДИЛЛЕР"]);
    assert.equal(await actionKey(page).textContent(), "Цэнэглэх");
    assert.deepEqual(await openDialogs(page), []);
    tab.assertClean();
  });

  test("without cards or a dealer account the card lookup's error is shown", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await searchTopUp(page, "85110004");
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Цэнэглэх картын мэдээлэл олдсонгүй. (030)");
    tab.assertClean();
  });

  test("an inactive number is refused, and editing the number clears the cards", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await searchTopUp(page, "85110002");
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Идэвхгүй дугаар байна. Дугаараа шалгаад дахин оруулна уу.");
    await page.locator("#id_message_modal .message-close").click();

    await page.locator("#id_zer_phone").click();
    await page.locator("#id_main_numpad .numpad-key.clear").click();
    await searchTopUp(page, "85110001");
    assert.ok((await page.locator("#id_unit_area .unit-card").count()) > 0);
    await page.locator("#id_zer_phone").click();
    await page.locator("#id_main_numpad .numpad-key.delete").click();
    assert.equal(await page.locator("#id_unit_area .unit-card").count(), 0);
    tab.assertClean();
  });
});

describe("top-up journeys in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "topup-transaction" });
  });
  after(() => kiosk?.close());

  test("a person tops up an IP-phone number by card, through the partner's payment profile", async () => {
    await kiosk.simReset();
    const name = "topup-card-kv90";
    const tab = await kiosk.open(SEARCH, { clock: true });
    const { page } = tab;
    const reference = await reachTopUp(tab, { number: "77080001", amount: "5'000", name });
    assert.equal(await page.evaluate(() => company), "kv90");
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => page.locator("#id_pay_btn").click() });
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = cardSaleSteps("kiosk", "charge");
    assert.deepEqual(await peerSteps(kiosk), [...LOOKUPS, "operator info", ...steps]);
    for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
    assert.equal((await sentBody(kiosk, "operator", "dealer-check")).id, reference, "the dealer check's reference carries the top-up");
    assert.equal((await sentBody(kiosk, "device", "insertCard")).prg_name, "Lumivo");
    const sale = await sentBody(kiosk, "device", "doSaleTransaction");
    assert.deepEqual(sale, { amount: "5000", db_ref_no: reference, vatps_bill_type: "1", prg_name: "Lumivo" });
    const charge = await sentBody(kiosk, "operator", "charge");
    assert.deepEqual(
      [charge.cmd, charge.msisdn, charge.amount, charge.vattype, charge.vatregno, charge.payment_lines.length],
      ["charge", "77080001", "5000", "P", "", 1],
    );
    const confirm = await sentBody(kiosk, "device", "confirmSaleCompleted");
    assert.deepEqual([confirm.trace_no, confirm.prg_name], [charge.payment_lines[0].response.trace_no, "Lumivo"]);
    assert.equal(await page.locator("#reciept .reciept-title").textContent(), "KV90 - ТӨЛБӨРИЙН БАРИМТ");
    assert.equal(await page.locator("#reciept #service_name").textContent(), "KV90 нэгж");
    tab.assertClean();
  });

  test("a company tops up through the payment app after the VAT-payer lookup; the sale is confirmed", async () => {
    await kiosk.simReset();
    const name = "topup-qr-company";
    const tab = await kiosk.open(SEARCH, { clock: true });
    const { page } = tab;
    const reference = await reachTopUp(tab, { number: "85110001", amount: "3'000", name });
    await page.locator("input[name=receipt_type][value=company]").check({ force: true });
    await page.locator("#id_pay_btn").click();
    assert.equal(await confirmCompany(tab, name, "5317878"), "Номин Трейд ХХК");
    const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
    await choosePaymentType(tab, name, "qr");
    const inquiryRequest = await inquiry.next();
    await waitForDialog(page, "id_pass_modal");
    await tab.screenshot(`${name}-code`);
    const [posted] = await Promise.all([page.waitForRequest("**/zerova/ajax/pass-charge"), inquiryRequest.continue()]);
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = ["device passMpmSaleQr", "device passInquiry", "operator charge", "device confirmSaleCompleted", "device printOperation"];
    assert.deepEqual(await peerSteps(kiosk), [...LOOKUPS, "operator info", "operator get-corp-vatname", ...steps]);
    for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
    const { saleresp } = posted.postDataJSON();
    const charge = await sentBody(kiosk, "operator", "charge");
    assert.deepEqual([charge.amount, charge.vattype, charge.vatregno], ["3000", "C", "5317878"]);
    assert.equal(charge.payment_lines[0].response.rrn, saleresp.response.rrn, "the payment app's sale is the payment line");
    assert.equal((await sentBody(kiosk, "device", "confirmSaleCompleted")).trace_no, saleresp.response.trace_no);
    assert.equal(await page.locator("#reciept #customerName").textContent(), "Номин Трейд ХХК");
    tab.assertClean();
  });
});

// The dealer account is loaded by card as a private person, the insert-card dialog on screen while
// the card is read.
for (const mode of ["kiosk", "adkiosk"]) {
  describe(`dealer top-up in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `topup-dealer-${mode}`, mode });
    });
    after(() => kiosk?.close());

    test("the dealer account is loaded by card and its bank slip printed", async () => {
      await kiosk.simReset();
      const name = `topup-dealer-${mode}`;
      const tab = await kiosk.open(SEARCH, { clock: true });
      const { page } = tab;
      await searchTopUp(page, "85110005");
      await typeDigits(page, "60000");
      await actionKey(page).click();
      await waitForDialog(page, "id_confirm_modal");
      await tab.screenshot(`${name}-search`);
      await followTo(page, "/zerova/unit-transaction", () => page.locator("#id_confirm_btn").click());
      await tab.screenshot(`${name}-transaction`);
      const reference = await page.evaluate(() => glob_id);
      await page.locator("#id_pay_btn").click();
      await insertCardAndPin(tab, { mode, name, start: () => choosePaymentType(tab, name, "card") });
      await assertPaid(tab, { name, text: MODES[mode].paid });
      await assertReceiptPrinted(tab, kiosk, { reference, name });

      const steps = cardSaleSteps(mode, "dealer-charge");
      assert.deepEqual(await peerSteps(kiosk), [...LOOKUPS, ...steps]);
      for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
      assert.equal((await sentBody(kiosk, "device", MODES[mode].sale)).prg_name, undefined);
      const charge = await sentBody(kiosk, "operator", "dealer-charge");
      assert.deepEqual(Object.keys(charge), ["cmd", "msisdn", "amount", "vattype", "id", "payment_lines"]);
      assert.deepEqual([charge.msisdn, charge.amount, charge.vattype], ["85110005", "60000", "P"]);
      const confirm = await sentBody(kiosk, "device", "confirmSaleCompleted");
      assert.deepEqual([confirm.ddtd, confirm.prg_name], ["Zerova Dealer charge", undefined]);
      assert.equal(await page.locator("#reciept #service_name").textContent(), "Zerova МД цэнэглэлт");
      assert.equal(await page.locator("#reciept #phone_no").textContent(), "85110005");
      tab.assertClean();
    });
  });
}
