// The caller's side of a telnet call in the browser: websockify carries the door
// server's bytes, this file answers its telnet options (RFC 854, 855) and hands the
// rest to xterm.js. Pure parts first, so that they can be read apart from the page.
'use strict';

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24;
const TTYPE_IS = 0, TTYPE_SEND = 1;
// A screen reader's page says DUMB (RFC 1091: no cursor addressing) and answers no
// position report, so that the door writes it plain lines in reading order.
const TERMINAL_TYPE = 'XTERM', PLAIN_TERMINAL_TYPE = 'DUMB';
// Longer subnegotiations are nothing we asked for: what is past this is dropped.
const SUB_LIMIT = 256;

// Options the door server may do (its echo, no go-ahead, 8-bit data) and options we do.
const THEIRS = new Set([BINARY, ECHO, SGA]);
const OURS = new Set([BINARY, SGA, TTYPE]);

function TelnetClient(terminalType) {
  this.terminalType = terminalType || TERMINAL_TYPE;
  this.state = 'data';
  this.verb = 0;
  this.sub = [];
  // true, false, or undefined while never said: an answer only when a state changes,
  // so two ends can never loop.
  this.us = {};
  this.them = {};
}

// Takes bytes from the door server; returns {data, reply} as Uint8Arrays.
TelnetClient.prototype.take = function (bytes) {
  const data = [], reply = [];
  for (const b of bytes) {
    switch (this.state) {
      case 'data':
        if (b === IAC) this.state = 'iac';
        else data.push(b);
        break;
      case 'iac':
        if (b === IAC) { data.push(IAC); this.state = 'data'; }
        else if (b >= WILL && b <= DONT) { this.verb = b; this.state = 'verb'; }
        else if (b === SB) { this.sub = []; this.state = 'sub'; }
        else this.state = 'data';  // NOP, GA, AYT and the like
        break;
      case 'verb':
        this.negotiate(this.verb, b, reply);
        this.state = 'data';
        break;
      case 'sub':
        if (b === IAC) this.state = 'subiac';
        else if (this.sub.length < SUB_LIMIT) this.sub.push(b);
        break;
      case 'subiac':
        if (b === SE) { this.endSub(reply); this.state = 'data'; }
        else { if (this.sub.length < SUB_LIMIT) this.sub.push(b); this.state = 'sub'; }
        break;
    }
  }
  return { data: Uint8Array.from(data), reply: Uint8Array.from(reply) };
};

TelnetClient.prototype.negotiate = function (verb, opt, reply) {
  const aboutUs = verb === DO || verb === DONT;
  const table = aboutUs ? this.us : this.them;
  const wanted = (verb === DO || verb === WILL) && (aboutUs ? OURS : THEIRS).has(opt);
  if (table[opt] === wanted) return;
  table[opt] = wanted;
  reply.push(IAC, aboutUs ? (wanted ? WILL : WONT) : (wanted ? DO : DONT), opt);
};

TelnetClient.prototype.endSub = function (reply) {
  if (this.sub[0] === TTYPE && this.sub[1] === TTYPE_SEND && this.us[TTYPE]) {
    reply.push(IAC, SB, TTYPE, TTYPE_IS);
    for (const c of this.terminalType) reply.push(c.charCodeAt(0));
    reply.push(IAC, SE);
  }
  this.sub = [];
};

// What the caller typed, as UTF-8 with IAC doubled.
function telnetEncode(text) {
  const out = [];
  for (const b of new TextEncoder().encode(text)) {
    out.push(b);
    if (b === IAC) out.push(IAC);
  }
  return Uint8Array.from(out);
}

// xterm.js keeps blink (SGR 5 and 6) but never draws it. The door's blink becomes
// underline here, which the door never sends and which the page's style sheet draws
// blinking: SGR 5 and 6 become 4, 25 becomes 24. Sequences split between messages
// are held until their end.
function BlinkMapper() {
  this.held = [];
}

const ESC = 0x1b, CSI_LIMIT = 64;

BlinkMapper.prototype.map = function (bytes) {
  const out = [];
  for (const b of bytes) {
    if (this.held.length === 0) {
      if (b === ESC) this.held.push(b);
      else out.push(b);
      continue;
    }
    this.held.push(b);
    if (this.held.length === 2) {
      if (b !== 0x5b) this.flush(out);  // not CSI: as it came
      continue;
    }
    if (b >= 0x40 && b <= 0x7e) {
      if (b === 0x6d) this.held = sgrWithBlinkMapped(this.held);
      this.flush(out);
    } else if (b < 0x20 || this.held.length > CSI_LIMIT) {
      this.flush(out);
    }
  }
  return Uint8Array.from(out);
};

BlinkMapper.prototype.flush = function (out) {
  for (const h of this.held) out.push(h);
  this.held = [];
};

function sgrWithBlinkMapped(seq) {
  const body = String.fromCharCode(...seq.slice(2, -1));
  if (!/^[0-9;:]*$/.test(body)) return seq;  // private or odd: left alone
  const params = body.split(';');
  for (let i = 0; i < params.length; i++) {
    const p = params[i];
    // 38;5;n and 48;5;n name a colour: their 5 is no blink.
    if ((p === '38' || p === '48') && i + 1 < params.length) {
      i += params[i + 1] === '5' ? 2 : params[i + 1] === '2' ? 4 : 1;
      continue;
    }
    if (p === '5' || p === '6') params[i] = '4';
    else if (p === '25') params[i] = '24';
  }
  const text = '\x1b[' + params.join(';') + 'm';
  return Array.from(text, (c) => c.charCodeAt(0));
}

// Code page 437's upper half, for a door that writes it to a page that reads lines.
const CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// The door writes UTF-8 or code page 437 as its sysop set it, and the door server's
// name prompt echoes what the browser typed (UTF-8) whatever the door writes after,
// so no one guess holds for the call. Each byte above 127 that starts a whole UTF-8
// sequence is read as one; any other is code page 437, whose text (accents, box lines)
// hardly ever makes a valid sequence. A sequence cut at a message's end waits for the
// next.
function LineDecoder() {
  this.held = [];
}

function utf8Length(b) {
  return b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
}

const STRICT_UTF8 = new TextDecoder('utf-8', { fatal: true });

// One character, or null for an overlong form or a surrogate.
function utf8Character(bytes) {
  try { return STRICT_UTF8.decode(Uint8Array.from(bytes)); } catch (e) { return null; }
}

LineDecoder.prototype.decode = function (bytes) {
  const all = this.held.concat(Array.from(bytes));
  this.held = [];
  let text = '';
  for (let i = 0; i < all.length; i++) {
    const b = all[i];
    if (b < 0x80) { text += String.fromCharCode(b); continue; }
    const length = utf8Length(b);
    let whole = length > 0;
    for (let k = 1; whole && k < length; k++) {
      if (i + k >= all.length) { this.held = all.slice(i); return text; }
      whole = (all[i + k] & 0xc0) === 0x80;
    }
    const code = whole ? utf8Character(all.slice(i, i + length)) : null;
    if (code !== null) { text += code; i += length - 1; }
    else text += CP437_HIGH[b - 0x80];
  }
  return text;
};

// The door's plain lines, as a reader takes them: CR LF ends a line, a form feed a
// screen, a backspace rubs out; escape sequences (the door's probe) and other
// controls are dropped. `onLine(text)` for each line ended, `onPartial(text)` for the
// line being written (a prompt and what the caller types after it).
function LineReader(onLine, onPartial) {
  this.onLine = onLine;
  this.onPartial = onPartial;
  this.line = '';
  this.escape = '';
  this.afterCr = false;
}

LineReader.prototype.take = function (text) {
  for (const ch of text) {
    if (this.escape) {
      // ESC [ ... final byte, or ESC and one more.
      if (this.escape === '\x1b' && ch !== '[') this.escape = '';
      else if (this.escape.length > 1 && ch >= '@' && ch <= '~') this.escape = '';
      else this.escape = this.escape.length < 32 ? this.escape + ch : '';
      continue;
    }
    const afterCr = this.afterCr;
    this.afterCr = false;
    if (ch === '\x1b') this.escape = ch;
    else if (ch === '\r') { this.end(); this.afterCr = true; }
    else if (ch === '\n') { if (!afterCr) this.end(); }
    else if (ch === '\f') this.end();
    else if (ch === '\b' || ch === '\x7f') this.line = this.line.slice(0, -1);
    else if (ch === '\t') this.line += ' ';
    else if (ch >= ' ') this.line += ch;
  }
  this.onPartial(readable(this.line));
};

LineReader.prototype.end = function () {
  const text = readable(this.line);
  this.line = '';
  if (text) this.onLine(text);
};

// A line as it is best heard: no margin, and a row of dots or stars (the scoreboard's
// leaders and banner) is a pause, not forty dots read out.
function readable(line) {
  return line.replace(/([.*=_~-])\1{3,}/g, ' ').replace(/\s+/g, ' ').trim();
}

// The keys a screen asks for beyond the digits, ENTER, rub-out and Q.
function keysAsked(text) {
  return {
    yes: /\bY\/N\b|\(Y\)|<Y>/i.test(text),
    exit: /<E>/.test(text),
    enter: /<ENTER>/i.test(text),
  };
}

// The PC's sixteen colours, as the door's callers know them.
const PC_THEME = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

// The keypad's keys that are no letters, as a keyboard sends them (DEL for rub-out).
const KEY_BYTES = { enter: '\r', rubout: '\x7f' };

const COLUMNS = 80, ROWS = 25, LARGEST_FONT = 24, MEASURED_FONT = 20, MARGIN = 4;

// The screen reader switch: `?reader=1` (or 0) on the address, else as last set here.
function readerWanted(doc) {
  const asked = new URLSearchParams(doc.location.search).get('reader');
  if (asked === '1' || asked === '0') return asked === '1';
  try { return localStorage.getItem('tumbler.reader') === '1'; } catch (e) { return false; }
}

function touchScreen(doc) {
  const asked = new URLSearchParams(doc.location.search).get('keypad');
  if (asked === '1' || asked === '0') return asked === '1';
  return navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
}

// The page: one terminal of 80 x 25 sized to the visible width, a keypad on touch
// screens, the lines for a screen reader, and calls on a WebSocket to the server the
// page came from.
function startTumbler(doc) {
  const $ = (id) => doc.getElementById(id);
  const stage = $('stage'), frame = $('frame'), screen = $('screen'), keypad = $('keypad');
  const status = $('status'), again = $('again'), readerSwitch = $('reader-switch');
  const readerView = $('reader-view'), readerLog = $('reader'), readerKeys = $('reader-keys');

  const term = new Terminal({
    cols: COLUMNS, rows: ROWS, theme: PC_THEME, scrollback: 0, cursorBlink: false,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontWeightBold: 'normal', drawBoldTextInBrightColors: true, lineHeight: 1.0,
  });
  term.open(screen);

  let reader = readerWanted(doc);
  readerSwitch.checked = reader;
  const touch = touchScreen(doc);

  // The font that fits the visible width and height: the page's width without its
  // scroll bar (never innerWidth, which anything wider than a phone inflates) and the
  // visual viewport (smaller while a phone's keyboard is open), but not the caller's
  // own pinch zoom. What the font's rounding leaves over is taken up by a scale, so
  // the screen never overflows.
  let perPixel = null;
  const fit = () => {
    if (reader) return;
    const root = doc.documentElement, v = window.visualViewport;
    const view = v && v.scale <= 1 ? v : null;
    const width = Math.min(root.clientWidth, view ? view.width : Infinity);
    const height = Math.min(root.clientHeight || window.innerHeight, view ? view.height : Infinity);
    const beside = !keypad.hidden && width > height;
    stage.classList.toggle('side', beside);
    const room = beside ? keypad.offsetWidth + 8 : 0;
    const top = stage.getBoundingClientRect().top + window.scrollY;
    const w = Math.max(80, width - room - 2 * MARGIN), h = Math.max(50, height - top - MARGIN);
    const element = screen.querySelector('.xterm-screen');
    if (!perPixel) {
      term.options.fontSize = MEASURED_FONT;
      perPixel = { w: element.offsetWidth / MEASURED_FONT, h: element.offsetHeight / MEASURED_FONT };
    }
    const size = Math.max(4, Math.min(LARGEST_FONT, Math.floor(Math.min(w / perPixel.w, h / perPixel.h))));
    if (term.options.fontSize !== size) term.options.fontSize = size;
    const natural = { w: element.offsetWidth, h: element.offsetHeight };
    // Up to the next font size: what is left of the width is taken too.
    const scale = Math.min(size < LARGEST_FONT ? (size + 1) / size : 1, w / natural.w, h / natural.h);
    screen.style.transform = scale !== 1 ? 'scale(' + scale + ')' : '';
    frame.style.width = Math.floor(natural.w * scale) + 'px';
    frame.style.height = Math.floor(natural.h * scale) + 'px';
  };
  const refit = () => { fit(); requestAnimationFrame(fit); };
  window.addEventListener('resize', refit);
  window.addEventListener('orientationchange', refit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', refit);

  const say = (text) => { status.textContent = text; };
  let socket = null, began = false, ended = true;
  let telnet, blink, decoder, lines;

  const send = (text) => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(telnetEncode(text));
  };
  // Keys from a keyboard come only through onData, which takes a phone keyboard's
  // input once; xterm.js's own answers (the position report) come this way too.
  term.onData(send);

  // The keys the screen now asks for.
  const showAsked = (text) => {
    const asked = keysAsked(text);
    let changed = false;
    for (const b of keypad.querySelectorAll('[data-when]')) {
      const hide = !asked[b.dataset.when];
      if (b.hidden !== hide) { b.hidden = hide; changed = true; }
    }
    keypad.querySelector('[data-key="enter"]').classList.toggle('wanted', asked.enter);
    if (changed && !reader) refit();
  };
  let askPending = false;
  const screenText = () => {
    const b = term.buffer.active, out = [];
    for (let y = 0; y < term.rows; y++) {
      const l = b.getLine(b.viewportY + y);
      out.push(l ? l.translateToString(true) : '');
    }
    return out.join('\n');
  };
  const lookAtScreen = () => {
    if (askPending) return;
    askPending = true;
    requestAnimationFrame(() => { askPending = false; showAsked(screenText()); });
  };

  for (const b of keypad.querySelectorAll('[data-key]')) {
    b.addEventListener('click', () => send(KEY_BYTES[b.dataset.key] || b.dataset.key));
  }
  // A key pressed leaves the focus where it was: keys typed after it still reach the
  // terminal, and an open phone keyboard stays open.
  for (const b of keypad.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());
  // In a user's gesture, so that a phone opens its keyboard.
  $('keyboard').addEventListener('click', () => (reader ? readerKeys : term).focus());

  // The reader's own line for typing: each character as it comes, ENTER and rub-out
  // as keys.
  readerKeys.addEventListener('input', () => {
    const text = readerKeys.value;
    readerKeys.value = '';
    if (text) send(text);
  });
  readerKeys.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') { event.preventDefault(); send('\r'); }
    else if (event.key === 'Backspace' && readerKeys.value === '') { event.preventDefault(); send('\x7f'); }
  });

  let partial = null, recent = [];
  const LOG_LINES = 300;
  const addLine = (text) => {
    recent = recent.slice(-2).concat(text);
    if (!partial) { partial = doc.createElement('p'); readerLog.appendChild(partial); }
    partial.textContent = text;
    partial = null;
    while (readerLog.childElementCount > LOG_LINES) readerLog.firstElementChild.remove();
  };
  const showPartial = (text) => {
    if (!text) { if (partial) { partial.remove(); partial = null; } return; }
    if (!partial) { partial = doc.createElement('p'); readerLog.appendChild(partial); }
    if (partial.textContent !== text) partial.textContent = text;
    readerLog.scrollTop = readerLog.scrollHeight;
  };

  const showMode = () => {
    frame.hidden = reader;
    readerView.hidden = !reader;
    keypad.hidden = !(touch || reader);
    stage.classList.toggle('side', false);
    if (!reader) refit();
  };

  readerSwitch.addEventListener('change', () => {
    try { localStorage.setItem('tumbler.reader', readerSwitch.checked ? '1' : '0'); } catch (e) { /* private mode */ }
    if (ended) { reader = readerSwitch.checked; showMode(); }
    else say('The door keeps its way of writing until the next call.');
  });

  const call = () => {
    reader = readerSwitch.checked;
    showMode();
    began = false;
    ended = false;
    again.hidden = true;
    telnet = new TelnetClient(reader ? PLAIN_TERMINAL_TYPE : TERMINAL_TYPE);
    blink = new BlinkMapper();
    decoder = new LineDecoder();
    partial = null;
    readerLog.textContent = '';
    recent = [];
    lines = new LineReader(addLine, (text) => { showPartial(text); showAsked(recent.concat(text).join('\n')); });
    term.reset();
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/websockify');
    socket.binaryType = 'arraybuffer';
    say('Calling the door...');
    socket.onopen = () => { (reader ? readerKeys : term).focus(); };
    socket.onmessage = (event) => {
      if (!began) { began = true; say(''); }
      const { data, reply } = telnet.take(new Uint8Array(event.data));
      if (reply.length > 0) socket.send(reply);
      if (data.length === 0) return;
      // By ear nothing may answer the door's probe: the terminal is not fed.
      if (reader) lines.take(decoder.decode(data));
      else term.write(blink.map(data), lookAtScreen);
    };
    // websockify takes the page's WebSocket before it reaches for the door: a door
    // that is not listening shows as a socket closed before the door said a word.
    socket.onclose = () => {
      ended = true;
      socket = null;
      say(began ? 'The call has ended.' : 'No connection to the door. Try again later.');
      again.hidden = false;
      again.focus();
    };
  };
  again.addEventListener('click', call);

  showMode();
  call();
  return { term, call };
}

if (typeof module !== 'undefined') {
  module.exports = { TelnetClient, telnetEncode, BlinkMapper, LineDecoder, LineReader, readable, keysAsked };
}
