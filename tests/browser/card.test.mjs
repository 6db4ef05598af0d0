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
const QR_REFERENCE = "20240315101531";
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
      assert.equal(await preparing(page, "id_pincode_modal"), false, "a digit came: the pad is ready");
      await kiosk.simScenario({ peer: "device", command: "getPinBuffer", answer: pinBuffer("\u000e", 1) });
      await page.clock.runFor(700);
      await until(async () => (await pinField(page)) === "", "the clear key empties the field");
      await kiosk.simScenario({ peer: "device", command: "getPinBuffer", answer: pinBuffer("*", 1) });
      await page.clock.runFor(700);
      await until(async () => (await pinField(page)) === "*", "one asterisk");

      assert.equal(await filledPinBoxes(page), 1);
      await page.clock.runFor(1_900); // 4 s after the card: ready whatever the pad says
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

// Every payment dialog has a way out: its cancel cancels the device operation and leaves the
// customer on the payment page, and the answer still on its way changes nothing.
// Starts a QR sale of SALE under `reference`, as a payment page does; the start page the tests
// use does not carry the QR drawing library that payment pages load.
async function startQr(page, reference) {
  await page.addScriptTag({ url: "/js/easy.qrcode.js" });
  await page.evaluate(
    ({ reference, sale }) => {
      glob_id = reference;
      qr_payment({ ...sale, on_paid: (answer) => (window.paidAnswer = answer) });
    },
    { reference, sale: SALE },
  );
}

describe("leaving a payment dialog", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "card-cancel", mode: "kiosk" });
  });
  after(() => kiosk?.close());


  // `reach` opens the dialog and gives the held request whose answer comes after the cancel.
  const DIALOGS = [
    {
      dialog: "id_card_modal",
      cancel: ".device-cancel",
      reach: async (page) => {
        const card = await holdRequests(page, "/ajax/insert-card");
        await startPayment(page);
        return card.next();
      },
    },
    {
      dialog: "id_pincode_modal",
      cancel: ".device-cancel",
      reach: async (page) => {
        const pin = await holdRequests(page, "/ajax/insert-pincode");
        await startPayment(page);
        return pin.next();
      },
    },
    {
      dialog: "id_pass_modal",
      cancel: ".pass-cancel",
      reach: async (page) => {
        const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
        // A reference of its own: the card dialogs' cancelled sales may have charged theirs, and a
        // reference is paid once.
        await startQr(page, QR_REFERENCE);
        return inquiry.next();
      },
    },
  ];

  for (const { dialog, cancel, reach } of DIALOGS) {
    test(`${dialog}: number and amount shown, cancel cancels the operation and closes it`, async () => {
      const tab = await kiosk.open(PAGE, { clock: true });
      const { page } = tab;
      await kiosk.simReset();
      const held = await reach(page);
      await until(async () => (await openDialogs(page)).includes(dialog), dialog);
      assert.deepEqual(await page.locator(`#${dialog} .sale-summary span`).allTextContents(), ["88112233", "5'000₮"]);
      await tab.screenshot(`cancel-${dialog}`);
      const cancels = await countOf(kiosk, "cancelOperation");
      await page.locator(`#${dialog} ${cancel}`).click();
      assert.deepEqual(await openDialogs(page), []);
      await kiosk.waitForJournal({ command: "cancelOperation" }, (entries) => entries.length === cancels + 1);
      await held.continue();
      await page.clock.runFor(5_000);
      assert.deepEqual(await openDialogs(page), [], "the late answer opens nothing");
      assert.equal(await page.evaluate(() => window.pinAnswer ?? window.paidAnswer), undefined);
      assert.equal(await page.evaluate(() => sale), null, "the screen is released");
      tab.assertClean();
    });
  }
});

// The QR code stays payable for its whole time: an inquiry that times out is asked again; when
// the time is over without an answer, the sale is cancelled and the customer told so.
describe("waiting for a QR payment", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "qr-wait", mode: "kiosk" });
  });
  after(() => kiosk?.close());

  const TIMED_OUT = { status: false, response: { response_code: "U001", response_msg: "Интернэт сүлжээ тасарсан байна." } };
  const PAID = { status: true, response: { db_ref_no: REFERENCE, response_code: "000", response_msg: "Амжилттай" } };

  // Opens the QR dialog and gives its inquiries, the first one already held: the code's time runs
  // from when the wallet app's answer drew it, so the page clock must not run before.
  async function openQr(page) {
    const inquiry = await holdRequests(page, "/ajax/pass_inquiry");
    await startQr(page, REFERENCE);
    return { inquiry, first: await inquiry.next() };
  }

  test("a time-out within the QR's 120 s asks again, and a payment then goes on", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    const { inquiry, first } = await openQr(page);
    await page.clock.runFor(45_000);
    await first.fulfill({ json: TIMED_OUT });
    await page.clock.runFor(15_000);
    assert.deepEqual(await openDialogs(page), ["id_pass_modal"], "the code stays on screen");
    await (await inquiry.next()).fulfill({ json: PAID });
    const answer = await until(() => page.evaluate(() => window.paidAnswer), "the payment reaches the page");
    assert.equal(answer.response.response_code, "000");
    tab.assertClean();
  });

  test("no answer by the end of the QR's time: cancelled, and the customer told the payment did not come", async () => {
    const tab = await kiosk.open(PAGE, { clock: true });
    const { page } = tab;
    await kiosk.simReset();
    const { inquiry, first } = await openQr(page);
    await page.clock.runFor(45_000);
    await first.fulfill({ json: TIMED_OUT });
    await page.clock.runFor(45_000);
    await (await inquiry.next()).fulfill({ json: TIMED_OUT });
    const last = await inquiry.next();
    await page.clock.runFor(31_000);
    assert.deepEqual(await openDialogs(page), ["id_wait_modal"], "the code's time is over: waiting for the last answer");
    await last.fulfill({ json: TIMED_OUT });
    await until(async () => (await openDialogs(page)).includes("id_message_modal"), "the message");
    assert.equal(await page.locator("#id_message_modal .message-body").textContent(), "Төлбөр хугацаандаа хийгдээгүй байна.");
    await tab.screenshot("qr-not-received");
    await kiosk.waitForJournal({ command: "cancelOperation" });
    assert.equal(await page.evaluate(() => window.paidAnswer), undefined);
    tab.assertClean();
  });
});
