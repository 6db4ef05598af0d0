// The start page and the operator's home screens by kiosk mode and promotion list, and the top
// tab bar of the operator layout.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startKiosk, until } from "./harness.mjs";

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");
const PROMOS = JSON.stringify([
  { pk: "1", file: path.join(FIXTURES, "promo.webm"), length: "8", media_type: "video", link: "/zerova/data_package", text: "Дата багц авах" },
  { pk: "2", file: path.join(FIXTURES, "promo.png"), length: "6", media_type: "image", link: "", text: "" },
]);
const TILE_KEYS = ["ZerovaPayment", "ZerovaCharge", "ZerovaNewNumber", "ZerovaSimRestore", "ZerovaDataPackage", "ZerovaOther"];
const TABS = ["ЗЕРОВА", "ЛУМИВО", "ДАЛБО ИНТЕРНЭТ", "ТИВЕКСАТВ", "KV90"];

// What kind of home screen the page is, with its tiles and promotions.
function homeScreen(page) {
  return page.evaluate(() => ({
    promotional: $(".promo-panel").length > 0,
    title: $.trim($(".page-title").text()),
    tiles: $("a.tile.perm_menu").map((i, a) => a.getAttribute("menu_key")).get(),
    videos: $(".promo-video video").map((i, v) => v.getAttribute("src")).get(),
    images: $(".promo-image img").map((i, img) => img.getAttribute("src")).get(),
    tabs: $(".top-tabs a").map((i, a) => $.trim(a.textContent)).get(),
    selectedTab: $.trim($(".top-tabs li.active").text()),
  }));
}

const OPERATOR_MENU = { promotional: false, title: "ЗЕРОВА", tiles: TILE_KEYS, videos: [], images: [] };

function assertOperatorMenu(screen, what) {
  const { promotional, title, tiles, videos, images } = screen;
  assert.deepEqual({ promotional, title, tiles, videos, images }, OPERATOR_MENU, what);
}

describe("start page in mode kiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "home-kiosk", mode: "kiosk" });
  });
  after(() => kiosk?.close());

  test("without promotions every home route shows the operator menu", async () => {
    for (const route of ["/", "/zerova/home", "/zerova/zer_home", "/zerova/pre_home"]) {
      const tab = await kiosk.open(route, { name: route === "/" ? "start-kiosk" : undefined });
      const screen = await homeScreen(tab.page);
      assertOperatorMenu(screen, route);
      assert.deepEqual(screen.tabs, TABS, "no Foreigner tab outside mode toursim");
      tab.assertClean();
      await tab.close();
    }
  });

  test("with promotions the start page plays the video and shows the image beside the tiles", async () => {
    kiosk.setSetting("kioskSettings", "SS_PROMO_PATH", PROMOS);
    const tab = await kiosk.open("/");
    const { page } = tab;
    const screen = await homeScreen(page);
    assert.equal(screen.promotional, true);
    assert.deepEqual(screen.tiles, TILE_KEYS);
    assert.deepEqual(screen.videos, ["/ajax/get_promo_video/1"]);
    assert.deepEqual(screen.images, ["/ajax/get_promo_video/2"]);
    assert.equal(await page.locator(".promo-link").textContent(), "Дата багц авах");
    assert.equal(await page.locator(".promo-link").getAttribute("href"), "/zerova/data_package");

    await until(() => page.evaluate(() => {
      const video = document.querySelector(".promo-video video");
      return video.readyState >= 2 && !video.paused && video.error === null;
    }), "the promotion video plays");
    await until(() => page.evaluate(() => document.querySelector(".promo-image img").naturalWidth === 480), "the image is shown");
    assert.ok(await page.locator(".promo-video").isVisible());
    assert.ok(await page.locator(".promo-image").isVisible());
    await tab.screenshot("start-promotions");
    tab.assertClean();
  });

  test("with promotions: /zerova/home has no banner, /zerova/zer_home and /zerova/pre_home have", async () => {
    kiosk.setSetting("kioskSettings", "SS_PROMO_PATH", PROMOS);
    const expected = { "/zerova/home": [], "/zerova/zer_home": ["/ajax/get_promo_video/1"], "/zerova/pre_home": ["/ajax/get_promo_video/1"] };
    for (const [route, videos] of Object.entries(expected)) {
      const tab = await kiosk.open(route);
      const screen = await homeScreen(tab.page);
      assert.deepEqual([screen.promotional, screen.videos], [true, videos], route);
      tab.assertClean();
      await tab.close();
    }
  });

  for (const [what, value] of [["an empty list", "[]"], ["text that is not a list", "{not json"]]) {
    test(`${what} in the promotion setting counts as no promotions`, async () => {
      kiosk.setSetting("kioskSettings", "SS_PROMO_PATH", value);
      const tab = await kiosk.open("/");
      assertOperatorMenu(await homeScreen(tab.page), what);
      tab.assertClean();
      await tab.close();
    });
  }

  test("the tab of the current section is marked", async () => {
    kiosk.setSetting("kioskSettings", "SS_PROMO_PATH", null);
    const tab = await kiosk.open("/zerova/additional", { name: "other-services" });
    const screen = await homeScreen(tab.page);
    assert.equal(screen.selectedTab, "ЗЕРОВА");
    assert.deepEqual(screen.tiles, ["ZerovaPackageUpsell", "ZerovaViewPuk"]);
    const home = await kiosk.open("/");
    assert.equal((await homeScreen(home.page)).selectedTab, "");
    tab.assertClean();
    home.assertClean();
  });
});

describe("start page in mode adkiosk", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "home-adkiosk", mode: "adkiosk", settings: { "kioskSettings/SS_PROMO_PATH": PROMOS } });
  });
  after(() => kiosk?.close());

  test("promotions are not shown on the start page, but /zerova/pre_home shows them", async () => {
    const start = await kiosk.open("/", { name: "start-adkiosk" });
    assertOperatorMenu(await homeScreen(start.page), "/");
    const zerHome = await kiosk.open("/zerova/zer_home");
    assertOperatorMenu(await homeScreen(zerHome.page), "/zerova/zer_home");
    const preHome = await kiosk.open("/zerova/pre_home");
    assert.equal((await homeScreen(preHome.page)).promotional, true);
    for (const tab of [start, zerHome, preHome]) tab.assertClean();
  });
});

describe("operator pages in mode toursim", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "home-toursim", mode: "toursim" });
  });
  after(() => kiosk?.close());

  test("the tab bar adds the Foreigner tab", async () => {
    const tab = await kiosk.open("/zerova/zer_home", { name: "operator-menu-toursim" });
    const screen = await homeScreen(tab.page);
    assertOperatorMenu(screen, "/zerova/zer_home");
    assert.deepEqual(screen.tabs, [...TABS, "Foreigner"]);
    assert.equal(await tab.page.locator(".top-tabs a", { hasText: "Foreigner" }).getAttribute("href"), "/tour_sim/");
    tab.assertClean();
  });
});
