/*
 * On-screen letter keyboard (#fixed-keyboard): a Mongolian Cyrillic and an English layout, and a
 * digits-only one for phone numbers. Keys type
 * into the field named by the keyboard's `element` attribute; the action key triggers the event
 * "vkaction" on that field for the page (or the value dialog) to handle.
 *
 * Fields of class value_set_client are edited in the value dialog (#id_value_set_modal): a handler
 * of the event "valueset" on the field may return an error text, which keeps the dialog open.
 */

var DELETE_KEY = { kind: "vk-delete", label: "\u232B" };
var SPACE_KEY = { kind: "vk-space", label: " " };
var ACTION_KEY = { kind: "vk-action", label: "OK" };
var DIGIT_ROW = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", DELETE_KEY];

var KEYBOARD_LAYOUTS = {
  mn: {
    switch_label: "EN",
    rows: [
      DIGIT_ROW,
      ["Ф", "Ц", "У", "Ж", "Э", "Н", "Г", "Ш", "Ү", "З", "Е", "Щ"],
      ["Й", "Ы", "Б", "Ө", "А", "Х", "Р", "О", "Л", "Д", "К", "П"],
      ["Я", "Ч", "Ё", "С", "М", "И", "Т", "Ь", "Ъ", "В", "Ю"],
      [{ kind: "lang" }, SPACE_KEY, "-", ",", ACTION_KEY]
    ]
  },
  en: {
    switch_label: "МН",
    rows: [
      DIGIT_ROW,
      ["Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "@"],
      ["A", "S", "D", "F", "G", "H", "J", "K", "L", "-", "_"],
      ["Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"],
      [{ kind: "lang" }, SPACE_KEY, ACTION_KEY]
    ]
  },
  digits: {
    rows: [
      ["1", "2", "3"],
      ["4", "5", "6"],
      ["7", "8", "9"],
      [DELETE_KEY, "0", ACTION_KEY]
    ]
  }
};

function keyboard_key_html(key, layout) {
  if (typeof key === "string") {
    return "<button type='button' class='vk-key vk-symbol'>" + escape_html(key) + "</button>";
  }
  var label = key.kind === "lang" ? layout.switch_label : key.label;
  return "<button type='button' class='vk-key " + key.kind + "'>" + escape_html(label) + "</button>";
}

function keyboard_layout_html(name) {
  var layout = KEYBOARD_LAYOUTS[name];
  var rows = $.map(layout.rows, function (row) {
    var keys = $.map(row, function (key) {
      return keyboard_key_html(key, layout);
    });
    return "<div class='vk-row'>" + keys.join("") + "</div>";
  });
  return "<div class='vk-layout' data-lang='" + name + "'>" + rows.join("") + "</div>";
}

function keyboard_build() {
  var $keyboard = $("#fixed-keyboard");
  if ($keyboard.length && !$keyboard.children().length) {
    $keyboard.html($.map(Object.keys(KEYBOARD_LAYOUTS), keyboard_layout_html).join(""));
  }
}

function keyboard_use_layout(name) {
  $("#fixed-keyboard .vk-layout").each(function () {
    $(this).toggleClass("hidden", $(this).attr("data-lang") !== name);
  });
}

function keyboard_field() {
  var id = $("#fixed-keyboard").attr("element");
  return id ? $("#" + id) : $();
}

// `layout`: "mn" (the default), "en" or "digits".
function show_keyboard(element_id, layout) {
  keyboard_build();
  keyboard_use_layout(layout || "mn");
  $("#fixed-keyboard").attr("element", element_id).removeClass("hidden");
}

function hide_keyboard() {
  $("#fixed-keyboard").addClass("hidden");
}

// Applies `change` to the target field's text; `maxlength` is honoured.
function keyboard_edit(change) {
  var $field = keyboard_field();
  if (!$field.length) {
    return;
  }
  var text = String($field.val() || "");
  var next = change(text);
  var limit = Number($field.attr("maxlength")) || 0;
  if (limit > 0 && next.length > limit && next.length > text.length) {
    return;
  }
  $field.val(next).removeClass("invalid").trigger("input");
}

function keyboard_toggle_layout() {
  var english = $("#fixed-keyboard .vk-layout[data-lang='en']").hasClass("hidden");
  keyboard_use_layout(english ? "en" : "mn");
  keyboard_field().removeClass("invalid");
}

function open_value_set(field) {
  var $field = $(field);
  var $modal = $("#id_value_set_modal");
  var $input = $("#id_value_set_input");
  $modal.attr("data-source", field.id);
  $modal.find(".value-set-label").text($field.attr("data-label") || $field.attr("placeholder") || "");
  $("#id_value_set_error").text("");
  $input.val($field.val()).removeClass("invalid");
  if ($field.attr("maxlength")) {
    $input.attr("maxlength", $field.attr("maxlength"));
  } else {
    $input.removeAttr("maxlength");
  }
  open_modal($modal, false, 0);
  show_keyboard("id_value_set_input", $field.hasClass("init-digits") ? "digits" : $field.hasClass("init-en") ? "en" : "mn");
}

function finish_value_set() {
  var $modal = $("#id_value_set_modal");
  var $source = $("#" + $modal.attr("data-source"));
  var value = $(this).val();
  var check = $.Event("valueset");
  $source.trigger(check, [value]);
  if (typeof check.result === "string" && check.result !== "") {
    $("#id_value_set_error").text(check.result);
    $(this).addClass("invalid");
    return;
  }
  $source.val(value).removeClass("invalid").trigger("change");
  close_modal($modal);
}

// Keys never take the focus away from the field being typed into.
$(document).on("mousedown", "#fixed-keyboard button", function (event) {
  event.preventDefault();
});
$(document).on("click", "#fixed-keyboard .vk-symbol", function () {
  var letter = $(this).text();
  keyboard_edit(function (text) {
    return text + letter;
  });
});
$(document).on("click", "#fixed-keyboard .vk-delete", function () {
  keyboard_edit(function (text) {
    return text.slice(0, -1);
  });
});
$(document).on("click", "#fixed-keyboard .vk-space", function () {
  keyboard_edit(function (text) {
    return text + " ";
  });
});
$(document).on("click", "#fixed-keyboard .lang", keyboard_toggle_layout);
$(document).on("click", "#fixed-keyboard .vk-action", function () {
  keyboard_field().trigger("vkaction");
});
$(document).on("click", ".value_set_client", function () {
  open_value_set(this);
});
$(document).on("vkaction", "#id_value_set_input", finish_value_set);
$(keyboard_build);
