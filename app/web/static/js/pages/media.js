// Medya: photos and videos as a grid of cached thumbnails; a click shows the photo at full size
// or plays the video, both streamed from the drive through the agent (a player seeks with
// byte ranges).
import { get } from "../api.js";
import { h } from "../ui.js";

let filter = "all";

export function contentAddress(item, download = false) {
  const query = new URLSearchParams({ path: item.path });
  if (download) query.set("download", "1");
  return `/api/content?${query}`;
}

function viewer(item) {
  const close = () => { overlay.remove(); document.removeEventListener("keydown", onKey); };
  const onKey = (e) => { if (e.key === "Escape") close(); };
  const note = h("p", { class: "note" });
  let body;
  if (item.category === "Video") {
    body = h("video", { src: contentAddress(item), controls: true, autoplay: true, preload: "metadata" });
    body.addEventListener("error", () => {
      note.textContent = "Tarayıcı bu videoyu oynatamıyor; indirip bir oynatıcıda açabilirsiniz.";
    });
  } else {
    body = h("img", { src: contentAddress(item), alt: item.name });
    // A picture the browser cannot show (HEIC, RAW, ...) falls back to the drive's large thumbnail.
    body.addEventListener("error", () => {
      if (body.dataset.fallback) return;
      body.dataset.fallback = "1";
      body.src = `/api/thumbnail/${encodeURIComponent(item.id)}?size=large`;
      note.textContent = "Tarayıcı bu biçimi gösteremiyor; büyük küçük resmi gösteriliyor.";
    });
  }
  const overlay = h("div", { class: "overlay", id: "viewer", onclick: (e) => { if (e.target === overlay) close(); } },
    h("div", { class: "viewer" }, body, note, h("p", {}, item.path, " · ", item.size_human, " · ", item.modified_str),
      h("div", { class: "actions" },
        h("a", { class: "button download", href: contentAddress(item, true), download: item.name }, "İndir"),
        h("button", { class: "close", onclick: close }, "Kapat"))));
  document.addEventListener("keydown", onKey);
  document.body.append(overlay);
}

async function render(main) {
  const grid = h("div", { class: "grid", id: "media-grid" }, h("p", {}, "Yükleniyor…"));
  const choice = (value, label) => h("button", {
    class: filter === value ? "current" : "", dataset: { filter: value },
    onclick: () => { filter = value; render(main); },
  }, label);
  main.replaceChildren(h("h2", {}, "Medya"),
    h("div", { class: "toolbar" }, choice("all", "Tümü"), choice("photo", "Fotoğraf"), choice("video", "Video")), grid);
  try {
    const r = await get("/api/media", { filter });
    grid.replaceChildren(...r.items.map((item) => h("figure", { class: "tile", dataset: { name: item.name },
                                                                 onclick: () => viewer(item) },
      item.has_thumbnail
        ? h("img", { src: `/api/thumbnail/${encodeURIComponent(item.id)}`, alt: item.name, loading: "lazy" })
        : h("div", { class: "no-thumb" }, item.category),
      h("figcaption", {}, item.category === "Video" ? "▶ " : "", item.name))));
    if (!r.items.length) grid.append(h("p", {}, "Fotoğraf ya da video yok."));
  } catch (e) {
    grid.replaceChildren(h("p", { class: "error" }, e.message));
  }
}

export default { show: render };
