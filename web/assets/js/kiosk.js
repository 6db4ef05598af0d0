/*
 * Shared script of every kiosk screen: idle handling, dialogs and their timers, error display,
 * PIN pad and card reader polling, the card and QR payment steps, the identity and SIM steps
 * shared by several pages, and the printed receipt.
 *
 * Written for the kiosk browser as plain ES5 with jQuery; every name below is global because
 * the layouts' markup and the pages' own scripts call them directly.
 */

/* ---- Page state shared with the pages ---------------------------------------------------- */

var glob_id = ""; // transaction reference of the page, sent as "db_ref_no"
var redirect = false; // set after a finished transaction: closing the message goes home
var redirect_page = "/"; // where closing the message goes when `redirect` is set
var active_timeout = 60; // idle seconds before the "are you there" prompt
var swipe_card = false; // the take-your-card dialog has been shown
var company_name = ""; // company confirmed by the VAT-payer lookup, printed on the receipt
var reciept_printing = null; // the receipt being drawn and sent to the printer, until that ends

/* ---- Timers ---------------------------------------------------------------------------------- */

var IDLE_DEFAULT_SECONDS = 60;
var IDLE_PROMPT_SECONDS = 30;
var MODAL_DEFAULT_SECONDS = 29;
var INPUT_MODALS = "#id_register_no_modal, #id_value_set_modal, #id_company_register_modal, " +
  "#id_signature_modal, #id_vatname_modal";
var CARD_MODALS = "#id_card_modal, #id_card_tour_modal";

var idle_timer = null;
// One auto-close timer and one countdown exist at a time, whatever dialog owns them.
var modal_close_timer = null;
var modal_countdown = null;
var password_interval = null;
var card_interval = null;

/* ---- Small helpers --------------------------------------------------------------------------- */

function escape_html(value) {
  if (value === undefined || value === null) {
    return "";
  }
  return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

function is_present(value) {
  return value !== undefined && value !== null;
}

// Posts a JSON body and hands the decoded answer to `done`. Transport failures have no handler on
// purpose: the page stays as it is and the idle timer brings it home.
function post_json(url, data, done) {
  return $.ajax({
    url: url,
    type: "POST",
    data: JSON.stringify(data || {}),
    contentType: "application/json; charset=utf-8",
    dataType: "json",
    success: done
  });
}

function kiosk_mode() {
  return $("body").attr("data-kiosk-mode") || "kiosk";
}

function first_segment(path) {
  return String(path || "").replace(/^\/+/, "").split("/")[0];
}

function later(milliseconds, action) {
  return window.setTimeout(action, milliseconds);
}

// How long leaving the page waits for a receipt still on its way to the printer.
var LEAVE_WAIT_MS = 10000;

// Goes to `page` once a receipt being printed has reached the kiosk: leaving the page earlier
// would cancel its drawing or its request, and the customer would get no receipt.
function leave_page(page) {
  var go = function () {
    window.location.href = page;
  };
  if (!reciept_printing) {
    go();
    return;
  }
  var limit = new Promise(function (resolve) {
    later(LEAVE_WAIT_MS, resolve);
  });
  Promise.race([reciept_printing, limit]).then(go, go);
}

/* ---- Idle handling --------------------------------------------------------------------------- */

function startTimer() {
  var seconds = Number(active_timeout) > 0 ? Number(active_timeout) : IDLE_DEFAULT_SECONDS;
  idle_timer = window.setTimeout(goInactive, seconds * 1000);
}

function resetTimer() {
  window.clearTimeout(idle_timer);
  startTimer();
}

function goInactive() {
  if (window.location.pathname === "/") {
    return;
  }
  $(INPUT_MODALS).each(function () {
    if ($(this).hasClass("in")) {
      close_modal(this);
    }
  });
  hide_keyboard();
  open_modal("#id_redirect_modal", true, IDLE_PROMPT_SECONDS, "/");
}

/* ---- Dialogs --------------------------------------------------------------------------------- */

function open_modal(modal, show_timer, seconds, page) {
  var $modal = $(modal);
  if (show_timer === undefined) {
    show_timer = false;
  }
  if (seconds === undefined) {
    seconds = MODAL_DEFAULT_SECONDS;
  }
  if ($modal.is("#remove_card_modal")) {
    swipe_card = true;
  }
  $modal.modal("show");
  if (seconds > 0) {
    run_timer($modal, seconds * 1000, show_timer);
    window.clearTimeout(modal_close_timer);
    modal_close_timer = window.setTimeout(function () {
      modal_close_timer = null;
      close_modal($modal);
      if (page) {
        leave_page(page);
      }
    }, seconds * 1000);
  }
}

function close_modal(modal) {
  var $modal = $(modal);
  $modal.find(".modal-timer").text("");
  window.clearTimeout(modal_close_timer);
  window.clearInterval(modal_countdown);
  modal_close_timer = null;
  modal_countdown = null;
  $modal.modal("hide");
  $(".modal-backdrop").remove();
  hide_keyboard();
}

function run_timer(modal, milliseconds, visible) {
  var $timer = $(modal).find(".modal-timer");
  var start = Math.round(milliseconds / 1000);
  var left = start;
  window.clearInterval(modal_countdown);
  $timer.text(left).toggleClass("invisible", !visible);
  modal_countdown = window.setInterval(function () {
    left -= 1;
    if (left <= 0) {
      window.clearInterval(modal_countdown);
      modal_countdown = null;
      $timer.text(start);
      return;
    }
    $timer.text(left);
  }, 1000);
}

/* ---- Amounts and messages -------------------------------------------------------------------- */

function format_currency(amount) {
  if (!is_present(amount)) {
    return "";
  }
  var text = String(amount).replace(/'/g, "");
  return text.replace(/\B(?=(\d{3})+(?!\d))/g, "'");
}

// The message and, in parentheses, the code of any answer a page receives: a device-service reply,
// an operator record or the error form. Peer texts are escaped because the result is shown as HTML.
function format_error_msg(resp) {
  var answer = resp || {};
  var inner = answer.response || {};
  var text;
  var code;
  if (is_present(answer.response_code)) {
    text = answer.response_msg;
    code = answer.response_code;
  } else if (is_present(answer.code)) {
    text = answer.msg;
    code = answer.code;
  } else if (is_present(inner.response_code)) {
    text = inner.response_msg;
    code = inner.response_code;
  } else {
    var exception = inner.Exception || {};
    text = exception.ErrorMessage;
    code = exception.ErrorCode;
  }
  return escape_html(text) + " (" + escape_html(code) + ")";
}

function show_error_msg(message, header, error, closeable, seconds) {
  if (header === undefined) {
    header = "";
  }
  if (error === undefined) {
    error = true;
  }
  if (closeable === undefined) {
    closeable = true;
  }
  if (seconds === undefined) {
    seconds = MODAL_DEFAULT_SECONDS;
  }
  var $modal = $("#id_message_modal");
  var title = header || $modal.attr(error ? "data-error-head" : "data-success-head");
  $modal.find(".message-icon").attr("src", error ? "/img/alert_icon.png" : "/img/success_icon.png");
  $modal.find(".message-head").text(title).toggleClass("text-red", error).toggleClass("text-green", !error);
  $modal.find(".message-body").html(message);
  $modal.find(".message-close").toggleClass("hidden", !closeable);
  resetTimer();
  open_modal($modal, true, seconds, "/");
}

/* ---- PIN pad and card reader polling --------------------------------------------------------- */

function stop_password_buffer() {
  window.clearInterval(password_interval);
  password_interval = null;
}

function stop_card_buffer() {
  window.clearInterval(card_interval);
  card_interval = null;
}

function poll_password_buffer(milliseconds, show) {
  stop_password_buffer();
  $("#id_password_buffer").val("");
  var interval = window.setInterval(function () {
    post_json("/ajax/password-buffer", {}, function (resp) {
      if (password_interval === interval) {
        show((resp && resp.response) || {});
      }
    });
  }, milliseconds);
  password_interval = interval;
}

// Mode "kiosk": the device service already masks the digits.
function call_password_buffer() {
  poll_password_buffer(1000, function (buffer) {
    $("#id_password_buffer").val(buffer.buffer_str || "");
  });
}

// Other modes: one asterisk per digit typed; "C" is the PIN pad's clear key.
function goconn_password_buffer() {
  poll_password_buffer(700, function (buffer) {
    var size = Number(buffer.buffer_size) || 0;
    if (buffer.buffer_str === "C") {
      $("#id_password_buffer").val("");
    } else if (buffer.buffer_str === "*" || size > 1) {
      $("#id_password_buffer").val(new Array(size + 1).join("*"));
    }
  });
}

function card_buffer() {
  stop_card_buffer();
  var interval = window.setInterval(function () {
    post_json("/ajax/insert-card-buffer", {}, function (resp) {
      if (card_interval !== interval) {
        return;
      }
      if (resp && resp.response && resp.response.remove_card === true) {
        stop_card_buffer();
        close_modal(CARD_MODALS);
        open_modal("#remove_card_modal");
      } else {
        swipe_card = false;
      }
    });
  }, 1000);
  card_interval = interval;
}

function cancel_operation() {
  resetTimer();
  post_json("/ajax/cancel-operation", { db_ref_no: glob_id }, function () {
    stop_card_buffer();
    resetTimer();
  });
}

/* ---- Card payment ---------------------------------------------------------------------------- */

// Delays of the card and PIN steps outside mode "kiosk", where the device service needs a moment
// between the dialogs. Pages with other timings pass their own values.
var CARD_STEP_TIMINGS = {
  card_buffer_after: 5000,
  wait_close_after: 1500,
  card_open_after: 2000,
  pin_wait_close_after: 3500,
  pin_open_after: 4000,
  pin_seconds: 60
};
var KIOSK_PIN_SECONDS = 50;

function card_modal_for_mode(mode) {
  return mode === "toursim" ? "#id_card_tour_modal" : "#id_card_modal";
}

// Card and PIN steps of every sale. `options`: zer_phone, zer_amount, optional prg_name, optional
// timing overrides (keys of CARD_STEP_TIMINGS), optional show_card_modal (false: mode "kiosk" reads
// the card without the insert-card dialog), and on_pin(answer) called once the PIN is accepted;
// the page then posts its charge request. A failed step cancels the operation and shows the error.
function card_payment(options) {
  var mode = kiosk_mode();
  var timing = $.extend({}, CARD_STEP_TIMINGS, options.timing || {});
  var request = { zer_phone: options.zer_phone, zer_amount: options.zer_amount, db_ref_no: glob_id };
  if (is_present(options.prg_name)) {
    request.prg_name = options.prg_name;
  }
  var dialog_steps = [];
  var buffer_step = null;

  function clear_dialog_steps() {
    $.each(dialog_steps, function (i, step) {
      window.clearTimeout(step);
    });
    dialog_steps = [];
  }

  function fail(resp) {
    clear_dialog_steps();
    window.clearTimeout(buffer_step);
    stop_password_buffer();
    close_modal("#id_wait_modal");
    cancel_operation();
    show_error_msg(format_error_msg(resp));
  }

  function on_pin(resp) {
    clear_dialog_steps();
    stop_password_buffer();
    stop_card_buffer();
    close_modal("#id_pincode_modal");
    if (resp && resp.status === true) {
      options.on_pin(resp);
    } else {
      fail(resp);
    }
  }

  function on_card(resp) {
    clear_dialog_steps();
    close_modal(CARD_MODALS);
    if (mode !== "kiosk") {
      close_modal("#remove_card_modal");
    }
    if (!resp || resp.status !== true) {
      fail(resp);
      return;
    }
    if (mode === "kiosk") {
      open_modal("#id_pincode_modal", false, KIOSK_PIN_SECONDS);
      call_password_buffer();
    } else {
      open_modal("#id_wait_modal", false, 0);
      goconn_password_buffer();
      dialog_steps.push(later(timing.pin_wait_close_after, function () {
        close_modal("#id_wait_modal");
      }));
      dialog_steps.push(later(timing.pin_open_after, function () {
        open_modal("#id_pincode_modal", false, timing.pin_seconds);
      }));
    }
    post_json("/ajax/insert-pincode", request, on_pin);
  }

  resetTimer();
  if (mode === "kiosk") {
    if (options.show_card_modal !== false) {
      open_modal("#id_card_modal", false, 0);
    }
  } else {
    open_modal("#id_wait_modal", false, 0);
    buffer_step = later(timing.card_buffer_after, card_buffer);
    dialog_steps.push(later(timing.wait_close_after, function () {
      close_modal("#id_wait_modal");
    }));
    dialog_steps.push(later(timing.card_open_after, function () {
      open_modal(card_modal_for_mode(mode), false, 0);
    }));
  }
  post_json("/ajax/insert-card", request, on_card);
}

/* ---- QR payment (wallet app) ----------------------------------------------------------------- */

var PASS_QR_SECONDS = 120;
var PASS_QR_SIZE = 300;

function draw_pass_qr(text) {
  var holder = document.getElementById("id_pass_qr");
  $(holder).empty();
  new QRCode(holder, {
    text: text,
    width: PASS_QR_SIZE,
    height: PASS_QR_SIZE,
    correctLevel: QRCode.CorrectLevel.L,
    logo: "/img/pass_logo.png",
    logoWidth: 64,
    logoHeight: 64,
    logoBackgroundTransparent: true
  });
}

function is_approved(resp) {
  return !!resp && resp.status === true && !!resp.response && resp.response.response_code === "000";
}

// QR payment of every sale. `options`: zer_phone, zer_amount, optional prg_name, and
// on_paid(inquiry answer) called once the wallet app reports the payment; the page then posts its
// "pass-" charge request with the answer as "saleresp". The wait dialog is open when it is called.
function qr_payment(options) {
  var request = { zer_phone: options.zer_phone, zer_amount: options.zer_amount, db_ref_no: glob_id };
  if (is_present(options.prg_name)) {
    request.prg_name = options.prg_name;
  }
  resetTimer();
  open_modal("#id_wait_modal", false, 0);
  post_json("/ajax/pass_mpmsale", request, function (sale) {
    if (!is_approved(sale)) {
      close_modal("#id_wait_modal");
      show_error_msg(format_error_msg(sale));
      return;
    }
    glob_id = sale.response.db_ref_no;
    close_modal("#id_wait_modal");
    draw_pass_qr(sale.response.qr_data);
    open_modal("#id_pass_modal", true, PASS_QR_SECONDS);
    var inquiry = { payment_request_id: sale.response.payment_request_id, db_ref_no: glob_id };
    post_json("/ajax/pass_inquiry", inquiry, function (resp) {
      close_modal("#id_pass_modal");
      open_modal("#id_wait_modal", false, 0);
      if (is_approved(resp)) {
        options.on_paid(resp);
      } else {
        close_modal("#id_wait_modal");
        cancel_operation();
        show_error_msg(format_error_msg(resp));
      }
    });
  });
}

/* ---- VAT payer lookup ------------------------------------------------------------------------ */

var VAT_LOOKUP_SECONDS = 30;

function check_company_register(number) {
  post_json("/ajax/check-vatname", { vatregno: number }, function (resp) {
    close_modal("#id_company_register_modal");
    if (resp && resp.code === "000" && resp.result && resp.result.found === true) {
      company_name = resp.result.name || "";
      $("#id_vatname").text(company_name);
      open_modal("#id_vatname_modal", false, VAT_LOOKUP_SECONDS);
    } else if (resp && resp.code === "000") {
      show_error_msg("<span class='text-green'>" + escape_html(number) + "</span>" +
        " регистрийн дугаартай НӨАТ төлөгч бүртгэлгүй байна.<br>" +
        "Регистрийн дугаараа шалгаад дахин оруулна уу", "Амжилтгүй");
    } else {
      show_error_msg("Pегистрийн дугаар шалгах үйлдэл амжилтгүй", "Амжилтгүй");
    }
  });
}

// Opens the company register dialog; its keyboard action looks the number up.
function open_company_register() {
  $("#id_company_regno").val("");
  open_modal("#id_company_register_modal", true, VAT_LOOKUP_SECONDS);
  show_keyboard("id_company_regno", false);
}

/* ---- Menu availability ----------------------------------------------------------------------- */

var MENU_DISABLED_TEXT = "Одоогоор энэ үйлчилгээг ашиглах боломжгүй байна.";

function disable_menu_link(link) {
  $(link).off("click").removeAttr("href").addClass("disabled_menu").on("click", function (event) {
    event.preventDefault();
    show_error_msg(MENU_DISABLED_TEXT);
  });
}

function check_menu_disabled() {
  var $links = $("a.perm_menu");
  var keys = $links.map(function () {
    return $(this).attr("menu_key");
  }).get();
  post_json("/ajax/check-menu-disabled", { menu_keys: keys }, function (resp) {
    $.each((resp && resp.menu_data) || [], function (i, item) {
      if (item.status === false) {
        disable_menu_link($links.filter(function () {
          return $(this).attr("menu_key") === item.menu_key;
        }));
      }
    });
  });
}

/* ---- SIM card from the dispenser ------------------------------------------------------------- */

var SIM_REJECTED_TEXT = "Сим карт ашиглах боломжгүй байна. Дахин оролдно уу?";

// Reads the blank SIM at the dispenser and has the operator check it; a rejected card goes to the
// reject bin. `done(imsi)` runs with the wait dialog still open.
function get_checked_sim(zer_phone, done) {
  resetTimer();
  open_modal("#id_wait_modal", false, 0);
  post_json("/ajax/get-sim-no", { zer_phone: zer_phone }, function (sim) {
    if (!is_approved(sim)) {
      close_modal("#id_wait_modal");
      show_error_msg(format_error_msg(sim));
      return;
    }
    post_json("/zerova/ajax/check-sim-no", { simno: sim.response.sim_no }, function (check) {
      if (check && check.code === "000") {
        done(check.imsi);
        return;
      }
      post_json("/ajax/sim-card-to-bin", {}, function (bin) {
        close_modal("#id_wait_modal");
        show_error_msg(is_approved(bin) ? SIM_REJECTED_TEXT : format_error_msg(bin));
      });
    });
  });
}

/* ---- State e-service login and registry consent ---------------------------------------------- */

var SSO_POLL_MS = 1500;
var SSO_LIMIT_MS = 194000;
var SSO_IDLE_SECONDS = 180;
var CONSENT_SECONDS = 60;

function two_digits(number) {
  return (number < 10 ? "0" : "") + number;
}

function citizen_from_login(emongolia) {
  var data = (emongolia && emongolia.data) || [];
  var entry = data[1];
  var services = entry && entry.services;
  var card = services && services.WS100101_getCitizenIDCardInfo;
  return card && card.response ? card.response : null;
}

function fill_consent(citizen) {
  var today = new Date();
  $("#id_policy_line1").text(citizen.lastname + " овогтой " + citizen.firstname + " /РД: " +
    String(citizen.regnum).toUpperCase() + " би");
  $("#id_policy_line2").text("Огноо: " + today.getFullYear() + " оны " + two_digits(today.getMonth() + 1) +
    " сарын " + two_digits(today.getDate()) + " өдөр");
  $("#id_policy_line3").text("Зөвшөөрөл олгосон: ……………………… " + citizen.firstname);
}

function fail_identity(text) {
  close_modal("#id_wait_modal");
  show_error_msg(text);
}

// Registry consent: already given, or asked for with `reason` and recorded.
function confirm_registry_consent(citizen, reason, done) {
  post_json("/zerova/ajax/check_xyp_confirm", { regnum: citizen.regnum, id: glob_id }, function (resp) {
    resetTimer();
    if (resp && resp.code === "000") {
      done(citizen);
      return;
    }
    close_modal("#id_wait_modal");
    fill_consent(citizen);
    $("#id_privacy_btn").off("click").on("click", function () {
      resetTimer();
      close_modal("#id_emongolia_policy_modal");
      open_modal("#id_wait_modal", false, 0);
      var update = { regnum: citizen.regnum, reason: reason, descr: "", id: glob_id };
      post_json("/zerova/ajax/upd_xyp_confirm", update, function (answer) {
        resetTimer();
        if (answer && answer.code === "000") {
          done(citizen);
        } else {
          fail_identity(escape_html(answer && answer.msg));
        }
      });
    });
    open_modal("#id_emongolia_policy_modal", true, CONSENT_SECONDS);
  });
}

// Logs the customer in through the state e-service window, polls for the result and checks the
// registry consent. `done(citizen)` gets the ID-card record (regnum, firstname, lastname, ...) with
// the wait dialog open; `glob_id` then holds the reference the operator gave the login.
function emongolia_login(reason, done) {
  resetTimer();
  close_modal("#id_emongolia_modal");
  open_modal("#id_wait_modal", false, 0);
  post_json("/zerova/ajax/get_sso_info", { id: "" }, function (resp) {
    resetTimer();
    if (!resp || resp.code !== "000") {
      fail_identity(format_error_msg(resp));
      return;
    }
    glob_id = resp.id;
    var state = resp.emongolia.state;
    $("#id_emongolia_state").val(state);
    // The customer works in the login window meanwhile; the longer limit applies from now on.
    active_timeout = SSO_IDLE_SECONDS;
    resetTimer();
    var login_window = window.open(resp.emongolia.url);
    var finished = false;

    function stop() {
      finished = true;
      window.clearInterval(poll);
      window.clearTimeout(limit);
      if (login_window) {
        login_window.close();
      }
    }

    var poll = window.setInterval(function () {
      post_json("/zerova/ajax/get_sso_result", { state: state, id: glob_id }, function (answer) {
        if (finished || !answer || answer.code !== "000") {
          return;
        }
        stop();
        resetTimer();
        var citizen = citizen_from_login(answer.emongolia);
        if (!citizen) {
          var data = answer.emongolia && answer.emongolia.data;
          fail_identity(escape_html(data && data.error));
          return;
        }
        confirm_registry_consent(citizen, reason, done);
      });
    }, SSO_POLL_MS);
    var limit = window.setTimeout(stop, SSO_LIMIT_MS);
  });
}

// Shows the login choice; its state e-service button starts `emongolia_login`.
function open_login_choice(reason, done) {
  resetTimer();
  $("#id_emongolia_btn").off("click").on("click", function () {
    emongolia_login(reason, done);
  });
  open_modal("#id_emongolia_modal");
}

/* ---- Receipt --------------------------------------------------------------------------------- */

var RECIEPT_WIDTH = 640;
var RECIEPT_EXTRA_HEIGHT = 80;
var RECIEPT_QR_SIZE = 300;
var BONVI_EMPTY = "0.0";
var RECIEPT_COMPANIES = {
  lumivo: { logo: "/img/lumivo.png", title: "ЛУМИВО - ТӨЛБӨРИЙН БАРИМТ", label: "ЛУМИВО" },
  dalbo_internet: { title: "ДАЛБО ИНТЕРНЭТ - ТӨЛБӨРИЙН БАРИМТ", label: "ДАЛБО ДҮҮРЭН" },
  kv90: { logo: "/img/lumivo.png", title: "KV90 - ТӨЛБӨРИЙН БАРИМТ", label: "KV90" },
  tvxa: { logo: "/img/tivexatv.png", title: "ТИВЕКСАТВ - ТӨЛБӨРИЙН БАРИМТ", label: "ТИВЕКСАТВ" }
};

function reciept_field(name) {
  return $("#reciept").find("[data-field='" + name + "']");
}

function show_reciept_field(name, value) {
  var $field = reciept_field(name);
  $field.text(value);
  $field.closest(".reciept-line").removeClass("hidden");
}

function hide_reciept_field(name) {
  reciept_field(name).closest(".reciept-line").addClass("hidden");
}

function is_filled(value) {
  return is_present(value) && value !== "" && typeof value !== "object";
}

// The layout's own logo, title and partner label are the operator's; they are kept before the
// first change so that every company word starts from them.
function reciept_defaults($reciept) {
  if (!$reciept.data("defaults")) {
    $reciept.data("defaults", {
      logo: $reciept.find(".reciept-logo").attr("src"),
      title: $reciept.find(".reciept-title").text(),
      label: $reciept.find(".reciept-partner-label").text()
    });
  }
  return $reciept.data("defaults");
}

function set_reciept_company(company) {
  var $reciept = $("#reciept");
  var chosen = $.extend({}, reciept_defaults($reciept), RECIEPT_COMPANIES[company] || {});
  $reciept.find(".reciept-logo").attr("src", chosen.logo);
  $reciept.find(".reciept-title").text(chosen.title);
  $reciept.find(".reciept-partner-label").text(chosen.label);
}

// Broadcast TV receipts carry the licence fee as the first stock line and the service as the second.
function apply_reciept_stocks(stocks) {
  var prefix = $("#reciept").attr("data-stock-prefix") || "";
  if (!$.isArray(stocks) || stocks.length < 2 || String(stocks[0].name || "").indexOf(prefix) !== 0) {
    return;
  }
  show_reciept_field("totalAmount", stocks[0].totalAmount);
  show_reciept_field("novat_total_amount", stocks[1].totalAmount);
  show_reciept_field("amount_total", stocks[1].totalAmount);
  hide_reciept_field("novat_amount");
}

function apply_reciept_bank(bank, own_date) {
  if (!bank) {
    return;
  }
  $.each(bank, function (name, value) {
    if (name !== "amount" && !(name === "date" && own_date) && is_filled(value)) {
      show_reciept_field(name, value);
    }
  });
}

function draw_reciept_qr(text) {
  new QRious({ element: reciept_field("qrData")[0], value: text, level: "L", size: RECIEPT_QR_SIZE });
  reciept_field("qrData").closest(".reciept-line").removeClass("hidden");
}

function prepare_reciept(vat) {
  var record = vat || {};
  if (company_name) {
    show_reciept_field("customerName", company_name);
  }
  $.each(record, function (name, value) {
    if (name !== "qrData" && is_filled(value)) {
      show_reciept_field(name, value);
    }
  });
  apply_reciept_bank($.isArray(record.bankTransactions) ? record.bankTransactions[0] : null,
    is_filled(record.date));
  apply_reciept_stocks(record.stocks);
  if (is_filled(record.qrData)) {
    draw_reciept_qr(record.qrData);
  }
  var bonvi_shown = is_filled(record.bonvi_before) || is_filled(record.bonvi_after);
  if (record.bonvi_before === BONVI_EMPTY || record.bonvi_after === BONVI_EMPTY) {
    bonvi_shown = false;
    $.each(["bonvi_before", "bonvi_amt", "bonvi_after"], function (i, name) {
      hide_reciept_field(name);
    });
  }
  $("#reciept .reciept-bonvi").toggleClass("hidden", !bonvi_shown);
  $("#reciept .reciept-line-always").removeClass("hidden");
}

function base64toHEX(data_url) {
  var bytes = window.atob(String(data_url).replace(/^data:image\/(png|jpeg|jpg);base64,/, ""));
  var hex = new Array(bytes.length);
  for (var i = 0; i < bytes.length; i += 1) {
    var code = bytes.charCodeAt(i);
    hex[i] = (code < 16 ? "0" : "") + code.toString(16).toUpperCase();
  }
  return hex.join("");
}

function print_reciept() {
  var element = document.getElementById("reciept");
  var options = {
    width: RECIEPT_WIDTH,
    height: element.offsetHeight + RECIEPT_EXTRA_HEIGHT,
    backgroundColor: "#ffffff",
    scale: 1,
    logging: false,
    // Only what is drawn is copied for the drawing: the receipt's shown lines and the elements
    // around it. Any other image would be fetched again by the copy and cut off when the copy is
    // thrown away.
    ignoreElements: function (node) {
      if (element.contains(node)) {
        return node.getClientRects().length === 0;
      }
      return document.body.contains(node) && !node.contains(element);
    }
  };
  reciept_printing = html2canvas(element, options).then(function (canvas) {
    return post_json("/ajax/print-reciept", { data: base64toHEX(canvas.toDataURL("image/png")), db_ref_no: glob_id });
  });
  return reciept_printing;
}

function print_zerova_reciept(vat, company) {
  set_reciept_company(company || "zerova");
  prepare_reciept(vat);
  return print_reciept();
}

/* ---- Layout behaviour ------------------------------------------------------------------------ */

function mark_selected_tab() {
  var current = first_segment(window.location.pathname);
  $(".top-tabs a").each(function () {
    var selected = current !== "" && first_segment($(this).attr("href")) === current;
    $(this).closest("li").toggleClass("active", selected);
  });
}

// Marks step `step` (1 to 4) of the page's step indicator as the current one, those before it done.
function show_step(step) {
  $(".step-indicator li").each(function (i) {
    $(this).toggleClass("done", i + 1 < step).toggleClass("current", i + 1 === step);
  });
}

var KNOWN_LOCALES = ["mn-MN", "en-US", "kr-KR"];

function mark_selected_language(locale) {
  var shown = $.inArray(locale, KNOWN_LOCALES) >= 0 ? locale : "ch-CH";
  $(".lang-btn").each(function () {
    $(this).toggleClass("active", $(this).attr("data-locale") === shown);
  });
}

// Later dialogs stack above earlier ones, backdrop included.
function stack_modal() {
  var z = 1050 + 10 * $(".modal.in").length;
  $(this).css("z-index", z);
  $(".modal-backdrop").not(".stacked").css("z-index", z - 1).addClass("stacked");
}

$(document).on("click", resetTimer);
$(document).on("shown.bs.modal", ".modal", stack_modal);

$(document).on("click", "#id_redirect_modal .redirect-stay", function () {
  close_modal("#id_redirect_modal");
  resetTimer();
});

$(document).on("click", "#id_message_modal .message-close", function () {
  close_modal("#id_message_modal");
  if (redirect) {
    leave_page(redirect_page);
  }
});

$(document).on("click", ".modal .modal-dismiss", function () {
  close_modal($(this).closest(".modal"));
});

$(document).on("vkaction", "#id_company_regno", function () {
  var number = $.trim($(this).val());
  if (number !== "") {
    check_company_register(number);
  }
});

$(document).on("click", ".lang-btn", function () {
  post_json("/ajax/set-locale", { locale: $(this).attr("data-locale") }, function () {
    window.location.reload();
  });
});

$(function () {
  mark_selected_tab();
  if ($(".lang-btn").length) {
    post_json("/ajax/get-locale", {}, function (resp) {
      mark_selected_language(resp && resp.locale);
    });
  }
});

startTimer();
