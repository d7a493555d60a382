// The page's side of a session: the program's 80 x 25 screen as large as the window allows,
// in its middle, the visitor's keys to the server, the program's output to the terminal, and
// a clear notice when the session cannot start or has ended. The server's text messages are
// objects told apart by their one key; reader.js speaks the screen, keybar.js is a phone's keys.
import { Terminal } from "./xterm.mjs";
import { FitAddon } from "./addon-fit.mjs";
import { createReader } from "./reader.js";
import { createKeyBar } from "./keybar.js";

const COLS = 80;
const ROWS = 25;
const SMALLEST_FONT = 6;
const LARGEST_FONT = 72;

// The PC's sixteen colours in the terminal's order (ANSI red is index 1, the PC's blue is 1).
const theme = {
  background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
  black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
  blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
  brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
  brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
};

// Every close code the server ends a connection with (the same table as serve/follow.h), what
// the visitor is told, and whether the page comes back by itself (resumable) or stops (final).
// A connection lost without a code is resumable too.
const endings = {
  1000: { final: true, text: "The presentation has ended." },
  1001: { final: true, text: "The server has stopped." },
  1002: { final: true, text: "The connection broke the rules of the protocol; the session was ended." },
  1008: { final: true, text: "Too much was typed too fast; the session was ended." },
  1009: { final: true, text: "Too much was sent at once; the session was ended." },
  1011: { final: true, text: "The presentation could not be started on the server." },
  1012: { final: true, text: "The server is restarting; please reload in a minute" },
  1013: { final: true, text: "Every place is taken just now. Please try again in a few minutes." },
  4000: { final: true, text: "The session was ended after a long time without a key." },
  4001: { final: true, text: "This presentation has ended or the link is wrong" },
  4002: { final: true, text: "The presentation has ended." },
  4003: { final: true, text: "The presentation was opened again in another tab or window." },
  4004: { final: true, text: "The presenter has ended the presentation." },
  4005: { final: false, text: "Reconnecting..." },
  4006: { final: true, text: "Too many are watching this presentation just now. Please try again later." },
  4029: { final: true, text: "Too many sessions are open from your address just now. Please close one and try again." },
};
const RECONNECTING = "Reconnecting...";
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 30000;

// A follower's page (?watch=ID) shows the presenter's program and sends nothing; any other is
// a presenter's, whose resume token is kept for the tab.
const query = new URLSearchParams(location.search);
const watching = query.get("watch");
const TOKEN_KEY = "lantern.resume";
const storage = (() => {
  try {
    return window.sessionStorage;
  } catch {
    return null;  // storage refused: a reload starts afresh
  }
})();
const savedToken = () => (storage ? storage.getItem(TOKEN_KEY) : null);
function saveToken(token) {
  if (!storage) return;
  if (token) storage.setItem(TOKEN_KEY, token);
  else storage.removeItem(TOKEN_KEY);
}

const term = new Terminal({
  cols: COLS, rows: ROWS, scrollback: 0, theme,
  fontFamily: '"Lantern PC", monospace', fontSize: 16, lineHeight: 1, letterSpacing: 0,
  cursorBlink: true, drawBoldTextInBrightColors: true, macOptionIsMeta: true,
  rightClickSelectsWord: false, disableStdin: Boolean(watching),
});
const fit = new FitAddon();
term.loadAddon(fit);

const state = {
  term, socket: null, open: false, closeCode: null, bells: 0,
  role: watching ? "follower" : "presenter", watch: watching, followers: 0, programSize: null,
  reconnects: 0, controls: null,
};
window.lantern = state;  // for whoever inspects the page, the tests among them
const reader = createReader(state, term);
createKeyBar(state, term);

const notice = document.getElementById("notice");
const noticeText = document.getElementById("notice-text");
const again = document.getElementById("again");

function showNotice(text, offerAgain) {
  noticeText.textContent = text;
  again.hidden = !offerAgain;
  notice.hidden = false;
  if (offerAgain) again.focus();
}

// The largest font at which the 80 x 25 screen fits its place (the window, less a phone's key
// bar), where the page centres it. A place too small even at the smallest font gets every cell
// it has, and the program's own small-window notice.
function fitToWindow() {
  if (watching) {
    fitFollower();
    return;
  }
  let low = SMALLEST_FONT, high = LARGEST_FONT, best = SMALLEST_FONT;
  while (low <= high) {
    const size = (low + high) >> 1;
    term.options.fontSize = size;
    const d = fit.proposeDimensions();
    if (d && d.cols >= COLS && d.rows >= ROWS) {
      best = size;
      low = size + 1;
    } else {
      high = size - 1;
    }
  }
  term.options.fontSize = best;
  const d = fit.proposeDimensions();
  if (!d || d.cols <= 0 || d.rows <= 0) return;
  const [cols, rows] = d.cols >= COLS && d.rows >= ROWS ? [COLS, ROWS] : [d.cols, d.rows];
  if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
}

// A short square-wave beep for the terminal's bell, as a PC speaker would give it.
let audio = null;
function beep() {
  state.bells += 1;
  try {
    audio = audio || new AudioContext();
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = "square";
    osc.frequency.value = 800;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.12);
  } catch {
    // No sound in this browser: the bell stays silent.
  }
}

// A follower's terminal is the program's size, at the largest font that fits the window.
function fitFollower() {
  const size = state.programSize || { cols: COLS, rows: ROWS };
  if (term.cols !== size.cols || term.rows !== size.rows) term.resize(size.cols, size.rows);
  let low = SMALLEST_FONT, high = LARGEST_FONT, best = SMALLEST_FONT;
  while (low <= high) {
    const font = (low + high) >> 1;
    term.options.fontSize = font;
    const d = fit.proposeDimensions();
    if (d && d.cols >= size.cols && d.rows >= size.rows) {
      best = font;
      low = font + 1;
    } else {
      high = font - 1;
    }
  }
  term.options.fontSize = best;
}

const bar = document.getElementById("bar");
const share = document.getElementById("share");
const shared = document.getElementById("shared");
const followerCount = document.getElementById("followers");
const tryIt = document.getElementById("try");

// The follower link: this very page with ?watch=ID, so its relative addresses resolve as ours.
function followerLink() {
  const url = new URL(location.href);
  url.search = `?watch=${encodeURIComponent(state.watch)}`;
  url.hash = "";
  return url.href;
}

// The server's text messages: one object each, handled by its top-level key. Other parts of
// the page add their own keys to state.controls.
const controls = {
  session(value) {
    if (!value || typeof value.watch !== "string" || typeof value.resume !== "string") return;
    state.watch = value.watch;
    state.token = value.resume;
    saveToken(value.resume);
    share.hidden = false;
  },
  size(value) {
    if (!watching || !value) return;
    // Once what came before it is on the screen, at the size it was written for.
    term.write("", () => {
      state.programSize = { cols: value.cols, rows: value.rows };
      fitFollower();
    });
  },
  // What the program says it shows, for the screen reader (reader.js).
  page(value, message) {
    reader.heard(message);
  },
  focus(value, message) {
    reader.heard(message);
  },
  followers(value) {
    state.followers = value;
    followerCount.textContent = value === 1 ? "1 watching" : `${value} watching`;
    followerCount.hidden = value === 0;
  },
};
state.controls = controls;

function control(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  if (!message || typeof message !== "object") return;
  for (const [key, value] of Object.entries(message)) {
    if (Object.hasOwn(controls, key)) controls[key](value, message);
  }
}

const encoder = new TextEncoder();
// Keys go only to an open connection: a presentation does not act on keys typed while offline.
function send(data) {
  if (state.open && !watching) state.socket.send(data);
}

let retryMs = FIRST_RETRY_MS;
let retryTimer = 0;
let waitingToRetry = false;

function socketUrl() {
  const token = watching ? null : state.token || savedToken();
  const who = watching ? `watch=${encodeURIComponent(watching)}&` : token ? `resume=${encodeURIComponent(token)}&` : "";
  // Beside the page, wherever it was loaded from (a proxy may serve it under a path of its own).
  const url = new URL(`ws?${who}cols=${term.cols}&rows=${term.rows}`, location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  return { url, resuming: Boolean(token) };
}

function connect() {
  clearTimeout(retryTimer);
  waitingToRetry = false;
  state.closeCode = null;
  const { url, resuming } = socketUrl();
  const socket = new WebSocket(url);
  socket.binaryType = "arraybuffer";
  state.socket = socket;
  let heard = false;  // anything from the server on this connection
  socket.onopen = () => {
    state.open = true;
    if (!watching && !state.keybar.shown) term.focus();  // a phone's own keyboard would cover the screen
  };
  socket.onmessage = (event) => {
    if (!heard) {
      heard = true;
      retryMs = FIRST_RETRY_MS;
      notice.hidden = true;
    }
    if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    else control(event.data);
  };
  socket.onclose = (event) => {
    if (state.socket !== socket) return;
    state.open = false;
    state.closeCode = event.code;
    const ending = endings[event.code];
    // A token a reload brought along whose session has gone: a fresh session, quietly.
    if (resuming && !heard && event.code === 4002 && !state.token) {
      saveToken(null);
      connect();
      return;
    }
    if (ending && ending.final) {
      if (!watching) {
        saveToken(null);
        state.token = null;
      }
      term.write("\x1b[?25l");  // no cursor left blinking on a screen that takes no keys
      showNotice(ending.text, !watching);
      return;
    }
    reconnectLater();
  };
}

// Lost: again after a second, then after twice as long each time up to half a minute, and at
// once when the tab is shown again or the browser is back online.
function reconnectLater() {
  waitingToRetry = true;
  noticeText.textContent = RECONNECTING;
  again.hidden = true;
  notice.hidden = false;
  retryTimer = setTimeout(reconnectNow, retryMs);
  retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
}
function reconnectNow() {
  if (!waitingToRetry) return;
  state.reconnects += 1;
  connect();
}
window.addEventListener("online", reconnectNow);
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") reconnectNow();
});

term.onData((data) => send(encoder.encode(data)));
term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0))));
term.onResize(({ cols, rows }) => send(`size ${cols} ${rows}`));
term.onBell(beep);

again.addEventListener("click", () => {
  if (!watching) {
    saveToken(null);
    state.token = null;
  }
  notice.hidden = true;
  term.reset();
  connect();
});

share.addEventListener("click", async () => {
  const link = followerLink();
  shared.value = link;
  shared.hidden = false;
  try {
    await navigator.clipboard.writeText(link);
    share.textContent = "Link copied";
  } catch {
    // No clipboard here: the link is shown, selected, to copy by hand.
    shared.select();
  }
  setTimeout(() => { share.textContent = "Share"; }, 3000);
});

// A follower's own session: the same page, without ?watch, in a tab of its own, at the
// calculator (the page walks there with the keys a visitor would press).
tryIt.addEventListener("click", (event) => {
  event.preventDefault();
  const url = new URL(location.href);
  url.search = "?try=calculator";
  url.hash = "";
  window.open(url.href, "_blank", "noopener");
});

// ?try=calculator: once the program shows the title, the keys to its calculator.
function walkToCalculator() {
  const steps = [
    { shows: "Press any key.", keys: " " },
    { shows: "GENERAL INFORMATION", keys: "\x1bOB".repeat(7) },
    { shows: "WHAT-IF COMMISSION PROJECTION CALCULATOR", keys: "\r" },
  ];
  const showing = (text) => {
    const buffer = term.buffer.active;
    for (let r = 0; r < term.rows; ++r) {
      const line = buffer.getLine(r);
      if (line && line.translateToString().includes(text)) return true;
    }
    return false;
  };
  const watcher = term.onWriteParsed(() => {
    if (steps.length === 0) return;
    if (showing(steps[0].shows) && state.open) send(encoder.encode(steps.shift().keys));
    if (steps.length === 0) watcher.dispose();
  });
}

let resizeFrame = 0;
window.addEventListener("resize", () => {
  cancelAnimationFrame(resizeFrame);
  resizeFrame = requestAnimationFrame(fitToWindow);
});

async function start() {
  try {
    await document.fonts.load('16px "Lantern PC"', "\u2554\u2550\u2557");
  } catch {
    // The fallback font then draws the screen.
  }
  term.open(document.getElementById("screen"));
  // A tap on the screen is a click: it brings up no keyboard to cover it (the bar has the keys).
  if (state.keybar.shown) term.textarea.inputMode = "none";
  bar.hidden = false;
  tryIt.hidden = !watching;
  fitToWindow();
  // Only into a session of its own: a reload of the tab comes back to wherever it has got to.
  if (!watching && query.get("try") === "calculator" && !savedToken()) walkToCalculator();
  connect();
}
start();
