"use strict";
// The live bench page: the state comes from /state a few times a second, the
// frames from the /stream WebSocket; every change goes to the bench as a POST
// carrying the run's token from the address the terminal printed.

const PIXELS = 3648;
const FULL = 65535;
const token = new URLSearchParams(location.search).get("token") || "";
const $ = (id) => document.getElementById(id);

// What the tests and a curious engineer can look at from the console.
const vexlo = { state: null, frames: {}, drawn: {}, views: {}, trends: {} };
window.vexlo = vexlo;

let printedAfter = 0;
let linkUp = { state: false, stream: false };

function showLink() {
  const up = linkUp.state && linkUp.stream;
  $("link").textContent = up ? "live" : "server lost, reconnecting";
  $("link").className = "link " + (up ? "up" : "lost");
}

function say(text, done) {
  $("message").textContent = text;
  $("message").className = done ? "done" : "";
}

async function post(path, body) {
  try {
    const reply = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Vexlo-Token": token },
      body: JSON.stringify(body),
    });
    const answer = await reply.json().catch(() => ({}));
    if (!reply.ok) {
      say(answer.error || "refused (" + reply.status + ")");
      return null;
    }
    say("");
    pollSoon();
    return answer;
  } catch (error) {
    say("the bench did not answer");
    return null;
  }
}

// ---- channels -------------------------------------------------------------

function channelView(channel) {
  let view = vexlo.views[channel.channel];
  if (view) return view;
  const box = document.createElement("div");
  box.className = "channel";
  box.innerHTML =
    '<div class="top"><b></b><label>exposure <input type="number" min="0" step="0.1"> ms</label>' +
    '<span class="rate"></span><span class="sat"></span></div><canvas></canvas>' +
    '<table class="cells"><thead><tr><th>cell</th><th>pixels</th><th>minimum</th><th>at</th><th>maximum</th>' +
    "<th>at</th><th>average</th><th></th></tr></thead><tbody></tbody></table>" +
    '<canvas class="trend"></canvas>';
  $("channels").appendChild(box);
  const id = channel.channel;
  view = {
    id, box, canvas: box.querySelector("canvas"), trend: box.querySelector("canvas.trend"),
    exposure: box.querySelector("input"),
    rate: box.querySelector(".rate"), saturated: box.querySelector(".sat"), rows: box.querySelector("tbody"),
    from: 0, to: PIXELS, drag: null, cells: [], received: [],
  };
  box.querySelector("b").textContent = "channel " + id + "  " + channel.module + " " + channel.connection;
  view.canvas.id = "line-" + id;
  view.trend.id = "trend-" + id;
  view.exposure.id = "exposure-" + id;
  view.exposure.addEventListener("change", () => {
    if (view.exposure.value === "") return;
    const ms = Number(view.exposure.value);
    post("/api/exposure", { channel: id, ms }).then((answer) => {
      if (answer) view.exposure.value = answer.exposureMs;
    });
  });
  // Enter sets the value as leaving the field does.
  view.exposure.addEventListener("keydown", (event) => { if (event.key === "Enter") view.exposure.blur(); });
  listenToCanvas(view);
  vexlo.views[id] = view;
  return view;
}

function showChannels(channels) {
  const seen = new Set();
  for (const channel of channels) {
    const view = channelView(channel);
    seen.add(channel.channel);
    view.cells = channel.cells;
    if (document.activeElement !== view.exposure) view.exposure.value = channel.exposureMs;
  }
  for (const id of Object.keys(vexlo.views)) {
    if (!seen.has(Number(id))) {
      vexlo.views[id].box.remove();
      delete vexlo.views[id];
    }
  }
}

// A channel without frames for a while may have lost its camera; a new
// facade finds a camera plugged back in.
function showLost(state) {
  const lost = state.channels.filter((channel) => channel.lost).map((channel) => channel.channel);
  const failure = state.cameraStartFailure;
  $("lost").hidden = !lost.length && !failure;
  $("lost").querySelector("span").textContent = failure ? "the camera plug-in did not start again: " + failure + " " :
    "channel " + lost.join(", ") + " delivers no frames: is its camera unplugged? Plug it back in, then ";
}

function cellRows(view, frame) {
  const stats = new Map((frame ? frame.cells : []).map((cell) => [cell.cell, cell]));
  const html = view.cells.map((cell) => {
    const s = stats.get(cell.cell);
    const v = (key) => (s ? s[key] : "");
    return '<tr id="cell-' + cell.cell + '"><td>' + cell.cell + "</td><td>" + cell.start + "-" + (cell.stop - 1) +
      "</td><td>" + v("minimum") + "</td><td>" + v("minimumAt") + "</td><td>" + v("maximum") + "</td><td>" +
      v("maximumAt") + "</td><td>" + v("average") + '</td><td><button type="button" data-remove="' + cell.cell +
      '">remove</button></td></tr>';
  }).join("");
  if (view.rows.innerHTML !== html) view.rows.innerHTML = html;
}

document.addEventListener("click", (event) => {
  const cell = event.target.dataset && event.target.dataset.remove;
  if (cell) post("/api/cell/remove", { cell: Number(cell) });
});

// Sizes the canvas to its box in device pixels.
function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return { ratio, width, height };
}

// Canvas coordinates of the line: x in pixels of the line, y in counts.
function geometry(view) {
  const canvas = view.canvas;
  const { ratio, width, height } = fitCanvas(canvas);
  const left = 52 * ratio, right = 8 * ratio, top = 8 * ratio, bottom = 22 * ratio;
  const span = view.to - view.from;
  return {
    ratio, width, height, left, top, plotWidth: width - left - right, plotHeight: height - top - bottom,
    x: (index) => left + ((index - view.from) / span) * (width - left - right),
    y: (value) => top + (1 - value / FULL) * (height - top - bottom),
    index: (clientX) => {
      const box = canvas.getBoundingClientRect();
      const at = ((clientX - box.left) * ratio - left) / (width - left - right);
      return Math.round(view.from + at * span);
    },
  };
}

function draw(view) {
  const frame = vexlo.frames[view.id];
  const g = geometry(view);
  const c = view.canvas.getContext("2d");
  c.clearRect(0, 0, g.width, g.height);
  c.fillStyle = "#fff";
  c.fillRect(0, 0, g.width, g.height);
  c.font = 11 * g.ratio + "px system-ui, sans-serif";
  c.fillStyle = "#6b7380";
  c.strokeStyle = "#e6e9ee";
  c.lineWidth = 1;
  for (let value = 0; value <= FULL; value += 16384) {
    c.beginPath();
    c.moveTo(g.left, g.y(value));
    c.lineTo(g.width, g.y(value));
    c.stroke();
    c.fillText(String(value), 4 * g.ratio, g.y(value) + 4 * g.ratio);
  }
  const step = Math.pow(10, Math.floor(Math.log10((view.to - view.from) / 4)));
  for (let index = Math.ceil(view.from / step) * step; index <= view.to; index += step) {
    c.fillText(String(index), g.x(index) - 10 * g.ratio, g.height - 6 * g.ratio);
  }
  const stats = new Map((frame ? frame.cells : []).map((cell) => [cell.cell, cell]));
  const bands = view.cells.map((cell) => ({ ...cell }));
  if (view.drag && view.drag.band) bands.push(view.drag.band);
  for (const band of bands) {
    const x0 = g.x(band.start), x1 = g.x(band.stop);
    c.fillStyle = band.draft ? "rgba(220, 120, 40, 0.22)" : "rgba(40, 120, 220, 0.16)";
    c.fillRect(x0, g.top, x1 - x0, g.plotHeight);
    c.fillStyle = band.draft ? "#c0601c" : "#2878dc";
    c.fillRect(x0, g.top, g.ratio * 2, g.plotHeight);
    c.fillRect(x1 - g.ratio * 2, g.top, g.ratio * 2, g.plotHeight);
    c.fillText(band.draft ? "new" : "cell " + band.cell, x0 + 4 * g.ratio, g.top + 12 * g.ratio);
    const s = stats.get(band.cell);
    if (s && !band.draft) {
      c.fillText("avg " + s.average, x0 + 4 * g.ratio, g.top + 25 * g.ratio);
      c.fillStyle = "#0b7a3e";
      for (const [index, value] of s.keyPoints) c.fillRect(g.x(index) - 2 * g.ratio, g.y(value) - 2 * g.ratio, 4 * g.ratio, 4 * g.ratio);
    }
  }
  if (!frame) return;
  const pixels = frame.pixels;
  const from = Math.max(0, Math.floor(view.from)), to = Math.min(PIXELS, Math.ceil(view.to));
  c.save();
  c.beginPath();
  c.rect(g.left, 0, g.plotWidth, g.height);
  c.clip();
  c.strokeStyle = "#12305a";
  c.lineWidth = 1.2 * g.ratio;
  c.beginPath();
  // One vertical stroke per screen column, from its lowest to its highest pixel.
  const perColumn = (to - from) / g.plotWidth;
  if (perColumn > 1) {
    for (let column = 0; column < g.plotWidth; column++) {
      const a = from + Math.floor(column * perColumn), b = Math.min(to, from + Math.floor((column + 1) * perColumn) + 1);
      let low = FULL, high = 0;
      for (let i = a; i < b; i++) { low = Math.min(low, pixels[i]); high = Math.max(high, pixels[i]); }
      if (column === 0) c.moveTo(g.left, g.y(low));
      c.lineTo(g.left + column, g.y(low));
      c.lineTo(g.left + column, g.y(high));
    }
  } else {
    for (let i = from; i < to; i++) (i === from ? c.moveTo : c.lineTo).call(c, g.x(i), g.y(pixels[i]));
  }
  c.stroke();
  c.fillStyle = "#d11";
  for (let i = from; i < to; i++) if (pixels[i] >= FULL) c.fillRect(g.x(i) - g.ratio, g.top, 2 * g.ratio, 6 * g.ratio);
  c.restore();
  vexlo.drawn[view.id] = (vexlo.drawn[view.id] || 0) + 1;
}

function listenToCanvas(view) {
  const canvas = view.canvas;
  const near = 6;
  canvas.addEventListener("pointerdown", (event) => {
    const g = geometry(view);
    const at = g.index(event.clientX);
    const tolerance = (near * g.ratio * (view.to - view.from)) / g.plotWidth;
    canvas.setPointerCapture(event.pointerId);
    if (event.shiftKey) {
      view.drag = { kind: "pan", from: at, view: [view.from, view.to] };
      return;
    }
    for (const cell of view.cells) {
      if (Math.abs(at - cell.start) <= tolerance) { view.drag = { kind: "start", cell, band: null }; return; }
      if (Math.abs(at - cell.stop) <= tolerance) { view.drag = { kind: "stop", cell, band: null }; return; }
    }
    const inside = view.cells.find((cell) => at > cell.start && at < cell.stop);
    view.drag = inside ? { kind: "move", cell: inside, from: at, band: null } : { kind: "new", from: at, band: null };
  });
  canvas.addEventListener("pointermove", (event) => {
    const drag = view.drag;
    if (!drag) return;
    const at = geometry(view).index(event.clientX);
    const clamp = (i) => Math.max(0, Math.min(PIXELS, i));
    if (drag.kind === "pan") {
      const shift = drag.from - at;
      const width = drag.view[1] - drag.view[0];
      view.from = Math.max(0, Math.min(PIXELS - width, drag.view[0] + shift));
      view.to = view.from + width;
      drag.from = at + (view.from - drag.view[0]) - shift;
      drag.view = [view.from, view.to];
    } else if (drag.kind === "new") {
      drag.band = { draft: true, start: clamp(Math.min(drag.from, at)), stop: clamp(Math.max(drag.from, at)) };
    } else if (drag.kind === "move") {
      const width = drag.cell.stop - drag.cell.start;
      const start = Math.max(0, Math.min(PIXELS - width, drag.cell.start + at - drag.from));
      drag.band = { draft: true, cell: drag.cell.cell, start, stop: start + width };
    } else {
      const start = drag.kind === "start" ? clamp(Math.min(at, drag.cell.stop - 1)) : drag.cell.start;
      const stop = drag.kind === "stop" ? clamp(Math.max(at, drag.cell.start + 1)) : drag.cell.stop;
      drag.band = { draft: true, cell: drag.cell.cell, start, stop };
    }
    draw(view);
  });
  const finish = () => {
    const drag = view.drag;
    view.drag = null;
    if (!drag || !drag.band || drag.band.stop <= drag.band.start) return;
    const request = { channel: view.id, start: drag.band.start, stop: drag.band.stop };
    if (drag.band.cell !== undefined) request.cell = drag.band.cell;
    post("/api/cell", request);
  };
  canvas.addEventListener("pointerup", finish);
  canvas.addEventListener("pointercancel", () => { view.drag = null; });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const at = geometry(view).index(event.clientX);
    const factor = event.deltaY < 0 ? 0.8 : 1.25;
    const width = Math.max(16, Math.min(PIXELS, (view.to - view.from) * factor));
    const share = (at - view.from) / (view.to - view.from);
    view.from = Math.max(0, Math.min(PIXELS - width, at - share * width));
    view.to = view.from + width;
    draw(view);
  }, { passive: false });
  canvas.addEventListener("dblclick", () => { view.from = 0; view.to = PIXELS; draw(view); });
}

// ---- trends ---------------------------------------------------------------
// Per channel, each cell's average over the last minute with its minimum and
// maximum as a band: the frames that reach the page, gathered in quarter
// seconds (the lowest minimum, the highest maximum, the mean of the averages).

const TREND_MS = 60000;
const BIN_MS = 250;
const COLOURS = ["#2878dc", "#d1495b", "#0b7a3e", "#8e44ad", "#c0601c", "#00798c", "#6b4226", "#b8860b"];

function addToTrend(frame) {
  const now = performance.now();
  const trend = vexlo.trends[frame.channel] || (vexlo.trends[frame.channel] = { bins: [], framesPerSecond: 0 });
  trend.framesPerSecond = frame.framesPerSecond;
  const start = Math.floor(now / BIN_MS) * BIN_MS;
  let bin = trend.bins[trend.bins.length - 1];
  if (!bin || bin.t !== start) {
    bin = { t: start, cells: {} };
    trend.bins.push(bin);
  }
  for (const cell of frame.cells) {
    if (cell.average < 0) continue;
    const kept = bin.cells[cell.cell];
    if (!kept) {
      bin.cells[cell.cell] = { minimum: cell.minimum, maximum: cell.maximum, sum: cell.average, frames: 1,
        average: cell.average };
    } else {
      kept.minimum = Math.min(kept.minimum, cell.minimum);
      kept.maximum = Math.max(kept.maximum, cell.maximum);
      kept.sum += cell.average;
      kept.frames += 1;
      kept.average = kept.sum / kept.frames;
    }
  }
  while (trend.bins.length && trend.bins[0].t < now - TREND_MS) trend.bins.shift();
}

function drawTrend(view) {
  const trend = vexlo.trends[view.id];
  const canvas = view.trend;
  const { ratio, width, height } = fitCanvas(canvas);
  const c = canvas.getContext("2d");
  c.fillStyle = "#fff";
  c.fillRect(0, 0, width, height);
  if (!trend || !trend.bins.length) return;
  const left = 52 * ratio, right = 8 * ratio, top = 18 * ratio, bottom = 18 * ratio;
  let low = Infinity, high = -Infinity;
  for (const bin of trend.bins) {
    for (const kept of Object.values(bin.cells)) { low = Math.min(low, kept.minimum); high = Math.max(high, kept.maximum); }
  }
  if (!(high >= low)) return;
  if (high === low) { low -= 1; high += 1; }
  const now = performance.now();
  const x = (t) => left + (1 - (now - t) / TREND_MS) * (width - left - right);
  const y = (value) => top + (1 - (value - low) / (high - low)) * (height - top - bottom);
  c.font = 11 * ratio + "px system-ui, sans-serif";
  c.fillStyle = "#6b7380";
  c.fillText(String(Math.round(high)), 4 * ratio, y(high) + 4 * ratio);
  c.fillText(String(Math.round(low)), 4 * ratio, y(low) + 4 * ratio);
  for (const seconds of [60, 45, 30, 15, 0]) c.fillText("-" + seconds + " s", x(now - seconds * 1000) - 14 * ratio, height - 4 * ratio);
  c.fillText("cell averages, last 60 s; band: minimum to maximum; " + trend.framesPerSecond.toFixed(0) + " frames/s",
    left, 12 * ratio);
  view.cells.forEach((cell, n) => {
    const colour = COLOURS[n % COLOURS.length];
    const points = trend.bins.filter((bin) => bin.cells[cell.cell]).map((bin) => [bin.t + BIN_MS / 2, bin.cells[cell.cell]]);
    if (!points.length) return;
    c.globalAlpha = 0.18;
    c.fillStyle = colour;
    c.beginPath();
    points.forEach(([t, kept], i) => (i ? c.lineTo : c.moveTo).call(c, x(t), y(kept.maximum)));
    for (let i = points.length - 1; i >= 0; i--) c.lineTo(x(points[i][0]), y(points[i][1].minimum));
    c.closePath();
    c.fill();
    c.globalAlpha = 1;
    c.strokeStyle = colour;
    c.lineWidth = 1.5 * ratio;
    c.beginPath();
    points.forEach(([t, kept], i) => (i ? c.lineTo : c.moveTo).call(c, x(t), y(kept.average)));
    c.stroke();
    // The key in the top margin, from the right, clear of the lines.
    c.fillText("cell " + cell.cell, width - right - (view.cells.length - n) * 56 * ratio, 12 * ratio);
  });
}

// ---- frames ---------------------------------------------------------------

let dirty = new Set();

function onFrame(buffer) {
  const length = new DataView(buffer).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  header.pixels = new Uint16Array(buffer, 4 + length, PIXELS);
  let sum = 0, saturated = 0;
  for (const pixel of header.pixels) { sum += pixel; if (pixel >= FULL) saturated++; }
  header.mean = sum / PIXELS;
  header.saturated = saturated;
  vexlo.frames[header.channel] = header;
  addToTrend(header);
  const view = vexlo.views[header.channel];
  if (view) {
    const now = performance.now();
    view.received.push(now);
    while (view.received.length && now - view.received[0] > 1000) view.received.shift();
  }
  dirty.add(header.channel);
}

function render() {
  for (const id of dirty) {
    const view = vexlo.views[id];
    const frame = vexlo.frames[id];
    if (!view || !frame) continue;
    draw(view);
    drawTrend(view);
    cellRows(view, frame);
    view.rate.textContent = frame.framesPerSecond.toFixed(0) + " frames/s captured, " + view.received.length +
      " shown";
    view.saturated.textContent = frame.saturated ? frame.saturated + " saturated" : "";
  }
  dirty = new Set();
  requestAnimationFrame(render);
}

function connectStream() {
  const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host +
    "/stream");
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { linkUp.stream = true; showLink(); };
  socket.onmessage = (event) => onFrame(event.data);
  socket.onclose = () => {
    linkUp.stream = false;
    showLink();
    setTimeout(connectStream, 1000);
  };
}

// ---- motors and state -----------------------------------------------------

function motorRow(motor) {
  let row = $("motor-" + motor.motor);
  if (row) return row;
  row = document.createElement("tr");
  row.id = "motor-" + motor.motor;
  const m = motor.motor;
  row.innerHTML = "<td>" + m + '</td><td class="position"></td><td class="target"></td><td class="velocity"></td>' +
    '<td class="limit"></td><td class="state"></td>' +
    '<td><input id="target-' + m + '" type="number" step="0.1" value="1"> <input id="speed-' + m +
    '" type="number" step="10" value="60"> <button type="button" id="move-' + m + '">move</button></td>' +
    '<td><input id="jog-' + m + '" type="number" step="10" value="30"> <button type="button" data-jog="-1">&lt;</button>' +
    '<button type="button" data-jog="1">&gt;</button></td><td><button type="button" data-act="stop">stop</button> ' +
    '<button type="button" data-act="engage">engage</button> <button type="button" data-act="disengage">disengage</button></td>';
  row.querySelector("#move-" + m).addEventListener("click", () => post("/api/motor/move", {
    motor: m, target: Number($("target-" + m).value), velocity: Number($("speed-" + m).value) }));
  for (const button of row.querySelectorAll("[data-jog]")) {
    button.addEventListener("click", () => post("/api/motor/jog", {
      motor: m, velocity: Number(button.dataset.jog) * Number($("jog-" + m).value) }));
  }
  for (const button of row.querySelectorAll("[data-act]")) {
    button.addEventListener("click", () => post("/api/motor/" + button.dataset.act, { motor: m }));
  }
  if (!(motor.positionMax > motor.positionMin)) row.querySelector("#move-" + m).disabled = true;
  $("motors").querySelector("tbody").appendChild(row);
  return row;
}

function showMotors(motors) {
  for (const motor of motors) {
    const row = motorRow(motor);
    const ranged = motor.positionMax > motor.positionMin;
    row.querySelector(".position").textContent = ranged ? motor.position.toFixed(4) : "velocity only";
    row.querySelector(".target").textContent = ranged ? motor.target.toFixed(4) : "";
    row.querySelector(".velocity").textContent = motor.velocity.toFixed(2);
    row.querySelector(".limit").textContent = motor.velocityLimit.toFixed(1);
    row.querySelector(".state").textContent = (motor.moving ? "moving" : "at rest") + ", " +
      (motor.engaged ? "engaged" : "disengaged");
  }
}

function showPrinted(lines) {
  if (!lines.length) return;
  const box = $("printed");
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  for (const line of lines) {
    box.append(line.text + "\n");
    printedAfter = line.n;
  }
  while (box.childNodes.length > 500) box.removeChild(box.firstChild);
  if (atEnd) box.scrollTop = box.scrollHeight;
}

let pollTimer = null;
function pollSoon() {
  clearTimeout(pollTimer);
  pollTimer = setTimeout(poll, 0);
}

async function poll() {
  clearTimeout(pollTimer);
  try {
    const reply = await fetch("/state?log=" + printedAfter, { cache: "no-store" });
    const state = await reply.json();
    vexlo.state = state;
    linkUp.state = true;
    $("config").textContent = state.configFile;
    showChannels(state.channels);
    showLost(state);
    for (const channel of state.channels) dirty.add(channel.channel);
    showMotors(state.motors);
    showPrinted(state.printed);
    showRecording(state.recording);
    pollTimer = setTimeout(poll, 250);
  } catch (error) {
    linkUp.state = false;
    pollTimer = setTimeout(poll, 1000);
  }
  showLink();
}

// ---- recording ------------------------------------------------------------

function showRecording(recording) {
  const on = !!(recording && recording.recording);
  $("record").textContent = on ? "Stop" : "Record";
  const box = $("recording");
  box.className = on ? "on" : "";
  if (!recording) {
    box.textContent = "";
    return;
  }
  const size = (recording.bytes / 1e6).toFixed(1) + " MB, " + recording.frames + " frames";
  box.textContent = (on ? "recording to " : "recorded ") + recording.file + ": " + size +
    (recording.error ? "; " + recording.error : "");
}

$("record").addEventListener("click", () => {
  const on = vexlo.state && vexlo.state.recording && vexlo.state.recording.recording;
  post(on ? "/api/record/stop" : "/api/record", {});
});

$("save").addEventListener("click", () => post("/api/save", {}).then((answer) => {
  if (answer) say("saved to " + answer.file, true);
}));
$("restart").addEventListener("click", () => {
  say("restarting the camera plug-in", true);
  post("/api/restart", { plugin: "camera" }).then((answer) => { if (answer) say("camera plug-in restarted", true); });
});
if (!token) say("this address has no token: open the address the terminal printed to change anything");

poll();
connectStream();
requestAnimationFrame(render);
