// Partner services from the customer's side: each paid journey of the satellite TV, IPTV and
// home-internet services from the number to the printed receipt, checked in the simulator's journal
// (commands in order, reference, program name, the operator's body); an operator refusal after the
// card was charged; the top-up amount refused on the page outside the account's limits; and partner
// tiles whose menu flag is off.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertPaidNotCompleted,
  assertPaid,
  assertReceiptPrinted,
  cardSaleSteps,
  choosePaymentType,
  followTo,
  insertCardAndPin,
  journalEntries,
  message,
  payThroughApp,
  peerSteps,
  reachBillPayment,
  referencesSent,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const CARD = "10203040";
const ADMIN = "88119900";
const PACKAGE_LOOKUPS = ["operator tivexa-check", "operator tivexa-get-mainpackage", ...Array(3).fill("operator tivexa-get-package-prices")];

// The account is looked up on the top-up page and `amount` typed; the action key then charges.
async function searchAccount(page, amount) {
  await page.locator("#id_tvxa_contract").click();
  await typeDigits(page, CARD);
  await actionKey(page).click();
  await until(async () => (await actionKey(page).textContent()) === "Цэнэглэх", "the account is found");
  await page.locator("#id_tvxa_amount").click();
  await typeDigits(page, amount);
}

// A satellite service's account is looked up on its search page and carried to its choice page.
async function reachChoice(tab, name, choice) {
  const { page } = tab;
  await page.locator("#id_tvxa_contract").click();
  await typeDigits(page, CARD);
  await actionKey(page).click();
  await until(async () => (await actionKey(page).textContent()) === "Үргэлжлүүлэх", "the account is found");
  await tab.screenshot(`${name}-search`);
  await followTo(page, choice, () => actionKey(page).click());
  await until(() => page.locator(".tab-pane.active .unit-card, #id_leasing_grid .unit-card").first().isVisible(), "the choices");
  await tab.screenshot(`${name}-choice`);
}

// Taps the tile showing `label`, confirms, and follows to `transaction`; gives the reference.
async function chooseTile(tab, name, label, transaction) {
  const { page } = tab;
  await page.locator(".unit-card:visible", { hasText: label }).first().click();
  await waitForDialog(page, "id_confirm_modal");
  await tab.screenshot(`${name}-confirm`);
  await followTo(page, transaction, () => page.locator("#id_confirm_btn").click());
  await tab.screenshot(`${name}-transaction`);
  return page.evaluate(() => glob_id);
}

// Satellite account top-up of 20'000 from the search page to the transaction page.
async function reachAccountTopUp(tab, name) {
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
  return page.evaluate(() => glob_id);
}

// The paid journeys. `reach(tab, name)` goes from `route` to the transaction page and gives the
// reference; `pay` is "card" or "qr"; `charge` the operator command after the lookups, with `sent`
// the members it must carry and `absent` those it must not; `confirmed` whether a QR sale is
// confirmed to the device service (card sales always are); `program` the device's payment profile
// ("": the operator's own).
const JOURNEYS = [
  {
    title: "satellite account top-up by card",
    name: "tvxa-charge-card",
    route: "/tvxa/charge",
    reach: reachAccountTopUp,
    pay: "card",
    lookups: ["operator tivexa-check"],
    charge: "tivexa-charge",
    sent: { cardno: CARD, amount: "20000", vattype: "P", vatregno: "" },
    absent: ["main_pkid", "month"],
    program: "Tivexa",
    receipt: { title: "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ", service: "ТИВЕКСА данс цэнэглэх", phone: ADMIN },
  },
  {
    title: "satellite package extension by QR: packages in their order, the 3-month price of the first",
    name: "tvxa-upsell-qr",
    route: "/tvxa/upsell",
    reach: async (tab, name) => {
      await reachChoice(tab, name, "/tvxa/upsell/chose");
      const tabs = await tab.page.locator("#id_package_tabs li").allTextContents();
      assert.deepEqual(tabs, ["Үндсэн багц", "Кино багц", "Гэр бүл багц"], "ordered by orderByNo as text");
      return chooseTile(tab, name, "3 сар", "/tvxa/upsell/transaction");
    },
    pay: "qr",
    endpoint: "/tvxa/ajax/pass-upsell",
    lookups: PACKAGE_LOOKUPS,
    charge: "tivexa-package",
    sent: { cardno: CARD, main_pkid: "TV-BASIC-3", amount: "29700", month: "3", vattype: "P" },
    absent: [],
    confirmed: true,
    program: "Tivexa",
    receipt: { title: "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ", service: "ТИВЕКСА багц сунгах", phone: ADMIN },
  },
  {
    title: "satellite leasing instalment by card",
    name: "tvxa-leasing-card",
    route: "/tvxa/leasing",
    reach: async (tab, name) => {
      await reachChoice(tab, name, "/tvxa/leasing/chose");
      return chooseTile(tab, name, "2 САР", "/tvxa/leasing/transaction");
    },
    pay: "card",
    lookups: ["operator tivexa-check", "operator tivexa-check"],
    charge: "tivexa-leasing",
    sent: { cardno: CARD, amount: "30000", month: "2", vattype: "P" },
    absent: ["main_pkid"],
    program: "Tivexa",
    receipt: { title: "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ", service: "ТИВЕКСА лизингийн төлбөр", phone: ADMIN },
  },
  {
    title: "IPTV bill by card: the subscription's amount due",
    name: "lumivo-card",
    route: "/lumivo/payment",
    reach: async (tab, name) => {
      const { page } = tab;
      await page.locator("#id_zer_contract").click();
      await typeDigits(page, "50112233");
      await actionKey(page).click();
      await until(() => page.locator("#id_subid_grid .record-card").first().isVisible(), "the subscriptions");
      await tab.screenshot(`${name}-search`);
      await followTo(page, "/lumivo/payment/detail", () => page.locator("#id_subid_grid .record-card").first().click());
      assert.equal(await page.locator("#id_lumivo_amount").inputValue(), "27'900");
      await tab.screenshot(`${name}-detail`);
      await actionKey(page).click();
      await waitForDialog(page, "id_confirm_modal");
      await tab.screenshot(`${name}-confirm`);
      await followTo(page, "/lumivo/payment/transaction", () => page.locator("#id_confirm_btn").click());
      await tab.screenshot(`${name}-transaction`);
      return page.evaluate(() => glob_id);
    },
    pay: "card",
    lookups: ["operator search-lumivo"],
    charge: "pay",
    sent: { msisdn: "50112233", amount: "27900", vattype: "P" },
    absent: [],
    program: "Lumivo",
    receipt: { title: "ЛУМИВО - ТӨЛБӨРИЙН БАРИМТ", service: "Lumivo төлбөр", entrno: "50112233" },
  },
  {
    title: "home-internet bill by card: the unpaid amount",
    name: "dalbo-payment-card",
    route: "/dalbo_internet/payment",
    reach: (tab, name) => reachBillPayment(tab, { number: "88990001", name, transaction: "/dalbo_internet/payment_transaction" }),
    pay: "card",
    lookups: ["operator info"],
    charge: "pay",
    sent: { msisdn: "88990001", amount: "35000", vattype: "P" },
    absent: [],
    program: "",
    receipt: { title: "ДАЛБО ИНТЕРНЭТ - ТӨЛБӨРИЙН БАРИМТ", service: "Далбо Интернэт төлбөр", phone: "88990001" },
  },
  {
    title: "home-internet top-up by QR",
    name: "dalbo-unit-qr",
    route: "/dalbo_internet/unit",
    reach: async (tab, name) => {
      const { page } = tab;
      await page.locator("#id_zer_phone").click();
      await typeDigits(page, "88990002");
      await actionKey(page).click();
      await until(() => page.locator("#id_unit_area .unit-card").first().isVisible(), "the top-up cards");
      assert.equal(await page.locator("#id_prodname").textContent(), "Далбо Интернэт Урьдчилсан");
      await tab.screenshot(`${name}-search`);
      return chooseTile(tab, name, "20'000₮", "/dalbo_internet/unit_transaction");
    },
    pay: "qr",
    endpoint: "/zerova/ajax/pass-charge",
    lookups: ["operator info", "operator card"],
    charge: "charge",
    sent: { msisdn: "88990002", amount: "20000", vattype: "P" },
    absent: [],
    confirmed: true,
    program: "",
    receipt: { title: "ДАЛБО ИНТЕРНЭТ - ТӨЛБӨРИЙН БАРИМТ", service: "Далбо Интернэт нэгж", phone: "88990002" },
  },
];

// The steps at the peers from the payment to the printed receipt.
function saleSteps({ pay, charge, confirmed }) {
  if (pay === "card") return cardSaleSteps("kiosk", charge);
  const confirmation = confirmed ? ["device confirmSaleCompleted"] : [];
  return ["device passMpmSaleQr", "device passInquiry", `operator ${charge}`, ...confirmation, "device printOperation"];
}

// Pays on the transaction page by card or through the wallet app; gives the sale the operator got
// as its one payment line, as the device service answered it (card) or the page posted it (QR).
async function pay(tab, journey) {
  const { name } = journey;
  await tab.page.locator("#id_pay_btn").click();
  if (journey.pay === "card") {
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    return null;
  }
  const posted = await payThroughApp(tab, { name, endpoint: journey.endpoint, start: () => choosePaymentType(tab, name, "qr") });
  return posted.postDataJSON().saleresp;
}

const pick = (object, keys) => Object.fromEntries(keys.map((key) => [key, object[key]]));

describe("partner journeys", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "partners-journeys" });
  });
  after(() => kiosk?.close());

  for (const journey of JOURNEYS) {
    test(journey.title, async () => {
      await kiosk.simReset();
      const { name } = journey;
      const tab = await kiosk.open(journey.route, { clock: true });
      const { page } = tab;
      const reference = await journey.reach(tab, name);
      const saleresp = await pay(tab, journey);
      await assertPaid(tab, { name, text: MODES.kiosk.paid });
      await assertReceiptPrinted(tab, kiosk, { reference, name });

      const steps = saleSteps(journey);
      assert.deepEqual(await peerSteps(kiosk), [...journey.lookups, ...steps]);
      for (const [step, sent] of Object.entries(await referencesSent(kiosk, steps))) assert.equal(sent, reference, step);
      const charge = await sentBody(kiosk, "operator", journey.charge);
      assert.deepEqual(pick(charge, Object.keys(journey.sent)), journey.sent);
      for (const key of journey.absent) assert.ok(!(key in charge), `${journey.charge} carries no ${key}`);
      assert.equal(charge.payment_lines.length, 1);
      // The sale and its confirmation leave an empty program name out.
      const program = journey.program ? { prg_name: journey.program } : {};
      if (journey.pay === "card") {
        assert.equal((await sentBody(kiosk, "device", "insertCard")).prg_name, journey.program);
        const sale = await sentBody(kiosk, "device", "doSaleTransaction");
        assert.deepEqual(sale, { amount: journey.sent.amount, db_ref_no: reference, vatps_bill_type: "1", ...program });
      } else {
        const sale = await sentBody(kiosk, "device", "passMpmSaleQr");
        assert.deepEqual(pick(sale, ["amount", "prg_name"]), { amount: journey.sent.amount, prg_name: journey.program });
      }
      if (saleresp) assert.equal(charge.payment_lines[0].response.rrn, saleresp.response.rrn, "the app's sale is the payment line");
      if (journey.pay === "card" || journey.confirmed) {
        const confirmation = await sentBody(kiosk, "device", "confirmSaleCompleted");
        assert.deepEqual(pick(confirmation, ["trace_no", "prg_name"]), {
          trace_no: charge.payment_lines[0].response.trace_no,
          prg_name: program.prg_name,
        });
      }

      assert.equal(await page.locator("#reciept .reciept-title").textContent(), journey.receipt.title);
      assert.equal(await page.locator("#reciept #service_name").textContent(), journey.receipt.service);
      if (journey.receipt.phone) assert.equal(await page.locator("#reciept #phone_no").textContent(), journey.receipt.phone);
      if (journey.receipt.entrno) assert.equal(await page.locator("#reciept #entrno").textContent(), journey.receipt.entrno);
      assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
      tab.assertClean();
    });
  }

  test("the satellite operator refuses the top-up after the card was charged: the customer is told the amount was taken and the sale left to reconcile", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "operator", command: "tivexa-charge", code: "051", msg: "Төлбөр хүлээн авах боломжгүй.", once: true });
    const name = "tvxa-charge-refused-after-sale";
    const tab = await kiosk.open("/tvxa/charge", { clock: true });
    const reference = await reachAccountTopUp(tab, name);
    await tab.page.locator("#id_pay_btn").click();
    await insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") });
    await assertPaidNotCompleted(tab, kiosk, { name, reason: "Төлбөр хүлээн авах боломжгүй. (051)" });
    assert.deepEqual(await peerSteps(kiosk), ["operator tivexa-check", ...cardSaleSteps("kiosk", "tivexa-charge").slice(0, 5), "device printOperation"]);
    assert.equal((await sentBody(kiosk, "device", "doSaleTransaction")).prg_name, "Tivexa");
    const [entry] = journalEntries(kiosk, reference, { unconfirmed: true });
    assert.deepEqual([entry.state, entry.operator_code, entry.sale_code, entry.amount], ["operator_answered", "051", "000", "20000"]);
    tab.assertClean();
  });
});

describe("satellite TV account limits", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "partners-tvxa" });
  });
  after(() => kiosk?.close());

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
