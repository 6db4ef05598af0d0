// A sale paid for but not completed, for every paid service: the card is charged, then the operator
// refuses the sale or cannot be reached. The page must not freeze: no uncaught error, the wait
// dialog closed, the customer told that the money was taken (amount, reference, kiosk number, what
// to do) and given the same on a printed slip, the page back home once the message closes, and the
// sale left to reconcile in the sale journal.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { screenshotFile, startKiosk, until } from "./harness.mjs";
import { journalEntries, localeTexts, openDialogs, reachPath, sentBody, setLocale, waitForDialog } from "./journey.mjs";

const KIOSK_NUMBER = "K0001"; // the harness's kioskSettings KioskNumber

// How the operator ends the sale after the charge, row by row in turn.
const OPERATOR_ENDINGS = [
  { what: "refuses", scenario: { code: "051", msg: "Гүйлгээ хийх боломжгүй." }, reason: "Гүйлгээ хийх боломжгүй. (051)" },
  { what: "cannot be reached", scenario: { close: true }, reason: "Zerova API Хүсэлт хүлээж аваагүй. (U002)" },
];

const CITIZEN = JSON.stringify({ regnum: "УБ90010112", lastname: "Бат", firstname: "Болд", surname: "Боржигон", gender: "Эрэгтэй", birthDateAsText: "1990-01-01", passportAddress: "Улаанбаатар, Хан-Уул" });
const SATELLITE = { CardNo: "10203040", PhoneNo: "88119900", CustomerName: "Ганбаатар Энхтуяа" };
const SATELLITE_PACKAGE = { ...SATELLITE, MainPkgID: "TV-BASIC-3", Amount: "29700", Month: "3" };
const NEW_NUMBER = {
  XypInfo: CITIZEN, SimNo: "428990123456011", ProdType: "pps", Msisdn: "85110028", ProdCd: "1101", CardCd: "C05",
  ProdInstallFee: "0", ProdDepositFee: "0", CardInstallFee: "5000", CardDepositFee: "0", NumberPrice: "0", TotalAmount: "5000",
};
const IP_PHONE_NUMBER = {
  XypInfo: CITIZEN, ProdType: "kv90", Msisdn: "77080808", ProdCd: "zoriruv_kv90", ProdName: "ZoRiruv KV90", ProdInstallFee: "0",
  ProdDepositFee: "0", CardCd: "K1", CardName: "Гоё дугаар", CardInstallFee: "10000", CardDepositFee: "0", Grade: "silver",
  NumberAmount: "30000", TotalAmount: "40000",
};

// Every paid service of the operator's kiosk: its transaction page as its search page posts it,
// the operator command that follows the charge, the amount charged and the page's main button.
const SERVICES = [
  { service: "bill payment", route: "/zerova/payment-transaction", form: { Phone: "88110001", Amount: "45600", EntrNo: "3001245" }, command: "pay", amount: "45600" },
  { service: "top-up", route: "/zerova/unit-transaction", form: { Phone: "85110001", Amount: "5000", EntrNo: "", Action: "unit-charge" }, command: "charge", amount: "5000" },
  { service: "dealer top-up", route: "/zerova/unit-transaction", form: { Phone: "85110003", Amount: "50000", EntrNo: "", Action: "dealer-charge" }, command: "dealer-charge", amount: "50000" },
  { service: "new number", route: "/zerova/new-number/transaction", form: NEW_NUMBER, command: "newnumber", amount: "5000" },
  { service: "SIM restore", route: "/zerova/action-restore-sim", form: { Phone: "88110001", Amount: "5000", SimNo: "428990123456011", EntrNo: "3001245" }, command: "restoresim", amount: "5000", button: "#id_restore_btn" },
  { service: "package upgrade", route: "/zerova/additional/upsell-transaction", form: { Msisdn: "88110001", ProdCd: "1202", EntrNo: "3001245", ProdName: "Смарт 35", ProdID: "1201", DiffDepositFee: "20000" }, command: "upsell", amount: "20000", button: "#id_upsell_btn" },
  { service: "data package", route: "/zerova/data_package_transaction", form: { Phone: "85110001", Amount: "3000", ProductId: "D3000", EntrNo: "" }, command: "data-package", amount: "3000" },
  { service: "satellite TV top-up", route: "/tvxa/charge/transaction", form: { ...SATELLITE, Amount: "20000" }, command: "tivexa-charge", amount: "20000" },
  { service: "satellite TV package", route: "/tvxa/upsell/transaction", form: SATELLITE_PACKAGE, command: "tivexa-package", amount: "29700" },
  { service: "satellite TV leasing", route: "/tvxa/leasing/transaction", form: SATELLITE_PACKAGE, command: "tivexa-leasing", amount: "29700" },
  { service: "IPTV", route: "/lumivo/payment/transaction", form: { Phone: "50112233", Subid: "50112233", Amount: "27900", Package: "Стандарт" }, command: "pay", amount: "27900" },
  { service: "home internet bill", route: "/dalbo_internet/payment_transaction", form: { Phone: "88990001", Amount: "35000", EntrNo: "8001001" }, command: "pay", amount: "35000" },
  { service: "home internet top-up", route: "/dalbo_internet/unit_transaction", form: { Phone: "88990002", Action: "unit-charge", Amount: "20000", EntrNo: "8001002" }, command: "charge", amount: "20000" },
  { service: "IP phone top-up", route: "/kv90/unit_transaction", form: { Phone: "77080001", Action: "unit-charge", Amount: "5000", EntrNo: "7001001" }, command: "charge", amount: "5000" },
  { service: "IP phone number", route: "/kv90/new_number/transaction", form: IP_PHONE_NUMBER, command: "newnumber", amount: "40000" },
];

// Starts the payment with the page's main button and chooses the bank card where the page asks.
async function startCardPayment(page, button) {
  await page.locator(button).click();
  await until(async () => (await openDialogs(page)).some((id) => id !== "id_wait_modal"), "the payment's first dialog");
  if ((await openDialogs(page)).includes("id_payment_type_modal")) await page.locator("#id_pay_card_btn").click();
}

// The after-charge message as the customer sees it: its texts, the labels of its facts and the
// facts by name.
async function paidSaleShown(page) {
  return page.evaluate(() => {
    const $modal = $("#id_message_modal");
    const facts = {};
    $modal.find(".paid-sale-facts dd").each((i, value) => {
      facts[$(value).attr("data-paid")] = $(value).text();
    });
    return {
      head: $modal.find(".message-head").text(),
      text: $modal.find(".message-body").text(),
      labels: $modal.find(".paid-sale-facts dt").map((i, term) => $(term).text()).get(),
      facts,
      todo: $modal.find(".result-paid-sale .paid-keep-slip").text(),
      reason: $modal.find(".result-paid-sale .paid-reason").text(),
    };
  });
}

// What the operator's kiosk shows and prints, in Mongolian.
const MONGOLIAN = {
  head: "Төлбөр хасагдсан",
  text: "Таны төлбөр хасагдсан боловч үйлчилгээ хийгдсэнгүй.",
  labels: ["Хасагдсан дүн", "Гүйлгээний дугаар", "Киоскийн дугаар", "Огноо"],
  todo: "Хэвлэгдсэн хуудсыг хадгалж, Зерова-гийн үйлчилгээний төвд хандана уу.",
};

const grouped = (amount) => amount.replace(/\B(?=(\d{3})+(?!\d))/g, "'");

// The shown message, its time of day aside.
async function assertPaidSaleShown(page, expected) {
  const { facts, ...shown } = await paidSaleShown(page);
  const { date, ...rest } = facts;
  assert.match(date, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
  assert.deepEqual({ ...shown, facts: rest }, expected);
}

// The message is shown with the wait dialog closed, the slip reaches the printer under the
// sale's reference, closing the message goes home, and the sale waits for a person.
async function assertPaidSaleEnds(kiosk, tab, { reference, name }) {
  const { page } = tab;
  assert.deepEqual(await openDialogs(page), ["id_message_modal"]);
  await tab.screenshot(`${name}-paid-not-completed`);
  const prints = await until(async () => {
    await page.clock.runFor(50);
    const list = await kiosk.simPrints();
    return list.length > 0 && list;
  }, "the slip at the printer");
  assert.deepEqual(prints.map((print) => print.doc_name), [reference]);
  fs.writeFileSync(screenshotFile(`${name}-slip`), await kiosk.simPrintImage(prints[0].seq));
  await page.locator("#id_message_modal .message-close").click();
  await reachPath(tab, "/");
  const [entry] = journalEntries(kiosk, reference, { unconfirmed: true });
  assert.ok(entry, `the sale ${reference} is listed to reconcile`);
  tab.assertClean();
}

describe("a sale paid for but not completed, in every service of the operator's kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "paidsale" });
  });
  after(() => kiosk?.close());

  SERVICES.forEach(({ service, route, form, command, amount, button = "#id_pay_btn" }, row) => {
    const ending = OPERATOR_ENDINGS[row % OPERATOR_ENDINGS.length];
    test(`${service}: the card is charged and the operator ${ending.what}`, async () => {
      await kiosk.simReset();
      await kiosk.simScenario({ peer: "operator", command, once: true, ...ending.scenario });
      const reference = `2026011509${String(row).padStart(4, "0")}`;
      const name = `paidsale-${route.split("/").filter(Boolean).join("-")}-${command}`;
      const tab = await kiosk.open(route, { clock: true, form: { ...form, DbRefNo: reference } });
      const { page } = tab;
      await startCardPayment(page, button);
      await waitForDialog(page, "id_message_modal");
      await assertPaidSaleShown(page, {
        ...MONGOLIAN,
        facts: { amount: `${grouped(amount)}₮`, reference, kiosk: KIOSK_NUMBER },
        reason: ending.reason,
      });
      await assertPaidSaleEnds(kiosk, tab, { reference, name });
    });
  });
});

// The tourist kiosk's paid services, in its four languages: the operator refuses after the charge.
describe("a sale paid for but not completed, on the tourist kiosk", () => {
  const REFUSAL = OPERATOR_ENDINGS[0];
  const PASSPORT_POLL_MS = 2000;
  const PASS_OK_MS = 5000;
  const FOREIGN_PASSPORT_NUMBER = "533128271"; // the simulated reader's foreign passport
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "paidsale-toursim", mode: "toursim" });
  });
  after(() => kiosk?.close());

  // The message in the kiosk's language `locale`.
  function touristMessage(locale, amount, reference) {
    const texts = localeTexts(locale);
    return {
      head: texts.paid_head,
      text: texts.paid_not_completed,
      labels: [texts.paid_amount, texts.paid_reference, texts.paid_kiosk, texts.paid_date],
      facts: { amount: `${grouped(amount)} ${texts.mnt}`, reference, kiosk: KIOSK_NUMBER },
      todo: texts.paid_keep_slip,
      reason: REFUSAL.reason,
    };
  }

  // Reads the passport laid on the reader and gives the holder's consent.
  async function identify(page) {
    await waitForDialog(page, "id_passport_modal");
    await until(async () => {
      await page.clock.runFor(PASSPORT_POLL_MS);
      return (await openDialogs(page)).includes("id_pass_ok_modal");
    }, "the passport read");
    await page.clock.runFor(PASS_OK_MS);
    await waitForDialog(page, "id_nubia_policy_modal");
    await page.locator("#id_nubia_approve_btn").click();
    await until(() => page.locator("#id_pay_btn").isEnabled(), "the pay button");
  }

  test("tourist SIM in English: the passport as consented is what is sent; the creation is refused after the charge and the SIM goes to the bin", async () => {
    await kiosk.simReset();
    await setLocale(kiosk, "en-US");
    await kiosk.simPassport({ document: "foreign", after_ms: 0 });
    await kiosk.simScenario({ peer: "operator", command: "newnumber", once: true, ...REFUSAL.scenario });
    const purchase = { Msisdn: "85994411", CardCd: "T15", InstallFee: "30000", SimNo: "428990123456011", DbRefNo: "", ProdID: "1331249" };
    const tab = await kiosk.open("/tour_sim/tournumber_transaction", { clock: true, form: purchase });
    const { page } = tab;
    await identify(page);
    // Once the holder has consented, the page stops listening: another document laid on the
    // reader changes nothing of what the creation sends.
    await kiosk.waitForJournal({ peer: "passport", command: "close" });
    await kiosk.simPassport({ document: "mongolian", after_ms: 0 });
    const reference = await page.evaluate(() => glob_id);
    await page.locator("#id_pay_btn").click();
    await waitForDialog(page, "id_message_modal");
    await assertPaidSaleShown(page, touristMessage("en-US", "30000", reference));
    assert.equal((await sentBody(kiosk, "operator", "newnumber")).pass_num, FOREIGN_PASSPORT_NUMBER);
    await kiosk.waitForJournal({ peer: "device", command: "dispenserCardToBin" });
    await assertPaidSaleEnds(kiosk, tab, { reference, name: "paidsale-toursim-buy-en-US" });
  });

  ["mn-MN", "en-US", "kr-KR", "ch-CH"].forEach((locale, row) => {
    test(`tourist top-up in ${locale}: the operator refuses after the charge`, async () => {
      await kiosk.simReset();
      await setLocale(kiosk, locale);
      await kiosk.simScenario({ peer: "operator", command: "charge", once: true, ...REFUSAL.scenario });
      const reference = `2026011510${String(row).padStart(4, "0")}`;
      const form = { Phone: "85990001", Amount: "5000", DbRefNo: reference, EntrNo: "9001001" };
      const tab = await kiosk.open("/tour_sim/unit_transaction", { clock: true, form });
      const { page } = tab;
      await page.locator("#id_pay_btn").click();
      await waitForDialog(page, "id_message_modal");
      await assertPaidSaleShown(page, touristMessage(locale, "5000", reference));
      await assertPaidSaleEnds(kiosk, tab, { reference, name: `paidsale-toursim-topup-${locale}` });
    });
  });
});
