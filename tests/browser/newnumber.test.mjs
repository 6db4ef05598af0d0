// New numbers from the start page: a SIM drawn and checked, the customer identified, the debt
// checked, then number, package, card, contract and payment; the operator creates the number, the
// SIM comes out and the receipt is printed. Each journey is checked in the simulator's journal.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  closeAndGoHome,
  followTo,
  insertCardAndPin,
  message,
  openDialogs,
  peerSteps,
  pressKeys,
  sentBody,
  waitForDialog,
} from "./journey.mjs";

// The promotional home screen draws and checks a SIM before the new number; it shows with a
// promotion configured (in every mode on /zerova/pre_home).
const HOME = "/zerova/pre_home";
const PROMOS = JSON.stringify([
  { pk: "1", file: path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures", "promo.png"), length: "6", media_type: "image", link: "", text: "" },
]);
const FIRST_SIM_IMSI = "428990123456011";
const SSO_POLL_MS = 1500;
const slot = (number) => `<span class="text-green">${number}</span>`;

// From the start page's new-number tile to the number page: SIM, login, consent and debt check.
async function reachNumberPage(tab) {
  const { page } = tab;
  await page.locator("#id_new_number_tile").click();
  await waitForDialog(page, "id_emongolia_modal");
  await page.locator("#id_emongolia_btn").click();
  await until(async () => (await page.context().pages()).length > 1, "the login window");
  await followTo(page, "/zerova/new-number", () => page.clock.runFor(SSO_POLL_MS));
  await until(async () => (await page.locator(".number-tile").count()) > 0, "the first search");
}

// On the number page: the prepaid tab searched, `number` taken.
async function takePrepaidNumber(tab, number, name) {
  const { page } = tab;
  await page.locator("#id_prodtype_tabs a", { hasText: "Урьдчилсан төлбөрт" }).click();
  await page.locator("#id_search_btn").click();
  await until(async () => (await page.locator(`.number-tile[data-number='${number}']`).count()) === 1, `the number ${number}`);
  await tab.screenshot(`${name}-numbers`);
  await page.locator(`.number-tile[data-number='${number}']`).click();
  await waitForDialog(page, "id_confirm_modal");
  await followTo(page, "/zerova/new-number/package", () => page.locator("#id_confirm_btn").click());
}

// A value typed in the value dialog on the letter keyboard.
async function typeValue(page, field, keys) {
  await page.locator(field).click();
  await waitForDialog(page, "id_value_set_modal");
  await pressKeys(page, [...keys, "OK"]);
  await until(async () => !(await openDialogs(page)).includes("id_value_set_modal"), `the value of ${field}`);
}

// Package and card by their names, the owner's details and the contact details, up to the page
// the contact page leads to.
async function fillContract(tab, { product, card, name, next }) {
  const { page } = tab;
  await tab.screenshot(`${name}-package`);
  await followTo(page, "/zerova/new-number/cards", () => page.locator(".offer-tile", { hasText: product }).click());
  await tab.screenshot(`${name}-cards`);
  await followTo(page, "/zerova/new-number/contract/personal", () => page.locator(".offer-tile", { hasText: card }).click());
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
}

const headAndText = async (page) => ({
  head: await page.locator("#id_message_modal .message-head").textContent(),
  text: await message(page),
});

for (const mode of ["kiosk", "adkiosk"]) {
  describe(`new number in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `newnumber-${mode}`, mode, settings: { "kioskSettings/SS_PROMO_PATH": PROMOS } });
    });
    after(() => kiosk?.close());

    test("a prepaid number paid by card: SIM checked first, created, confirmed, SIM out, receipt", async () => {
      await kiosk.simReset();
      const name = `newnumber-card-${mode}`;
      const tab = await kiosk.open(HOME, { clock: true });
      const { page } = tab;
      await reachNumberPage(tab);
      await takePrepaidNumber(tab, "85110028", name);
      await fillContract(tab, { product: "Урьдчилсан Энгийн", card: "Эхлэл 5000", name, next: "/zerova/new-number/transaction" });
      assert.equal(await page.locator("#id_show_amount").textContent(), "5'000 төг");

      await page.locator("#id_pay_btn").click();
      await waitForDialog(page, "id_payment_type_modal");
      await insertCardAndPin(tab, { mode, name, start: () => page.locator("#id_pay_card_btn").click() });
      await waitForDialog(page, "id_message_modal");
      const sim = `Сим картаа ${slot(4)} дугаараас`;
      const where = mode === "kiosk"
        ? `Баримтаа ${slot(3)} дугаараас, ${sim} авна уу.`
        : `Картаа ${slot(1)} дугаараас, ${sim}, Баримтаа ${slot(3)} дугаараас авна уу.`;
      assert.deepEqual(await headAndText(page), { head: "Гүйлгээ амжилттай", text: `Гүйлгээ амжилттай <br>${where}` });
      await tab.screenshot(`${name}-paid`);
      const reference = await page.evaluate(() => glob_id);
      await closeAndGoHome(tab, kiosk, { reference, name });

      const { sale, cancel } = MODES[mode];
      const steps = (await peerSteps(kiosk)).filter((step) => !/login-page|number-search/.test(step));
      assert.deepEqual(steps, [
        "device dispenserGetSimNo", "operator check-sim", "operator get-sso-url", "operator get-sso-result",
        "operator check-xyp-confirm", "operator check-user-debt", "operator newnumber-products",
        "operator newnumber-cards", "operator get-msisdn-reg-price", "operator get-msisdn-reg-price",
        `device ${cancel}`, "device insertCard", "device insertPin", `device ${sale}`, "operator newnumber",
        "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation",
      ]);
      const created = await sentBody(kiosk, "operator", "newnumber");
      assert.equal(created.id, reference);
      assert.equal(created.msisdn, "85110028");
      assert.equal(created.imsi, FIRST_SIM_IMSI);
      assert.equal(created.regno, "УБ90010112");
      assert.deepEqual([created.productid, created.cardtype, created.card_installfee], ["1101", "C05", "5000"]);
      assert.deepEqual([created.email, created.o_name, created.o_phone], ["BAT@ZEROVA.MN", "ЭЭЖ", "99112233"]);
      assert.equal(created.payment_lines.length, 1);
      assert.equal((await sentBody(kiosk, "device", sale)).amount, "5000");
      assert.equal((await sentBody(kiosk, "device", "dispenserGetSimCard")).db_ref_no, reference);
      const journal = kiosk.saleJournal().filter((entry) => entry.reference === reference);
      assert.deepEqual(journal.map((entry) => entry.state), ["confirmed"]);
      tab.assertClean();
    });

    test("a free number: no sale and no confirmation, still created, SIM out, no receipt", async () => {
      await kiosk.simReset();
      const name = `newnumber-free-${mode}`;
      const tab = await kiosk.open(HOME, { clock: true });
      const { page } = tab;
      await reachNumberPage(tab);
      await takePrepaidNumber(tab, "85110346", name);
      await fillContract(tab, { product: "Урьдчилсан Энгийн", card: "Эхлэл үнэгүй", name, next: "/zerova/new-number/transaction" });
      assert.equal(await page.locator("#id_pay_btn").textContent(), "АВАХ");
      await page.locator("#id_pay_btn").click();
      await waitForDialog(page, "id_message_modal");
      assert.deepEqual(await headAndText(page), { head: "Амжилттай", text: `Сим картаа ${slot(4)} дугаараас авна уу.` });
      await tab.screenshot(`${name}-done`);

      const steps = await peerSteps(kiosk);
      const after = steps.slice(steps.indexOf("operator newnumber"));
      assert.deepEqual(after, ["operator newnumber", "device dispenserGetSimCard"]);
      const created = await sentBody(kiosk, "operator", "newnumber");
      assert.equal(created.payment_lines, undefined);
      assert.equal(created.cardtype, "C00");
      const reference = await page.evaluate(() => glob_id);
      assert.deepEqual(kiosk.saleJournal().filter((entry) => entry.reference === reference), []);
      tab.assertClean();
    });
  });
}

describe("new number failures", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "newnumber-failures", settings: { "kioskSettings/SS_PROMO_PATH": PROMOS } });
  });
  after(() => kiosk?.close());

  test("a SIM that fails its check goes to the bin and the customer is told", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "operator", command: "check-sim", code: "002", msg: "Сим карт идэвхжүүлэх боломжгүй.", once: true });
    const tab = await kiosk.open(HOME, { clock: true });
    const { page } = tab;
    await page.locator("#id_new_number_tile").click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Сим карт ашиглах боломжгүй байна. Дахин оролдно уу?");
    await tab.screenshot("newnumber-sim-rejected");
    assert.deepEqual(await peerSteps(kiosk), ["device dispenserGetSimNo", "operator check-sim", "device dispenserCardToBin"]);
    tab.assertClean();
  });
});
