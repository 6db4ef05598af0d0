/*
 * On-screen number pad. Pages place <div class="numpad" data-action-label="Хайх"></div> and the keys
 * are built here. A pad types into its target field: the field named by the pad's data-target
 * attribute, else the last focused visible text field (its id kept in #id_selected_id), else the
 * first visible text field. Keys: digits (class symbol), delete, clear and the action key
 * (numpad-action), which the field's rule enables; pressing it triggers the event "numpadaction" on
 * the target field for the page to handle.
 */

var NUMPAD_TEXT_FIELDS = "input[type=text], input[type=tel], input:not([type])";

// Input rules by field. Number rules: allowed first digits, optional required start, and the
// lengths at which the action key is enabled (longer input is cut). Amount rules: digits with
// thousands separators, limited in digits or in shown characters.
var NUMPAD_RULES = [
  { fields: "#id_zer_phone.zerova-unit", first: "875", start_of_7: "77", min: 8, max: 8, search: true },
  { fields: "#id_zer_phone.zerova-payment, #id_zer_phone.zerova-restore-sim", first: "85", min: 8, max: 8 },
  { fields: "#id_zer_contract.lumivo-payment", first: "123456789", min: 8, max: 10 },
  { fields: "#id_otp_contract", first: "123456789", min: 4, max: 4 },
  { fields: "#id_tvxa_contract.tvxa-charge", first: "123456789", min: 8, max: 17 },
  { fields: "#id_zer_amount", amount: true, max_digits: 8 },
  { fields: "#id_lumivo_amount, #id_tvxa_amount", amount: true, max_chars: 9 }
];

var NUMPAD_ROWS = [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["clear", "0", "delete"]];
var NUMPAD_LABELS = { clear: "C", delete: "\u232B" };
var NUMPAD_DEFAULT_ACTION = "Хайх";

function numpad_key_html(key) {
  var kind = NUMPAD_LABELS[key] ? key : "symbol";
  var label = NUMPAD_LABELS[key] || key;
  return "<button type='button' class='numpad-key " + kind + "'>" + label + "</button>";
}

function numpad_build() {
  $(".numpad").each(function () {
    var $pad = $(this);
    if ($pad.children().length) {
      return;
    }
    var rows = $.map(NUMPAD_ROWS, function (row) {
      return "<div class='numpad-row'>" + $.map(row, numpad_key_html).join("") + "</div>";
    });
    var $action = $("<button type='button' class='numpad-action' disabled></button>")
      .text($pad.attr("data-action-label") || NUMPAD_DEFAULT_ACTION);
    $pad.html(rows.join("")).append($action);
  });
}

function numpad_rule($field) {
  for (var i = 0; i < NUMPAD_RULES.length; i += 1) {
    if ($field.is(NUMPAD_RULES[i].fields)) {
      return NUMPAD_RULES[i];
    }
  }
  var limit = Number($field.attr("maxlength")) || 0;
  return { first: "0123456789", min: 1, max: limit > 0 ? limit : Infinity };
}

function numpad_target($pad) {
  var named = $pad.attr("data-target") || $("#id_selected_id").val();
  var $field = named ? $("#" + named) : $();
  if ($field.length && $field.is(":visible")) {
    return $field;
  }
  return $(NUMPAD_TEXT_FIELDS).filter(":visible").first();
}

function digits_of(text) {
  return String(text || "").replace(/\D/g, "");
}

function is_bill_payment($field) {
  return $field.hasClass("zerova-payment") || $("#id_zer_phone").hasClass("zerova-payment");
}

// Text of a number field after typing `digit`, or null when the digit is dropped. The field's own
// maxlength caps the rule's length.
function typed_number(rule, $field, text, digit) {
  var next = text + digit;
  var limit = Number($field.attr("maxlength")) || Infinity;
  if (text === "" && rule.first.indexOf(digit) < 0) {
    return "";
  }
  if (rule.start_of_7 && next.charAt(0) === "7" && next.length >= 2 && next.indexOf(rule.start_of_7) !== 0) {
    return "";
  }
  return next.length > Math.min(rule.max, limit) ? null : next;
}

// Text of an amount field after typing `digit`, or null when the digit is dropped.
function typed_amount(rule, $field, text, digit) {
  var value = (digits_of(text) + digit).replace(/^0+/, "");
  if (value === "") {
    return is_bill_payment($field) ? "0" : "";
  }
  var shown = format_currency(value);
  if ((rule.max_digits && value.length > rule.max_digits) || (rule.max_chars && shown.length > rule.max_chars)) {
    return null;
  }
  return shown;
}

function numpad_enabled(rule, text) {
  if (rule.amount) {
    return Number(digits_of(text)) > 0;
  }
  return text.length >= rule.min && text.length <= rule.max;
}

function numpad_refresh_pad($pad) {
  var $field = numpad_target($pad);
  if (!$field.length) {
    return;
  }
  var rule = numpad_rule($field);
  var enabled = numpad_enabled(rule, String($field.val() || ""));
  $pad.find(".numpad-action").prop("disabled", !enabled);
  if (rule.search) {
    $(".numpad-search").prop("disabled", !enabled);
    if (!enabled) {
      $(".numpad-result").empty();
    }
  }
}

// Re-evaluates every pad's action key; pages call it after filling a field themselves.
function numpad_refresh() {
  $(".numpad").each(function () {
    numpad_refresh_pad($(this));
  });
}

function numpad_edit(key, change) {
  var $pad = $(key).closest(".numpad");
  var $field = numpad_target($pad);
  if (!$field.length) {
    return;
  }
  var next = change(numpad_rule($field), $field, String($field.val() || ""));
  if (next !== null) {
    $field.val(next).removeClass("invalid").trigger("input");
  }
  numpad_refresh_pad($pad);
}

function numpad_digit() {
  var digit = $(this).attr("data-value") || $.trim($(this).text());
  numpad_edit(this, function (rule, $field, text) {
    return rule.amount ? typed_amount(rule, $field, text, digit) : typed_number(rule, $field, text, digit);
  });
}

function numpad_delete() {
  numpad_edit(this, function (rule, $field, text) {
    if (!rule.amount) {
      return text.slice(0, -1);
    }
    var value = digits_of(text).slice(0, -1).replace(/^0+/, "");
    return value === "" ? "" : format_currency(value);
  });
}

function numpad_clear() {
  numpad_edit(this, function () {
    return "";
  });
}

function numpad_action() {
  numpad_target($(this).closest(".numpad")).trigger("numpadaction");
}

// Keys never take the focus away from the field being typed into.
$(document).on("mousedown", ".numpad button", function (event) {
  event.preventDefault();
});
$(document).on("click", ".numpad .symbol", numpad_digit);
$(document).on("click", ".numpad .delete", numpad_delete);
$(document).on("click", ".numpad .clear", numpad_clear);
$(document).on("click", ".numpad .numpad-action", numpad_action);
$(document).on("focus", NUMPAD_TEXT_FIELDS, function () {
  if (this.id && $(this).is(":visible")) {
    $("#id_selected_id").val(this.id);
    numpad_refresh();
  }
});
$(function () {
  numpad_build();
  numpad_refresh();
});
