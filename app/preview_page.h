// The page `tazu-widgets serve` shows: plain HTML, CSS and a little script, all inline, so it
// works offline and needs no file beside the program.
//
// The script asks /api/state for the widgets at the controls' values, loads every image before
// showing any (so the page never shows half an update), and listens on /api/events: a "change"
// event asks again. After each update the body carries data-changes (the server's change count)
// and data-ready="1", and every widget image is an <img class="widget"> with data-kind,
// data-family and data-scheme, for tests and tools.
#pragma once

#include <string_view>

namespace app {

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
  </aside>
</main>
<script>
"use strict";
const $ = (selector) => document.querySelector(selector);
const controls = { now: "", tz: "", os: "", screen: "" };  // "" takes the server's default
// "?live=0" leaves the event stream out: a page that never stops loading cannot be captured
// by a browser's one-shot screenshot.
const live = new URLSearchParams(location.search).get("live") !== "0";
let asked = 0;        // the latest request made
let lastStateAt = null;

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

function showDoctor(state) {
  const card = $("#doctor");
  const facts = el("div", { class: "facts" },
    el("b", {}, "Read: "), state.storage.source,
    state.storage.bytes === null ? "" : ` (${state.storage.bytes} bytes)`,
    el("br"), el("b", {}, "Entry date: "), state.date);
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

// Builds the widgets section; resolves once every image has loaded or failed.
function buildWidgets(state) {
  const loads = [];
  const cards = state.widgets.map((widget) => {
    const rows = widget.families.map((family) => {
      const first = family.images[0];
      const panes = family.images.map((image) => {
        let picture;
        if (image.src) {
          picture = el("img", { class: "widget", src: image.src, width: image.width, height: image.height,
                                alt: `${widget.displayName}, ${family.family}, ${image.scheme}`,
                                "data-kind": widget.kind, "data-family": family.family, "data-scheme": image.scheme });
          loads.push(new Promise((done) => {
            picture.addEventListener("load", done, { once: true });
            picture.addEventListener("error", done, { once: true });
          }));
        } else {
          picture = el("div", { class: "meta" }, el("span", { class: "failed" }, image.error || "not drawn"));
        }
        const meta = el("div", { class: "meta" }, image.url === null ? "no deep link" : image.url);
        if (image.overflow) meta.append(el("br"), el("span", { class: "overflow" }, image.overflow));
        for (const warning of image.warnings) meta.append(el("br"), el("span", { class: "overflow" }, warning));
        if (image.src && image.error) meta.append(el("br"), el("span", { class: "failed" }, image.error));
        return el("div", { class: "pane " + image.scheme }, picture, meta);
      });
      return el("div", { class: "family" },
        el("div", { class: "name" }, el("b", {}, family.family), `${first.width} × ${first.height} pt`), ...panes);
    });
    return el("div", { class: "card", "data-kind": widget.kind },
      el("h2", {}, widget.displayName, el("span", { class: "kind" }, widget.kind)),
      el("p", { class: "description" }, widget.description), ...rows);
  });
  const holder = el("div", {}, ...cards);
  return Promise.all(loads).then(() => holder);
}

async function refresh() {
  const mine = ++asked;
  const query = new URLSearchParams(controls);
  let state;
  try {
    const response = await fetch("/api/state?" + query.toString(), { cache: "no-store" });
    state = await response.json();
  } catch (error) {
    if (mine === asked) showError("The preview server cannot be reached (" + error.message + "). It will be asked again when it is back.");
    return;
  }
  if (mine !== asked) return;  // a newer answer is on its way
  fillChoices(state.choices, state.controls);
  if (state.error) {
    showError(state.error);
    document.body.dataset.changes = state.changes;
    return;
  }
  const holder = await buildWidgets(state);
  if (mine !== asked) return;
  showError("");
  showControls(state.controls);
  showDoctor(state);
  $("#widgets").replaceChildren(...holder.children);
  lastStateAt = new Date();
  document.body.dataset.changes = state.changes;
  document.body.dataset.ready = "1";
  setLive(liveOn);
}

let liveOn = false;
function setLive(on) {
  liveOn = on;
  $("#live").classList.toggle("on", on);
  const when = lastStateAt ? " · updated " + lastStateAt.toLocaleTimeString() : "";
  $("#live span").textContent = (on ? "live" : live ? "not connected" : "still (live=0)") + when;
}

let hellos = 0;
function listen() {
  const events = new EventSource("/api/events");
  // The first hello comes with the first answer already asked for; a later one means the
  // stream was lost and found again, and something may have changed meanwhile.
  events.addEventListener("hello", () => { setLive(true); if (hellos++ > 0) refresh(); });
  events.addEventListener("change", () => refresh());
  events.addEventListener("error", () => setLive(false));
}

$("#now").addEventListener("change", (e) => { controls.now = e.target.value; refresh(); });
$("#default-now").addEventListener("click", () => { controls.now = ""; $("#now").blur(); refresh(); });
$("#tz").addEventListener("change", (e) => { controls.tz = e.target.value.trim(); refresh(); });
$("#os").addEventListener("change", (e) => { controls.os = e.target.value; refresh(); });
$("#screen").addEventListener("change", (e) => { controls.screen = e.target.value; refresh(); });

refresh();
if (live) listen();
</script>
</body>
</html>
)page";

}  // namespace app
