// The page `tazu-widgets serve` shows: plain HTML, CSS and a little script, all inline, so it
// works offline and needs no file beside the program.
//
// The script asks /api/state for the widgets at the controls' values and shows each image as it
// is drawn (an image being replaced stays until its successor has loaded). The controls live in
// the page's URL (?now=&tz=&os=&screen=, as /api/state takes them; ?live=0 leaves the event
// stream out), so a view can be shared; back and forward return to earlier ones. When the entry
// follows the clock, the page asks again at its reload date. The editor sends its text with
// each request (POST /api/state) a moment after typing stops; nothing is written anywhere. A
// "change" event on /api/events asks again; a stream the server refuses (503) is tried again
// after its Retry-After.
//
// For tests and tools, after each update the body carries data-changes (the server's change
// count), data-ready="1", data-drawn (images of this update loaded so far) and data-complete="1"
// once all have loaded, data-refresh-in (ms until the reload date, when the page follows the
// clock) and, while the stream waits to be tried again, data-retry-in (s). Every widget image is
// an <img class="widget"> with data-kind, data-family and data-scheme.
#pragma once

#include <string_view>

namespace app {

// Holds the whole preview page as one raw string, which ends at the first `)page"`, so the markup
// and script must not contain that sequence. Control changes, history moves, typing, stream events
// and the reload timer all lead to refresh(), which numbers each request in `asked` and drops an
// answer once a newer request exists. An accepted answer rebuilds the cards but reuses the <img>
// elements in `pictures`; only those whose src changed are counted by trackImages(), which ignores
// loads once `shown` has moved on. The reload wait comes from server dates: five minutes between
// them gives 301000 ms.
inline constexpr std::string_view previewPage = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tazu widgets · live preview</title>
<style>
  :root { --ink: #17243c; --muted: #6b7a90; --line: #dde3ea; --accent: #059669; --bad: #e5484d;
          --warn: #f76b15; --paper: #f6f8fa; font-family: Inter, system-ui, sans-serif; }
  * { box-sizing: border-box; }
  body { margin: 0; color: var(--ink); background: var(--paper); font-size: 14px; }
  header { position: sticky; top: 0; z-index: 2; background: #fff; border-bottom: 1px solid var(--line);
           padding: 10px 20px; display: flex; flex-wrap: wrap; gap: 10px 22px; align-items: center; }
  header h1 { font-size: 16px; margin: 0 8px 0 0; white-space: nowrap; }
  header h1 span { color: var(--accent); }
  label { display: flex; gap: 6px; align-items: center; color: var(--muted); font-size: 12px; }
  input, select, button { font: inherit; font-size: 13px; color: var(--ink); padding: 4px 6px;
                          border: 1px solid var(--line); border-radius: 6px; background: #fff; }
  button { cursor: pointer; }
  #live { margin-left: auto; display: flex; gap: 6px; align-items: center; color: var(--muted); font-size: 12px; }
  #live i { width: 9px; height: 9px; border-radius: 50%; background: var(--bad); display: inline-block; }
  #live.on i { background: var(--accent); }
  #error { display: none; margin: 14px 20px 0; padding: 10px 14px; border-radius: 8px; background: #fdecec;
           color: #a1161b; border: 1px solid #f5c2c3; white-space: pre-wrap; }
  #error.shown { display: block; }
  main { display: grid; grid-template-columns: minmax(0, 1fr) 380px; gap: 20px; padding: 16px 20px 40px; }
  @media (max-width: 1100px) { main { grid-template-columns: 1fr; } }
  .card { background: #fff; border: 1px solid var(--line); border-radius: 12px; padding: 14px 16px; margin-bottom: 16px; }
  .card h2 { margin: 0; font-size: 15px; }
  .card .kind { color: var(--muted); font-size: 12px; font-family: ui-monospace, monospace; margin-left: 6px; }
  .card p.description { margin: 4px 0 10px; color: var(--muted); }
  .family { display: grid; grid-template-columns: 120px auto auto; gap: 12px; align-items: start; margin-top: 10px; }
  .family > .name { font-size: 12px; color: var(--muted); padding-top: 8px; }
  .family > .name b { display: block; color: var(--ink); font-weight: 600; }
  .pane { border-radius: 16px; padding: 14px; }
  .pane.light { background: #dfe6ee; }
  .pane.dark { background: #111418; }
  .pane img { display: block; }
  .pane .meta { margin-top: 8px; font-size: 11px; font-family: ui-monospace, monospace; color: var(--muted); }
  .pane.dark .meta { color: #9aa6b5; }
  .pane .meta .overflow, .pane .meta .failed { color: var(--warn); font-family: Inter, system-ui, sans-serif; }
  aside .card h2 { margin-bottom: 8px; }
  .facts { color: var(--muted); font-size: 12px; line-height: 1.5; word-break: break-all; }
  .facts b { color: var(--ink); font-weight: 600; }
  .status { margin-top: 8px; padding: 6px 10px; border-radius: 6px; background: #fff4e5; color: #8a4b00; }
  ul.findings { list-style: none; margin: 10px 0 0; padding: 0; }
  ul.findings li { border-top: 1px solid var(--line); padding: 8px 0; }
  ul.findings code { font-size: 12px; font-weight: 600; word-break: break-all; }
  ul.findings .rule { float: right; font-size: 11px; color: var(--muted); background: var(--paper);
                      border-radius: 4px; padding: 1px 6px; margin-left: 6px; }
  ul.findings .message { display: block; margin-top: 3px; }
  .clean { color: var(--accent); font-weight: 600; margin-top: 10px; }
  .pane .tools { margin-top: 6px; font-size: 11px; display: flex; gap: 10px; align-items: baseline; flex-wrap: wrap; }
  .pane .tools a { color: var(--accent); }
  .pane.dark .tools a, .pane.dark .tools summary { color: #7fd6b5; }
  .pane details summary { cursor: pointer; color: var(--accent); }
  .pane details pre { max-width: 520px; max-height: 360px; overflow: auto; background: #fff; color: var(--ink);
                      border: 1px solid var(--line); border-radius: 6px; padding: 8px; font-size: 11px; }
  #editor { width: 100%; min-height: 260px; resize: vertical; font: 12px/1.45 ui-monospace, monospace;
            color: var(--ink); border: 1px solid var(--line); border-radius: 8px; padding: 8px; margin-top: 8px; }
  #editor-card .row { display: flex; gap: 8px; flex-wrap: wrap; margin-top: 8px; }
  #editor-card.drafting { border-color: var(--warn); }
  #editor-card .facts { word-break: normal; }
  #editor-note.over { color: var(--bad); }
</style>
</head>
<body>
<header>
  <h1>Tazu widgets <span>live preview</span></h1>
  <label>Date and time <input id="now" type="datetime-local" step="60"></label>
  <button id="default-now" type="button" title="Back to the program's --now, or the clock">Default</button>
  <label>Time zone <input id="tz" list="zones" size="18" spellcheck="false"></label>
  <datalist id="zones"></datalist>
  <label>System <select id="os"></select></label>
  <label>Screen <select id="screen"></select></label>
  <div id="live"><i></i><span>connecting…</span></div>
</header>
<div id="error" role="alert"></div>
<main>
  <section id="widgets"></section>
  <aside>
    <div class="card" id="doctor"><h2>Snapshot doctor</h2><div class="facts">Loading…</div></div>
    <div class="card" id="editor-card">
      <h2>Try a snapshot</h2>
      <div class="facts">Paste or edit a snapshot here: the widgets and the findings follow as you type, as if
        it were the container's file. Nothing is written to the device.</div>
      <div class="row">
        <button id="edit-device" type="button">Start from the device's snapshot</button>
        <button id="edit-off" type="button" disabled>Back to the device</button>
      </div>
      <textarea id="editor" spellcheck="false" placeholder="{ &quot;generatedAt&quot;: … }"></textarea>
      <div id="editor-note" class="facts">Showing the device's own storage.</div>
    </div>
  </aside>
</main>
<script>
"use strict";
const $ = (selector) => document.querySelector(selector);
const controlNames = ["now", "tz", "os", "screen"];
const controls = { now: "", tz: "", os: "", screen: "" };  // "" takes the server's default
// "?live=0" leaves the event stream out: a page that never stops loading cannot be captured
// by a browser's one-shot screenshot.
const live = new URLSearchParams(location.search).get("live") !== "0";
let asked = 0;        // the latest request made
let lastStateAt = null;
let limits = { snapshotBytes: 65536 };
let drafting = false;  // the editor's text stands in for the container's file
const openTrees = new Set();  // "kind/family/scheme" of the panes whose tree is shown
const pictures = new Map();   // "kind/family/scheme" → its <img>, kept from update to update

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === "class") node.className = value; else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child !== null && child !== undefined) node.append(child);
  }
  return node;
}

function showError(text) {
  const box = $("#error");
  box.textContent = text || "";
  box.classList.toggle("shown", Boolean(text));
}

// --- The controls and the URL. ---

function readUrl() {
  const params = new URLSearchParams(location.search);
  for (const name of controlNames) controls[name] = (params.get(name) || "").trim();
}

// The controls set in the page, and ?live=0 when given; a new history entry when `push`.
function writeUrl(push) {
  const params = new URLSearchParams();
  for (const name of controlNames) if (controls[name]) params.set(name, controls[name]);
  if (!live) params.set("live", "0");
  const search = params.toString();
  const url = location.pathname + (search ? "?" + search : "");
  if (url === location.pathname + location.search) return;
  if (push) history.pushState(null, "", url); else history.replaceState(null, "", url);
}

function setControl(name, value) {
  controls[name] = value;
  writeUrl(true);
  refresh();
}

function fillChoices(choices, state) {
  if (!choices) return;
  const fill = (select, values, current) => {
    if (select.options.length !== values.length) {
      select.replaceChildren(...values.map((v) => el("option", { value: v }, v)));
    }
    if (current && document.activeElement !== select) select.value = current;
  };
  fill($("#os"), choices.os, state && state.os);
  fill($("#screen"), choices.screens, state && state.screen);
  if ($("#zones").children.length === 0) {
    $("#zones").replaceChildren(...choices.zones.map((z) => el("option", { value: z })));
  }
}

function showControls(c) {
  if (document.activeElement !== $("#now")) $("#now").value = c.now;
  if (document.activeElement !== $("#tz")) $("#tz").value = c.timeZone;
  $("#default-now").disabled = controls.now === "";
}

// --- The reload date: a page that follows the clock asks again when the entry runs out. ---

let reloadTimer = null;
function scheduleReload(state) {
  clearTimeout(reloadTimer);
  reloadTimer = null;
  delete document.body.dataset.refreshIn;
  if (!state.controls.followsClock || state.reloadDate === null) return;
  // From the server's own dates, so that the page's clock does not matter; a second more, so
  // that the server's clock has passed the reload date when it is asked.
  const wait = Math.max(0, Date.parse(state.reloadDate) - Date.parse(state.date)) + 1000;
  document.body.dataset.refreshIn = String(wait);
  reloadTimer = setTimeout(refresh, wait);
}

function showDoctor(state) {
  const card = $("#doctor");
  const reload = state.reloadDate === null ? "none" :
    state.reloadDate + (state.controls.followsClock ? " (the page refreshes then)" : " (the time is fixed: not followed)");
  const facts = el("div", { class: "facts" },
    el("b", {}, "Read: "), state.storage.source,
    state.storage.bytes === null ? "" : ` (${state.storage.bytes} bytes)`,
    el("br"), el("b", {}, "Entry date: "), state.date,
    el("br"), el("b", {}, "Reload date: "), el("span", { id: "reload-date" }, reload));
  const parts = [el("h2", {}, "Snapshot doctor"), facts];
  if (state.statusMessage !== null) {
    parts.push(el("div", { class: "status" }, "Every widget shows: “" + state.statusMessage + "”"));
  }
  if (state.findings.length === 0) {
    parts.push(el("div", { class: "clean", id: "no-findings" }, "No findings: the widgets show the snapshot as written."));
  } else {
    parts.push(el("div", { class: "facts" }, `${state.findings.length} finding${state.findings.length === 1 ? "" : "s"}`));
    parts.push(el("ul", { class: "findings" }, ...state.findings.map((f) =>
      el("li", { class: "finding", "data-rule": f.rule, "data-pointer": f.pointer },
        el("span", { class: "rule" }, f.rule), el("code", {}, f.pointer === "" ? "(the document)" : f.pointer),
        el("span", { class: "message" }, f.message)))));
  }
  card.replaceChildren(...parts);
}

// --- The widgets: each image shown as it is drawn. ---

let shown = 0;  // the update whose images are being loaded
function trackImages(mine, images, startedAt) {
  let loaded = 0;
  document.body.dataset.drawn = "0";
  delete document.body.dataset.complete;
  const done = () => {
    if (mine !== shown) return;  // an older update's image
    loaded += 1;
    document.body.dataset.drawn = String(loaded);
    if (loaded === 1) document.body.dataset.firstImageMs = String(Math.round(performance.now() - startedAt));
    if (loaded === images.length) {
      document.body.dataset.allImagesMs = String(Math.round(performance.now() - startedAt));
      document.body.dataset.complete = "1";
    }
  };
  for (const img of images) {
    img.addEventListener("load", done, { once: true });
    img.addEventListener("error", done, { once: true });
  }
  if (images.length === 0) document.body.dataset.complete = "1";
}

// The pane's view tree, fetched when opened (and again after each update while it stays open).
function treeToggle(key, image) {
  const pre = el("pre", {});
  const details = el("details", { class: "tree" }, el("summary", {}, "View tree"), pre);
  const load = () => {
    pre.textContent = "Loading…";
    fetch(image.tree, { cache: "no-store" })
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error("HTTP " + r.status))))
      .then((tree) => { pre.textContent = JSON.stringify(tree, null, 1); pre.dataset.loaded = "1"; })
      .catch((error) => { pre.textContent = "The tree cannot be had (" + error.message + ")."; });
  };
  details.addEventListener("toggle", () => {
    if (details.open) { openTrees.add(key); load(); } else { openTrees.delete(key); }
  });
  if (openTrees.has(key)) details.open = true;  // fires "toggle", which loads it
  return details;
}

function buildWidgets(state) {
  const waiting = [];
  const seen = new Set();
  const cards = state.widgets.map((widget) => {
    const rows = widget.families.map((family) => {
      const first = family.images[0];
      const panes = family.images.map((image) => {
        const key = `${widget.kind}/${family.family}/${image.scheme}`;
        const tools = el("div", { class: "tools" });
        let picture;
        if (image.src) {
          // The same element as before: it shows the earlier image until this one has loaded.
          picture = pictures.get(key) || el("img", { class: "widget", "data-kind": widget.kind,
                                                     "data-family": family.family, "data-scheme": image.scheme });
          pictures.set(key, picture);
          seen.add(key);
          picture.width = image.width;
          picture.height = image.height;
          picture.alt = `${widget.displayName}, ${family.family}, ${image.scheme}`;
          picture.dataset.fileName = image.fileName;
          if (picture.getAttribute("src") !== image.src) {
            picture.src = image.src;
            waiting.push(picture);
          }
          tools.append(el("a", { class: "save", href: image.src, download: image.fileName, title: image.fileName }, "Save PNG"),
                       treeToggle(key, image));
        } else {
          picture = el("div", { class: "meta" }, el("span", { class: "failed" }, image.error || "not drawn"));
        }
        const meta = el("div", { class: "meta" }, image.url === null ? "no deep link" : image.url);
        if (image.overflow) meta.append(el("br"), el("span", { class: "overflow" }, image.overflow));
        for (const warning of image.warnings) meta.append(el("br"), el("span", { class: "overflow" }, warning));
        if (image.src && image.error) meta.append(el("br"), el("span", { class: "failed" }, image.error));
        return el("div", { class: "pane " + image.scheme }, picture, meta, tools);
      });
      return el("div", { class: "family" },
        el("div", { class: "name" }, el("b", {}, family.family), `${first.width} × ${first.height} pt`), ...panes);
    });
    return el("div", { class: "card", "data-kind": widget.kind },
      el("h2", {}, widget.displayName, el("span", { class: "kind" }, widget.kind)),
      el("p", { class: "description" }, widget.description), ...rows);
  });
  for (const key of [...pictures.keys()]) if (!seen.has(key)) pictures.delete(key);
  return { cards, images: waiting };
}

// --- Asking the server. ---

function utf8Length(text) { return new TextEncoder().encode(text).length; }

async function refresh() {
  const mine = ++asked;
  const startedAt = performance.now();
  const query = new URLSearchParams(controls);
  const init = { cache: "no-store" };
  if (drafting) {
    const text = $("#editor").value;
    const bytes = utf8Length(text);
    if (bytes > limits.snapshotBytes) {
      showDraftNote(`${bytes} bytes: over the ${limits.snapshotBytes} bytes the extension reads, so on the device ` +
                    "every widget shows the format error. Shorten it to see the widgets.", true);
      return;
    }
    showDraftNote(`Showing this text (${bytes} of ${limits.snapshotBytes} bytes) as the container's file. ` +
                  "Nothing is written to the device.", false);
    init.method = "POST";
    init.headers = { "Content-Type": "text/plain; charset=utf-8" };
    init.body = text;
  }
  let state;
  try {
    const response = await fetch("/api/state?" + query.toString(), init);
    if (!response.ok) throw new Error((await response.text()).trim() || "HTTP " + response.status);
    state = await response.json();
  } catch (error) {
    if (mine === asked) showError("The preview server cannot be reached (" + error.message + "). It will be asked again when it is back.");
    return;
  }
  if (mine !== asked) return;  // a newer answer is on its way
  if (state.limits) limits = state.limits;
  fillChoices(state.choices, state.controls);
  if (state.error) {
    showError(state.error);
    document.body.dataset.changes = state.changes;
    return;
  }
  showError("");
  showControls(state.controls);
  showDoctor(state);
  scheduleReload(state);
  const built = buildWidgets(state);
  shown = mine;
  trackImages(mine, built.images, startedAt);
  $("#widgets").replaceChildren(...built.cards);
  lastStateAt = new Date();
  document.body.dataset.changes = state.changes;
  document.body.dataset.ready = "1";
  setLive(liveOn);
}

// --- The editor. ---

function showDraftNote(text, over) {
  $("#editor-note").textContent = text;
  $("#editor-note").classList.toggle("over", over);
}

function setDrafting(on) {
  drafting = on;
  $("#editor-card").classList.toggle("drafting", on);
  $("#edit-off").disabled = !on;
  document.body.dataset.drafting = on ? "1" : "0";
  if (!on) showDraftNote("Showing the device's own storage.", false);
}

let typingTimer = null;
$("#editor").addEventListener("input", () => {
  setDrafting(true);
  clearTimeout(typingTimer);
  typingTimer = setTimeout(refresh, 250);  // once typing pauses
});
$("#edit-device").addEventListener("click", async () => {
  try {
    const response = await fetch("/api/snapshot", { cache: "no-store" });
    const found = await response.json();
    if (found.error) return showError(found.error);
    $("#editor").value = found.text === null ? "" : found.text;
    showDraftNote("Loaded from " + found.source + ".", false);
  } catch (error) {
    return showError("The preview server cannot be reached (" + error.message + ").");
  }
  setDrafting(true);
  refresh();
});
$("#edit-off").addEventListener("click", () => { setDrafting(false); refresh(); });

// --- Live updates. ---

let liveOn = false;
let retryNote = "";  // while a refused stream waits to be tried again
function setLive(on) {
  liveOn = on;
  $("#live").classList.toggle("on", on);
  const when = lastStateAt ? " · updated " + lastStateAt.toLocaleTimeString() : "";
  $("#live span").textContent = (on ? "live" : live ? "not connected" + retryNote : "still (live=0)") + when;
}

let hellos = 0;
function listen() {
  delete document.body.dataset.retryIn;
  retryNote = "";
  const events = new EventSource("/api/events");
  // The first hello comes with the first answer already asked for; a later one means the
  // stream was lost and found again, and something may have changed meanwhile.
  events.addEventListener("hello", () => { setLive(true); if (hellos++ > 0) refresh(); });
  events.addEventListener("change", () => refresh());
  events.addEventListener("error", () => {
    setLive(false);
    // A lost connection is tried again by the browser itself; a refused stream (503) is not.
    if (events.readyState === EventSource.CLOSED) { events.close(); listenLater(); }
  });
}

// Asks the stream's head alone for the server's Retry-After, then listens again after it.
async function listenLater() {
  let wait = 1;
  try {
    const response = await fetch("/api/events", { method: "HEAD", cache: "no-store" });
    if (response.status === 503) wait = Number(response.headers.get("Retry-After")) || 5;
  } catch (error) {
    wait = 1;
  }
  document.body.dataset.retryIn = String(wait);
  retryNote = ` · trying again in ${wait} s`;
  setLive(false);
  setTimeout(listen, wait * 1000);
}

$("#now").addEventListener("change", (e) => setControl("now", e.target.value));
$("#default-now").addEventListener("click", () => { $("#now").blur(); setControl("now", ""); });
$("#tz").addEventListener("change", (e) => setControl("tz", e.target.value.trim()));
$("#os").addEventListener("change", (e) => setControl("os", e.target.value));
$("#screen").addEventListener("change", (e) => setControl("screen", e.target.value));
window.addEventListener("popstate", () => { readUrl(); refresh(); });

readUrl();
setDrafting(false);
refresh();
if (live) listen();
</script>
</body>
</html>
)page";

}  // namespace app
