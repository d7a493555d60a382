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

// Close codes the server ends a session with, and what the visitor is told.
const endings = {
  1000: "The presentation has ended.",
  1001: "The server has stopped.",
  1008: "Too much was typed too fast; the session was ended.",
  1009: "Too much was sent at once; the session was ended.",
  1011: "The presentation could not be started on the server.",
  1012: "The server is restarting; please reload in a minute",
  1013: "Every place is taken just now. Please try again in a few minutes.",
  4000: "The session was ended after a long time without a key.",
  4029: "Too many sessions are open from your address just now. Please close one and try again.",
};

const term = new Terminal({
  cols: COLS, rows: ROWS, scrollback: 0, theme,
  fontFamily: '"Lantern PC", monospace', fontSize: 16, lineHeight: 1, letterSpacing: 0,
  cursorBlink: true, drawBoldTextInBrightColors: true, macOptionIsMeta: true,
  rightClickSelectsWord: false,
});
const fit = new FitAddon();
term.loadAddon(fit);

const state = { term, socket: null, open: false, closeCode: null, bells: 0 };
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

// A text message from the server: one object, told apart by its key.
function control(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  if (message && (message.page || message.focus)) reader.heard(message);
}

const encoder = new TextEncoder();
function send(data) {
  if (state.open) state.socket.send(data);
}

function connect() {
  notice.hidden = true;
  state.closeCode = null;
  // Beside the page, wherever it was loaded from (a proxy may serve it under a path of its own).
  const url = new URL(`ws?cols=${term.cols}&rows=${term.rows}`, location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(url);
  socket.binaryType = "arraybuffer";
  state.socket = socket;
  socket.onopen = () => {
    state.open = true;
    if (!state.keybar.shown) term.focus();  // a phone's own keyboard would cover the screen
  };
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    else control(event.data);
  };
  socket.onclose = (event) => {
    state.open = false;
    state.closeCode = event.code;
    term.write("\x1b[?25l");  // no cursor left blinking on a screen that takes no keys
    showNotice(endings[event.code] || "The connection to the server was lost.", true);
  };
}

term.onData((data) => send(encoder.encode(data)));
term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0))));
term.onResize(({ cols, rows }) => send(`size ${cols} ${rows}`));
term.onBell(beep);

again.addEventListener("click", () => {
  term.reset();
  connect();
});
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
  fitToWindow();
  connect();
}
start();
