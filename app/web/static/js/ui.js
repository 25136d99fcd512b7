// Small DOM helpers: elements are built from data, never from HTML text.
export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith("on")) el.addEventListener(key.slice(2), value);
    else if (key === "dataset") Object.assign(el.dataset, value);
    else if (key === "value") el.value = value;
    else el.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

export function toast(text, failed = false) {
  const box = document.getElementById("toast");
  box.textContent = text;
  box.className = failed ? "shown failed" : "shown";
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => { box.className = ""; }, 5000);
}

// An in-page question: a confirmation, or one line of text when `initial` is given.
export function ask(text, initial = null) {
  const dialog = document.getElementById("dialog");
  const input = document.getElementById("dialog-input");
  document.getElementById("dialog-text").textContent = text;
  input.hidden = initial === null;
  input.value = initial ?? "";
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => {
      if (dialog.returnValue !== "ok") resolve(null);
      else resolve(initial === null ? true : input.value);
    }, { once: true });
    dialog.returnValue = "";
    dialog.showModal();
    if (!input.hidden) input.select();
  });
}

export function sizeText(n) {
  if (n === null || n === undefined) return "";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let i = 0;
  let v = n;
  while (v >= 1024 && i < units.length - 1) { v /= 1024; i++; }
  return (i === 0 ? String(v) : v.toFixed(1)) + " " + units[i];
}

export function durationText(s) {
  if (s === null || s === undefined || !isFinite(s)) return "";
  s = Math.round(s);
  if (s < 60) return `${s} sn`;
  if (s < 3600) return `${Math.floor(s / 60)} dk ${s % 60} sn`;
  return `${Math.floor(s / 3600)} sa ${Math.floor((s % 3600) / 60)} dk`;
}

// A progress bar. Its width is set through the style object: the page's policy allows no
// inline style attribute.
export function bar(percent, label = "") {
  const fill = h("div", { class: "fill" });
  fill.style.width = `${Math.max(0, Math.min(100, percent))}%`;
  return h("div", { class: "bar", role: "progressbar", "aria-valuenow": percent, "aria-valuemin": 0,
                    "aria-valuemax": 100 }, fill, h("span", {}, label || `%${percent}`));
}
