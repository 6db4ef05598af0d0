// Top-ups: the search page's cards in their two carousels and the dealer tab, and the card top-up
// and dealer top-up transaction pages against the simulated peers.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";

const SEARCH = "/zerova/unit";

const openDialogs = (page) => page.evaluate(() => $(".modal.in").map((i, modal) => modal.id).get());
const message = (page) => page.locator("#id_message_modal .message-body").innerHTML();
const actionKey = (page) => page.locator("#id_main_numpad .numpad-action");
const tabs = (page) => page.locator("#id_unit_area .unit-tabs a").allTextContents();
const activeTab = (page) => page.locator("#id_unit_area .unit-tabs li.active a").textContent();

async function waitForDialog(page, id) {
  await until(async () => (await openDialogs(page)).includes(id), `dialog ${id}`);
}

async function typeDigits(page, digits) {
  for (const digit of digits) await page.locator("#id_main_numpad .numpad-key.symbol", { hasText: digit }).first().click();
}

// Types the number, searches, and waits for the lookups (info, cards, dealer check) to end.
async function search(page, number) {
  await page.locator("#id_zer_phone").click();
  await typeDigits(page, number);
  await actionKey(page).click();
  await until(async () => !(await openDialogs(page)).includes("id_wait_modal"), "the lookups");
}

describe("top-up search", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "topup-search" });
  });
  after(() => kiosk?.close());

  test("cards come in the two tabs, eight to a carousel page, the first non-empty tab active", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await search(page, "85110001");
    assert.deepEqual(await tabs(page), ["ХОНОГТОЙ", "ХОНОГГҮЙ"]);
    assert.equal(await activeTab(page), "ХОНОГТОЙ");
    const withDays = page.locator("#id_days_pane .unit-page");
    assert.equal(await withDays.count(), 2);
    assert.equal(await withDays.nth(0).locator(".unit-card").count(), 8);
    assert.equal(await withDays.nth(1).locator(".unit-card").count(), 1);
    assert.equal(await page.locator("#id_nodays_pane .unit-card").count(), 4);
    assert.equal(await page.locator("#id_days_pane .unit-card-gift").count(), 4);
    assert.equal(await page.locator("#id_prodname").textContent(), "Урьдчилсан Энгийн");
    await tab.screenshot("topup-cards");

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
    await search(page, "85110003");
    assert.deepEqual(await tabs(page), ["ХОНОГТОЙ", "ХОНОГГҮЙ", "МОБАЙЛ ДИЛЛЕР"]);
    assert.equal(await actionKey(page).textContent(), "Хайх");
    await page.locator("#id_unit_area .unit-tabs a", { hasText: "МОБАЙЛ ДИЛЛЕР" }).click();
    assert.equal(await actionKey(page).textContent(), "Цэнэглэх");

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
    await search(page, "85110005");
    assert.deepEqual(await tabs(page), ["МОБАЙЛ ДИЛЛЕР"]);
    assert.equal(await actionKey(page).textContent(), "Цэнэглэх");
    assert.deepEqual(await openDialogs(page), []);
    tab.assertClean();
  });

  test("without cards or a dealer account the card lookup's error is shown", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await search(page, "85110004");
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Цэнэглэх картын мэдээлэл олдсонгүй. (030)");
    tab.assertClean();
  });

  test("an inactive number is refused, and editing the number clears the cards", async () => {
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await search(page, "85110002");
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Идэвхгүй дугаар байна. Дугаараа шалгаад дахин оруулна уу.");
    await page.locator("#id_message_modal .message-close").click();

    await page.locator("#id_zer_phone").click();
    await page.locator("#id_main_numpad .numpad-key.clear").click();
    await search(page, "85110001");
    assert.ok((await page.locator("#id_unit_area .unit-card").count()) > 0);
    await page.locator("#id_main_numpad .numpad-key.delete").click();
    assert.equal(await page.locator("#id_unit_area .unit-card").count(), 0);
    tab.assertClean();
  });
});

// Searches, picks the card of `amount` (or the dealer amount) and lands on the transaction page.
async function reachTransaction(kiosk, number, amount) {
  const tab = await kiosk.open(SEARCH);
  const { page } = tab;
  await search(page, number);
  await page.locator("#id_unit_area .unit-card", { hasText: `${amount}₮` }).first().click();
  await waitForDialog(page, "id_confirm_modal");
  await Promise.all([page.waitForURL("**/zerova/unit-transaction"), page.locator("#id_confirm_btn").click()]);
  return tab;
}

describe("top-up transaction", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "topup-transaction" });
  });
  after(() => kiosk?.close());

  test("a person pays by card at once; the IP-phone number goes through the partner's profile", async () => {
    await kiosk.simReset();
    const tab = await reachTransaction(kiosk, "77080001", "5'000");
    const { page } = tab;
    await until(async () => (await page.evaluate(() => company)) === "kv90", "the company lookup");
    await page.locator("#id_pay_btn").click();
    const [card] = await kiosk.waitForJournal({ peer: "device", command: "insertCard" });
    assert.equal(card.json.service_params.prg_name, "Lumivo");
    const [sale] = await kiosk.waitForJournal({ peer: "device", command: "doSaleTransaction" });
    assert.equal(sale.json.service_params.prg_name, "Lumivo");
    const [charge] = await kiosk.waitForJournal({ peer: "operator", command: "charge" });
    assert.equal(charge.json.amount, "5000");
    assert.equal(charge.json.vattype, "P");
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Гүйлгээ амжилттай <br>Баримтаа <span class=\"text-green\">3</span> дугаараас авна уу.");
    await kiosk.waitForJournal({ peer: "device", command: "confirmSaleCompleted" });
    assert.equal(await page.locator("#reciept .reciept-title").textContent(), "KV90 - ТӨЛБӨРИЙН БАРИМТ");
    assert.equal(await page.locator("#reciept #service_name").textContent(), "KV90 нэгж");
    tab.assertClean();
  });

  test("a company chooses card or the payment app after the VAT-payer lookup", async () => {
    await kiosk.simReset();
    const tab = await reachTransaction(kiosk, "85110001", "3'000");
    const { page } = tab;
    await page.locator("input[name=receipt_type][value=company]").check({ force: true });
    await page.locator("#id_pay_btn").click();
    await waitForDialog(page, "id_company_register_modal");
    await page.evaluate(() => $("#id_company_regno").val("5317878").trigger("vkaction"));
    await waitForDialog(page, "id_vatname_modal");
    await page.locator("#id_vatname_btn").click();
    await waitForDialog(page, "id_payment_type_modal");
    await page.locator("#id_pay_pass_btn").click();
    await kiosk.waitForJournal({ peer: "device", command: "passInquiry" });
    const [charge] = await kiosk.waitForJournal({ peer: "operator", command: "charge" });
    assert.equal(charge.json.vattype, "C");
    assert.equal(charge.json.vatregno, "5317878");
    await kiosk.waitForJournal({ peer: "device", command: "confirmSaleCompleted" });
    await waitForDialog(page, "id_message_modal");
    tab.assertClean();
  });
});

describe("dealer top-up in mode adkiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "topup-dealer", mode: "adkiosk" });
  });
  after(() => kiosk?.close());

  test("the dealer account is loaded by card as a private person and its bank slip printed", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open(SEARCH);
    const { page } = tab;
    await search(page, "85110005");
    await typeDigits(page, "60000");
    await actionKey(page).click();
    await waitForDialog(page, "id_confirm_modal");
    await Promise.all([page.waitForURL("**/zerova/unit-transaction"), page.locator("#id_confirm_btn").click()]);

    await page.locator("#id_pay_btn").click();
    await waitForDialog(page, "id_payment_type_modal");
    await page.locator("#id_pay_card_btn").click();
    await kiosk.waitForJournal({ peer: "device", command: "processTxn" });
    const [charge] = await kiosk.waitForJournal({ peer: "operator", command: "dealer-charge" });
    assert.equal(charge.json.amount, "60000");
    assert.equal(charge.json.vattype, "P");
    const [confirm] = await kiosk.waitForJournal({ peer: "device", command: "confirmSaleCompleted" });
    assert.equal(confirm.json.service_params.ddtd, "Zerova Dealer charge");
    await waitForDialog(page, "id_message_modal");
    assert.match(await message(page), /^Гүйлгээ амжилттай/);
    assert.equal(await page.locator("#reciept #service_name").textContent(), "Zerova МД цэнэглэлт");
    assert.equal(await page.locator("#reciept #phone_no").textContent(), "85110005");
    await kiosk.waitForJournal({ peer: "device", command: "printOperation" });
    tab.assertClean();
  });
});
