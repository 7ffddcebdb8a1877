// The caller's side of a telnet call in the browser: websockify carries the door
// server's bytes, this file answers its telnet options (RFC 854, 855) and hands the
// rest to xterm.js. Pure parts first, so that they can be read apart from the page.
'use strict';

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24;
const TTYPE_IS = 0, TTYPE_SEND = 1;
const TERMINAL_TYPE = 'XTERM';
// Longer subnegotiations are nothing we asked for: what is past this is dropped.
const SUB_LIMIT = 256;

// Options the door server may do (its echo, no go-ahead, 8-bit data) and options we do.
const THEIRS = new Set([BINARY, ECHO, SGA]);
const OURS = new Set([BINARY, SGA, TTYPE]);

function TelnetClient() {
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
    for (const c of TERMINAL_TYPE) reply.push(c.charCodeAt(0));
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

// The PC's sixteen colours, as the door's callers know them.
const PC_THEME = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

const COLUMNS = 80, ROWS = 25;

// The page: one terminal of 80 x 25, sized to the window, on one WebSocket to the
// server the page came from.
function startTumbler(element, status) {
  const term = new Terminal({
    cols: COLUMNS, rows: ROWS, theme: PC_THEME, scrollback: 0, cursorBlink: false,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontWeightBold: 'normal', drawBoldTextInBrightColors: true, lineHeight: 1.0,
  });
  term.open(element);
  const fit = () => {
    // The cell is about 0.6 of the font size wide: the largest font that fits.
    const size = Math.floor(Math.min(window.innerWidth / (COLUMNS * 0.62), window.innerHeight / (ROWS * 1.25)));
    term.options.fontSize = Math.max(6, Math.min(size, 24));
  };
  fit();
  window.addEventListener('resize', fit);

  const telnet = new TelnetClient();
  const blink = new BlinkMapper();
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const socket = new WebSocket(scheme + location.host + '/websockify');
  socket.binaryType = 'arraybuffer';
  const say = (text) => { if (status) status.textContent = text; };
  let opened = false;
  say('Connecting...');
  socket.onopen = () => { opened = true; say(''); term.focus(); };
  socket.onmessage = (event) => {
    const { data, reply } = telnet.take(new Uint8Array(event.data));
    if (reply.length > 0) socket.send(reply);
    if (data.length > 0) term.write(blink.map(data));
  };
  socket.onclose = () => say(opened ? 'The call has ended. Reload the page to call again.'
                                    : 'No connection to the door. Try again later.');
  term.onData((text) => { if (socket.readyState === WebSocket.OPEN) socket.send(telnetEncode(text)); });
  return term;
}

if (typeof module !== 'undefined') module.exports = { TelnetClient, telnetEncode, BlinkMapper };
