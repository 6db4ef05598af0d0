// The tourist kiosk: a visitor buys a tourist or expat number (offer, SIM drawn and checked,
// passport read on the simulated reader, registry consent, card, creation, SIM out, receipt) in
// each of the four languages, tops up a tourist number, and is stopped before any payment when
// the passport cannot be read or the SIM is refused. Each journey is checked in the simulator's
// journal; the passport's data reach the operator and nothing else of the kiosk.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { layoutFaults, reachFaults, startKiosk, until } from "./harness.mjs";
import {
  actionKey,
  closeAndGoHome,
  followTo,
  insertCardAndPin,
  localeTexts,
  message,
  openDialogs,
  peerSteps,
  reachPath,
  sentBody,
  setLocale,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PASSPORTS = JSON.parse(fs.readFileSync(path.join(ROOT, "sim/data/passport.json"), "utf8"));
const FIRST_SIM_IMSI = "428990123456011";
const RESERVED_NUMBER = "85994411";
const PASSPORT_POLL_MS = 2000;
const PASS_OK_MS = 5000;

const ENGLISH = localeTexts("en-US");
// The keys of the tourist pages' own texts.
const PAGE_KEYS = [
  "newtour", "chargetour", "phone_number", "pay_amount", "person", "corporate", "pay", "main_menu",
  "data", "unit", "expire_date", "passport_read", "pass_read_ok", "suc_head", "nubia_header",
  "nubia_text", "nubia_continue", "payment_txn", "success_title", "success_sim", "success_text",
];

// Neither a key nor the English text of a key (where the language has its own) is on screen.
async function assertNothingLeaks(page, texts) {
  const shown = await page.evaluate(() => document.body.innerText);
  for (const key of PAGE_KEYS) {
    assert.ok(!shown.includes(key), `the key ${key} is on screen`);
    if (texts[key] !== ENGLISH[key] && ENGLISH[key].length > 3) {
      assert.ok(!shown.includes(ENGLISH[key]), `the English "${ENGLISH[key]}" is on screen`);
    }
  }
}

// The one currency word of each language; every other one is out of place.
const CURRENCIES = { "en-US": "MNT", "kr-KR": "투그릭", "ch-CH": "图格里克", "mn-MN": "₮" };
const CURRENCY_PATTERN = /MNT|₮|투그릭|图格里克|(?<![а-яөүё])төг(?![а-яөүё])/gi;
// Latin words any language shows: the brand, the device words and the data units.
const LATIN_WORDS = new Set(["Zerova", "SIM", "PIN", "OK", "GB", "MB", "RRN"]);

// What the screen (and the receipt drawn for printing) shows in another language than `locale`:
// Cyrillic in English, Korean and Chinese beyond the fixed legal paragraph; Latin words in
// Korean, Chinese and Mongolian; a currency other than the language's own. Names are left out:
// `names` (a passport's), the operator's offer names, the kiosk's name and the card reader's entry
// mode on the receipt and the tax system's lottery code, which are what they are in any
// language; so are the language buttons, each in its own.
async function foreignTexts(page, locale, names = []) {
  let text = await page.evaluate((skip) => {
    const parts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (element.closest(skip) || !element.checkVisibility()) continue;
      parts.push(node.textContent);
    }
    return parts.join(" ");
  }, "script, style, .lang-tabs, p.policy-legal[lang=mn], .offer-name, #kiosk_name, #entry_mode, #lottery");
  for (const name of names) text = text.split(name).join(" ");
  const faults = [];
  if (locale !== "mn-MN") faults.push(...(text.match(/\S*[\u0400-\u04FF]+\S*/g) ?? []).map((word) => `Cyrillic: ${word}`));
  if (locale !== "en-US") {
    const latin = (text.match(/[A-Za-z]{2,}/g) ?? []).filter((word) => !LATIN_WORDS.has(word));
    faults.push(...latin.map((word) => `Latin: ${word}`));
  }
  const currencies = new Set((text.match(CURRENCY_PATTERN) ?? []).filter((word) => word !== CURRENCIES[locale]));
  faults.push(...[...currencies].map((word) => `currency: ${word}`));
  return faults;
}

// How a passport names its holder on the consent.
const passportNames = (document) => {
  const fields = PASSPORTS.documents[document];
  return [fields["English surname"], fields["English first name"], fields["The passport number from MRZ"]];
};

async function assertOneLanguage(page, locale, screen, names) {
  assert.deepEqual(await foreignTexts(page, locale, names), [], `${screen} in ${locale}`);
}

// The card and PIN dialogs' texts in a language.
const prompts = (texts) => ({ card: texts.enter_card, pin: texts.enter_pin });

const headAndText = async (page) => ({
  head: await page.locator("#id_message_modal .message-head").textContent(),
  text: await message(page),
});

// Offers page to the purchase page: the offer with `data`, its confirmation, the number reserved,
// the consent notice, the SIM drawn and checked; each screen in the one language `locale`.
async function reachPurchase(tab, { data, name, locale }) {
  const { page } = tab;
  await until(async () => (await page.locator("#id_tour_offers .offer-tile").count()) > 0, "the offers");
  await tab.screenshot(`${name}-offers`);
  assert.deepEqual(await layoutFaults(page), []);
  await assertOneLanguage(page, locale, "the offers");
  await page.locator("#id_tour_offers .offer-tile", { hasText: data }).click();
  await waitForDialog(page, "id_tour_confirm_modal");
  await tab.screenshot(`${name}-confirm`);
  await assertOneLanguage(page, locale, "the confirmation");
  const sentence = await page.locator("#id_tour_confirm_text").textContent();
  await page.locator("#id_tour_pay_btn").click();
  await waitForDialog(page, "id_nubia_modal");
  await tab.screenshot(`${name}-notice`);
  await assertOneLanguage(page, locale, "the notice");
  const notice = await page.locator("#id_nubia_modal .modal-body").innerText();
  const fixedParagraphs = await page.locator("#id_nubia_modal p[lang=mn]").count();
  await followTo(page, "/tour_sim/tournumber_transaction", () => page.locator("#id_nubia_continue_btn").click());
  return { sentence, notice, fixedParagraphs };
}

// The passport laid on: the page's poll sees it, the success dialog shows for its time.
async function passportRead(tab, name, locale) {
  const { page } = tab;
  await waitForDialog(page, "id_passport_modal");
  await tab.screenshot(`${name}-passport`);
  await assertOneLanguage(page, locale, "the passport step");
  await until(async () => {
    await page.clock.runFor(PASSPORT_POLL_MS);
    return (await openDialogs(page)).includes("id_pass_ok_modal");
  }, "the passport read");
  await page.clock.runFor(PASS_OK_MS);
}

// The registry consent of the holder of `document`, shown and accepted.
async function giveConsent(tab, name, locale, document) {
  const { page } = tab;
  await waitForDialog(page, "id_nubia_policy_modal");
  await tab.screenshot(`${name}-consent`);
  await assertOneLanguage(page, locale, "the consent", passportNames(document));
  const person = await page.locator("#id_nubia_policy_person").innerText();
  await page.locator("#id_nubia_approve_btn").click();
  await until(() => page.locator("#id_pay_btn").isEnabled(), "the pay button");
  return person;
}

// What the page posted to `pathname`, decoded.
function recordPosts(page, pathname) {
  const bodies = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === pathname) bodies.push(JSON.parse(request.postData()));
  });
  return bodies;
}

// Every file the kiosk wrote (log files, sale journal, settings) and its own output.
function kioskWritings(kiosk) {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else files.push(full);
    }
  };
  walk(kiosk.work);
  files.push(path.join(ROOT, "test-artifacts/logs", `${kiosk.name}.log`));
  return files.map((file) => ({ file, text: fs.readFileSync(file).toString("latin1") }));
}

describe("tourist SIM", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "toursim", mode: "toursim" });
  });
  after(() => kiosk?.close());

  test("a tourist buys a TOURIST number by card in English", async () => {
    await kiosk.simReset();
    await setLocale(kiosk, "en-US");
    await kiosk.simPassport({ document: "foreign", after_ms: 0, line_breaks: true });
    const name = "toursim-buy-en";
    const tab = await kiosk.open("/tour_sim/home", { clock: true });
    const { page } = tab;
    const upd = recordPosts(page, "/zerova/ajax/upd_xyp_confirm");
    const { sentence, notice } = await reachPurchase(tab, { data: "15GB", name, locale: "en-US" });
    assert.equal(sentence, "Would you like to buy a new number with 15GB of data for 30'000 MNT?");
    assert.ok(notice.startsWith(`${ENGLISH.nubia_header}\n`), notice);
    assert.ok(notice.includes(ENGLISH.nubia_text));
    assert.ok(notice.includes("Хүний хувийн мэдээлэл хамгаалах тухай хуулийн дагуу"), "the legal paragraph follows");

    const reference = await page.evaluate(() => glob_id);
    assert.match(reference, /^\d{14}$/);
    await passportRead(tab, name, "en-US");
    const person = await giveConsent(tab, name, "en-US", "foreign");
    await kiosk.waitForJournal({ peer: "passport", command: "close" });
    assert.ok(person.startsWith("I, SMITH JOHN ALEXANDER, passport number 533128271, give this consent."), person);
    assert.ok(!person.includes(ENGLISH.nubia_policy_text1), "the clauses above are not repeated");
    await tab.screenshot(`${name}-transaction`);
    assert.deepEqual(await layoutFaults(page), []);
    assert.equal(await page.locator("#id_show_amount").textContent(), "30'000 MNT");
    await assertOneLanguage(page, "en-US", "the payment page");

    await insertCardAndPin(tab, { mode: "toursim", name, prompts: prompts(ENGLISH), start: () => page.locator("#id_pay_btn").click() });
    await waitForDialog(page, "id_message_modal");
    assert.deepEqual(await headAndText(page), { head: ENGLISH.success_title, text: ENGLISH.success_sim });
    await tab.screenshot(`${name}-paid`);
    await assertOneLanguage(page, "en-US", "the success and the receipt");
    await closeAndGoHome(tab, kiosk, { reference, name });

    // The page stops listening to the reader once the holder has consented.
    assert.deepEqual(await peerSteps(kiosk), [
      "operator newnumber-cards", "operator newnumber-get-tournum", "device dispenserGetSimNo", "operator check-sim",
      "passport connect", "passport lay", "passport CardContentText", "passport Images",
      "operator check-xyp-confirm", "operator upd-xyp-confirm", "passport close",
      "device cancelTxn", "device insertCard", "device insertPin", "device processTxn", "operator newnumber",
      "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation",
    ]);
    const foreign = PASSPORTS.documents.foreign;
    const created = await sentBody(kiosk, "operator", "newnumber");
    assert.deepEqual(
      [created.isforeign, created.pass_num, created.msisdn, created.imsi, created.cardtype, created.productid],
      ["Y", foreign["The passport number from MRZ"], RESERVED_NUMBER, FIRST_SIM_IMSI, "T15", "1331249"],
    );
    assert.deepEqual([created.birthday, created.expiry_date, created.nationality, created.gender], ["19850412", "20310930", "GBR", "M"]);
    assert.deepEqual([created.firstname, created.lastname, created.eng_name], ["JOHN ALEXANDER", "SMITH", "JOHN ALEXANDER SMITH"]);
    assert.deepEqual([created.card_installfee, created.create_number, created.id], ["30000", ENGLISH.tour_name, reference]);
    assert.equal(created.pass_pic, PASSPORTS.photo.White);
    assert.equal(created.payment_lines.length, 1);
    const consent = await sentBody(kiosk, "operator", "upd-xyp-confirm");
    assert.deepEqual([consent.regnum, consent.reason, consent.firstname, consent.lastname, consent.pass_pic],
      ["533128271", "Шинэ Дугаар /Toursim/", "JOHN ALEXANDER", "SMITH", PASSPORTS.photo.White]);
    assert.equal(upd[0].is_mongolia, "N");
    assert.deepEqual(kiosk.saleJournal().filter((entry) => entry.reference === reference).map((entry) => entry.state), ["confirmed"]);

    // The passport's number and photograph went to the operator only.
    for (const { file, text } of kioskWritings(kiosk)) {
      assert.ok(!text.includes(foreign["The passport number from MRZ"]), `the passport number in ${file}`);
      assert.ok(!text.includes(PASSPORTS.photo.White.slice(0, 40)), `the photograph in ${file}`);
    }
    const journal = await kiosk.simJournal({ peer: "passport" });
    assert.ok(journal.every((entry) => !entry.body.includes(foreign["English surname"])), "the reader's journal holds no document data");
    tab.assertClean();
  });

  // Expat numbers in the three other languages: every text from the matching locale file.
  for (const locale of ["kr-KR", "ch-CH", "mn-MN"]) {
    test(`an expat number in ${locale}`, async () => {
      const texts = localeTexts(locale);
      await kiosk.simReset();
      await setLocale(kiosk, locale);
      await kiosk.simPassport({ document: "mongolian", after_ms: 0 });
      await kiosk.simScenario({ peer: "operator", command: "check-xyp-confirm", code: "001", msg: "Зөвшөөрөл өгөөгүй.", once: true });
      const name = `toursim-expat-${locale}`;
      const tab = await kiosk.open("/tour_sim/expat", { clock: true });
      const { page } = tab;
      const upd = recordPosts(page, "/zerova/ajax/upd_xyp_confirm");
      assert.equal(await page.locator("#id_tour_tabs li.active a").textContent(), texts.newtour);
      await assertNothingLeaks(page, texts);
      const offer = page.locator("#id_tour_offers .offer-tile", { hasText: "30GB" });
      await until(() => offer.count(), "the offers");
      assert.ok((await offer.innerText()).includes("Expat 30"), "expat offers show their names");
      assert.ok((await offer.innerText()).includes(`${texts.data}`));
      const { sentence, notice, fixedParagraphs } = await reachPurchase(tab, { data: "30GB", name, locale });
      assert.ok(sentence.includes("30GB") && sentence.includes(`40'000${locale === "mn-MN" ? "" : " "}${texts.mnt}`), sentence);
      assert.ok(notice.includes(texts.nubia_header) && notice.includes(texts.nubia_text));
      // The fixed Mongolian paragraph follows the notice in every other language.
      assert.equal(fixedParagraphs, locale === "mn-MN" ? 0 : 1);

      await passportRead(tab, name, locale);
      await giveConsent(tab, name, locale, "mongolian");
      assert.equal(upd[0].is_mongolia, "Y");
      await tab.screenshot(`${name}-transaction`);
      assert.deepEqual(await layoutFaults(page), []);
      await assertNothingLeaks(page, texts);
      await assertOneLanguage(page, locale, "the payment page");
      const reference = await page.evaluate(() => glob_id);
      await insertCardAndPin(tab, { mode: "toursim", name, prompts: prompts(texts), start: () => page.locator("#id_pay_btn").click() });
      await waitForDialog(page, "id_message_modal");
      assert.deepEqual(await headAndText(page), { head: texts.success_title, text: texts.success_sim });
      await tab.screenshot(`${name}-paid`);
      await assertOneLanguage(page, locale, "the success and the receipt");
      await closeAndGoHome(tab, kiosk, { reference, name });
      const created = await sentBody(kiosk, "operator", "newnumber");
      assert.deepEqual([created.productid, created.cardtype, created.create_number, created.nationality],
        ["1331254", "E30", texts.tour_name, "MN"]);
      tab.assertClean();
    });
  }

  test("a tourist number is topped up; a number of another product is refused", async () => {
    await kiosk.simReset();
    await setLocale(kiosk, "en-US");
    const name = "toursim-topup";
    const tab = await kiosk.open("/tour_sim/home", { clock: true });
    const { page } = tab;
    await page.locator("#id_tour_tabs a[href='#id_chargetour_pane']").click();
    await page.locator("#id_zer_phone").click();
    await typeDigits(page, "85110001");
    await actionKey(page).click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), ENGLISH.info_err);
    await tab.screenshot(`${name}-refused`);
    await page.locator("#id_message_modal .message-close").click();

    await page.locator("#id_zer_phone").click();
    await page.locator("#id_main_numpad .numpad-key.clear").click();
    await typeDigits(page, "85990001");
    await actionKey(page).click();
    await until(async () => (await page.locator("#id_tour_cards .unit-card").count()) > 0, "the cards");
    await tab.screenshot(`${name}-cards`);
    await assertOneLanguage(page, "en-US", "the top-up cards");
    await followTo(page, "/tour_sim/unit_transaction", () => page.locator("#id_tour_cards .unit-card").first().click());
    await tab.screenshot(`${name}-transaction`);
    await assertOneLanguage(page, "en-US", "the top-up payment");
    const reference = await page.evaluate(() => glob_id);
    const amount = await page.locator("#id_amount").inputValue();
    await insertCardAndPin(tab, { mode: "toursim", name, prompts: prompts(ENGLISH), start: () => page.locator("#id_pay_btn").click() });
    await waitForDialog(page, "id_message_modal");
    assert.deepEqual(await headAndText(page), { head: ENGLISH.success_title, text: ENGLISH.success_text });
    await assertOneLanguage(page, "en-US", "the top-up's success and receipt");
    await closeAndGoHome(tab, kiosk, { reference, name });

    const charge = await sentBody(kiosk, "operator", "charge");
    assert.deepEqual([charge.msisdn, charge.amount, charge.id], ["85990001", amount, reference]);
    assert.equal((await sentBody(kiosk, "device", "processTxn")).amount, amount);
    tab.assertClean();
  });
});

// The top-up's cards, cheapest first and all in view, and its payment page with a way back, in
// the other languages (English above goes on to pay).
describe("tourist top-up in every language", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "toursim-topup-languages", mode: "toursim" });
  });
  after(() => kiosk?.close());

  for (const locale of ["kr-KR", "ch-CH", "mn-MN"]) {
    test(`top-up cards and payment page in ${locale}`, async () => {
      await setLocale(kiosk, locale);
      const name = `toursim-topup-${locale}`;
      const tab = await kiosk.open("/tour_sim/home", { clock: true });
      const { page } = tab;
      await page.locator("#id_tour_tabs a[href='#id_chargetour_pane']").click();
      await page.locator("#id_zer_phone").click();
      await typeDigits(page, "85990001");
      await actionKey(page).click();
      const cards = page.locator("#id_tour_cards .unit-card");
      await until(async () => (await cards.count()) > 0, "the cards");
      const amounts = (await cards.evaluateAll((tiles) => tiles.map((tile) => tile.dataset.amount))).map(Number);
      assert.deepEqual(amounts, [...amounts].sort((a, b) => a - b), "cheapest first");
      await tab.screenshot(`${name}-cards`);
      assert.deepEqual(await reachFaults(page, "#id_tour_cards .unit-card"), []);
      await assertOneLanguage(page, locale, "the top-up cards");
      await followTo(page, "/tour_sim/unit_transaction", () => cards.last().click());
      await tab.screenshot(`${name}-transaction`);
      await assertOneLanguage(page, locale, "the top-up payment");
      await followTo(page, "/tour_sim/home", () => page.locator("#id_back_btn").click());
      tab.assertClean();
    });
  }
});

describe("tourist SIM stopped before any payment", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "toursim-failures", mode: "toursim" });
    await setLocale(kiosk, "en-US");
  });
  after(() => kiosk?.close());

  const PURCHASE = { Msisdn: RESERVED_NUMBER, CardCd: "T15", InstallFee: "30000", SimNo: FIRST_SIM_IMSI, DbRefNo: "", ProdID: "1331249" };
  const noPayment = async () => (await peerSteps(kiosk)).filter((step) => step.startsWith("device") || step.startsWith("operator"));

  for (const { document, after_ms, clock, text, name } of [
    { document: "none", after_ms: 0, clock: 30000, text: ENGLISH.pass_read_timeout, name: "toursim-passport-timeout" },
  ]) {
    test(`passport ${document}: ${text}`, async () => {
      await kiosk.simReset();
      await kiosk.simPassport({ document, after_ms });
      const tab = await kiosk.open("/tour_sim/tournumber_transaction", { clock: true, form: PURCHASE });
      const { page } = tab;
      await kiosk.waitForJournal({ peer: "passport", command: "connect" });
      await page.clock.runFor(clock);
      await waitForDialog(page, "id_message_modal");
      assert.deepEqual(await headAndText(page), { head: ENGLISH.error_head, text });
      await tab.screenshot(name);
      assert.equal(await page.locator("#id_pay_btn").isEnabled(), false);
      assert.deepEqual(await noPayment(), []);
      await page.locator("#id_message_modal .message-close").click();
      await reachPath(tab, "/");
      tab.assertClean();
    });
  }

  test("after an unreadable passport, OK reads again on a new connection and a good read lets the visitor pay", async () => {
    await kiosk.simReset();
    await kiosk.simPassport({ document: "unreadable", after_ms: 0 });
    const name = "toursim-passport-again";
    const tab = await kiosk.open("/tour_sim/tournumber_transaction", { clock: true, form: PURCHASE });
    const { page } = tab;
    await waitForDialog(page, "id_message_modal");
    assert.deepEqual(await headAndText(page), { head: ENGLISH.error_head, text: ENGLISH.pass_read_err });
    await tab.screenshot("toursim-passport-unreadable");
    assert.equal(await page.locator("#id_pay_btn").isEnabled(), false);
    assert.deepEqual(await noPayment(), []);
    await kiosk.simPassport({ document: "foreign", after_ms: 0 });
    await page.locator("#id_message_modal .message-close").click();
    await page.clock.runFor(1);
    await passportRead(tab, name, "en-US");
    await giveConsent(tab, name, "en-US", "foreign");
    const connections = await kiosk.simJournal({ peer: "passport", command: "connect" });
    assert.equal(connections.length, 2);
    tab.assertClean();
  });

  test("a SIM the operator refuses goes to the bin before any payment; the next one is drawn on request", async () => {
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "operator", command: "check-sim", code: "002", msg: "Сим карт идэвхжүүлэх боломжгүй.", once: true });
    const tab = await kiosk.open("/tour_sim/home", { clock: true });
    const { page } = tab;
    await until(async () => (await page.locator("#id_tour_offers .offer-tile").count()) > 0, "the offers");
    await page.locator("#id_tour_offers .offer-tile").first().click();
    await page.locator("#id_tour_pay_btn").click();
    await waitForDialog(page, "id_nubia_modal");
    await page.locator("#id_nubia_continue_btn").click();
    await waitForDialog(page, "id_sim_rejected_modal");
    assert.equal(await page.locator("#id_sim_rejected_modal .modal-lead").textContent(), ENGLISH.sim_rejected);
    await tab.screenshot("toursim-sim-rejected");
    const rejected = [
      "operator newnumber-cards", "operator newnumber-get-tournum", "device dispenserGetSimNo", "operator check-sim", "device dispenserCardToBin",
    ];
    assert.deepEqual(await noPayment(), rejected);
    await followTo(page, "/tour_sim/tournumber_transaction", () => page.locator("#id_sim_rejected_modal .sim-retry").click());
    assert.deepEqual(await noPayment(), [...rejected, "device dispenserGetSimNo", "operator check-sim"]);
    tab.assertClean();
  });
});

describe("tourist SIM with the passport reader out of reach", () => {
  const READER_URL = "ws://127.0.0.1:9/echo"; // nothing listens there
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "toursim-no-reader", mode: "toursim", env: { ZERKIOSK_PASSPORT_URL: READER_URL } });
    await setLocale(kiosk, "en-US");
  });
  after(() => kiosk?.close());

  test("the purchase page says at once that the reader is not available, and closing the message goes home", async () => {
    const PURCHASE = { Msisdn: RESERVED_NUMBER, CardCd: "T15", InstallFee: "30000", SimNo: FIRST_SIM_IMSI, DbRefNo: "", ProdID: "1331249" };
    const tab = await kiosk.open("/tour_sim/tournumber_transaction", { clock: true, form: PURCHASE });
    const { page } = tab;
    await waitForDialog(page, "id_message_modal");
    assert.deepEqual(await headAndText(page), { head: ENGLISH.error_head, text: ENGLISH.passport_reader_off });
    await tab.screenshot("toursim-passport-reader-off");
    await page.locator("#id_message_modal .message-close").click();
    await reachPath(tab, "/");
    // The browser itself reports the connection that failed; nothing else went wrong.
    assert.equal(tab.problems.length, 1, tab.problems.join("\n"));
    assert.match(tab.problems[0], new RegExp(`^console: WebSocket connection to '${READER_URL}' failed`));
  });
});
