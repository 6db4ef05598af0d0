// The IP-phone journeys: a new number bought by card or through the payment app, a new number
// taken free with a coupon, and a top-up by card; each checked at the peers (commands in order,
// the IPTV payment profile on every device step, no SIM handed out) and on the printed receipt.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaid,
  assertReceiptPrinted,
  cardSaleSteps,
  choosePaymentType,
  followTo,
  insertCardAndPin,
  journalEntries,
  message,
  openDialogs,
  payThroughApp,
  peerSteps,
  pressKeys,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const PROGRAM = "Lumivo";
const SSO_POLL_MS = 1500;
const IDENTITY = ["operator get-sso-url", "operator get-sso-result", "operator check-xyp-confirm", "operator check-user-debt"];
const RECEIPT_TITLE = "KV90 - ТӨЛБӨРИЙН БАРИМТ";

// The steps that matter: the login page and the number search are the browser's own.
const journeySteps = async (kiosk) => (await peerSteps(kiosk)).filter((step) => !/login-page|number-search/.test(step));
const handsOutSim = (steps) => steps.some((step) => /sim|dispenser/i.test(step));

// From the menu's new-number tile through the state login, consent and debt check to the numbers.
async function reachNumberPage(tab) {
  const { page } = tab;
  await page.locator("#id_new_number_tile").click();
  await waitForDialog(page, "id_emongolia_modal");
  await page.locator("#id_emongolia_btn").click();
  await until(async () => (await page.context().pages()).length > 1, "the login window");
  await followTo(page, "/kv90/new_number", () => page.clock.runFor(SSO_POLL_MS));
  await until(async () => (await page.locator(".number-tile").count()) > 0, "the first search");
}

// A value typed in the value dialog on the letter keyboard.
async function typeValue(page, field, keys) {
  await page.locator(field).click();
  await waitForDialog(page, "id_value_set_modal");
  await pressKeys(page, [...keys, "OK"]);
  await until(async () => !(await openDialogs(page)).includes("id_value_set_modal"), `the value of ${field}`);
}

// From the card page: the card `card`, the owner's details and the contact details, to payment.
async function fillContract(tab, { card, name }) {
  const { page } = tab;
  await tab.screenshot(`${name}-cards`);
  await followTo(page, "/kv90/new_number/contract/personal", () => page.locator(".offer-tile", { hasText: card }).click());
  assert.equal(await page.locator("[data-citizen='regnum']").textContent(), "УБ90010112");
  await followTo(page, "/kv90/new_number/contract/other", () => page.locator("#id_next_btn").click());
  await typeValue(page, "#id_email", [..."BAT@ZEROVA.MN"]);
  await typeValue(page, "#id_other_name", ["Э", "Э", "Ж"]);
  await typeValue(page, "#id_other_phone", [..."99112233"]);
  await followTo(page, "/kv90/new_number/transaction", () => page.locator("#id_next_btn").click());
  await tab.screenshot(`${name}-transaction`);
}

// On a fresh simulator, from the menu to the payment page of the silver number 77800777 on the
// "Гоё дугаар" card (40'000).
async function reachSilverNumberPayment(kiosk, name) {
  await kiosk.simReset();
  const tab = await kiosk.open("/kv90/", { clock: true });
  const { page } = tab;
  await reachNumberPage(tab);
  await tab.screenshot(`${name}-numbers`);
  await page.locator(".number-tile[data-number='77800777']").click();
  await waitForDialog(page, "id_confirm_modal");
  await followTo(page, "/kv90/new_number/card_select", () => page.locator("#id_confirm_btn").click());
  await fillContract(tab, { card: "Гоё дугаар", name });
  assert.equal(await page.locator("#id_show_amount").textContent(), "40'000 төг");
  return tab;
}

// The printed receipt is the IP phone's, naming the service and the number.
async function assertReceipt(page, { service, phone }) {
  assert.equal(await page.locator("#reciept .reciept-title").textContent(), RECEIPT_TITLE);
  assert.equal(await page.locator("#reciept #service_name").textContent(), service);
  assert.equal(await page.locator("#reciept #phone_no").textContent(), phone);
}

// Every device step of a card sale runs under the IPTV payment profile.
async function assertProgramOnCardSale(kiosk) {
  for (const command of ["insertCard", "insertPin", "doSaleTransaction", "confirmSaleCompleted"])
    assert.equal((await sentBody(kiosk, "device", command)).prg_name, PROGRAM, command);
}

describe("IP phone", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "kv90" });
  });
  after(() => kiosk?.close());

  test("journey 7: a new number bought by card is created, confirmed and receipted; no SIM", async () => {
    const name = "kv90-new-card";
    const tab = await reachSilverNumberPayment(kiosk, name);
    const { page } = tab;

    const created = page.waitForRequest("**/kv90/ajax/kv90createnumber");
    await page.locator("#id_pay_btn").click();
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    const request = (await created).postDataJSON();
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    const reference = await page.evaluate(() => glob_id);
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = await journeySteps(kiosk);
    assert.deepEqual(steps, [...IDENTITY, "operator newnumber-cards", ...cardSaleSteps("kiosk", "newnumber")]);
    assert.ok(!handsOutSim(steps), "no SIM is handed out");
    assert.deepEqual(
      [request.company, request.prg_name, request.productid, request.cardtype, request.numberfee, request.card_installfee],
      ["kv90", PROGRAM, "zoriruv_kv90", "K1", "30000", "10000"],
    );
    const command = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual([command.isforeign, command.prg_name, command.msisdn, command.grade], ["N", PROGRAM, "77800777", "silver"]);
    assert.equal(command.payment_lines.length, 1);
    assert.equal((await sentBody(kiosk, "device", "doSaleTransaction")).amount, "40000");
    await assertProgramOnCardSale(kiosk);
    await assertReceipt(page, { service: "KV90 Шинэ дугаар", phone: "77800777" });
    assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
    tab.assertClean();
  });

  test("a new number paid through the payment app is created with the app's sale, confirmed and receipted", async () => {
    const name = "kv90-new-qr";
    const tab = await reachSilverNumberPayment(kiosk, name);
    const { page } = tab;

    await page.locator("#id_pay_btn").click();
    const charge = await payThroughApp(tab, {
      name,
      endpoint: "/kv90/ajax/pass-kv90createnumber",
      start: () => choosePaymentType(tab, name, "qr"),
    });
    const posted = charge.postDataJSON();
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    const reference = await page.evaluate(() => glob_id);
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    assert.deepEqual(await journeySteps(kiosk), [
      ...IDENTITY, "operator newnumber-cards", "device passMpmSaleQr", "device passInquiry",
      "operator newnumber", "device confirmSaleCompleted", "device printOperation",
    ]);
    const sale = await sentBody(kiosk, "device", "passMpmSaleQr");
    assert.deepEqual([sale.amount, sale.prg_name], ["40000", PROGRAM]);
    const command = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual([command.prg_name, command.msisdn], [PROGRAM, "77800777"]);
    const line = command.payment_lines[0].response;
    assert.deepEqual([line.rrn, line.trace_no], [posted.saleresp.response.rrn, posted.saleresp.response.trace_no], "the app's sale is the payment line");
    assert.equal((await sentBody(kiosk, "device", "confirmSaleCompleted")).trace_no, posted.saleresp.response.trace_no);
    await assertReceipt(page, { service: "KV90 Шинэ дугаар", phone: "77800777" });
    assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
    tab.assertClean();
  });

  test("journey 8: a new number taken free with a coupon is created without payment and receipted", async () => {
    await kiosk.simReset();
    const name = "kv90-new-coupon";
    const tab = await kiosk.open("/kv90/", { clock: true });
    const { page } = tab;
    await reachNumberPage(tab);
    await page.locator(".number-tile[data-number='77801234']").click();
    await waitForDialog(page, "id_confirm_modal");
    await page.locator("#id_confirm_second_btn").click();
    await waitForDialog(page, "id_coupon_modal");
    await pressKeys(page, [..."KV90GIFT"]);
    await tab.screenshot(`${name}-coupon`);
    await followTo(page, "/kv90/new_number/card_select", () => pressKeys(page, ["OK"]));
    await fillContract(tab, { card: "Купон", name });
    assert.equal(await page.locator("#id_show_amount").textContent(), "0 төг");
    assert.ok(!(await page.locator("#id_payer_choice").isVisible()), "nothing to pay, no receipt type to choose");

    const created = page.waitForRequest("**/kv90/ajax/kv90createnumber");
    await page.locator("#id_pay_btn").click();
    const request = (await created).postDataJSON();
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    const reference = await page.evaluate(() => glob_id);
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = await journeySteps(kiosk);
    assert.deepEqual(steps, [...IDENTITY, "operator check-coupon", "operator newnumber-cards", "operator newnumber", "device printOperation"]);
    assert.ok(!handsOutSim(steps), "no SIM is handed out");
    assert.equal((await sentBody(kiosk, "operator", "check-coupon")).id, reference, "the coupon check's reference goes on");
    assert.deepEqual([request.productid, request.couponcode, request.prg_name], ["zoriruv_coupon", "KV90GIFT", PROGRAM]);
    const command = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual([command.isforeign, command.couponcode, command.prg_name], ["N", "KV90GIFT", PROGRAM]);
    assert.ok(!("payment_lines" in command));
    await assertReceipt(page, { service: "KV90 Шинэ дугаар", phone: "77801234" });
    assert.deepEqual(journalEntries(kiosk, reference), []);
    tab.assertClean();
  });

  test("a used coupon is refused on the number page", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open("/kv90/new_number", { form: { XypInfo: "{}" }, clock: true });
    const { page } = tab;
    await until(async () => (await page.locator(".number-tile").count()) > 0, "the first search");
    await page.locator(".number-tile").first().click();
    await waitForDialog(page, "id_confirm_modal");
    await page.locator("#id_confirm_second_btn").click();
    await waitForDialog(page, "id_coupon_modal");
    await pressKeys(page, [..."KV90USED", "OK"]);
    await waitForDialog(page, "id_message_modal");
    assert.match(await message(page), /Купон ашиглагдсан байна\./);
    assert.equal(new URL(page.url()).pathname, "/kv90/new_number");
    tab.assertClean();
  });

  test("journey 9: a top-up by card is charged as the IP phone's and receipted", async () => {
    await kiosk.simReset();
    const name = "kv90-unit-card";
    const tab = await kiosk.open("/kv90/unit", { clock: true });
    const { page } = tab;
    await page.locator("#id_zer_phone").click();
    await typeDigits(page, "77080001");
    await actionKey(page).click();
    await until(() => page.locator("#id_unit_area .unit-card").first().isVisible(), "the top-up cards");
    assert.equal(await page.locator("#id_prodname").textContent(), "ZoRiruv KV90");
    await tab.screenshot(`${name}-search`);
    await page.locator("#id_unit_area .unit-card", { hasText: "5'000₮" }).first().click();
    await waitForDialog(page, "id_confirm_modal");
    await followTo(page, "/kv90/unit_transaction", () => page.locator("#id_confirm_btn").click());
    await tab.screenshot(`${name}-transaction`);
    const reference = await page.evaluate(() => glob_id);

    const charged = page.waitForRequest("**/zerova/ajax/charge");
    await page.locator("#id_pay_btn").click();
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    const request = (await charged).postDataJSON();
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    assert.deepEqual([request.company, request.prg_name, request.entrno], ["kv90", PROGRAM, "7001001"]);
    const steps = await peerSteps(kiosk);
    assert.deepEqual(steps, ["operator info", "operator card", ...cardSaleSteps("kiosk", "charge")]);
    assert.ok(!handsOutSim(steps), "no SIM is handed out");
    const charge = await sentBody(kiosk, "operator", "charge");
    assert.deepEqual([charge.msisdn, charge.amount, charge.payment_lines.length], ["77080001", "5000", 1]);
    await assertProgramOnCardSale(kiosk);
    await assertReceipt(page, { service: "KV90 нэгж", phone: "77080001" });
    assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
    tab.assertClean();
  });

  test("a number of another service is refused before any top-up card is fetched", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open("/kv90/unit", { clock: true });
    const { page } = tab;
    await page.locator("#id_zer_phone").click();
    await typeDigits(page, "88990002");
    await actionKey(page).click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "KV90 Үйлчилгээний дугаар биш байна. Дугаараа шалгаад дахин оруулна уу.");
    assert.deepEqual(await peerSteps(kiosk), ["operator info"]);
    tab.assertClean();
  });
});
