// The on-screen number pad's input rules, typed by clicking its keys.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk } from "./harness.mjs";

// Keys: digits, "D" delete, "C" clear. `value` is the field afterwards, `enabled` the action key.
const RULES = [
  {
    field: "top-up number",
    fields: [{ id: "id_zer_phone", cls: "zerova-unit" }],
    cases: [
      { keys: "9", value: "", enabled: false },
      { keys: "0", value: "", enabled: false },
      { keys: "7", value: "7", enabled: false },
      { keys: "76", value: "", enabled: false },
      { keys: "77", value: "77", enabled: false },
      { keys: "5", value: "5", enabled: false },
      { keys: "88112233", value: "88112233", enabled: true, search: true },
      { keys: "77112233", value: "77112233", enabled: true, search: true },
      { keys: "881122334", value: "88112233", enabled: true },
      { keys: "88112233D", value: "8811223", enabled: false, search: false, resultsCleared: true },
      { keys: "88112233C", value: "", enabled: false, search: false, resultsCleared: true },
    ],
  },
  {
    field: "bill payment number",
    fields: [{ id: "id_zer_phone", cls: "zerova-payment" }],
    cases: [
      { keys: "9", value: "", enabled: false },
      { keys: "7", value: "", enabled: false },
      { keys: "8811223", value: "8811223", enabled: false },
      { keys: "88112233", value: "88112233", enabled: true },
      { keys: "58112233", value: "58112233", enabled: true },
      { keys: "881122339", value: "88112233", enabled: true },
    ],
  },
  {
    field: "SIM restore number",
    fields: [{ id: "id_zer_phone", cls: "zerova-restore-sim" }],
    cases: [
      { keys: "7", value: "", enabled: false },
      { keys: "99112233", value: "", enabled: false },
      { keys: "88112233", value: "88112233", enabled: true },
    ],
  },
  {
    field: "amount on the bill payment page",
    fields: [{ id: "id_zer_phone", cls: "zerova-payment" }, { id: "id_zer_amount" }],
    target: "id_zer_amount",
    cases: [
      { keys: "0", value: "0", enabled: false },
      { keys: "1000", value: "1'000", enabled: true },
      { keys: "12345678", value: "12'345'678", enabled: true },
      { keys: "123456789", value: "12'345'678", enabled: true },
      { keys: "1000D", value: "100", enabled: true },
    ],
  },
  {
    field: "amount elsewhere",
    fields: [{ id: "id_zer_amount" }],
    cases: [
      { keys: "0", value: "", enabled: false },
      { keys: "00500", value: "500", enabled: true },
      { keys: "5000000", value: "5'000'000", enabled: true },
    ],
  },
  {
    field: "IPTV contract",
    fields: [{ id: "id_zer_contract", cls: "lumivo-payment" }],
    cases: [
      { keys: "0", value: "", enabled: false },
      { keys: "1234567", value: "1234567", enabled: false },
      { keys: "12345678", value: "12345678", enabled: true },
      { keys: "1234567890", value: "1234567890", enabled: true },
      { keys: "12345678901", value: "1234567890", enabled: true },
    ],
  },
  {
    field: "IPTV amount",
    fields: [{ id: "id_lumivo_amount" }],
    cases: [
      { keys: "1234567", value: "1'234'567", enabled: true },
      { keys: "12345678", value: "1'234'567", enabled: true },
    ],
  },
  {
    field: "satellite TV amount",
    fields: [{ id: "id_tvxa_amount" }],
    cases: [
      { keys: "0", value: "", enabled: false },
      { keys: "25000", value: "25'000", enabled: true },
      { keys: "12345678", value: "1'234'567", enabled: true },
    ],
  },
  {
    field: "smart card number",
    fields: [{ id: "id_tvxa_contract", cls: "tvxa-charge" }],
    cases: [
      { keys: "0", value: "", enabled: false },
      { keys: "1234567", value: "1234567", enabled: false },
      { keys: "12345678", value: "12345678", enabled: true },
      { keys: "12345678901234567", value: "12345678901234567", enabled: true },
      { keys: "123456789012345678", value: "12345678901234567", enabled: true },
    ],
  },
  {
    field: "smart card number in a field of at most 10 characters",
    fields: [{ id: "id_tvxa_contract", cls: "tvxa-charge", maxlength: 10 }],
    cases: [
      { keys: "1234567890", value: "1234567890", enabled: true },
      { keys: "12345678901", value: "1234567890", enabled: true },
    ],
  },
];

// The pad of the number-entry rows a page has: its fields, a pad, and for the top-up number the
// search button and the result area that the pad drives too.
async function placeFields(page, fields) {
  await page.evaluate((list) => {
    $("#numpad-fixture").remove();
    const $fixture = $("<div id='numpad-fixture' class='numpad-page'></div>");
    for (const field of list) {
      $("<input type='text' class='kiosk-input' inputmode='none' autocomplete='off'>")
        .attr("id", field.id)
        .addClass(field.cls || "")
        .attr("maxlength", field.maxlength || null)
        .appendTo($fixture);
    }
    $fixture.append("<button type='button' class='btn btn-kiosk numpad-search' disabled>Хайх</button>");
    $fixture.append("<div class='numpad-result'>Үр дүн</div>");
    $fixture.append("<div class='numpad'></div>");
    $(".main-area").empty().append($fixture);
    numpad_build();
  }, fields);
}

async function typeKeys(pad, keys) {
  const names = { D: "⌫", C: "C" };
  for (const key of keys) await pad.getByRole("button", { name: names[key] ?? key, exact: true }).click();
}

describe("number pad", () => {
  let kiosk;
  let tab;
  before(async () => {
    kiosk = await startKiosk({ name: "numpad" });
    tab = await kiosk.open("/zerova/additional");
  });
  after(() => kiosk?.close());

  for (const rule of RULES) {
    test(`rules of the ${rule.field}`, async () => {
      const { page } = tab;
      const target = rule.target ?? rule.fields[0].id;
      for (const expected of rule.cases) {
        await placeFields(page, rule.fields);
        await page.locator(`#${target}`).focus();
        const pad = page.locator("#numpad-fixture .numpad");
        await typeKeys(pad, expected.keys);
        const seen = {
          value: await page.locator(`#${target}`).inputValue(),
          enabled: await pad.locator(".numpad-action").isEnabled(),
        };
        const what = `${rule.field}: ${expected.keys}`;
        assert.deepEqual(seen, { value: expected.value, enabled: expected.enabled }, what);
        if ("search" in expected) assert.equal(await page.locator(".numpad-search").isEnabled(), expected.search, what);
        if (expected.resultsCleared) assert.equal(await page.locator(".numpad-result").textContent(), "", what);
      }
    });
  }

  test("the one-time code takes exactly four digits on the dialog's own pad", async () => {
    const { page } = tab;
    await page.evaluate(() => open_modal("#id_phoneotp_modal", true, 60));
    const pad = page.locator("#id_phoneotp_modal .numpad");
    const field = page.locator("#id_otp_contract");
    const action = pad.getByRole("button", { name: "ҮРГЭЛЖЛҮҮЛЭХ" });
    await typeKeys(pad, "0");
    assert.equal(await field.inputValue(), "");
    await typeKeys(pad, "123");
    assert.equal(await action.isEnabled(), false);
    await typeKeys(pad, "4");
    assert.equal(await action.isEnabled(), true);
    await typeKeys(pad, "5");
    assert.equal(await field.inputValue(), "1234");
    await tab.screenshot("numpad-otp");
    tab.assertClean();
  });

  test("on the bill payment screen a first 9 is refused and 8 with seven more digits enables the search", async () => {
    const search = await kiosk.open("/zerova/payment");
    const { page } = search;
    const pad = page.locator(".numpad").first();
    const action = pad.locator(".numpad-action");
    await typeKeys(pad, "9");
    assert.equal(await page.locator("#id_zer_phone").inputValue(), "");
    await typeKeys(pad, "8811000");
    assert.equal(await action.isEnabled(), false);
    await typeKeys(pad, "1");
    assert.equal(await page.locator("#id_zer_phone").inputValue(), "88110001");
    assert.equal(await action.isEnabled(), true);
    await search.screenshot("numpad-bill-payment");
    search.assertClean();
    await search.close();
  });

  test("the action key hands the field to the page", async () => {
    const { page } = tab;
    await page.evaluate(() => close_modal("#id_phoneotp_modal"));
    await placeFields(page, [{ id: "id_zer_phone", cls: "zerova-payment" }]);
    await page.evaluate(() => $("#id_zer_phone").on("numpadaction", function () { window.searched = this.value; }));
    await page.locator("#id_zer_phone").focus();
    const pad = page.locator("#numpad-fixture .numpad");
    await typeKeys(pad, "88112233");
    await pad.locator(".numpad-action").click();
    assert.equal(await page.evaluate(() => window.searched), "88112233");
    tab.assertClean();
  });
});
