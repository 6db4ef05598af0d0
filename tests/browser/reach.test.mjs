// After the lookup of every search page, what the customer does next (the main key, the tiles to
// choose from) is on the screen as it stands: fully above the fixed bottom bar and not covered by
// anything. A kiosk customer never scrolls.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { reachFaults, startKiosk, until } from "./harness.mjs";
import { actionKey, openDialogs, typeDigits } from "./journey.mjs";

const ACTION_KEY = "#id_main_numpad .numpad-action";
const TOP_UP_CARDS = "#id_unit_area .tab-pane.active .unit-card";

// `field` gets `number` on the pad and the action key searches; `shows` is the selector of the
// main action once the lookup is done, `open` a tap that comes first (a tab).
const SEARCH_PAGES = [
  { name: "satellite-topup", route: "/tvxa/charge", field: "#id_tvxa_contract", number: "10203040", shows: ACTION_KEY },
  { name: "satellite-extension", route: "/tvxa/upsell", field: "#id_tvxa_contract", number: "10203040", shows: ACTION_KEY },
  { name: "satellite-leasing", route: "/tvxa/leasing", field: "#id_tvxa_contract", number: "10203040", shows: ACTION_KEY },
  { name: "iptv", route: "/lumivo/payment", field: "#id_zer_contract", number: "50112233", shows: "#id_subid_grid .record-card" },
  { name: "home-internet-bill", route: "/dalbo_internet/payment", field: "#id_zer_phone", number: "88990001", shows: ACTION_KEY },
  { name: "home-internet-topup", route: "/dalbo_internet/unit", field: "#id_zer_phone", number: "88990002", shows: TOP_UP_CARDS },
  { name: "operator-topup", route: "/zerova/unit", field: "#id_zer_phone", number: "85110001", shows: TOP_UP_CARDS },
  { name: "bill", route: "/zerova/payment", field: "#id_zer_phone", number: "88110001", shows: ACTION_KEY },
  { name: "data-package", route: "/zerova/data_package", field: "#id_zer_phone", number: "85110001", shows: "#id_package_area .tab-pane.active .unit-card" },
  {
    name: "tourist-topup",
    mode: "toursim",
    route: "/tour_sim/home",
    open: "#id_tour_tabs a[href='#id_chargetour_pane']",
    field: "#id_zer_phone",
    number: "85990001",
    shows: "#id_tour_cards .unit-card",
  },
];

for (const mode of ["kiosk", "toursim"]) {
  describe(`main action after the lookup, mode ${mode}`, () => {
    let kiosk;
    before(async () => {
      kiosk = await startKiosk({ name: `reach-${mode}`, mode });
    });
    after(() => kiosk?.close());

    for (const { name, route, open, field, number, shows } of SEARCH_PAGES.filter((p) => (p.mode ?? "kiosk") === mode)) {
      test(`${name} (${route})`, async () => {
        const tab = await kiosk.open(route);
        const { page } = tab;
        if (open) await page.locator(open).click();
        await page.locator(field).click();
        await typeDigits(page, number);
        await actionKey(page).click();
        await until(async () => !(await openDialogs(page)).includes("id_wait_modal") && (await page.locator(shows).first().isVisible()), `${shows} after the lookup`);
        await tab.screenshot(`reach-${name}`);
        assert.deepEqual(await reachFaults(page, shows), []);
        tab.assertClean();
        await tab.close();
      });
    }
  });
}
