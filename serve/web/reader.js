// The screen-reader mode: the server's {"page":...} and {"focus":...} messages, which say what
// the program has painted and where the user is, spoken through a live region once the screen
// has settled. The words are the program's own; frames, shade and key symbols are never read
// as characters. On with ?reader=1 or the toggle, and remembered in the browser.

const STORE = "lantern.reader";
const SETTLE_MS = 150;  // the messages of one key's screen come within a frame or two

// Key symbols as they are said; box drawing, block elements, shade and the bullets go.
const SYMBOLS = [
  [/\u25c4\u2500\u2518/g, " Enter "],
  [/\u2191\u2193/g, " Up or Down "],
  [/\u2191/g, " Up "],
  [/\u2193/g, " Down "],
];
const DECORATION = /[\u2500-\u259f\u25a0-\u25ff\u2022\u2219\u00b7]/g;

export function speakable(text) {
  let s = String(text);
  for (const [symbol, words] of SYMBOLS) s = s.replace(symbol, words);
  return s
    .replace(DECORATION, " ")
    .replace(/\.{3,}\s*\$\s*/g, " $")      // a dotted leader before an amount
    .replace(/\.{3,}/g, " ")
    .replace(/\$\s+(?=\d)/g, "$")
    .replace(/_{2,}/g, " blank ")          // an empty field
    // Capitals spaced out for show, as in the title's "L A N T E R N", said as the word.
    .replace(/\b[A-Z](?: [A-Z]){2,}\b/g, (letters) => letters.replace(/ /g, ""))
    .replace(/\s+/g, " ")
    .trim();
}

// A key hint, its parts apart (they stand three blanks or more from each other).
export function hintWords(hint) {
  return String(hint || "")
    .split(/\s{3,}|\u2591+/)
    .map((part) => speakable(part).replace(/\bF1\b(?! for)/, "F1 for more"))
    .filter((part) => part !== "")
    .map((part) => part.replace(/[.,;:]+$/, ""))
    .join(". ");
}

function sentence(text) {
  const s = text.trim();
  return s === "" || /[.!?:]$/.test(s) ? s : `${s}.`;
}

// The pages whose first line is a headline; the results' box and the messages in their
// place are text alone.
const HEADLINED = new Set(["title", "topic", "help", "form", "narrative", "notes"]);

// What a page is said as: its headline, then the rest of its text, then its key hint.
export function pageWords(page) {
  const lines = (page.text || []).map(speakable).filter((line) => line !== "");
  const parts = [];
  const body = HEADLINED.has(page.kind) ? 1 : 0;
  if (body > 0 && lines.length > 0) parts.push(sentence(lines[0]));
  if (lines.length > body) parts.push(sentence(lines.slice(body).join(" ")));
  const hint = hintWords(page.hint);
  if (hint !== "") parts.push(sentence(hint));
  return parts.join(" ");
}

export function focusWords(focus) {
  const name = speakable(focus.name);
  if (focus.kind === "menu") return `${name}, menu item ${focus.index} of ${focus.count}`;
  if (focus.kind === "field") {
    const value = speakable(focus.value || "");
    return `${name}, ${value === "" ? "blank" : value}`;
  }
  return name;
}

// A highlight that moved is said before the page it shows; a field after the form it is on.
export function announcement(page, focus) {
  const parts = [];
  if (focus && focus.kind === "menu") parts.push(sentence(focusWords(focus)));
  if (page) parts.push(pageWords(page));
  if (focus && focus.kind !== "menu") parts.push(sentence(focusWords(focus)));
  return parts.filter((p) => p !== "").join(" ");
}

function wantedAtStart() {
  const asked = new URLSearchParams(location.search).get("reader");
  if (asked === "1" || asked === "0") return asked === "1";
  try {
    return localStorage.getItem(STORE) === "1";
  } catch {
    return false;  // storage refused: off unless asked for
  }
}

// state: the page's (window.lantern); term: the terminal whose writes a screen settles after.
export function createReader(state, term) {
  const region = document.getElementById("announce");
  const toggle = document.getElementById("reader-toggle");
  const reader = {
    on: wantedAtStart(),
    page: null,         // the last page the program painted, spoken or not
    spoken: [],         // every text the live region was given, for whoever inspects the page
    pending: { page: null, focus: null },
    settling: false,    // messages heard and not yet said
  };
  let timer = 0;
  let filling = 0;

  function show() {
    toggle.setAttribute("aria-pressed", String(reader.on));
    toggle.textContent = reader.on ? "Screen reader mode: on" : "Screen reader mode: off";
    document.body.classList.toggle("reader", reader.on);
  }

  function speak(text) {
    if (text === "") return;
    reader.spoken.push(text);
    // Emptied first, so that a text the same as the last is still read as new.
    region.textContent = "";
    clearTimeout(filling);
    filling = setTimeout(() => { region.textContent = text; }, 50);
  }

  function settle() {
    timer = 0;
    reader.settling = false;
    const { page, focus } = reader.pending;
    reader.pending = { page: null, focus: null };
    // After the terminal has taken every byte that came before: the screen is drawn.
    term.write("", () => { if (reader.on) speak(announcement(page, focus)); });
  }

  reader.heard = (message) => {
    if (message.page) {
      reader.page = message.page;
      reader.pending.page = message.page;
    } else if (message.focus) {
      reader.pending.focus = message.focus;
    } else {
      return;
    }
    clearTimeout(timer);
    reader.settling = true;
    timer = setTimeout(settle, SETTLE_MS);
  };

  reader.set = (on) => {
    reader.on = on;
    try {
      localStorage.setItem(STORE, on ? "1" : "0");
    } catch {
      // Not remembered: this page keeps it.
    }
    show();
    if (on) speak(reader.page ? `Screen reader mode on. ${pageWords(reader.page)}` : "Screen reader mode on.");
    else {
      clearTimeout(filling);
      region.textContent = "";
    }
  };

  toggle.addEventListener("click", (event) => {
    reader.set(!reader.on);
    // After a click the keys go back to the presentation (a phone's stay off it: its keyboard
    // would cover it); from the keyboard the next Tab takes them there, and the key that
    // pressed the toggle is not also the presentation's.
    if (event.detail > 0 && !(state.keybar && state.keybar.shown)) term.focus();
  });
  show();
  state.reader = reader;
  return reader;
}
