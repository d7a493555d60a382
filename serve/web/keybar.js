// A phone's keys: on a touch screen a bar under the screen (beside it in landscape) with the
// keys the presentation asks for, each sending what the keyboard's would, and a "123" key that
// brings up the numeric keyboard for the calculator's fields. A tap on a screen that waits for
// "any key" passes it; any other tap reaches the program as a click, as the mouse's would.

// Pages that wait for any key, by the program's own name for them (its side channel).
const ANY_KEY_PAGES = new Set(["title", "results", "range", "narrative", "explanation"]);

export function isTouchDevice() {
  return navigator.maxTouchPoints > 0 || matchMedia("(pointer: coarse)").matches;
}

// label: what the key shows; name: what it is called; bytes: what the terminal sends for it
// (the cursor keys as the program has asked them to be sent).
function keys(term) {
  const cursor = (letter) => () => (term.modes.applicationCursorKeysMode ? `\x1bO${letter}` : `\x1b[${letter}`);
  return [
    { label: "\u2191", name: "Up", said: "Up", bytes: cursor("A") },
    { label: "\u2193", name: "Down", said: "Down", bytes: cursor("B") },
    { label: "Enter", name: "Enter", bytes: () => "\r" },
    { label: "Esc", name: "Escape", said: "Esc, Escape", bytes: () => "\x1b" },
    { label: "F1", name: "F1", bytes: () => "\x1bOP" },
    { label: "PgDn", name: "Page Down", said: "PgDn, Page Down", bytes: () => "\x1b[6~" },
    { label: "Tab", name: "Tab", bytes: () => "\t" },
  ];
}

// Sends as typed keys: the terminal passes them on as it does the keyboard's.
function type(term, data) {
  term.input(data, true);
}

export function createKeyBar(state, term) {
  const bar = document.getElementById("keybar");
  const bar2 = { shown: false };
  state.keybar = bar2;
  if (!isTouchDevice()) return bar2;
  bar2.shown = true;
  document.body.classList.add("touch");
  bar.hidden = false;
  // Two groups: the one for the left thumb, the one for the right (beside the screen in
  // landscape, one after the other under it in portrait).
  const left = document.createElement("div");
  const right = document.createElement("div");
  left.className = "keys keys-left";
  right.className = "keys keys-right";
  bar.append(left, right);
  const leftKeys = new Set(["Up", "Down", "Tab"]);

  for (const key of keys(term)) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "key";
    button.dataset.key = key.name;
    button.textContent = key.label;
    if (key.said) button.setAttribute("aria-label", key.said);  // its visible text first
    // The terminal keeps no focus on a phone: its keyboard would cover the screen.
    button.addEventListener("pointerdown", (e) => e.preventDefault());
    button.addEventListener("click", () => type(term, key.bytes()));
    (leftKeys.has(key.name) ? left : right).append(button);
  }

  // The digits: an input that brings up the numeric keyboard and passes each digit on.
  const digits = document.createElement("input");
  digits.id = "digits";
  digits.type = "text";
  digits.inputMode = "numeric";
  digits.autocomplete = "off";
  digits.setAttribute("enterkeyhint", "next");
  digits.setAttribute("aria-label", "Digits for the calculator's field");
  digits.hidden = true;
  const numbers = document.createElement("button");
  numbers.type = "button";
  numbers.className = "key";
  numbers.dataset.key = "123";
  numbers.textContent = "123";
  numbers.setAttribute("aria-label", "123, numeric keyboard");
  numbers.setAttribute("aria-controls", "digits");
  numbers.setAttribute("aria-expanded", "false");
  numbers.addEventListener("click", () => {
    // Shown but left for the screen (a tap on a field): back to it.
    if (!digits.hidden && document.activeElement !== digits) {
      digits.focus();
      return;
    }
    const show = digits.hidden;
    digits.hidden = !show;
    numbers.setAttribute("aria-expanded", String(show));
    if (show) digits.focus();
    else digits.blur();
  });
  digits.addEventListener("input", () => {
    const typed = digits.value.replace(/[^0-9]/g, "");
    digits.value = "";
    if (typed !== "") type(term, typed);
  });
  digits.addEventListener("keydown", (e) => {
    const sent = { Enter: "\r", Backspace: "\x7f", Tab: "\t", ArrowUp: "up", ArrowDown: "down" }[e.key];
    if (sent === undefined) return;
    e.preventDefault();
    if (sent === "up" || sent === "down") type(term, keys(term)[sent === "up" ? 0 : 1].bytes());
    else type(term, sent);
  });
  left.append(numbers, digits);

  // A tap on a screen that waits for any key is that key, and no click.
  const screen = document.getElementById("screen");
  const waitsForAnyKey = () => state.reader && state.reader.page && ANY_KEY_PAGES.has(state.reader.page.kind);
  let swallowed = false;
  screen.addEventListener("pointerdown", (e) => {
    swallowed = waitsForAnyKey();
    if (!swallowed) return;
    e.preventDefault();  // no mouse events after it
    e.stopPropagation();
    type(term, " ");
  }, true);
  for (const kind of ["pointerup", "mousedown", "mouseup", "click"]) {
    screen.addEventListener(kind, (e) => {
      if (!swallowed) return;
      e.preventDefault();
      e.stopPropagation();
    }, true);
  }
  // Where the reader toggle goes on a phone: with the other keys.
  right.append(document.getElementById("reader-toggle"));
  return bar2;
}
