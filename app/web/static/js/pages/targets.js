// Hedefler: the storage targets; add one after its connection check, remove one, browse one,
// and start a cross backup that Aktarımlar follows.
import { get, send } from "../api.js";
import { ask, h, toast } from "../ui.js";

let main = null;

function addForm(providers) {
  const input = (name, label, attrs = {}) => h("label", {}, label, h("input", { name, ...attrs }));
  const f = h("form", { class: "card form", id: "target-form" },
    input("name", "Ad", { required: true }),
    h("label", {}, "Sağlayıcı", h("select", { name: "provider" }, ...providers.map((p) => h("option", { value: p.id }, p.label)))),
    input("host_or_path", "Adres (disk klasörü, WebDAV adresi ya da sunucu)", { required: true }),
    input("port", "Port (0: protokolün standardı)", { type: "number", min: 0, value: "0" }),
    input("username", "Kullanıcı adı"),
    input("secret", "Parola veya erişim anahtarı", { type: "password", autocomplete: "off" }),
    input("remote_root", "Kök klasör", { value: "/" }),
    h("button", { type: "submit" }, "Bağlantıyı denetle ve ekle"));
  f.addEventListener("submit", async (e) => {
    e.preventDefault();
    const data = Object.fromEntries(new FormData(f));
    data.port = parseInt(data.port || "0", 10);
    try {
      toast((await send("POST", "/api/targets", data)).message);
      render();
    } catch (err) {
      toast(err.message, true);
    }
  });
  return f;
}

async function browse(t, path, box) {
  box.replaceChildren("Yükleniyor…");
  try {
    const r = await get(`/api/targets/${encodeURIComponent(t.id)}/list`, { path });
    const up = path === "/" ? null : path.replace(/\/[^/]+\/?$/, "") || "/";
    box.replaceChildren(h("p", {}, `${t.name}: ${path}`),
      h("ul", { class: "target-listing" },
        up ? h("li", {}, h("a", { href: "#/hedefler", onclick: (e) => { e.preventDefault(); browse(t, up, box); } }, "..")) : null,
        ...r.items.map((i) => h("li", {}, i.is_folder
          ? h("a", { href: "#/hedefler", onclick: (e) => { e.preventDefault(); browse(t, i.path, box); } }, `${i.name}/`)
          : `${i.name} (${i.size_human})`))));
  } catch (e) {
    box.replaceChildren(h("p", { class: "error" }, e.message));
  }
}

function crossForm(t) {
  const f = h("form", { class: "form inline-form" },
    h("label", {}, "OneDrive klasörü", h("input", { name: "onedrive_folder", value: "/", required: true })),
    h("label", {}, "Hedef klasörü (kök klasöre göre)", h("input", { name: "target_folder", value: "/", required: true })),
    h("label", {}, "Yön", h("select", { name: "direction" },
      h("option", { value: "onedrive_to_target" }, "OneDrive'dan hedefe"),
      h("option", { value: "target_to_onedrive" }, "Hedeften OneDrive'a"))),
    h("button", { type: "submit" }, "Çapraz yedeği başlat"));
  f.addEventListener("submit", async (e) => {
    e.preventDefault();
    try {
      await send("POST", `/api/targets/${encodeURIComponent(t.id)}/cross-backup`, Object.fromEntries(new FormData(f)));
      toast("Çapraz yedek başladı; Aktarımlar sayfasından izleyebilirsiniz.");
    } catch (err) {
      toast(err.message, true);
    }
  });
  return f;
}

function card(t) {
  const listing = h("div", { class: "listing" });
  return h("article", { class: "card target", dataset: { target: t.id } },
    h("h3", {}, `${t.name} — ${t.provider_label}`),
    h("p", {}, t.host_or_path + (t.port ? `:${t.port}` : ""), t.username ? ` (${t.username})` : "",
      t.remote_root && t.remote_root !== "/" ? `, kök klasör ${t.remote_root}` : ""),
    h("div", { class: "actions" },
      h("button", { class: "browse", onclick: () => browse(t, "/", listing) }, "Göz at"),
      h("button", { class: "remove danger", onclick: async () => {
        if (!await ask(`'${t.name}' hedefi silinsin mi? Hedefteki dosyalara dokunulmaz.`)) return;
        try { toast((await send("DELETE", `/api/targets/${encodeURIComponent(t.id)}`)).message); render(); }
        catch (e) { toast(e.message, true); }
      } }, "Sil")),
    crossForm(t), listing);
}

async function render() {
  const list = h("div", { id: "targets" }, "Yükleniyor…");
  main.replaceChildren(h("h2", {}, "Hedefler"), list);
  try {
    const r = await get("/api/targets");
    list.replaceChildren(...r.targets.map(card));
    if (!r.targets.length) list.append(h("p", {}, "Kayıtlı depolama hedefi yok."));
    main.append(h("h3", {}, "Yeni hedef"), addForm(r.providers));
  } catch (e) {
    list.replaceChildren(h("p", { class: "error" }, e.message));
  }
}

export default { async show(element) { main = element; await render(); } };
