// Partner services from the customer's side: a satellite TV account top-up by card from the card
// number to the printed receipt (checked in the simulator's journal), the top-up amount refused on
// the page outside the account's limits, and partner tiles whose menu flag is off.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaid,
  assertReceiptPrinted,
  cardSaleSteps,
  followTo,
  insertCardAndPin,
  message,
  peerSteps,
  referencesSent,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const CARD = "10203040";
const ADMIN = "88119900";

// The account is looked up on the top-up page and `amount` typed; the action key then charges.
async function searchAccount(page, amount) {
  await page.locator("#id_tvxa_contract").click();
  await typeDigits(page, CARD);
  await actionKey(page).click();
  await until(async () => (await actionKey(page).textContent()) === "Цэнэглэх", "the account is found");
  await page.locator("#id_tvxa_amount").click();
  await typeDigits(page, amount);
}

describe("satellite TV", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "partners-tvxa" });
  });
  after(() => kiosk?.close());

  test("an account top-up by card: the sale names the satellite program and the receipt is the satellite's", async () => {
    await kiosk.simReset();
    const name = "tvxa-charge-card";
    const tab = await kiosk.open("/tvxa/charge", { clock: true });
    const { page } = tab;
    await searchAccount(page, "20000");
    assert.equal(await page.locator("#id_tvxa_customer").textContent(), "Ганбаатар Энхтуяа");
    assert.equal(await page.locator("#id_tvxa_remains").textContent(), "12'500₮");
    await tab.screenshot(`${name}-search`);
    await actionKey(page).click();
    await waitForDialog(page, "id_confirm_modal");
    await tab.screenshot(`${name}-confirm`);
    await followTo(page, "/tvxa/charge/transaction", () => page.locator("#id_confirm_btn").click());
    await tab.screenshot(`${name}-transaction`);
    const reference = await page.evaluate(() => glob_id);
    await page.locator("#id_pay_btn").click();
    await waitForDialog(page, "id_payment_type_modal");
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => page.locator("#id_pay_card_btn").click() });
    await assertPaid(tab, { name, text: MODES.kiosk.paid });
    await assertReceiptPrinted(tab, kiosk, { reference, name });

    const steps = cardSaleSteps("kiosk", "tivexa-charge");
    assert.deepEqual(await peerSteps(kiosk), ["operator tivexa-check", ...steps]);
    for (const [step, sent] of Object.entries(await referencesSent(kiosk, ["operator tivexa-check", ...steps])))
      assert.equal(sent, reference, step);
    assert.equal((await sentBody(kiosk, "device", "insertCard")).prg_name, "Tivexa");
    assert.deepEqual(await sentBody(kiosk, "device", "doSaleTransaction"), {
      amount: "20000",
      db_ref_no: reference,
      vatps_bill_type: "1",
      prg_name: "Tivexa",
    });
    const charge = await sentBody(kiosk, "operator", "tivexa-charge");
    assert.deepEqual(
      [charge.cardno, charge.amount, charge.vattype, charge.vatregno, charge.payment_lines.length],
      [CARD, "20000", "P", "", 1],
    );
    assert.equal((await sentBody(kiosk, "device", "confirmSaleCompleted")).prg_name, "Tivexa");
    assert.equal(await page.locator("#reciept .reciept-title").textContent(), "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ");
    assert.equal(await page.locator("#reciept #service_name").textContent(), "ТИВЕКСА данс цэнэглэх");
    assert.equal(await page.locator("#reciept #phone_no").textContent(), ADMIN);
    tab.assertClean();
  });

  test("a top-up amount outside the account's limits is refused on the page", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({
      peer: "operator",
      command: "tivexa-check",
      answer: {
        code: "000",
        billtype: "tivexa",
        id: "${id}",
        tivexa: { cardNo: CARD, adminNumber: ADMIN, customerName: "Ганбаатар", chargeMinLimit: 5000, chargeMaxLimit: 300000 },
      },
    });
    const tab = await kiosk.open("/tvxa/charge");
    const { page } = tab;
    const cases = [
      ["4999", "5'000 төг-өөс дээш дүн оруулна уу!"],
      ["300001", "Нэг удаад гүйлгээ хийх хэмжээнээс их байна.<br>Дээд хэмжээ : 300'000"],
    ];
    for (const [amount, refusal] of cases) {
      await page.goto(kiosk.url("/tvxa/charge"));
      await searchAccount(page, amount);
      await actionKey(page).click();
      await waitForDialog(page, "id_message_modal");
      assert.equal(await message(page), refusal, amount);
    }
    await tab.screenshot("tvxa-charge-refused");
    assert.deepEqual(await peerSteps(kiosk), ["operator tivexa-check", "operator tivexa-check"]);
    tab.assertClean();
  });
});

describe("partner menus", () => {
  let kiosk;
  before(async () => {
    // Kiosk K0004 has the satellite leasing and the home-internet top-up switched off.
    kiosk = await startKiosk({ name: "partners-menu", settings: { "kioskSettings/KioskNumber": "K0004" } });
  });
  after(() => kiosk?.close());

  test("a partner service whose menu flag is off is inert; the others stay live", async () => {
    const tiles = (page) =>
      page.evaluate(() => $("a.tile.perm_menu").map((i, a) => `${a.getAttribute("menu_key")} ${a.classList.contains("disabled_menu") ? "inert" : "live"}`).get());
    const expected = {
      "/tvxa": ["TivexaPackageExtend live", "TivexaChargeAccount live", "TivexaLeasingPayment inert"],
      "/dalbo_internet": ["DalboInternetPayment live", "DalboInternetCharge inert"],
    };
    for (const [route, states] of Object.entries(expected)) {
      const tab = await kiosk.open(route, { name: `partners-menu${route.replace("/", "-")}` });
      await until(async () => (await tiles(tab.page)).some((state) => state.endsWith("inert")), `${route} has its flags`);
      assert.deepEqual(await tiles(tab.page), states);
      await tab.screenshot(`partners-menu${route.replace("/", "-")}`);
      tab.assertClean();
      await tab.close();
    }
  });
});
