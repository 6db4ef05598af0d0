// Page steps and checks the browser tests share, above all the customer journeys: the dialogs,
// number pad and keyboard as a customer uses them, the card and PIN steps of each kiosk mode, the
// steps of a bill payment and a top-up up to their transaction pages, and the checks of what the
// simulated peers, the printer and the sale journal got of a sale.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { screenshotFile, until } from "./harness.mjs";
import { pngHeader } from "./png.mjs";

/* ---- Languages ----------------------------------------------------------------------------------- */

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/locales");

// The texts of a locale file, by key.
export function localeTexts(locale) {
  const texts = {};
  for (const line of fs.readFileSync(path.join(LOCALES, locale, `locale_${locale}.ini`), "utf8").split("\n")) {
    const match = /^(\S+)\s*=\s*(.*)$/.exec(line);
    if (match) texts[match[1]] = match[2].trim();
  }
  return texts;
}

// Switches the kiosk's language, as the language buttons do.
export async function setLocale(kiosk, locale) {
  const response = await fetch(kiosk.url("/ajax/set-locale"), { method: "POST", body: JSON.stringify({ locale }) });
  assert.equal(response.status, 200);
}

/* ---- Dialogs, number pad, keyboard ------------------------------------------------------------- */

export const openDialogs = (page) => page.evaluate(() => $(".modal.in").map((i, modal) => modal.id).get());
export const message = (page) => page.locator("#id_message_modal .message-body").innerHTML();
const messageHead = (page) => page.locator("#id_message_modal .message-head").textContent();
export const actionKey = (page) => page.locator("#id_main_numpad .numpad-action");

export async function waitForDialog(page, id) {
  await until(async () => (await openDialogs(page)).includes(id), `dialog ${id}`);
}

export async function typeDigits(page, digits) {
  for (const digit of digits) await page.locator("#id_main_numpad .numpad-key.symbol", { hasText: digit }).first().click();
}

// Keys of the letter keyboard by their labels; "⌫" deletes, " " is the space bar, "EN"/"МН"
// switch layouts, "OK" acts.
export async function pressKeys(page, labels) {
  const layout = page.locator("#fixed-keyboard .vk-layout:not(.hidden)");
  for (const label of labels) {
    const key = label === " " ? layout.locator(".vk-space") : layout.getByRole("button", { name: label, exact: true });
    await key.click();
  }
}

// Requests to `pathname` wait in the browser until the test lets them go.
export async function holdRequests(page, pathname) {
  const held = [];
  const waiting = [];
  await page.route((url) => url.pathname === pathname, (route) => {
    const next = waiting.shift();
    if (next) next(route);
    else held.push(route);
  });
  return {
    next: () => (held.length ? Promise.resolve(held.shift()) : new Promise((resolve) => waiting.push(resolve))),
  };
}

// Follows a form post to `route` on a tab with a clock, and runs the new page's start-up timers.
export async function followTo(page, route, click) {
  await Promise.all([page.waitForURL(`**${route}`), click()]);
  await page.clock.runFor(1);
}

/* ---- Kiosk modes --------------------------------------------------------------------------------- */

const slot = (number) => `<span class="text-green">${number}</span>`;

// What differs by kiosk mode along a card sale: the device service's address (the simulator's
// listener) and commands, the insert-card dialog and its slot, the PIN prompt's key, the delays
// before the dialogs (page clock) and where the customer takes card and receipt.
export const MODES = {
  kiosk: {
    listener: "device-kiosk",
    cancel: "cancelOperation",
    sale: "doSaleTransaction",
    cardDialog: "id_card_modal",
    cardSlot: "1",
    pinKey: "\"Оруулах\"",
    cardAfterMs: 0,
    pinAfterMs: 0,
    paid: `Баримтаа ${slot(3)} дугаараас авна уу.`,
  },
  toursim: {
    listener: "device",
    cancel: "cancelTxn",
    sale: "processTxn",
    cardDialog: "id_card_tour_modal",
    cardSlot: "3",
    pinKey: "\"Оруулах\"",
    cardAfterMs: 2000,
    pinAfterMs: 4000,
    paid: `Баримтаа ${slot(5)} дугаараас авна уу.`,
  },
  adkiosk: {
    listener: "device",
    cancel: "cancelTxn",
    sale: "processTxn",
    cardDialog: "id_card_modal",
    cardSlot: "1",
    pinKey: "OK",
    cardAfterMs: 2000,
    pinAfterMs: 4000,
    paid: `Картаа ${slot(1)} дугаараас, Баримтаа ${slot(3)} дугаараас авна уу.`,
  },
};

// The steps of a card sale at the peers in `mode`, from the card to the printed receipt, with
// `operatorCommand` telling the operator.
export function cardSaleSteps(mode, operatorCommand) {
  const { cancel, sale } = MODES[mode];
  return [
    `device ${cancel}`,
    "device insertCard",
    "device insertPin",
    `device ${sale}`,
    `operator ${operatorCommand}`,
    "device confirmSaleCompleted",
    "device printOperation",
  ];
}

/* ---- Card and PIN -------------------------------------------------------------------------------- */

// A device step's dialog shows its instruction at once and is ready once the device is.
export const preparing = (page, id) => page.locator(`#${id}`).evaluate((modal) => modal.classList.contains("preparing"));

// The customer inserts the card and types the PIN after `start()` (the press that begins the card
// payment). The insert-card and insert-pincode requests are held until the dialog of each step is
// ready (its delays run on the tab's clock); each dialog, on screen from the start of its step, is
// checked and photographed as `<name>-card` and `<name>-pin`. The tourist screens' dialogs speak
// the screen's language: `prompts` ({ card, pin }) gives their texts, checked instead of the slot
// and the PIN pad's key.
export async function insertCardAndPin(tab, { mode, name, start, prompts }) {
  const { page } = tab;
  const expected = MODES[mode];
  const card = await holdRequests(page, "/ajax/insert-card");
  const pin = await holdRequests(page, "/ajax/insert-pincode");
  await start();

  const cardRequest = await card.next();
  assert.deepEqual(await openDialogs(page), [expected.cardDialog]);
  await page.clock.runFor(expected.cardAfterMs);
  assert.equal(await preparing(page, expected.cardDialog), false);
  if (prompts) assert.equal(await page.locator(`#${expected.cardDialog} .modal-lead`).innerText(), prompts.card);
  else assert.equal(await page.locator(`#${expected.cardDialog} .slot-no`).textContent(), expected.cardSlot);
  await tab.screenshot(`${name}-card`);
  await cardRequest.continue();

  const pinRequest = await pin.next();
  assert.deepEqual(await openDialogs(page), ["id_pincode_modal"]);
  await page.clock.runFor(expected.pinAfterMs);
  assert.equal(await preparing(page, "id_pincode_modal"), false);
  if (prompts) assert.equal(await page.locator("#id_pincode_modal .modal-lead").innerText(), prompts.pin);
  else assert.match(await page.locator("#id_pincode_modal .modal-lead").innerText(), new RegExp(`оруулаад ${expected.pinKey} товчийг`));
  await tab.screenshot(`${name}-pin`);
  await pinRequest.continue();
}

// The payment-type dialog, photographed as `<name>-payment-type`, answered with "card" or "qr".
export async function choosePaymentType(tab, name, choice) {
  const { page } = tab;
  await waitForDialog(page, "id_payment_type_modal");
  await tab.screenshot(`${name}-payment-type`);
  await page.locator(choice === "card" ? "#id_pay_card_btn" : "#id_pay_pass_btn").click();
}

// Payment through the wallet app after `start()`: the QR code is drawn and photographed as
// `<name>-code` before the app reports the sale paid. Gives the charge posted to `endpoint`.
export async function payThroughApp(tab, { name, start, endpoint }) {
  const { page } = tab;
  const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
  await start();
  const inquiryRequest = await inquiry.next();
  await waitForDialog(page, "id_pass_modal");
  assert.equal(await page.locator("#id_pass_qr canvas").count(), 1, "the QR code is drawn");
  await tab.screenshot(`${name}-code`);
  const [charge] = await Promise.all([page.waitForRequest(`**${endpoint}`), inquiryRequest.continue()]);
  return charge;
}

// The company dialog: the register number typed on the letter keyboard, the VAT payer's name shown
// and confirmed. Returns the name.
export async function confirmCompany(tab, name, register) {
  const { page } = tab;
  await waitForDialog(page, "id_company_register_modal");
  await pressKeys(page, [...register]);
  await tab.screenshot(`${name}-company-register`);
  await pressKeys(page, ["OK"]);
  await waitForDialog(page, "id_vatname_modal");
  await tab.screenshot(`${name}-company-name`);
  const company = await page.locator("#id_vatname").textContent();
  await page.locator("#id_vatname_btn").click();
  return company;
}

/* ---- Bill payment and top-up up to the transaction page ------------------------------------------ */

// Bill payment: the number is looked up; `amount` (digits) replaces the bill's amount when given;
// the confirmation leads to the transaction page (`transaction`, the operator's own by default).
// Returns the reference the page pays with.
export async function reachBillPayment(tab, { number, amount, name, transaction = "/zerova/payment-transaction" }) {
  const { page } = tab;
  await page.locator("#id_zer_phone").click();
  await typeDigits(page, number);
  await actionKey(page).click();
  await until(async () => (await actionKey(page).textContent()) === "Төлөх", "the number is found");
  if (amount) {
    await page.locator("#id_zer_amount").click();
    await page.locator("#id_main_numpad .numpad-key.clear").click();
    await typeDigits(page, amount);
  }
  await tab.screenshot(`${name}-search`);
  await actionKey(page).click();
  await waitForDialog(page, "id_confirm_modal");
  await tab.screenshot(`${name}-confirm`);
  await followTo(page, transaction, () => page.locator("#id_confirm_btn").click());
  await tab.screenshot(`${name}-transaction`);
  return page.evaluate(() => glob_id);
}

// Top-up search: types the number, searches, and waits for the lookups (info, cards, dealer
// check) to end.
export async function searchTopUp(page, number) {
  await page.locator("#id_zer_phone").click();
  await typeDigits(page, number);
  await actionKey(page).click();
  await until(async () => !(await openDialogs(page)).includes("id_wait_modal"), "the lookups");
}

// Top-up: the number is looked up and the card of `amount` (as shown, e.g. "5'000") taken; the
// transaction page has found the company behind the number. Returns the reference.
export async function reachTopUp(tab, { number, amount, name }) {
  const { page } = tab;
  await searchTopUp(page, number);
  await page.locator("#id_unit_area .unit-card", { hasText: `${amount}₮` }).first().click();
  await waitForDialog(page, "id_confirm_modal");
  await tab.screenshot(`${name}-search`);
  await followTo(page, "/zerova/unit-transaction", () => page.locator("#id_confirm_btn").click());
  await until(async () => (await page.evaluate(() => company)) !== "zerova", "the company lookup");
  await tab.screenshot(`${name}-transaction`);
  return page.evaluate(() => glob_id);
}

// The page's clock moves in these steps while a test waits on a receipt: its drawing and the
// answers of jQuery's promises wait on timers.
const CLOCK_STEP_MS = 50;

/* ---- What the peers got --------------------------------------------------------------------------- */

// Requests that poll or log in rather than act.
const NOT_STEPS = new Set(["getPasswordBuffer", "getPinBuffer", "getRemoveCardBuffer", "token"]);

// The steps the peers saw, in order, as "peer command". The update server is not one: a production
// kiosk checks it on its own a minute after start, whatever the customer does.
export async function peerSteps(kiosk) {
  const entries = await kiosk.simJournal();
  return entries
    .filter((entry) => entry.peer !== "update" && !NOT_STEPS.has(entry.command))
    .map((entry) => `${entry.peer} ${entry.command}`);
}

// The body of the one request `command` that `peer` got (device bodies: their service_params).
export async function sentBody(kiosk, peer, command) {
  const entries = await kiosk.simJournal({ peer, command });
  assert.equal(entries.length, 1, `one ${peer} ${command}`);
  return peer === "device" ? entries[0].json.service_params : entries[0].json;
}

// Where a step carries the transaction reference: the operator's "id", the printed document's
// name, the device's "db_ref_no".
function referenceIn(peer, command, body) {
  if (peer === "operator") return body.id;
  if (command === "printOperation") return body.print_doc.doc_name;
  return body.db_ref_no;
}

// The transaction reference each of `steps` ("peer command") carried.
export async function referencesSent(kiosk, steps) {
  const references = {};
  for (const step of steps) {
    const [peer, command] = step.split(" ");
    references[step] = referenceIn(peer, command, await sentBody(kiosk, peer, command));
  }
  return references;
}

// The receipt reached the printer: one document named after `reference` holding one PNG 640
// pixels wide, kept as the screenshot `<name>-receipt`.
export async function assertReceiptPrinted(tab, kiosk, { reference, name }) {
  const prints = await until(async () => {
    await tab.page.clock.runFor(CLOCK_STEP_MS);
    const list = await kiosk.simPrints();
    return list.length > 0 && list;
  }, "a receipt at the printer");
  assert.equal(prints.length, 1);
  assert.equal(prints[0].doc_name, reference);
  assert.deepEqual(prints[0].lines.map((line) => line.line_type), ["image"]);
  const png = await kiosk.simPrintImage(prints[0].seq);
  assert.equal(pngHeader(png).width, 640);
  fs.writeFileSync(screenshotFile(`${name}-receipt`), png);
}

// The message dialog once its icon (`icon`, e.g. "success_icon.png") is drawn, photographed as
// `<name>-<step>`; gives its heading and text.
async function messageShown(tab, { name, step, icon }) {
  const { page } = tab;
  await waitForDialog(page, "id_message_modal");
  await until(
    () => page.locator("#id_message_modal .message-icon").evaluate((img, file) => img.src.endsWith(`/img/${file}`) && img.complete && img.naturalWidth > 0, icon),
    `the message icon ${icon}`,
  );
  await tab.screenshot(`${name}-${step}`);
  return { head: await messageHead(page), text: await message(page) };
}

// The customer closes the success dialog at once: the receipt reaches the printer all the same
// (checked as by assertReceiptPrinted), then the page goes to the start page.
export async function closeAndGoHome(tab, kiosk, { reference, name }) {
  const { page } = tab;
  await page.locator("#id_message_modal .message-close").click();
  await assertReceiptPrinted(tab, kiosk, { reference, name });
  await reachPath(tab, "/");
}

// Runs the page's clock until it is on `pathname`: leaving waits for the receipt's print request
// or for a timer, whichever comes first.
export async function reachPath(tab, pathname) {
  await until(async () => {
    await tab.page.clock.runFor(CLOCK_STEP_MS);
    return new URL(tab.page.url()).pathname === pathname;
  }, pathname);
}

// The success dialog with its text, photographed as `<name>-paid`.
export async function assertPaid(tab, { name, text }) {
  const shown = await messageShown(tab, { name, step: "paid", icon: "success_icon.png" });
  assert.deepEqual(shown, { head: "Гүйлгээ амжилттай", text });
}

// The error dialog with its text, photographed as `<name>-failed`.
export async function assertFailed(tab, { name, text }) {
  const shown = await messageShown(tab, { name, step: "failed", icon: "alert_icon.png" });
  assert.deepEqual(shown, { head: "Амжилтгүй", text });
}

// The message of a sale paid for but not completed, photographed as `<name>-failed`: the amount
// was taken; `reason` is the coded error shown beneath. Its slip reaches the printer under the
// page's reference; gives the slip's print.
export async function assertPaidNotCompleted(tab, kiosk, { name, reason, text = "Таны төлбөр хасагдсан боловч үйлчилгээ хийгдсэнгүй." }) {
  const shown = await messageShown(tab, { name, step: "failed", icon: "alert_icon.png" });
  assert.deepEqual(shown, { head: "Төлбөр хасагдсан", text });
  assert.equal(await tab.page.locator("#id_message_modal .result-paid-sale .paid-reason").innerHTML(), reason);
  const prints = await until(async () => {
    await tab.page.clock.runFor(CLOCK_STEP_MS);
    const list = await kiosk.simPrints();
    return list.length > 0 && list;
  }, "the slip at the printer");
  assert.deepEqual(prints.map((print) => print.doc_name), [await tab.page.evaluate(() => glob_id)]);
  return prints[0];
}

// The sale journal's entries of `reference` (of all when unconfirmed is true: only those to
// reconcile).
export function journalEntries(kiosk, reference, { unconfirmed = false } = {}) {
  return kiosk.saleJournal({ unconfirmed }).filter((entry) => entry.reference === reference);
}
