// Medya: photos and videos as a grid of cached thumbnails; a click shows the photo large, and
// either opens on the desktop (a video streamed from the drive into the installed player).
import { get, send } from "../api.js";
import { h, toast } from "../ui.js";

let filter = "all";

function viewer(item) {
  const close = () => overlay.remove();
  const body = item.category === "Video"
    ? h("p", {}, `${item.name} — ${item.size_human}`)
    : h("img", { src: `/api/thumbnail/${encodeURIComponent(item.id)}?size=large`, alt: item.name });
  const overlay = h("div", { class: "overlay", id: "viewer", onclick: (e) => { if (e.target === overlay) close(); } },
    h("div", { class: "viewer" }, body, h("p", {}, item.path, " · ", item.modified_str),
      h("div", { class: "actions" },
        h("button", { id: "open-desktop", onclick: async () => {
          try { await send("POST", `/api/media/${encodeURIComponent(item.id)}/open`); toast("Masaüstünde açılıyor…"); }
          catch (e) { toast(e.message, true); }
        } }, item.category === "Video" ? "Oynatıcıda oynat" : "Tam boyutunu aç"),
        h("button", { class: "close", onclick: close }, "Kapat"))));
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
