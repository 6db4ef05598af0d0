// The shared text helpers of the kiosk script, run in a real page.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk } from "./harness.mjs";

const CURRENCY_CASES = [
  ["1000000", "1'000'000"],
  ["12345678", "12'345'678"],
  ["999", "999"],
  ["1000", "1'000"],
  ["5", "5"],
  ["", ""],
  // Already formatted text is formatted again from its digits.
  ["1'0000", "10'000"],
];

const ERROR_CASES = [
  {
    what: "device or error form: response_code and response_msg",
    answer: { status: false, response_code: "U001", response_msg: "Интернэт сүлжээ тасарсан байна." },
    shown: "Интернэт сүлжээ тасарсан байна. (U001)",
  },
  {
    what: "operator record: code and msg",
    answer: { code: "104", msg: "Дугаар олдсонгүй.", id: "20240101120000" },
    shown: "Дугаар олдсонгүй. (104)",
  },
  {
    what: "device reply: the codes inside response",
    answer: { status: false, response: { response_code: "E05", response_msg: "Карт уншигдсангүй." } },
    shown: "Карт уншигдсангүй. (E05)",
  },
  {
    what: "device exception inside response",
    answer: { status: false, response: { Exception: { ErrorCode: "E404", ErrorMessage: "Unknown service_name" } } },
    shown: "Unknown service_name (E404)",
  },
  {
    what: "top-level codes come before the response's",
    answer: { response_code: "U007", response_msg: "Хугацаа хэтэрлээ.", response: { response_code: "000", response_msg: "OK" } },
    shown: "Хугацаа хэтэрлээ. (U007)",
  },
  {
    what: "peer text is shown as text, not markup",
    answer: { code: "500", msg: "<b>алдаа</b>" },
    shown: "&lt;b&gt;алдаа&lt;/b&gt; (500)",
  },
];

describe("text helpers", () => {
  let kiosk;
  let tab;
  before(async () => {
    kiosk = await startKiosk({ name: "format" });
    tab = await kiosk.open("/zerova/additional");
  });
  after(() => kiosk?.close());

  test("format_currency puts an apostrophe between groups of three digits", async () => {
    const results = await tab.page.evaluate((cases) => cases.map(([amount]) => format_currency(amount)), CURRENCY_CASES);
    assert.deepEqual(results, CURRENCY_CASES.map(([, shown]) => shown));
    assert.equal(await tab.page.evaluate(() => format_currency(null)), "");
  });

  for (const { what, answer, shown } of ERROR_CASES) {
    test(`format_error_msg: ${what}`, async () => {
      assert.equal(await tab.page.evaluate((a) => format_error_msg(a), answer), shown);
    });
  }

  test("an error shown with show_error_msg reads as message and code", async () => {
    await tab.page.evaluate((a) => show_error_msg(format_error_msg(a)), ERROR_CASES[0].answer);
    await tab.page.locator("#id_message_modal").waitFor({ state: "visible" });
    assert.equal(await tab.page.locator("#id_message_modal .message-body").textContent(), ERROR_CASES[0].shown);
    tab.assertClean();
  });
});
