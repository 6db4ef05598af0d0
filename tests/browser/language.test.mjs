// The kiosk's language, switched with the language buttons of the tourist layout: it is the
// kiosk's, not the tab's, so every page carrying language keys shows the chosen language's texts
// (as the locale files give them) in any browser; the operator's pages keep their own texts; and
// switching back to English gives the very pages of the start.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startKiosk, until } from "./harness.mjs";

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/locales");

// "key = text" lines, as the kiosk reads them.
function readLocale(code) {
  const text = fs.readFileSync(path.join(LOCALES, code, `locale_${code}.ini`), "utf8");
  const entries = text
    .split("\n")
    .map((line) => /^\s*([^=\s]+)\s*=\s*(.*?)\s*$/.exec(line))
    .filter(Boolean)
    .map(([, key, value]) => [key, value]);
  return Object.fromEntries(entries);
}

// In the order pressed; English last, back where the kiosk started.
const LANGUAGES = [
  { code: "mn-MN", button: "Монгол" },
  { code: "kr-KR", button: "한국어" },
  { code: "ch-CH", button: "中文" },
  { code: "en-US", button: "English" },
];

// The tourist layout's pages in a tourist kiosk.
const TOURIST_PAGES = ["/", "/tour_sim", "/zerova/home"];
// Where each page of the tourist layout shows the text of a key.
const SHOWN = {
  newtour: ".tour-tiles .tile-label small:nth-of-type(1)",
  chargetour: ".tour-tiles .tile-label small:nth-of-type(2)",
  loading: "#id_wait_modal .modal-lead",
  redirect_msg: "#id_redirect_modal .modal-heading",
  okey: "#id_redirect_modal .redirect-stay",
  take_card: "#remove_card_modal .modal-heading",
  reciept_header: "#reciept .reciept-title",
};
// The operator's layout has its texts in Mongolian whatever the language.
const OPERATOR_PAGE = "/zerova/zer_home";

// What a tab shows: the texts of the keys, the page language, the marked button, the main-menu tab.
function shownTexts(page) {
  return page.evaluate((shown) => {
    const text = (selector) => document.querySelector(selector)?.textContent.trim();
    return {
      texts: Object.fromEntries(Object.entries(shown).map(([key, selector]) => [key, text(selector)])),
      lang: document.documentElement.lang,
      marked: [...document.querySelectorAll(".lang-btn.active")].map((button) => button.dataset.locale),
      mainMenu: text(".lang-tabs a[href='/zerova/pre_home']") ?? null,
    };
  }, SHOWN);
}

describe("language switch", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "language", mode: "toursim" });
  });
  after(() => kiosk?.close());

  // A page's HTML, but for the script nonce each answer has its own of.
  const html = async (route) => (await (await fetch(kiosk.url(route))).text()).replace(/ nonce="[0-9a-f]+"/g, "");

  test("the language buttons change the texts of every tourist page, and English restores them", async () => {
    const atStart = Object.fromEntries(await Promise.all(TOURIST_PAGES.map(async (route) => [route, await html(route)])));
    const operatorPage = await html(OPERATOR_PAGE);
    const english = readLocale("en-US");
    const switcher = await kiosk.open("/");
    const { page } = switcher;

    for (const { code, button } of LANGUAGES) {
      const texts = readLocale(code);
      if (code !== "en-US") {
        for (const key of Object.keys(SHOWN)) assert.notEqual(texts[key], english[key], `${code} ${key} tells the languages apart`);
      }
      await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.locator(".lang-btn", { hasText: button }).click()]);
      await until(async () => (await shownTexts(page)).marked.length > 0, "the current language marked");

      for (const route of TOURIST_PAGES) {
        // A tab of its own: a browser that did not press the button.
        const tab = await kiosk.open(route);
        await until(async () => (await shownTexts(tab.page)).marked.length > 0, "the current language marked");
        const expected = {
          texts: Object.fromEntries(Object.keys(SHOWN).map((key) => [key, texts[key]])),
          lang: code,
          marked: [code],
          mainMenu: code === "mn-MN" ? "Үндсэн Цэс" : null,
        };
        assert.deepEqual(await shownTexts(tab.page), expected, `${route} in ${code}`);
        if (route === "/") await tab.screenshot(`language-${code}-start`);
        tab.assertClean();
        await tab.close();
      }
      assert.equal(await html(OPERATOR_PAGE), operatorPage, `the operator menu in ${code}`);
    }

    for (const route of TOURIST_PAGES) assert.equal(await html(route), atStart[route], `${route} back in English`);
    switcher.assertClean();
  });
});
