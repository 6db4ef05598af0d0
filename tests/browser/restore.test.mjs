// SIM restore and PUK code: a SIM drawn and checked, the number looked up, the customer identified
// by the state login and consent, the operator's ownership check; then the restore paid by card,
// by QR or free with the SIM handed out, or the PUK code on screen. Each journey is checked in the
// simulator's journal and the sale journal.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import {
  MODES,
  actionKey,
  assertFailed,
  assertPaidNotCompleted,
  assertPaid,
  assertReceiptPrinted,
  choosePaymentType,
  followTo,
  holdRequests,
  insertCardAndPin,
  journalEntries,
  message,
  peerSteps,
  reachPath,
  sentBody,
  typeDigits,
  waitForDialog,
} from "./journey.mjs";

const SSO_POLL_MS = 1500;
const FIRST_SIM_IMSI = "428990123456011";
const slot = (number) => `<span class="text-green">${number}</span>`;
const IDENTIFIED = ["operator get-sso-url", "operator get-sso-result", "operator check-xyp-confirm", "operator check-msisdn-user"];
const steps = async (kiosk) => (await peerSteps(kiosk)).filter((step) => step !== "operator login-page");

// The number typed and found, its question confirmed, the customer logged in; `then` is what the
// page does after the login (the price check posts the form to the transaction page).
async function identify(tab, { number, name, route }) {
  const { page } = tab;
  await page.locator("#id_zer_phone").click();
  await typeDigits(page, number);
  await actionKey(page).click();
  await waitForDialog(page, "id_confirm_modal");
  await tab.screenshot(`${name}-confirm`);
  await page.locator("#id_confirm_btn").click();
  await waitForDialog(page, "id_emongolia_modal");
  await page.locator("#id_emongolia_btn").click();
  await until(async () => (await page.context().pages()).length > 1, "the login window");
  if (route) await followTo(page, route, () => page.clock.runFor(SSO_POLL_MS));
  else await page.clock.runFor(SSO_POLL_MS);
}

async function reachRestorePayment(kiosk, { number, name }) {
  const tab = await kiosk.open("/zerova/restore-sim", { clock: true, name: `${name}-number` });
  await identify(tab, { number, name, route: "/zerova/action-restore-sim" });
  await tab.screenshot(`${name}-transaction`);
  return tab;
}

const RESTORED = `Баримтаа ${slot(3)} дугаараас авна уу.<br>Симээ ${slot(4)} дугаараас авна уу.`;
const LOOKED_UP = ["device dispenserGetSimNo", "operator check-sim", "operator info"];

describe("SIM restore", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "restore" });
  });
  after(() => kiosk?.close());

  const PAYMENTS = {
    card: {
      pay: (tab, name) => insertCardAndPin(tab, { mode: "kiosk", name, start: () => choosePaymentType(tab, name, "card") }),
      sale: [`device ${MODES.kiosk.cancel}`, "device insertCard", "device insertPin", `device ${MODES.kiosk.sale}`],
    },
    qr: {
      pay: async (tab, name) => {
        const inquiry = await holdRequests(tab.page, "/ajax/pass_inquiry");
        await choosePaymentType(tab, name, "qr");
        const held = await inquiry.next();
        await waitForDialog(tab.page, "id_pass_modal");
        await held.continue();
      },
      sale: ["device passMpmSaleQr", "device passInquiry"],
    },
  };

  for (const [means, { pay, sale }] of Object.entries(PAYMENTS)) {
    test(`a paid restore by ${means}: restored, confirmed, SIM out, receipt, back to the restore page`, async () => {
      await kiosk.simReset();
      const name = `restore-${means}`;
      const tab = await reachRestorePayment(kiosk, { number: "88110001", name });
      const { page } = tab;
      assert.equal(await page.locator("#id_show_amount").textContent(), "5'000₮");
      await page.locator("#id_restore_btn").click();
      await pay(tab, name);
      await assertPaid(tab, { name, text: RESTORED });
      const reference = await page.evaluate(() => glob_id);
      await assertReceiptPrinted(tab, kiosk, { reference, name });
      await page.locator("#id_message_modal .message-close").click();
      await reachPath(tab, "/zerova/restore-sim");

      assert.deepEqual(await steps(kiosk), [
        ...LOOKED_UP, ...IDENTIFIED, "operator get-simchange-price", ...sale,
        "operator restoresim", "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation",
      ]);
      const restored = await sentBody(kiosk, "operator", "restoresim");
      assert.deepEqual([restored.msisdn, restored.imsi, restored.amount, restored.id], ["88110001", FIRST_SIM_IMSI, "5000", reference]);
      assert.equal(restored.payment_lines.length, 1);
      assert.equal((await sentBody(kiosk, "operator", "get-simchange-price")).regno, "УБ90010112");
      if (means === "card") {
        assert.deepEqual(await sentBody(kiosk, "device", MODES.kiosk.sale), { amount: "5000", db_ref_no: reference });
      }
      assert.equal((await sentBody(kiosk, "device", "dispenserGetSimCard")).db_ref_no, reference);
      assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), ["confirmed"]);
      tab.assertClean();
    });
  }

  test("a free restore: no sale, still restored, SIM out, no receipt", async () => {
    await kiosk.simReset();
    const name = "restore-free";
    const tab = await reachRestorePayment(kiosk, { number: "85110001", name });
    const { page } = tab;
    assert.equal(await page.locator("#id_receipt_area").isHidden(), true);
    await page.locator("#id_restore_btn").click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await page.locator("#id_message_modal .message-head").textContent(), "Амжилттай");
    assert.equal(await message(page), `Симээ ${slot(4)} дугаараас авна уу.`);
    await tab.screenshot(`${name}-done`);

    const all = await steps(kiosk);
    assert.deepEqual(all.slice(all.indexOf("operator get-simchange-price")), [
      "operator get-simchange-price", "operator restoresim", "device dispenserGetSimCard",
    ]);
    assert.equal((await sentBody(kiosk, "operator", "restoresim")).payment_lines, undefined);
    assert.deepEqual(journalEntries(kiosk, await page.evaluate(() => glob_id)), []);
    tab.assertClean();
  });

  const FAILURES = {
    "the card is declined": {
      scenario: { peer: "device", command: MODES.kiosk.sale, code: "051", msg: "Гүйлгээ татгалзсан.", once: true },
      text: "Гүйлгээ татгалзсан. (051)",
      after: [`device ${MODES.kiosk.sale}`, "device dispenserCardToBin"],
      states: ["sale_declined"],
    },
    "the operator refuses after the card was charged": {
      scenario: { peer: "operator", command: "restoresim", code: "021", msg: "Сим солих боломжгүй.", once: true },
      text: "Сим солих боломжгүй. (021)",
      paid: true,
      after: [`device ${MODES.kiosk.sale}`, "operator restoresim", "device dispenserCardToBin", "device printOperation"],
      states: ["operator_answered"],
      unconfirmed: true,
    },
    "the SIM does not come out after the card was charged": {
      scenario: { peer: "device", command: "dispenserGetSimCard", code: "D01", msg: "Сим карт гарсангүй.", once: true },
      text: "Сим карт гарсангүй. (D01)",
      paid: true,
      message: "Таны төлбөр хасагдсан боловч сим карт гарч ирсэнгүй.",
      after: [`device ${MODES.kiosk.sale}`, "operator restoresim", "device confirmSaleCompleted", "device dispenserGetSimCard", "device printOperation"],
      states: ["not_dispensed"],
      unconfirmed: true,
    },
  };

  for (const [what, failure] of Object.entries(FAILURES)) {
    test(`${what}: the customer is told, and no SIM comes out`, async () => {
      await kiosk.simReset();
      await kiosk.simScenario(failure.scenario);
      const name = `restore-${failure.states[0]}`;
      const tab = await reachRestorePayment(kiosk, { number: "88110001", name });
      const { page } = tab;
      await page.locator("#id_restore_btn").click();
      await PAYMENTS.card.pay(tab, name);
      if (failure.paid) await assertPaidNotCompleted(tab, kiosk, { name, reason: failure.text, text: failure.message });
      else await assertFailed(tab, { name, text: failure.text });

      const all = await steps(kiosk);
      assert.deepEqual(all.slice(all.indexOf(`device ${MODES.kiosk.sale}`)), failure.after);
      const reference = await page.evaluate(() => glob_id);
      assert.deepEqual(journalEntries(kiosk, reference).map((entry) => entry.state), failure.states);
      if (failure.unconfirmed) {
        assert.deepEqual(journalEntries(kiosk, reference, { unconfirmed: true }).map((entry) => entry.state), failure.states);
      }
      tab.assertClean();
    });
  }

  test("a number that is not active is refused before anyone logs in", async () => {
    await kiosk.simReset();
    const tab = await kiosk.open("/zerova/restore-sim", { clock: true });
    const { page } = tab;
    await page.locator("#id_zer_phone").click();
    await typeDigits(page, "88110003");
    await actionKey(page).click();
    await waitForDialog(page, "id_message_modal");
    assert.equal(await message(page), "Идэвхгүй дугаар байна. Дугаараа шалгаад дахин оруулна уу");
    assert.deepEqual(await steps(kiosk), LOOKED_UP);
    tab.assertClean();
  });
});

describe("PUK code", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "puk" });
  });
  after(() => kiosk?.close());

  const CASES = {
    "the owner sees the code": {
      number: "85110001",
      head: "Гүйлгээ амжилттай",
      text: "<br>Таны PUK код <b>51207734</b>.",
      after: ["operator pukcode"],
    },
    "someone else's number shows the ownership refusal and no code": {
      number: "88110005",
      head: "Амжилтгүй",
      text: "Дугаар таны нэр дээр бүртгэлгүй байна. (002)",
      after: [],
    },
  };

  for (const [what, expected] of Object.entries(CASES)) {
    test(what, async () => {
      await kiosk.simReset();
      const name = `puk-${expected.after.length ? "shown" : "refused"}`;
      const tab = await kiosk.open("/zerova/pukcode", { clock: true, name: `${name}-number` });
      const { page } = tab;
      await identify(tab, { number: expected.number, name });
      await waitForDialog(page, "id_message_modal");
      assert.equal(await page.locator("#id_message_modal .message-head").textContent(), expected.head);
      assert.equal(await message(page), expected.text);
      await tab.screenshot(`${name}-result`);
      assert.deepEqual(await steps(kiosk), ["operator info", ...IDENTIFIED, ...expected.after]);
      assert.equal((await sentBody(kiosk, "operator", "check-msisdn-user")).regno, "УБ90010112");
      tab.assertClean();
    });
  }
});
