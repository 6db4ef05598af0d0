// The printed receipt: laid out by the page from the operator's VAT data, drawn to a PNG and sent
// through the kiosk to the device service's printer (checked in the simulator's journal).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { screenshotFile, startKiosk } from "./harness.mjs";
import { decodePng, pngHeader } from "./png.mjs";

// A transaction page: the pages that print a receipt are the ones that load its drawing libraries.
const PAGE = "/zerova/payment-transaction";
const REFERENCE = "20240315101530";
const PAGE_FORM = { Phone: "88112233", Amount: "5000", DbRefNo: REFERENCE, EntrNo: "" };
const CARD_SALE = {
  db_ref_no: REFERENCE,
  trace_no: "0012",
  amount: "5000",
  response_code: "000",
  response_msg: "APPROVED",
  entry_mode: "CHIP",
  pan: "421234******5678",
  auth_code: "A112",
  terminal_id: "13001234",
  rrn: "413720240315101530",
  date: "2024-03-15",
};
const VAT = {
  date: "2024-03-15 10:15:31",
  amount: "5000.00",
  vat: "454.55",
  total_amount: "5000",
  novat_amount: "4545.45",
  lottery: "ЖЛ 1281744",
  posNo: "10012345",
  bonvi_amt: "50.0",
  bonvi_after: "170.0",
  bonvi_before: "120.0",
  registerNo: "2654323",
  qrData: "1420337159468920173658239175023648120395729183746502918374650291837465029183741",
  success: true,
  billId: "000263541202403151015301",
  customerNo: "",
  stocks: [{ name: "Үйлчилгээний төлбөр", totalAmount: "5000.00", qty: "1.00", measureUnit: "ш" }],
  bankTransactions: [CARD_SALE],
  phone_no: "88112233",
  service_name: "Zerova төлбөр",
  kiosk_name: "Browser test kiosk",
  code: "000",
};
const BROADCAST_STOCKS = [
  { name: "Өргөн нэвтрүүлгийн ТВ үйлчилгээний хөлс", totalAmount: "2500.00" },
  { name: "Багц сунгалт", totalAmount: "17500.00" },
];

// Text of every receipt line shown, by field, and the fields whose lines are hidden.
function readReceipt(page) {
  return page.evaluate(() => {
    const shown = {};
    const hidden = [];
    $("#reciept [data-field]").each(function () {
      const line = $(this).closest(".reciept-line, .reciept-bonvi");
      const visible = !line.hasClass("hidden") && !$(this).closest(".hidden").length;
      const key = this.id;
      if (visible) shown[key] = $(this).is("canvas") ? "[qr]" : $(this).text();
      else hidden.push(key);
    });
    return {
      shown,
      hidden,
      title: $("#reciept .reciept-title").text(),
      logo: $("#reciept .reciept-logo").attr("src"),
      label: $("#reciept .reciept-partner-label").text(),
      loyalty: !$("#reciept .reciept-bonvi").hasClass("hidden"),
    };
  });
}

// Rows of the receipt (relative to its top) of every line shown.
function shownLineBands(page) {
  return page.evaluate(() => {
    const top = document.getElementById("reciept").getBoundingClientRect().top;
    return $("#reciept .reciept-line")
      .filter(function () {
        return this.getClientRects().length > 0;
      })
      .map(function () {
        const box = this.getBoundingClientRect();
        return { field: $(this).find("[data-field]").attr("id"), top: Math.round(box.top - top), bottom: Math.round(box.bottom - top) };
      })
      .get();
  });
}

function darkPixels(image, top, bottom) {
  let count = 0;
  for (let y = Math.max(top, 0); y < Math.min(bottom, image.height); y += 1) {
    for (let x = 0; x < image.width; x += 1) if (image.luma(x, y) < 128) count += 1;
  }
  return count;
}

describe("receipt", () => {
  let kiosk;
  before(async () => {
    kiosk = await startKiosk({ name: "receipt" });
  });
  after(() => kiosk?.close());

  test("is printed as a PNG 640 pixels wide, 80 higher than the layout, with every filled line drawn", async () => {
    const tab = await kiosk.open(PAGE, { form: PAGE_FORM });
    const { page } = tab;
    await kiosk.simReset();
    await page.evaluate(
      ({ vat, reference }) => {
        glob_id = reference;
        return print_zerova_reciept(vat, "zerova");
      },
      { vat: VAT, reference: REFERENCE },
    );
    const [print] = await kiosk.waitForJournal({ peer: "device", command: "printOperation" });
    const doc = print.json.service_params.print_doc;
    assert.equal(doc.doc_name, REFERENCE);
    assert.equal(doc.lines.length, 1);
    assert.equal(doc.lines[0].line_type, "image");
    assert.match(doc.lines[0].data, /^([0-9A-F]{2})+$/, "upper-case hexadecimal");

    const png = Buffer.from(doc.lines[0].data, "hex");
    fs.writeFileSync(screenshotFile("receipt-printed"), png);
    const layoutHeight = await page.evaluate(() => document.getElementById("reciept").offsetHeight);
    const { width, height } = pngHeader(png);
    assert.deepEqual({ width, height }, { width: 640, height: layoutHeight + 80 });

    const image = decodePng(png);
    const bands = await shownLineBands(page);
    assert.ok(bands.length >= 20, `lines shown: ${bands.map((b) => b.field).join(" ")}`);
    for (const band of bands) assert.ok(darkPixels(image, band.top, band.bottom) > 30, `line ${band.field} is drawn`);
    assert.equal(darkPixels(image, layoutHeight, height), 0, "the 80 extra pixels stay white");

    const receipt = await readReceipt(page);
    assert.equal(receipt.shown.pan, "421234******5678");
    assert.equal(receipt.shown.date, "2024-03-15 10:15:31", "the VAT date wins over the card's");
    assert.equal(receipt.shown.total_amount_sum, "5000");
    assert.equal(receipt.shown.qrData, "[qr]");
    assert.ok(receipt.loyalty);
    assert.ok(receipt.hidden.includes("customerName") && receipt.hidden.includes("deposit_fee"));
    tab.assertClean();
  });

  const LAYOUT_CASES = [
    {
      what: "bonvi_after 0.0 prints without the loyalty lines",
      vat: { ...VAT, bonvi_after: "0.0" },
      check: (r) => {
        assert.equal(r.loyalty, false);
        for (const field of ["bonvi_before", "bonvi_amt", "bonvi_after"]) assert.ok(r.hidden.includes(field), field);
      },
    },
    {
      what: "the service line is shown even when empty; empty and missing members stay hidden",
      vat: { service_name: "", phone_no: "88112233", customerNo: "" },
      check: (r) => {
        assert.deepEqual(Object.keys(r.shown).sort(), ["phone_no", "service_name"]);
        assert.equal(r.loyalty, false);
      },
    },
    {
      what: "a company confirmed by the VAT-payer lookup is printed",
      vat: { ...VAT, customerNo: "5317878" },
      companyName: "Өглөөний Нар ХХК",
      check: (r) => {
        assert.equal(r.shown.customerName, "Өглөөний Нар ХХК");
        assert.equal(r.shown.customerNo, "5317878");
      },
    },
    {
      what: "satellite TV: the broadcast fee and the service from the two stock lines, with its logo and title",
      vat: { ...VAT, stocks: BROADCAST_STOCKS },
      company: "tvxa",
      check: (r) => {
        assert.equal(r.title, "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ");
        assert.equal(r.logo, "/img/tivexatv.png");
        assert.equal(r.label, "ТИВЕКСАТВ");
        assert.equal(r.shown.totalAmount, "2500.00");
        assert.equal(r.shown.amount_total, "17500.00");
        assert.equal(r.shown.novat_total_amount, "17500.00");
        assert.ok(r.hidden.includes("novat_amount"));
      },
    },
    {
      what: "one stock line leaves the broadcast lines hidden",
      vat: { ...VAT, stocks: [BROADCAST_STOCKS[0]] },
      company: "lumivo",
      check: (r) => {
        assert.equal(r.title, "ЛУМИВО - ТӨЛБӨРИЙН БАРИМТ");
        assert.equal(r.logo, "/img/lumivo.png");
        for (const field of ["totalAmount", "amount_total", "novat_total_amount"]) assert.ok(r.hidden.includes(field), field);
      },
    },
    {
      what: "home internet keeps the operator's logo under its own title",
      vat: { ...VAT, stocks: BROADCAST_STOCKS },
      company: "dalbo_internet",
      check: (r) => {
        assert.equal(r.title, "ДАЛБО ИНТЕРНЭТ - ТӨЛБӨРИЙН БАРИМТ");
        assert.equal(r.logo, "/img/zerova.png");
        assert.equal(r.label, "ДАЛБО ДҮҮРЭН");
      },
    },
  ];

  for (const { what, vat, company = "zerova", companyName = "", check } of LAYOUT_CASES) {
    test(`layout: ${what}`, async () => {
      const tab = await kiosk.open(PAGE, { form: PAGE_FORM });
      await tab.page.evaluate(
        ({ vat, company, companyName }) => {
          company_name = companyName;
          set_reciept_company(company);
          prepare_reciept(vat);
        },
        { vat, company, companyName },
      );
      check(await readReceipt(tab.page));
      await tab.close();
    });
  }
});
