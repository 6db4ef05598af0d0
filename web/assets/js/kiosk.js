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
// The sale under way, from its card or QR step to its result: { phone, amount, card (paid by card) }.
var sale = null;
// Device steps and sales the customer is waiting on; the idle timer leaves the screen alone meanwhile.
var screen_holds = 0;

/* ---- Timers ---------------------------------------------------------------------------------- */

var IDLE_DEFAULT_SECONDS = 60;
var IDLE_PROMPT_SECONDS = 30;
var MODAL_DEFAULT_SECONDS = 29;
var INPUT_MODALS = "#id_register_no_modal, #id_value_set_modal, #id_company_register_modal, " +
  "#id_signature_modal, #id_vatname_modal";
// Longer than the longest exchange behind any endpoint (a card charge: the sale, the operator and
// the confirmation, each within its own client's limit): past it no answer will come.
var REQUEST_LIMIT_MS = 300000;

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

// What a request that failed on the way gives its page (no connection, an error status, a body that
// is not JSON, no answer in time): the kiosk's error form of a lost connection, which every page
// already shows as it shows the kiosk's own errors.
var CONNECTION_LOST = {
  status: false,
  response: { response_code: "U001", response_msg: "Интернэт сүлжээ тасарсан байна.", Exception: {} }
};

// Callbacks, not promises: jQuery runs a promise's callbacks from a timer, after the answer.
function ajax_json(url, data, done, failed) {
  return $.ajax({
    url: url,
    type: "POST",
    data: JSON.stringify(data || {}),
    contentType: "application/json; charset=utf-8",
    dataType: "json",
    timeout: REQUEST_LIMIT_MS,
    success: done,
    error: failed
  });
}

// Posts a JSON body and hands the decoded answer to `done`, or CONNECTION_LOST when the request
// fails, so that a page never waits for an answer that will not come.
function post_json(url, data, done) {
  return ajax_json(url, data, done, function () {
    if (done) {
      done($.extend(true, {}, CONNECTION_LOST));
    }
  });
}

// A poll: a failed one is skipped, the next one asks again.
function poll_json(url, data, done) {
  return ajax_json(url, data, done);
}

// The coded error of an answer whose own `msg` is empty (the operator could not be reached), else
// that message.
function answer_msg(resp) {
  return resp && resp.msg ? escape_html(resp.msg) : format_error_msg(resp);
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

// Holds the screen for a device step or a sale the customer waits on; call the returned function
// once at its end (later calls do nothing).
function hold_screen() {
  var held = true;
  screen_holds += 1;
  return function release() {
    if (held) {
      held = false;
      screen_holds -= 1;
    }
  };
}

function result_shown() {
  return $("#id_message_modal").hasClass("in");
}

// The idle customer: nothing while a device step or a sale runs (it ends in a result) or while a
// result counts down to the start page itself. The start page drops whatever was left open; any
// other page asks whether the customer is still there.
function goInactive() {
  if (screen_holds > 0 || result_shown()) {
    resetTimer();
    return;
  }
  if (window.location.pathname === "/") {
    if ($(".modal.in").length) {
      close_modal(".modal.in");
      leave_page("/");
    }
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

// One dialog owns the screen at a time: opening one closes the dialog shown before, and with it
// that dialog's auto-close and countdown.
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
  var $shown = $(".modal.in").not($modal);
  if ($shown.length) {
    close_modal($shown);
  }
  $modal.modal("show");
  $modal.removeData("countdown");
  if (seconds > 0) {
    $modal.data("countdown", { seconds: seconds, show_timer: show_timer, page: page });
    start_modal_countdown($modal);
  }
}

// The open dialog `$modal` closes after its time (then leaving for its page, if it has one).
function start_modal_countdown($modal) {
  var countdown = $modal.data("countdown");
  run_timer($modal, countdown.seconds * 1000, countdown.show_timer);
  window.clearTimeout(modal_close_timer);
  modal_close_timer = window.setTimeout(function () {
    modal_close_timer = null;
    close_modal($modal);
    if (countdown.page) {
      leave_page(countdown.page);
    }
  }, countdown.seconds * 1000);
}

// A key typed into a dialog (on the letter keyboard or the dialog's number pad) gives the customer
// the dialog's whole time again.
$(document).on("click", "#fixed-keyboard button, .modal .numpad-key", function () {
  var $modal = $(".modal.in").first();
  if ($modal.data("countdown") && modal_close_timer) {
    start_modal_countdown($modal);
  }
});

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

// A countdown on the page itself (not a dialog) that then goes to the start page.
function count_down_home(timer, seconds) {
  var $timer = $(timer);
  var left = seconds;
  $timer.text(left);
  var countdown = window.setInterval(function () {
    left -= 1;
    $timer.text(left);
    if (left <= 0) {
      window.clearInterval(countdown);
      leave_page("/");
    }
  }, 1000);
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

// What follows an amount in the page's language: "₮", or a currency word after a space.
function currency_suffix() {
  var currency = $("body").attr("data-currency") || "₮";
  return currency === "₮" ? currency : " " + currency;
}

// An amount with the page's currency: "5'000₮", "5'000 MNT".
function format_amount(amount) {
  return format_currency(amount) + currency_suffix();
}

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

// A result ends the sale that led to it.
function end_sale() {
  if (sale) {
    sale.release();
    sale = null;
  }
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
  $modal.find(".result-line").addClass("hidden");
  end_sale();
  resetTimer();
  open_modal($modal, true, seconds, "/");
}

// Fills the dialogs' summary of the sale: the number and the amount.
function show_sale_summary(phone, amount) {
  $(".sale-summary .sale-phone").text(phone || "");
  $(".sale-summary .sale-amount").text(format_amount(amount));
}

// Starts a sale: its card or QR step, and everything up to its result, holds the screen.
function begin_sale(phone, amount, card) {
  end_sale();
  sale = { phone: phone, amount: amount, card: card, release: hold_screen() };
  show_sale_summary(phone, amount);
}

// The sales' texts open with their heading ("Гүйлгээ амжилттай <br>..."), which the dialog shows
// as its heading: the body starts after it.
function without_heading(text, header) {
  var opening = header + " <br>";
  return header && text.indexOf(opening) === 0 ? text.slice(opening.length) : text;
}

// The success screen of every sale: `text` (where to take the receipt), what was paid for which
// number, that the receipt is printing when `printing` (the receipt's promise) is given, and
// "take your card" after a card sale unless `card_told` (the text says it) or the reader has
// already asked for the card.
function show_paid(text, header, printing, card_told) {
  var paid = sale;
  show_error_msg(without_heading(text, header), header, false);
  var $modal = $("#id_message_modal");
  if (paid) {
    show_sale_summary(paid.phone, paid.amount);
    $modal.find(".result-summary").removeClass("hidden");
  }
  $modal.find(".result-receipt").toggleClass("hidden", !printing);
  $modal.find(".result-card").toggleClass("hidden", !(paid && paid.card && !card_told && !swipe_card));
}

// The wait dialog while a sale runs: the payment is under way (and the card stays in the reader).
function open_sale_wait() {
  var $modal = $("#id_wait_modal");
  $modal.find(".wait-default").addClass("hidden");
  $modal.find(".wait-sale").removeClass("hidden");
  $modal.find(".wait-card").toggleClass("hidden", !(sale && sale.card));
  open_modal($modal, false, 0);
}

function reset_wait_text() {
  var $modal = $("#id_wait_modal");
  $modal.find(".wait-default").removeClass("hidden");
  $modal.find(".wait-sale, .wait-card").addClass("hidden");
}

/* ---- PIN pad and card reader polling --------------------------------------------------------- */

var PIN_BOXES = 4; // boxes shown before the first digit; more appear if a longer PIN is typed

// Shows the PIN pad's masked buffer: one box per digit, filled as the digits arrive.
function show_pin(text) {
  var typed = String(text || "").length;
  var boxes = [];
  for (var i = 0; i < Math.max(PIN_BOXES, typed); i += 1) {
    boxes.push("<span class='pin-box" + (i < typed ? " filled" : "") + "'></span>");
  }
  $("#id_password_buffer").val(text || "");
  $("#id_pincode_modal .pin-boxes").html(boxes.join(""));
  if (typed > 0) {
    $("#id_pincode_modal").removeClass("preparing"); // a digit came: the pad is ready
  }
}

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
  show_pin("");
  var interval = window.setInterval(function () {
    poll_json("/ajax/password-buffer", {}, function (resp) {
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
    show_pin(buffer.buffer_str);
  });
}

// Other modes: one asterisk per digit typed; "C" is the PIN pad's clear key.
function goconn_password_buffer() {
  poll_password_buffer(700, function (buffer) {
    var size = Number(buffer.buffer_size) || 0;
    if (buffer.buffer_str === "C") {
      show_pin("");
    } else if (buffer.buffer_str === "*" || size > 1) {
      show_pin(new Array(size + 1).join("*"));
    }
  });
}

// Asks for the card once the reader says it is to be taken out; a result on screen already says so.
function card_buffer() {
  stop_card_buffer();
  var interval = window.setInterval(function () {
    poll_json("/ajax/insert-card-buffer", {}, function (resp) {
      if (card_interval !== interval) {
        return;
      }
      if (resp && resp.response && resp.response.remove_card === true) {
        stop_card_buffer();
        if (!result_shown()) {
          open_modal("#remove_card_modal");
        }
      } else {
        swipe_card = false;
      }
    });
  }, 1000);
  card_interval = interval;
}

// The answer is not shown: a cancel follows a failure whose message is already on screen.
function cancel_operation() {
  resetTimer();
  post_json("/ajax/cancel-operation", { db_ref_no: glob_id }, function () {
    stop_card_buffer();
    resetTimer();
  });
}

/* ---- Card payment ---------------------------------------------------------------------------- */

// Outside mode "kiosk" the device service needs a moment before the reader and the PIN pad take
// the customer's input: the dialog shows its instruction at once and is ready from these delays on.
// Pages with other timings pass their own values.
var CARD_STEP_TIMINGS = {
  card_buffer_after: 5000,
  card_ready_after: 2000,
  pin_ready_after: 4000,
  pin_seconds: 60
};
var KIOSK_PIN_SECONDS = 50;

function card_modal_for_mode(mode) {
  return mode === "toursim" ? "#id_card_tour_modal" : "#id_card_modal";
}

// Opens a device step's dialog at once, marked as preparing until `ready_after` milliseconds have
// passed (0: ready at once); gives the timer that marks it ready.
function open_device_step(modal, ready_after) {
  var $modal = $(modal);
  $modal.toggleClass("preparing", ready_after > 0);
  open_modal($modal, false, 0);
  return later(ready_after, function () {
    $modal.removeClass("preparing");
  });
}

// The number the sale's dialogs show: what the customer typed, where the device service is sent
// another one (`options.shown_phone`).
function shown_phone(options) {
  return is_present(options.shown_phone) ? options.shown_phone : options.zer_phone;
}

// Card and PIN steps of every sale. `options`: zer_phone, zer_amount, optional shown_phone and
// prg_name, optional timing overrides (keys of CARD_STEP_TIMINGS), and on_pin(answer) called once
// the PIN is accepted; the page then posts its charge request. A failed step cancels the operation
// and shows the error; the dialogs' cancel cancels it and goes back to the payment page.
function card_payment(options) {
  var mode = kiosk_mode();
  var timing = $.extend({}, CARD_STEP_TIMINGS, options.timing || {});
  var request = { zer_phone: options.zer_phone, zer_amount: options.zer_amount, db_ref_no: glob_id };
  if (is_present(options.prg_name)) {
    request.prg_name = options.prg_name;
  }
  var steps = []; // the dialog timers of the step under way
  var buffer_start = null; // the reader is polled from its fifth second on, through the PIN step
  var cancelled = false; // the customer left the card or PIN dialog: its answer is not waited for

  function clear_steps() {
    $.each(steps, function (i, step) {
      window.clearTimeout(step);
    });
    steps = [];
  }

  // The card and PIN steps are over: nothing of them may show up later.
  function end_steps() {
    clear_steps();
    window.clearTimeout(buffer_start);
    stop_password_buffer();
    stop_card_buffer();
  }

  function fail(resp) {
    end_steps();
    cancel_operation();
    show_error_msg(format_error_msg(resp));
  }

  function on_pin(resp) {
    if (cancelled) {
      return;
    }
    end_steps();
    close_modal("#id_pincode_modal");
    if (resp && resp.status === true) {
      options.on_pin(resp);
    } else {
      fail(resp);
    }
  }

  // The PIN dialog closes after its time; the wait dialog then holds the screen until the PIN pad
  // answers.
  function pin_step(ready_after, seconds) {
    steps.push(open_device_step("#id_pincode_modal", ready_after));
    steps.push(later(ready_after + seconds * 1000, function () {
      open_modal("#id_wait_modal", false, 0);
    }));
  }

  function on_card(resp) {
    if (cancelled) {
      return;
    }
    clear_steps();
    if (!resp || resp.status !== true) {
      fail(resp);
      return;
    }
    if (mode === "kiosk") {
      pin_step(0, KIOSK_PIN_SECONDS);
      call_password_buffer();
    } else {
      pin_step(timing.pin_ready_after, timing.pin_seconds);
      goconn_password_buffer();
    }
    post_json("/ajax/insert-pincode", request, on_pin);
  }

  // Cancel in the card or PIN dialog: the device operation is cancelled, back to the payment page.
  $(".device-cancel").off("click").on("click", function () {
    cancelled = true;
    end_steps();
    close_modal($(this).closest(".modal"));
    cancel_operation();
    end_sale();
  });

  resetTimer();
  begin_sale(shown_phone(options), options.zer_amount, true);
  if (mode === "kiosk") {
    steps.push(open_device_step("#id_card_modal", 0));
  } else {
    buffer_start = later(timing.card_buffer_after, card_buffer);
    steps.push(open_device_step(card_modal_for_mode(mode), timing.card_ready_after));
  }
  post_json("/ajax/insert-card", request, on_card);
}

/* ---- QR payment (wallet app) ----------------------------------------------------------------- */

var PASS_QR_SECONDS = 120;
var PASS_QR_SIZE = 300;
var PASS_NOT_RECEIVED = "Төлбөр хугацаандаа хийгдээгүй байна.";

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

// QR payment of every sale. `options`: zer_phone, zer_amount, optional shown_phone and prg_name, and
// on_paid(inquiry answer) called once the wallet app reports the payment; the page then posts its
// "pass-" charge request with the answer as "saleresp".
function qr_payment(options) {
  var request = { zer_phone: options.zer_phone, zer_amount: options.zer_amount, db_ref_no: glob_id };
  if (is_present(options.prg_name)) {
    request.prg_name = options.prg_name;
  }
  resetTimer();
  begin_sale(shown_phone(options), options.zer_amount, false);
  open_modal("#id_wait_modal", false, 0);
  post_json("/ajax/pass_mpmsale", request, function (created) {
    if (!is_approved(created)) {
      show_error_msg(format_error_msg(created));
      return;
    }
    glob_id = created.response.db_ref_no;
    draw_pass_qr(created.response.qr_data);
    open_modal("#id_pass_modal", true, PASS_QR_SECONDS);
    wait_for_qr_payment(created.response.payment_request_id, Date.now() + PASS_QR_SECONDS * 1000, options);
  });
}

// An inquiry that ended without the device service's answer: the kiosk's own codes for a lost
// connection and a time-out.
var NO_ANSWER_CODES = ["U001", "U007"];

function is_exchange_failure(resp) {
  return !!resp && resp.status === false && !!resp.response && $.inArray(resp.response.response_code, NO_ANSWER_CODES) >= 0;
}

// Asks whether the QR payment was made, again after each inquiry that timed out, until the QR
// dialog's time is over (`deadline`); the customer may still pay while the code is on screen. The
// dialog's cancel ends the wait.
function wait_for_qr_payment(payment_request_id, deadline, options) {
  var inquiry = { payment_request_id: payment_request_id, db_ref_no: glob_id };
  var cancelled = false;
  // The code is gone from the screen; the inquiry under way still tells whether it was paid.
  var time_over = later(deadline - Date.now(), open_sale_wait);
  $("#id_pass_modal .pass-cancel").off("click").on("click", function () {
    cancelled = true;
    window.clearTimeout(time_over);
    close_modal("#id_pass_modal");
    cancel_operation();
    end_sale();
  });

  function ask() {
    post_json("/ajax/pass_inquiry", inquiry, function (resp) {
      if (cancelled) {
        return;
      }
      if (!is_exchange_failure(resp) || Date.now() >= deadline) {
        window.clearTimeout(time_over);
      }
      if (is_approved(resp)) {
        open_sale_wait();
        options.on_paid(resp);
      } else if (is_exchange_failure(resp) && Date.now() < deadline) {
        ask();
      } else {
        cancel_operation();
        show_error_msg(is_exchange_failure(resp) ? PASS_NOT_RECEIVED : format_error_msg(resp));
      }
    });
  }
  ask();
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
  show_keyboard("id_company_regno", "mn");
}

/* ---- Menu availability ----------------------------------------------------------------------- */

var MENU_DISABLED_TEXT = "Одоогоор энэ үйлчилгээг ашиглах боломжгүй байна.";

// A menu entry the kiosk cannot offer now: its menu flag is off, or this kiosk does not serve its
// service (the templates mark those). It stays in place, greyed, and says so when tapped.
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

var SIM_REJECTED_SECONDS = 30;

// The SIM went to the bin: the customer may have the next one drawn and checked.
function offer_another_sim(zer_phone, done) {
  var $modal = $("#id_sim_rejected_modal");
  $modal.find(".sim-retry").off("click").on("click", function () {
    close_modal($modal);
    get_checked_sim(zer_phone, done);
  });
  open_modal($modal, true, SIM_REJECTED_SECONDS);
}

// Reads the blank SIM at the dispenser and has the operator check it; a card the check does not
// accept goes to the reject bin, also when the check failed on the way (the card must not stay at
// the gate). `done(imsi)` runs with the wait dialog still open.
function get_checked_sim(zer_phone, done) {
  resetTimer();
  var release = hold_screen();
  open_modal("#id_wait_modal", false, 0);
  post_json("/ajax/get-sim-no", { zer_phone: zer_phone }, function (sim) {
    if (!is_approved(sim)) {
      release();
      show_error_msg(format_error_msg(sim));
      return;
    }
    post_json("/zerova/ajax/check-sim-no", { simno: sim.response.sim_no }, function (check) {
      if (check && check.code === "000") {
        release();
        done(check.imsi);
        return;
      }
      post_json("/ajax/sim-card-to-bin", {}, function (bin) {
        release();
        if (!is_approved(bin)) {
          show_error_msg(format_error_msg(bin));
        } else if (is_present(check.code)) {
          offer_another_sim(zer_phone, done);
        } else {
          show_error_msg(format_error_msg(check));
        }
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
          fail_identity(answer_msg(answer));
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
      poll_json("/zerova/ajax/get_sso_result", { state: state, id: glob_id }, function (answer) {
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

// Draws `element` (the receipt, or the slip of a sale not completed) and sends the drawing to the
// printer under the page's reference; gives the promise of its request.
function print_drawing(element) {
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

function print_reciept() {
  return print_drawing(document.getElementById("reciept"));
}

function print_zerova_reciept(vat, company) {
  set_reciept_company(company || "zerova");
  prepare_reciept(vat);
  return print_reciept();
}

/* ---- A sale paid for but not completed ------------------------------------------------------ */

var PAID_NOT_COMPLETED_SECONDS = 60;

function slip_time(date) {
  return date.getFullYear() + "-" + two_digits(date.getMonth() + 1) + "-" + two_digits(date.getDate()) + " " +
    two_digits(date.getHours()) + ":" + two_digits(date.getMinutes());
}

// Fills the slip with the paid sale's facts; a fact the kiosk does not know is left out.
function fill_paid_sale_slip($slip, paid_sale, what, reason) {
  var facts = {
    amount: format_currency(paid_sale.amount) + $slip.attr("data-currency"),
    reference: paid_sale.db_ref_no,
    kiosk: paid_sale.kiosk_number,
    date: slip_time(new Date())
  };
  $slip.find(".paid-what").text(what);
  $slip.find(".paid-reason").html(reason);
  $.each(facts, function (name, value) {
    var $value = $slip.find("[data-paid='" + name + "']");
    $value.text(value || "");
    $value.closest(".paid-fact").toggleClass("hidden", !value);
  });
}

// The dialog shows what the slip says: the facts as a list, and what to do.
function show_paid_sale_facts($slip) {
  var $result = $("#id_message_modal .result-paid-sale");
  var $facts = $result.find(".paid-sale-facts").empty();
  $slip.find(".paid-fact:not(.hidden)").each(function () {
    var $value = $(this).find(".reciept-value");
    $facts.append($("<dt>").text($(this).find(".reciept-label").text()),
      $("<dd>").attr("data-paid", $value.attr("data-paid")).text($value.text()));
  });
  $result.find(".paid-keep-slip").text($slip.find(".paid-keep-slip").text());
  $result.find(".paid-reason").html($slip.find(".paid-reason").html());
  $result.removeClass("hidden");
}

// The customer's money was taken but the sale did not end as paid for: the operator failed or
// refused (`sim_not_dispensed` false), or the SIM could not be handed out. `paid_sale` is the
// answer's record of the sale (db_ref_no, amount, kiosk_number), `reason` the coded error. The
// customer is told so, with the facts the operator needs, gets them printed, and closing the
// message goes to the start page: the sale is not to be paid again from this page.
function show_paid_not_completed(paid_sale, reason, sim_not_dispensed) {
  var $slip = $("#paid_sale_slip");
  var what = $slip.attr(sim_not_dispensed ? "data-sim-not-dispensed" : "data-not-completed");
  fill_paid_sale_slip($slip, paid_sale, what, reason);
  close_modal("#id_wait_modal");
  show_error_msg(escape_html(what), $slip.attr("data-head"), true, true, PAID_NOT_COMPLETED_SECONDS);
  show_paid_sale_facts($slip);
  redirect = true;
  redirect_page = "/";
  print_drawing($slip[0]);
}

// Shows the failure of an answer: as the sale paid for but not completed when the answer carries
// the paid sale, else as its coded error.
function show_answer_error(resp, sim_not_dispensed) {
  if (resp && resp.paid_sale) {
    show_paid_not_completed(resp.paid_sale, format_error_msg(resp), sim_not_dispensed);
  } else {
    show_error_msg(format_error_msg(resp));
  }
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

$(document).on("click", resetTimer);
$(document).on("hidden.bs.modal", "#id_wait_modal", reset_wait_text);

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

// A scrolling text keeps its hint until it has been read to its end.
function mark_read_to_end(scroller) {
  $(scroller).toggleClass("at-end", scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 4);
}
document.addEventListener("scroll", function (event) {
  if ($(event.target).is(".policy-clauses")) {
    mark_read_to_end(event.target);
  }
}, true);
$(document).on("shown.bs.modal", ".modal", function () {
  $(this).find(".policy-clauses").each(function () {
    mark_read_to_end(this);
  });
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
  disable_menu_link($(".disabled_menu"));
  if ($("a.perm_menu").length) {
    check_menu_disabled();
  }
  if ($(".lang-btn").length) {
    post_json("/ajax/get-locale", {}, function (resp) {
      mark_selected_language(resp && resp.locale);
    });
  }
});

startTimer();
