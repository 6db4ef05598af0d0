// The on-screen letter keyboard, and the company register dialog it serves: the register number
// typed on it is looked up at the operator (through the simulator) as a VAT payer.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startKiosk, until } from "./harness.mjs";
import { openDialogs, pressKeys } from "./journey.mjs";

const PAGE = "/zerova/zer_home";

const keyboard = (page) => page.locator("#fixed-keyboard");
const layout = (page) => page.locator("#fixed-keyboard .vk-layout:not(.hidden)");

async function lookUp(page, number) {
  await page.evaluate(() => open_company_register());
  await pressKeys(page, [...number, "OK"]);
}

describe("letter keyboard and company register", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "keyboard" });
  });
  after(() => kiosk?.close());

  test("keys type into the dialog's field in both layouts, within its 8 characters", async () => {
    const tab = await kiosk.open(PAGE);
    const { page } = tab;
    const field = page.locator("#id_company_regno");
    await page.evaluate(() => open_company_register());
    assert.ok(await keyboard(page).isVisible());
    assert.equal(await layout(page).getAttribute("data-lang"), "mn");
    await pressKeys(page, ["Ж", "Ү", "⌫", "Э"]);
    assert.equal(await field.inputValue(), "ЖЭ");
    await pressKeys(page, ["EN", "Q", " ", "1", "2", "3", "4"]);
    assert.equal(await layout(page).getAttribute("data-lang"), "en");
    assert.equal(await field.inputValue(), "ЖЭQ 1234");
    await pressKeys(page, ["5"]);
    assert.equal(await field.inputValue(), "ЖЭQ 1234", "a ninth character is dropped");
    await pressKeys(page, ["МН"]);
    assert.equal(await layout(page).getAttribute("data-lang"), "mn");
    await tab.screenshot("keyboard-company-register");
    tab.assertClean();
  });

  test("a registered VAT payer is looked up and its name offered for the receipt", async () => {
    const tab = await kiosk.open(PAGE);
    const { page } = tab;
    await kiosk.simReset();
    await lookUp(page, "5317878");
    await until(async () => (await openDialogs(page)).includes("id_vatname_modal"), "the company name dialog");
    assert.equal(await page.locator("#id_vatname").textContent(), "Номин Трейд ХХК");
    assert.equal(await page.evaluate(() => company_name), "Номин Трейд ХХК");
    assert.ok(!(await openDialogs(page)).includes("id_company_register_modal"));
    assert.ok(!(await keyboard(page).isVisible()));
    const [lookup] = await kiosk.simJournal({ peer: "operator", command: "get-corp-vatname" });
    assert.deepEqual(lookup.json, { cmd: "get-corp-vatname", vatregno: "5317878" });
    await tab.screenshot("company-found");
    tab.assertClean();
  });

  test("a number that is no VAT payer is shown in green with the advice to check it", async () => {
    const tab = await kiosk.open(PAGE);
    const { page } = tab;
    await lookUp(page, "1234567");
    await until(async () => (await openDialogs(page)).includes("id_message_modal"), "the message dialog");
    assert.equal(await page.locator("#id_message_modal .message-head").textContent(), "Амжилтгүй");
    assert.equal(await page.locator("#id_message_modal .message-body .text-green").textContent(), "1234567");
    assert.equal(
      await page.locator("#id_message_modal .message-body").innerHTML(),
      "<span class=\"text-green\">1234567</span> регистрийн дугаартай НӨАТ төлөгч бүртгэлгүй байна.<br>Регистрийн дугаараа шалгаад дахин оруулна уу",
    );
    tab.assertClean();
  });

  test("an operator refusal shows that the check failed", async () => {
    const tab = await kiosk.open(PAGE);
    const { page } = tab;
    await kiosk.simScenario({ peer: "operator", command: "get-corp-vatname", code: "500", msg: "Систем ажиллахгүй байна.", once: true });
    await lookUp(page, "5317878");
    await until(async () => (await openDialogs(page)).includes("id_message_modal"), "the message dialog");
    assert.equal(await page.locator("#id_message_modal .message-body").textContent(), "Pегистрийн дугаар шалгах үйлдэл амжилтгүй");
    tab.assertClean();
  });
});
