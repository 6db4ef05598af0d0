// New numbers: from the promotional home screen (a SIM drawn and checked first) or from the
// operator menu (no SIM step), the customer identified and the debt checked, then number, package,
// card, contract and payment by card, by the payment app or nothing; the operator creates the
// number, the SIM comes out and the receipt is printed. Each journey is checked in the simulator's
// journal; the failures end in the page's error text with nothing half-done.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  assertFailed,
  assertPaidNotCompleted,
  choosePaymentType,
  closeAndGoHome,
  followTo,
  holdRequests,
  insertCardAndPin,
  journalEntries,
  message,
  openDialogs,
  peerSteps,
  pressKeys,
  sentBody,
  waitForDialog,
} from "./journey.mjs";

// The promotional home screen draws and checks a SIM before the new number; it shows with a
// promotion configured (in every mode on /zerova/pre_home). The operator menu, which a kiosk
// without promotions shows on /zerova/home, skips the SIM.
const FROM_HOME = { path: "/zerova/pre_home", steps: ["device dispenserGetSimNo", "operator check-sim"] };
const FROM_MENU = { path: "/zerova/home", steps: [] };
const PROMOS = JSON.stringify([
  { pk: "1", file: path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures", "promo.png"), length: "6", media_type: "image", link: "", text: "" },
]);
const SETTINGS = { "kioskSettings/SS_PROMO_PATH": PROMOS };
const FIRST_SIM_IMSI = "428990123456011";
const SSO_POLL_MS = 1500;
const IDENTITY = ["operator get-sso-url", "operator get-sso-result", "operator check-xyp-confirm", "operator check-user-debt"];
const PREPAID = "Урьдчилсан төлбөрт";
const POSTPAID = "Дараа төлбөрт";
const slot = (number) => `<span class="text-green">${number}</span>`;

// The steps the peers saw, less the login page and the number searches.
const journeySteps = async (kiosk) => (await peerSteps(kiosk)).filter((step) => !/login-page|number-search/.test(step));

// From the new-number tile of `from` to the number page: SIM (from home), login, consent and debt
// check.
async function reachNumberPage(tab, from) {
  const { page } = tab;
  await page.locator("#id_new_number_tile").click();
  await waitForDialog(page, "id_emongolia_modal");
  await page.locator("#id_emongolia_btn").click();
  await until(async () => (await page.context().pages()).length > 1, "the login window");
  await followTo(page, "/zerova/new-number", () => page.clock.runFor(SSO_POLL_MS));
  await until(async () => (await page.locator(".number-tile").count()) > 0, "the first search");
  assert.equal(await page.locator("input[name='SimNo']").inputValue(), from === FROM_HOME ? FIRST_SIM_IMSI : "");
}

// On the number page: the tab `type` searched, `pages` pages further on, `number` taken. Gives
// the confirmation's text.
async function takeNumber(tab, { type, number, pages = 0, name }) {
  const { page } = tab;
  const tile = page.locator(`.number-tile[data-number='${number}']`);
  await page.locator("#id_prodtype_tabs a", { hasText: type }).click();
  for (let i = 0; i < pages; ++i) {
    await until(() => page.locator("#id_next_page").isVisible(), "the next page arrow");
    await page.locator("#id_next_page").click();
  }
  await until(async () => (await tile.count()) === 1, `the number ${number}`);
  await tab.screenshot(`${name}-numbers`);
  await tile.click();
  await waitForDialog(page, "id_confirm_modal");
  const confirmation = await page.locator("#id_confirm_text").innerText();
  await followTo(page, "/zerova/new-number/package", () => page.locator("#id_confirm_btn").click());
  return confirmation;
}

// A value typed in the value dialog on the letter keyboard.
async function typeValue(page, field, keys) {
  await page.locator(field).click();
  await waitForDialog(page, "id_value_set_modal");
  await pressKeys(page, [...keys, "OK"]);
  await until(async () => !(await openDialogs(page)).includes("id_value_set_modal"), `the value of ${field}`);
}

// Package and card (prepaid only) by their names, the owner's details and the contact details, up
// to the page the contact page leads to. Returns the card names the card page offered.
async function fillContract(tab, { product, card, name, next }) {
  const { page } = tab;
  await tab.screenshot(`${name}-package`);
  const productTile = page.locator(".offer-tile", { hasText: product });
  let offered = [];
  if (card) {
    await followTo(page, "/zerova/new-number/cards", () => productTile.click());
    await tab.screenshot(`${name}-cards`);
    offered = await page.locator(".offer-tile .offer-name").allTextContents();
    await followTo(page, "/zerova/new-number/contract/personal", () => page.locator(".offer-tile", { hasText: card }).click());
  } else {
    await followTo(page, "/zerova/new-number/contract/personal", () => productTile.click());
  }
  assert.equal(await page.locator("[data-citizen='regnum']").textContent(), "УБ90010112");
  assert.equal(await page.locator("#id_birth_date").textContent(), "1990/01/01");
  await tab.screenshot(`${name}-personal`);
  await followTo(page, "/zerova/new-number/contract/other", () => page.locator("#id_next_btn").click());
  await typeValue(page, "#id_email", [..."BAT@ZEROVA.MN"]);
  await typeValue(page, "#id_other_name", ["Э", "Э", "Ж"]);
  await typeValue(page, "#id_other_phone", [..."99112233"]);
  await tab.screenshot(`${name}-contact`);
  await followTo(page, next, () => page.locator("#id_next_btn").click());
  await tab.screenshot(`${name}-${next.split("/").pop()}`);
  return offered;
}

// On the terms page: the terms read and agreed, the signature drawn and saved, then on to the
// payment page.
async function agreeAndSign(tab, name) {
  const { page } = tab;
  assert.equal(await page.locator("#id_buy_btn").isDisabled(), true);
  await page.locator("#id_terms_btn").click();
  await waitForDialog(page, "id_terms_modal");
  await tab.screenshot(`${name}-terms`);
  await page.locator("#id_terms_agree_btn").click();
  await page.locator("#id_signature_btn").click();
  await waitForDialog(page, "id_signature_modal");
  assert.equal(await page.locator("#id_signature_save_btn").isDisabled(), true, "nothing drawn yet");
  const pad = await page.locator("#id_signature_canvas").boundingBox();
  await page.mouse.move(pad.x + 100, pad.y + 200);
  await page.mouse.down();
  for (const [x, y] of [[200, 80], [300, 220], [420, 90], [560, 180]]) await page.mouse.move(pad.x + x, pad.y + y, { steps: 4 });
  await page.mouse.up();
  await tab.screenshot(`${name}-signature`);
  await page.locator("#id_signature_save_btn").click();
  await followTo(page, "/zerova/new-number/transaction", () => page.locator("#id_buy_btn").click());
  await tab.screenshot(`${name}-transaction`);
}

// The promotion code sent to `from` typed in its dialog and checked.
async function checkPromotionCode(tab, { from, code, name }) {
  const { page } = tab;
  await page.locator("#id_promo_code_btn").click();
  await waitForDialog(page, "id_promo_modal");
  await pressKeys(page, [...from]);
  await page.locator("#id_promo_code").click();
  await pressKeys(page, [...code]);
  await tab.screenshot(`${name}-code`);
  await page.locator("#id_promo_check_btn").click();
}

// The payment means chosen on the payment page and the payment made: the card read and its PIN
// typed, or the payment app's code shown and paid. Returns the creation request the page sent.
async function pay(tab, { mode, name, payment }) {
  const { page } = tab;
  const created = page.waitForRequest((request) => /create_new_number|pass-create-number/.test(request.url()));
  await page.locator("#id_pay_btn").click();
  if (payment === "card") {
    await insertCardAndPin(tab, { mode, name, start: () => choosePaymentType(tab, name, "card") });
  } else {
    const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
    await choosePaymentType(tab, name, "qr");
    const inquiryRequest = await inquiry.next();
    await waitForDialog(page, "id_pass_modal");
    await tab.screenshot(`${name}-code`);
    await inquiryRequest.continue();
  }
  return (await created).postDataJSON();
}

// What the peers do from the payment on, by payment means.
const paymentSteps = (mode, payment) =>
  payment === "card"
    ? [`device ${MODES[mode].cancel}`, "device insertCard", "device insertPin", `device ${MODES[mode].sale}`]
    : ["device passMpmSaleQr", "device passInquiry"];

const headAndText = async (page) => ({
  head: await page.locator("#id_message_modal .message-head").textContent(),
  text: await message(page),
});

// Journeys 1 and 2 (paid by card in both modes, by the payment app in mode kiosk) and journey 3
// (free) in both modes.
const PAID = [
  { payment: "card", modes: ["kiosk", "adkiosk"] },
  { payment: "qr", modes: ["kiosk"] },
];

for (const mode of ["kiosk", "adkiosk"]) {
  describe(`new number in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `newnumber-${mode}`, mode, settings: SETTINGS });
    });
    after(() => kiosk?.close());

    for (const { payment } of PAID.filter((journey) => journey.modes.includes(mode))) {
      test(`a prepaid number paid by ${payment}: SIM checked first, created, confirmed, SIM out, receipt`, async () => {
        await kiosk.simReset();
        const name = `newnumber-${payment}-${mode}`;
        const tab = await kiosk.open(FROM_HOME.path, { clock: true });
        const { page } = tab;
        await reachNumberPage(tab, FROM_HOME);
        await takeNumber(tab, { type: PREPAID, number: "85110028", name });
        await fillContract(tab, { product: "Урьдчилсан Энгийн", card: "Эхлэл 5000", name, next: "/zerova/new-number/transaction" });
        assert.equal(await page.locator("#id_show_amount").textContent(), "5'000 төг");

        const posted = await pay(tab, { mode, name, payment });
        await waitForDialog(page, "id_message_modal");
        const sim = `Сим картаа ${slot(4)} дугаараас`;
        const where = mode === "kiosk"
          ? `Баримтаа ${slot(3)} дугаараас, ${sim} авна уу.`
          : `Картаа ${slot(1)} дугаараас, ${sim}, Баримтаа ${slot(3)} дугаараас авна уу.`;
        assert.deepEqual(await headAndText(page), { head: "Гүйлгээ амжилттай", text: where });
        await tab.screenshot(`${name}-paid`);
        const reference = await page.evaluate(() => glob_id);
        await closeAndGoHome(tab, kiosk, { reference, name });

        assert.deepEqual(await journeySteps(kiosk), [
          ...FROM_HOME.steps, ...IDENTITY, "operator get-msisdn-reg-price", "operator newnumber-products", "operator newnumber-cards",
          "operator get-msisdn-reg-price", "operator get-msisdn-reg-price", ...paymentSteps(mode, payment),
          "operator newnumber", "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation",
        ]);
        const created = await sentBody(kiosk, "operator", "newnumber");
        assert.equal(created.id, reference);
        assert.equal(created.msisdn, "85110028");
        assert.equal(created.imsi, FIRST_SIM_IMSI);
        assert.equal(created.regno, "УБ90010112");
        assert.deepEqual([created.productid, created.cardtype, created.card_installfee], ["1101", "C05", "5000"]);
        assert.deepEqual([created.email, created.o_name, created.o_phone], ["BAT@ZEROVA.MN", "ЭЭЖ", "99112233"]);
        assert.equal(created.payment_lines.length, 1);
        const confirm = await sentBody(kiosk, "device", "confirmSaleCompleted");
        if (payment === "card") {
          assert.equal((await sentBody(kiosk, "device", MODES[mode].sale)).amount, "5000");
        } else {
          assert.equal((await sentBody(kiosk, "device", "passMpmSaleQr")).amount, "5000");
          const line = created.payment_lines[0].response;
          assert.deepEqual([line.rrn, line.trace_no], [posted.saleresp.response.rrn, posted.saleresp.response.trace_no], "the payment app's sale is the payment line");
          assert.equal(confirm.trace_no, posted.saleresp.response.trace_no, "confirmed with the payment app's trace number");
        }
        assert.equal(confirm.db_ref_no, reference);
        assert.equal((await sentBody(kiosk, "device", "dispenserGetSimCard")).db_ref_no, reference);
        assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
        tab.assertClean();
      });
    }

    test("a free number: no sale and no confirmation, still created, SIM out, no receipt", async () => {
      await kiosk.simReset();
      const name = `newnumber-free-${mode}`;
      const tab = await kiosk.open(FROM_HOME.path, { clock: true });
      const { page } = tab;
      await reachNumberPage(tab, FROM_HOME);
      await takeNumber(tab, { type: PREPAID, number: "85110346", name });
      await fillContract(tab, { product: "Урьдчилсан Энгийн", card: "Эхлэл үнэгүй", name, next: "/zerova/new-number/transaction" });
      assert.equal(await page.locator("#id_pay_btn").textContent(), "АВАХ");
      const creation = await holdRequests(page, "/zerova/ajax/create_new_number");
      await page.locator("#id_pay_btn").click();
      const held = await creation.next();
      assert.deepEqual(await page.locator("#id_wait_modal p:visible").allTextContents(), ["Уншиж байна.", "Түр хүлээнэ үү."], "nothing is paid");
      await held.continue();
      await waitForDialog(page, "id_message_modal");
      assert.deepEqual(await headAndText(page), {
        head: "Амжилттай",
        text: `Таны шинэ дугаар ${slot("85110346")}.<br>Сим картаа ${slot(4)} дугаараас авна уу.`,
      });
      await tab.screenshot(`${name}-done`);

      const steps = await peerSteps(kiosk);
      assert.deepEqual(steps.slice(steps.indexOf("operator newnumber")), ["operator newnumber", "device dispenserGetSimCard"]);
      const created = await sentBody(kiosk, "operator", "newnumber");
      assert.equal(created.payment_lines, undefined);
      assert.equal(created.cardtype, "C00");
      const reference = await page.evaluate(() => glob_id);
      assert.deepEqual(journalEntries(kiosk, reference), []);
      tab.assertClean();
    });
  });
}

describe("new number from the operator menu", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "newnumber-menu" });
  });
  after(() => kiosk?.close());

  test("a promotion code: the offered number with the promotion's card types only, created free", async () => {
    await kiosk.simReset();
    const name = "newnumber-promo";
    const tab = await kiosk.open(FROM_MENU.path, { clock: true });
    const { page } = tab;
    await reachNumberPage(tab, FROM_MENU);
    await checkPromotionCode(tab, { from: "88110001", code: "PROMO24", name });
    await waitForDialog(page, "id_promo_offer_modal");
    await tab.screenshot(`${name}-offer`);
    await followTo(page, "/zerova/new-number/package", () => page.locator("#id_take_offered_btn").click());
    const offered = await fillContract(tab, { product: "Урамшуулал 24", card: "Урамшуулалт 10000", name, next: "/zerova/new-number/transaction" });
    assert.deepEqual(offered, ["Урамшуулалт 10000", "Урамшуулалт 20000"]);
    await page.locator("#id_pay_btn").click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await page.locator("#id_message_modal .message-head").textContent(), "Амжилттай");

    assert.deepEqual(await journeySteps(kiosk), [
      ...IDENTITY, "operator newnumber-promocode", "operator newnumber-msisdncheck", "operator newnumber-products",
      "operator newnumber-cards", "operator get-msisdn-reg-price", "operator get-msisdn-reg-price",
      "operator newnumber", "device dispenserGetSimCard",
    ]);
    const promotion = await sentBody(kiosk, "operator", "newnumber-promocode");
    assert.deepEqual([promotion.msisdn, promotion.code], ["88110001", "PROMO24"]);
    assert.equal((await sentBody(kiosk, "operator", "newnumber-msisdncheck")).msisdn, "88110001");
    assert.equal((await sentBody(kiosk, "operator", "newnumber-products")).is_promo, "Y");
    const cards = await sentBody(kiosk, "operator", "newnumber-cards");
    assert.deepEqual([cards.cardTypes, cards.campaignCode, cards.ispromo], [["C10", "C20"], "CMP24", "Y"]);
    const created = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual(
      [created.msisdn, created.from_msisdn, created.ispromo, created.promo_code, created.promo_buy, created.cardTypes, created.cardtype],
      ["85117788", "88110001", "Y", "PROMO24", "Y", "C10,C20", "C10"],
    );
    assert.equal(created.id, promotion.id, "the promotion check's reference carries the sale");
    assert.equal(created.imsi, undefined, "no SIM was drawn");
    tab.assertClean();
  });

  test("a used code is refused; a valid one leads to the promotion's own number search", async () => {
    await kiosk.simReset();
    const name = "newnumber-promo-search";
    const tab = await kiosk.open(FROM_MENU.path, { clock: true });
    const { page } = tab;
    await reachNumberPage(tab, FROM_MENU);
    await checkPromotionCode(tab, { from: "88110001", code: "USED24", name });
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Таны оруулсан код ашиглах боломжгүй байна. Та кодоо шалгаад дахин оруулна уу.");
    await page.locator("#id_message_modal .message-close").click();

    await checkPromotionCode(tab, { from: "88110001", code: "PROMO24", name });
    await waitForDialog(page, "id_promo_offer_modal");
    await followTo(page, "/zerova/new-number-promo", () => page.locator("#id_take_new_btn").click());
    await until(async () => (await page.locator(".number-tile").count()) > 0, "the promotion's first search");
    assert.deepEqual(await page.locator("#id_ptype_tabs a:visible").allTextContents(), ["Бүгд"]);
    const carried = (field) => page.locator(`input[name='${field}']`).inputValue();
    assert.deepEqual(
      [await carried("ISPromo"), await carried("PromoCode"), await carried("PromoNumber"), await carried("Card"), await carried("CampaignCode")],
      ["Y", "PROMO24", "88110001", "C10,C20", "CMP24"],
    );
    await tab.screenshot(`${name}-numbers`);
    tab.assertClean();
  });

  test("the promotion dialog: the phone number on a digit keyboard, and every key gives the dialog its time again", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open(FROM_MENU.path, { clock: true });
    const { page } = tab;
    await reachNumberPage(tab, FROM_MENU);
    const visibleLayout = () => page.locator("#fixed-keyboard .vk-layout:not(.hidden)").getAttribute("data-lang");
    await page.locator("#id_promo_code_btn").click();
    await waitForDialog(page, "id_promo_modal");
    assert.equal(await visibleLayout(), "digits");
    await tab.screenshot("newnumber-promo-digits");
    await page.clock.runFor(25_000);
    await pressKeys(page, ["8"]);
    await page.clock.runFor(25_000);
    assert.deepEqual(await openDialogs(page), ["id_promo_modal"], "still open 50 s after it opened");
    await page.locator("#id_promo_code").click();
    assert.equal(await visibleLayout(), "en");
    await page.clock.runFor(30_000);
    assert.deepEqual(await openDialogs(page), [], "closed 30 s after the last key");
    tab.assertClean();
  });

  test("a number type's tab shows that type's numbers at once, and its number is sold as that type", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open(FROM_MENU.path, { clock: true });
    const { page } = tab;
    await reachNumberPage(tab, FROM_MENU);
    const shown = () => page.locator(".number-tile").evaluateAll((tiles) => tiles.map((tile) => tile.dataset.number));
    assert.ok((await shown()).includes("80100007"), "post-paid numbers first");
    await page.locator("#id_prodtype_tabs a", { hasText: PREPAID }).click();
    await until(async () => (await shown()).includes("80120769"), "the prepaid numbers, without another tap");
    assert.ok(!(await shown()).includes("80100007"), "no post-paid number left on the prepaid tab");
    await tab.screenshot("newnumber-tabs-prepaid");
    await page.locator(".number-tile[data-number='80120769']").click();
    await waitForDialog(page, "id_confirm_modal");
    await followTo(page, "/zerova/new-number/package", () => page.locator("#id_confirm_btn").click());
    assert.equal(await page.locator("input[name='ProdType']").first().inputValue(), "pps");
    tab.assertClean();
  });

  test("a post-paid number: no SIM step, through the terms and the signature, paid by card", async () => {
    await kiosk.simReset();
    const name = "newnumber-postpaid";
    const tab = await kiosk.open(FROM_MENU.path, { clock: true });
    const { page } = tab;
    await reachNumberPage(tab, FROM_MENU);
    const confirmation = await takeNumber(tab, { type: POSTPAID, number: "88008800", pages: 1, name });
    assert.ok(confirmation.includes("Азын дугаарын үнэ 150'000₮"), "the lucky number's price before any commitment");
    await fillContract(tab, { product: "Смарт 25", name, next: "/zerova/new-number/contract/privacy" });
    assert.deepEqual(
      await page.locator(".contract-list dd").allTextContents(),
      ["88008800", "5'000₮", "30'000₮", "150'000₮", "185'000₮"],
    );
    await agreeAndSign(tab, name);
    assert.equal(await page.locator("#id_show_amount").textContent(), "185'000 төг");
    await pay(tab, { mode: "kiosk", name, payment: "card" });
    await waitForDialog(page, "id_message_modal");
    const reference = await page.evaluate(() => glob_id);
    await closeAndGoHome(tab, kiosk, { reference, name });

    assert.deepEqual(await journeySteps(kiosk), [
      ...IDENTITY, "operator get-msisdn-reg-price", "operator newnumber-products", "operator get-msisdn-reg-price",
      ...paymentSteps("kiosk", "card"),
      "operator newnumber", "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation",
    ]);
    assert.equal((await sentBody(kiosk, "device", "doSaleTransaction")).amount, "185000");
    const created = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual(
      [created.msisdn, created.productid, created.numberfee, created.prod_installfee, created.prod_depositfee, created.cardtype],
      ["88008800", "1201", "150000", "5000", "30000", undefined],
    );
    assert.equal(created.imsi, undefined, "no SIM was drawn");
    assert.match(created.signature_data, /^data:image\/png;base64,/);
    assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
    tab.assertClean();
  });
});

describe("new number failures", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "newnumber-failures", settings: SETTINGS });
  });
  after(() => kiosk?.close());

  // Up to a prepaid number's payment page with the card of 5'000.
  async function reachPayment(tab, { from, number, name }) {
    await reachNumberPage(tab, from);
    await takeNumber(tab, { type: PREPAID, number, name });
    await fillContract(tab, { product: "Урьдчилсан Энгийн", card: "Эхлэл 5000", name, next: "/zerova/new-number/transaction" });
    return tab.page.evaluate(() => glob_id);
  }

  test("a SIM that fails its check goes to the bin and the customer is told", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "operator", command: "check-sim", code: "002", msg: "Сим карт идэвхжүүлэх боломжгүй.", once: true });
    const tab = await kiosk.open(FROM_HOME.path, { clock: true });
    const { page } = tab;
    await page.locator("#id_new_number_tile").click();
    await waitForDialog(page, "id_sim_rejected_modal");
    assert.equal(await page.locator("#id_sim_rejected_modal .modal-lead").textContent(), "Сим карт ашиглах боломжгүй байна. Дахин оролдно уу?");
    await tab.screenshot("newnumber-sim-rejected");
    assert.deepEqual(await peerSteps(kiosk), ["device dispenserGetSimNo", "operator check-sim", "device dispenserCardToBin"]);
    tab.assertClean();
  });

  test("a declined card: the decline is shown, the operator never hears of it, the SIM stays for another try", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "device", command: "doSaleTransaction", code: "055", msg: "Карт татгалзсан.", once: true });
    const name = "newnumber-declined";
    const tab = await kiosk.open(FROM_HOME.path, { clock: true });
    const reference = await reachPayment(tab, { from: FROM_HOME, number: "85110028", name });
    await pay(tab, { mode: "kiosk", name, payment: "card" });
    await assertFailed(tab, { name, text: "Карт татгалзсан. (055)" });

    const steps = await journeySteps(kiosk);
    assert.deepEqual(steps.slice(-4), paymentSteps("kiosk", "card"));
    assert.equal(steps.includes("operator newnumber"), false);
    assert.equal(steps.includes("device dispenserCardToBin"), false);
    assert.deepEqual(journalEntries(kiosk, reference).map((e) => [e.state, e.sale_code]), [["sale_declined", "055"]]);
    tab.assertClean();
  });

  test("the number is taken after the card was charged: the customer is told the amount was taken, the sale is left to reconcile, the SIM goes to the bin", async () => {
    await kiosk.simReset();
    const name = "newnumber-taken";
    const tab = await kiosk.open(FROM_HOME.path, { clock: true });
    const reference = await reachPayment(tab, { from: FROM_HOME, number: "85117822", name });
    await pay(tab, { mode: "kiosk", name, payment: "card" });
    await assertPaidNotCompleted(tab, kiosk, { name, reason: "Дугаар өөр хэрэглэгчид олгогдсон байна. (014)" });

    const steps = await journeySteps(kiosk);
    assert.deepEqual(steps.slice(-7), [
      ...paymentSteps("kiosk", "card"), "operator newnumber", "device dispenserCardToBin", "device printOperation",
    ]);
    assert.equal((await sentBody(kiosk, "operator", "newnumber")).id, reference);
    const [entry] = journalEntries(kiosk, reference, { unconfirmed: true });
    assert.deepEqual([entry.state, entry.operator_code, entry.sale_code, entry.amount], ["operator_answered", "014", "000", "5000"]);
    tab.assertClean();
  });
});
