// Every page of the route table in every kiosk mode: the right screen, nothing failing on it (no
// console error, exception or failed request, every image drawn, the page icon served), a layout
// that fits the portrait screen with finger-sized controls, and a screenshot at the kiosk's size.
// Then the page font: Mongolian letters are drawn by Roboto itself.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { layoutFaults, startKiosk, until } from "./harness.mjs";

const MODES = ["kiosk", "toursim", "adkiosk"];

// What identifies each kind of screen.
const OPERATOR_MENU = "a.tile[menu_key=ZerovaPayment]";
const TOURIST_HOME = ".tour-tiles a.tile[href='/tour_sim/home']";
const touristIn = (...modes) => (mode) => (modes.includes(mode) ? TOURIST_HOME : OPERATOR_MENU);

const REFERENCE = "20240315100000";
// A new IP-phone number as its pages carry it, half way through the contract.
const KV90_CITIZEN = JSON.stringify({ regnum: "УБ90010112", lastname: "Бат", firstname: "Болд", surname: "Боржигон", gender: "Эрэгтэй", birthDateAsText: "1990-01-01", passportAddress: "Улаанбаатар, Хан-Уул" });
const KV90_FORM = {
  XypInfo: KV90_CITIZEN,
  DbRefNo: REFERENCE,
  ProdType: "kv90",
  Msisdn: "77080808",
  ProdCd: "zoriruv_kv90",
  ProdName: "ZoRiruv KV90",
  ProdInstallFee: "0",
  ProdDepositFee: "0",
  CardCd: "K1",
  CardName: "Гоё дугаар",
  CardInstallFee: "10000",
  CardDepositFee: "0",
  Grade: "silver",
  NumberAmount: "30000",
  TotalAmount: "40000",
};
// Pages reached by GET, and the transaction pages that a search page reaches by posting its form.
// `shows` is the selector of a visible element that only that screen has, by kiosk mode.
const PAGES = [
  { name: "start", route: "/", shows: touristIn("toursim") },
  { name: "home", route: "/zerova/home", shows: touristIn("toursim", "adkiosk") },
  { name: "zer-home", route: "/zerova/zer_home", shows: () => OPERATOR_MENU },
  { name: "pre-home", route: "/zerova/pre_home", shows: () => OPERATOR_MENU },
  { name: "additional", route: "/zerova/additional", shows: () => "a.tile[menu_key=ZerovaViewPuk]" },
  { name: "payment", route: "/zerova/payment", shows: () => "#id_zer_phone.zerova-payment" },
  { name: "unit", route: "/zerova/unit", shows: () => "#id_zer_phone.zerova-unit" },
  { name: "upsell", route: "/zerova/additional/upsell", shows: () => "#id_main_numpad .numpad-action:has-text('БАГЦ АХИУЛАХ')" },
  { name: "tour-sim", route: "/tour_sim", shows: () => TOURIST_HOME },
  {
    name: "payment-transaction",
    route: "/zerova/payment-transaction",
    form: { Phone: "88110001", Amount: "45600", DbRefNo: REFERENCE, EntrNo: "3001245" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  {
    name: "upsell-transaction",
    route: "/zerova/additional/upsell-transaction",
    form: { Msisdn: "88110001", DbRefNo: REFERENCE, ProdCd: "1202", EntrNo: "3001245", ProdName: "Смарт 35", ProdID: "1201", DiffDepositFee: "20000" },
    shows: () => "#id_upsell_btn:has-text('Төлөх')",
  },
  {
    name: "unit-transaction",
    route: "/zerova/unit-transaction",
    form: { Phone: "85110001", Amount: "5000", DbRefNo: REFERENCE, EntrNo: "", Action: "unit-charge" },
    shows: () => "#id_pay_btn:has-text('АВАХ')",
  },
  {
    name: "dealer-transaction",
    route: "/zerova/unit-transaction",
    form: { Phone: "85110003", Amount: "50000", DbRefNo: REFERENCE, EntrNo: "", Action: "dealer-charge" },
    shows: () => "#id_pay_btn:has-text('ЦЭНЭГЛЭХ')",
  },
  { name: "lumivo", route: "/lumivo/payment", shows: () => "#id_zer_contract.lumivo-payment" },
  {
    name: "lumivo-detail",
    route: "/lumivo/payment/detail",
    form: { Phone: "50112233", Subid: "50112233", Amount: "27900", DbRefNo: REFERENCE, Package: "Стандарт" },
    shows: () => "#id_lumivo_amount",
  },
  {
    name: "lumivo-transaction",
    route: "/lumivo/payment/transaction",
    form: { Phone: "50112233", Subid: "50112233", Amount: "27900", DbRefNo: REFERENCE, Package: "Стандарт" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  { name: "dalbo", route: "/dalbo_internet/", shows: () => "a.tile[menu_key=DalboInternetCharge]" },
  { name: "dalbo-payment", route: "/dalbo_internet/payment", shows: () => "#id_zer_phone.zerova-payment" },
  { name: "dalbo-unit", route: "/dalbo_internet/unit", shows: () => "#id_zer_phone.zerova-unit" },
  {
    name: "dalbo-payment-transaction",
    route: "/dalbo_internet/payment_transaction",
    form: { Phone: "88990001", Amount: "35000", DbRefNo: REFERENCE, EntrNo: "8001001" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  {
    name: "dalbo-unit-transaction",
    route: "/dalbo_internet/unit_transaction",
    form: { Phone: "88990002", Action: "unit-charge", Amount: "20000", DbRefNo: REFERENCE, EntrNo: "8001002" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  { name: "kv90", route: "/kv90/", shows: () => "a.tile[menu_key=KV90NewNumber]" },
  { name: "kv90-unit", route: "/kv90/unit", shows: () => "#id_zer_phone.zerova-unit" },
  {
    name: "kv90-unit-transaction",
    route: "/kv90/unit_transaction",
    form: { Phone: "77080001", Action: "unit-charge", Amount: "5000", DbRefNo: REFERENCE, EntrNo: "7001001" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  { name: "kv90-new-number", route: "/kv90/new_number", form: { XypInfo: KV90_CITIZEN }, shows: () => ".number-tile" },
  ...[
    ["package-select", "/kv90/new_number/package_select", ".offer-tile"],
    ["card-select", "/kv90/new_number/card_select", ".offer-tile"],
    ["personal", "/kv90/new_number/contract/personal", "#id_next_btn"],
    ["other", "/kv90/new_number/contract/other", "#id_other_phone"],
    ["transaction", "/kv90/new_number/transaction", "#id_pay_btn:has-text('ТӨЛӨХ')"],
  ].map(([name, route, shows]) => ({ name: `kv90-${name}`, route, form: KV90_FORM, shows: () => shows })),
  { name: "tvxa", route: "/tvxa/", shows: () => "a.tile[menu_key=TivexaLeasingPayment]" },
  { name: "tvxa-charge", route: "/tvxa/charge", shows: () => "#id_tvxa_amount" },
  { name: "tvxa-upsell", route: "/tvxa/upsell", shows: () => "#id_tvxa_contract.tvxa-charge" },
  { name: "tvxa-leasing", route: "/tvxa/leasing", shows: () => "#id_tvxa_contract.tvxa-charge" },
  ...["upsell", "leasing"].map((kind) => ({
    name: `tvxa-${kind}-chose`,
    route: `/tvxa/${kind}/chose`,
    form: { CardNo: "10203040", PhoneNo: "88119900", DbRefNo: REFERENCE, CustomerName: "Ганбаатар Энхтуяа" },
    shows: () => ".account-card",
  })),
  {
    name: "tvxa-charge-transaction",
    route: "/tvxa/charge/transaction",
    form: { CardNo: "10203040", PhoneNo: "88119900", Amount: "20000", DbRefNo: REFERENCE, CustomerName: "Ганбаатар Энхтуяа" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  },
  ...["upsell", "leasing"].map((kind) => ({
    name: `tvxa-${kind}-transaction`,
    route: `/tvxa/${kind}/transaction`,
    form: { CardNo: "10203040", PhoneNo: "88119900", MainPkgID: "TV-BASIC-3", Amount: "29700", Month: "3", DbRefNo: REFERENCE, CustomerName: "Ганбаатар Энхтуяа" },
    shows: () => "#id_pay_btn:has-text('ТӨЛӨХ')",
  })),
];

// Images whose file did not load or does not decode.
const brokenImages = (page) =>
  page.evaluate(() => [...document.images].filter((img) => !img.complete || img.naturalWidth === 0).map((img) => img.src));

// The page icon each layout declares, as the browser gets it.
const pageIcon = (page) =>
  page.evaluate(async () => {
    const link = document.querySelector("link[rel=icon]");
    if (!link) return null;
    const response = await fetch(link.href);
    return { status: response.status, type: response.headers.get("content-type"), size: (await response.blob()).size };
  });

for (const mode of MODES) {
  describe(`pages in mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `pages-${mode}`, mode });
    });
    after(() => kiosk?.close());

    for (const { name, route, form, shows } of PAGES) {
      test(`${name} (${form ? "POST" : "GET"} ${route})`, async () => {
        const tab = await kiosk.open(route, { form });
        const { page } = tab;
        // Some screens draw their mark from an answer they ask for once loaded (the number tiles).
        const mark = page.locator(shows(mode)).first();
        await mark.waitFor({ state: "visible", timeout: 5_000 }).catch(() => {});
        assert.ok(await mark.isVisible(), `${route} shows ${shows(mode)}`);
        await page.evaluate(() => document.fonts.ready);
        assert.deepEqual(await brokenImages(page), []);
        assert.deepEqual(await layoutFaults(page), []);
        const icon = await pageIcon(page);
        assert.equal(icon?.status, 200);
        assert.match(icon.type, /^image\/svg\+xml/);
        assert.ok(icon.size > 0);
        await tab.screenshot(`page-${mode}-${name}`);
        tab.assertClean();
        await tab.close();
      });
    }
  });
}

// Fonts Chromium drew a node's own text with, from the DevTools protocol: the one way to tell the
// page font from a system fallback that happens to have the letters.
async function fontsOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  assert.ok(nodeId, `no node ${selector}`);
  const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
  await cdp.detach();
  return fonts.map(({ familyName, isCustomFont }) => ({ familyName, isCustomFont }));
}

// A web font's own name, which carries its weight ("Roboto Medium").
const isRoboto = (font) => font.isCustomFont && /^Roboto\b/.test(font.familyName);

describe("page font", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "pages-font" });
  });
  after(() => kiosk?.close());

  test("Ө ө Ү ү are drawn by the Roboto faces the pages serve, in every weight shown", async () => {
    // Capitals in the tile labels (bold and medium), small letters in a field label.
    const cases = [
      { route: "/zerova/zer_home", selector: "a[menu_key=ZerovaPayment] .tile-label > span", text: "ТӨЛБӨР" },
      { route: "/zerova/zer_home", selector: "a[menu_key=ZerovaOther] .tile-label small", text: "ҮЙЛЧИЛГЭЭ" },
      { route: "/zerova/payment", selector: "label[for=id_zer_amount]", text: "Төлөх дүн" },
    ];
    for (const { route, selector, text } of cases) {
      const tab = await kiosk.open(route);
      const { page } = tab;
      await page.evaluate(() => document.fonts.ready);
      assert.equal((await page.locator(selector).textContent()).trim(), text);
      const fonts = await fontsOf(page, selector);
      assert.ok(fonts.length > 0 && fonts.every(isRoboto), `${route} ${selector}: ${JSON.stringify(fonts)}`);
      tab.assertClean();
      await tab.close();
    }
  });

  test("the extended Cyrillic faces are declared for Ө and Ү and loaded once shown", async () => {
    const tab = await kiosk.open("/zerova/zer_home");
    const faces = await tab.page.evaluate(async () => {
      await document.fonts.ready;
      const covers = (range, code) =>
        range.split(",").some((part) => {
          const [from, to = from] = part.trim().replace(/^U\+/i, "").split("-").map((hex) => parseInt(hex, 16));
          return code >= from && code <= to;
        });
      return [...document.fonts]
        .filter((face) => face.family.replace(/"/g, "") === "Roboto" && covers(face.unicodeRange, 0x04e8) && covers(face.unicodeRange, 0x04ae))
        .map((face) => ({ weight: face.weight, status: face.status }));
    });
    assert.deepEqual(faces.map((face) => face.weight).sort(), ["300", "400", "500", "700"]);
    // The operator menu shows these letters in bold and medium.
    for (const weight of ["500", "700"]) assert.equal(faces.find((face) => face.weight === weight).status, "loaded", weight);
    tab.assertClean();
  });

  test("without the extended faces the same letters fall back to a system font", async () => {
    // The check above can fail: with the faces' requests refused, Chromium draws Ө with another font.
    const tab = await kiosk.open("/zerova/zer_home");
    const { page } = tab;
    await page.route("**/fonts/roboto-cyrillic-ext-*", (route) => route.abort());
    await page.reload({ waitUntil: "load" });
    await page.evaluate(() => document.fonts.ready);
    const fonts = await until(async () => {
      const used = await fontsOf(page, "a[menu_key=ZerovaPayment] .tile-label > span");
      return used.some((font) => !font.isCustomFont) && used;
    }, "a system font for Ө");
    assert.ok(fonts.some(isRoboto), "the other letters stay in Roboto");
  });
});
