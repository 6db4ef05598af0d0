// The card payment pattern of the transaction pages, per kiosk mode: which dialogs open and when,
// and what reaches the simulated device service (the journal). Page timers run on Playwright's
// clock; the insert-card and insert-pincode requests are held in the browser so that the steps in
// between can be observed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import { holdRequests, openDialogs, preparing } from "./journey.mjs";

const PAGE = "/zerova/zer_home";
const REFERENCE = "20240315101530";
const SALE = { zer_phone: "88112233", zer_amount: "5000" };
const PIN_ACCEPTED = { status: true, response: { db_ref_no: REFERENCE, response_code: "000", response_msg: "Пин код оруулсан." } };

function pinBuffer(text, size) {
  return { status: true, response: { buffer_str: text, buffer_size: size, buffer_length: String(size), response_code: "000" } };
}

// Starts recording the dialogs that open, in order.
async function recordDialogs(page) {
  await page.evaluate(() => {
    window.dialogLog = [];
    $(document).on("show.bs.modal", ".modal", function (event) {
      if (event.target === this) window.dialogLog.push(this.id);
    });
  });
}

const dialogLog = (page) => page.evaluate(() => window.dialogLog);
const pinField = (page) => page.locator("#id_password_buffer").inputValue();
const filledPinBoxes = (page) => page.locator("#id_pincode_modal .pin-box.filled").count();

async function startPayment(page) {
  await page.evaluate(
    ({ reference, sale }) => {
      glob_id = reference;
      card_payment({ ...sale, on_pin: (answer) => (window.pinAnswer = answer) });
    },
    { reference: REFERENCE, sale: SALE },
  );
}

// What the device service got, as [command, db_ref_no, amount].
async function deviceCommands(kiosk, since = 0) {
  const entries = await kiosk.simJournal({ peer: "device", since });
  return entries.map((e) => [e.command, e.json?.service_params?.db_ref_no, e.json?.service_params?.amount]);
}

async function countOf(kiosk, command) {
  return (await kiosk.simJournal({ peer: "device", command })).length;
}

// The count once the requests the page had already sent have arrived: a poll that left just before
// the page stopped polling may still be on its way (the page's clock is fake, the network is not).
async function settledCountOf(kiosk, command) {
  let count = await countOf(kiosk, command);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const later = await countOf(kiosk, command);
    if (later === count) return count;
    count = later;
  }
}

describe("card payment in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "card-kiosk", mode: "kiosk" });
  });
  after(() => kiosk?.close());

  test("card dialog at once, then the PIN dialog with the PIN pad's buffer polled every second", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await kiosk.simReset();
    await recordDialogs(page);
    const card = await holdRequests(page, "/ajax/insert-card");
    const pin = await holdRequests(page, "/ajax/insert-pincode");
    await startPayment(page);

    const cardRequest = await card.next();
    assert.deepEqual(await openDialogs(page), ["id_card_modal"]);
    await tab.screenshot("card-insert-kiosk");
    await cardRequest.continue();

    const pinRequest = await pin.next();
    assert.deepEqual(await openDialogs(page), ["id_pincode_modal"]);
    assert.deepEqual(await deviceCommands(kiosk), [
      ["cancelOperation", REFERENCE, undefined],
      ["insertCard", REFERENCE, "5000"],
    ]);
    const [insertCard] = await kiosk.simJournal({ command: "insertCard" });
    assert.equal(insertCard.listener, "device-kiosk");

    await kiosk.simScenario({ peer: "device", command: "getPasswordBuffer", answer: pinBuffer("**", 2) });
    await page.clock.runFor(999);
    assert.equal(await countOf(kiosk, "getPasswordBuffer"), 0);
    await page.clock.runFor(1);
    await until(async () => (await pinField(page)) === "**", "the PIN field shows the device's buffer");
    assert.deepEqual([await page.locator("#id_pincode_modal .pin-box").count(), await filledPinBoxes(page)], [4, 2]);
    await page.clock.runFor(2_000);
    await kiosk.waitForJournal({ command: "getPasswordBuffer" }, (entries) => entries.length === 3);
    await tab.screenshot("card-pin-kiosk");

    await kiosk.simScenario({ peer: "device", command: "insertPin", answer: PIN_ACCEPTED });
    await pinRequest.continue();
    const answer = await until(() => page.evaluate(() => window.pinAnswer), "the PIN answer reaches the page");
    assert.equal(answer.status, true);
    const [insertPin] = await kiosk.simJournal({ command: "insertPin" });
    assert.deepEqual([insertPin.json.service_params.db_ref_no, insertPin.json.service_params.amount], [REFERENCE, "5000"]);

    // The polling stopped with the answer.
    await page.clock.runFor(5_000);
    assert.equal(await countOf(kiosk, "getPasswordBuffer"), 3);
    assert.deepEqual(await dialogLog(page), ["id_card_modal", "id_pincode_modal"]);
    assert.deepEqual(await openDialogs(page), []);
    tab.assertClean();
  });

  test("a card the reader refuses cancels the operation and shows the device's message", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await kiosk.simReset();
    await kiosk.simScenario({ peer: "device", command: "insertCard", code: "E05", msg: "Карт уншигдсангүй." });
    await startPayment(page);

    await until(async () => (await openDialogs(page)).includes("id_message_modal"), "the message dialog opens");
    assert.equal(await page.locator("#id_message_modal .message-body").textContent(), "Карт уншигдсангүй. (E05)");
    await tab.screenshot("card-refused");
    const commands = await kiosk.waitForJournal({ peer: "device" }, (entries) => entries.length === 3);
    assert.deepEqual(
      commands.map((e) => [e.command, e.json.service_params.db_ref_no]),
      [["cancelOperation", REFERENCE], ["insertCard", REFERENCE], ["cancelOperation", REFERENCE]],
    );
    await page.clock.runFor(5_000);
    assert.equal(await countOf(kiosk, "insertPin"), 0);
    tab.assertClean();
  });
});

for (const { mode, cardDialog } of [
  { mode: "toursim", cardDialog: "id_card_tour_modal" },
  { mode: "adkiosk", cardDialog: "id_card_modal" },
]) {
  describe(`card payment in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `card-${mode}`, mode });
    });
    after(() => kiosk?.close());

    test("card dialog at once, ready after 2 s, reader polling, then the PIN step with masked digits", async () => {
      const tab = await kiosk.open(PAGE, { clock: true });
      const { page } = tab;
      await kiosk.simReset();
      await recordDialogs(page);
      const card = await holdRequests(page, "/ajax/insert-card");
      const pin = await holdRequests(page, "/ajax/insert-pincode");
      await startPayment(page);

      // The instruction is on screen from the first moment; the reader is ready from the second second.
      const cardRequest = await card.next();
      assert.deepEqual(await openDialogs(page), [cardDialog]);
      assert.equal(await preparing(page, cardDialog), true);
      assert.deepEqual(await page.locator(`#${cardDialog} .sale-summary span`).allTextContents(), ["88112233", "5'000₮"]);
      await tab.screenshot(`card-insert-${mode}-preparing`);
      await page.clock.runFor(1_999);
      assert.equal(await preparing(page, cardDialog), true);
      await page.clock.runFor(1);
      assert.deepEqual(await openDialogs(page), [cardDialog]);
      assert.equal(await preparing(page, cardDialog), false);
      await tab.screenshot(`card-insert-${mode}`);

      // The reader is polled for a card to take out from the fifth second on, every second.
      await page.clock.runFor(3_999);
      assert.equal(await countOf(kiosk, "getRemoveCardBuffer"), 0);
      await page.clock.runFor(1_001);
      await kiosk.waitForJournal({ command: "getRemoveCardBuffer" });
      assert.equal(await page.evaluate(() => swipe_card), false);

      await cardRequest.continue();
      const pinRequest = await pin.next();
      assert.deepEqual(await openDialogs(page), ["id_pincode_modal"]);
      assert.equal(await preparing(page, "id_pincode_modal"), true);
      const commands = await deviceCommands(kiosk);
      assert.deepEqual(
        commands.filter(([command]) => command !== "getRemoveCardBuffer"),
        [["cancelTxn", REFERENCE, undefined], ["insertCard", REFERENCE, "5000"]],
      );
      const [insertCard] = await kiosk.simJournal({ command: "insertCard" });
      assert.equal(insertCard.listener, "device");

      // One asterisk per digit, every 0.7 s; the PIN pad's clear key empties the field.
      await kiosk.simScenario({ peer: "device", command: "getPinBuffer", answer: pinBuffer("***", 3) });
      await page.clock.runFor(700);
      await until(async () => (await pinField(page)) === "***", "three asterisks");
      await kiosk.simScenario({ peer: "device", command: "getPinBuffer", answer: pinBuffer("\u000e", 1) });
      await page.clock.runFor(700);
      await until(async () => (await pinField(page)) === "", "the clear key empties the field");
      await kiosk.simScenario({ peer: "device", command: "getPinBuffer", answer: pinBuffer("*", 1) });
      await page.clock.runFor(700);
      await until(async () => (await pinField(page)) === "*", "one asterisk");

      assert.equal(await filledPinBoxes(page), 1);
      await page.clock.runFor(1_899); // 4 s after the card: the PIN pad is ready
      assert.equal(await preparing(page, "id_pincode_modal"), true);
      await page.clock.runFor(1);
      assert.deepEqual(await openDialogs(page), ["id_pincode_modal"]);
      assert.equal(await preparing(page, "id_pincode_modal"), false);
      await tab.screenshot(`card-pin-${mode}`);

      // The customer takes the card out: the reader says so, polling ends, the dialog asks for it.
      await kiosk.simScenario({
        peer: "device",
        command: "getRemoveCardBuffer",
        answer: { status: true, response: { remove_card: true, response_code: "000" } },
        once: true,
      });
      await until(async () => {
        await page.clock.runFor(1_000);
        return (await openDialogs(page)).includes("remove_card_modal");
      }, "the take-your-card dialog");
      assert.equal(await page.evaluate(() => swipe_card), true);
      const polls = await settledCountOf(kiosk, "getRemoveCardBuffer");
      await page.clock.runFor(3_000);
      assert.equal(await settledCountOf(kiosk, "getRemoveCardBuffer"), polls);

      await kiosk.simScenario({ peer: "device", command: "insertPin", answer: PIN_ACCEPTED });
      await pinRequest.continue();
      await until(() => page.evaluate(() => window.pinAnswer), "the PIN answer reaches the page");
      const pinPolls = await settledCountOf(kiosk, "getPinBuffer");
      assert.ok(pinPolls >= 5);
      assert.equal(await countOf(kiosk, "getPasswordBuffer"), 0);
      await page.clock.runFor(5_000);
      assert.equal(await settledCountOf(kiosk, "getPinBuffer"), pinPolls);
      assert.deepEqual(await dialogLog(page), [cardDialog, "id_pincode_modal", "remove_card_modal"]);
      tab.assertClean();
    });
  });
}
