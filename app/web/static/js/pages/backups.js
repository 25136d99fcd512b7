// Yedekleme: the backup profiles with their last run and status; add, edit, remove, run now,
// and the schedule (every so many minutes, run by the agent).
import { get, send } from "../api.js";
import { ask, h, toast } from "../ui.js";
import { jobs } from "../jobs.js";

const DIRECTIONS = { pc_to_cloud: "Bilgisayardan OneDrive'a", cloud_to_pc: "OneDrive'dan bilgisayara",
                     two_way: "İki yönlü" };
const ARROWS = { pc_to_cloud: "→", cloud_to_pc: "←", two_way: "⇄" };
let main = null;
let stop = null;

function form(profile, onSave) {
  const field = (name, label, value) => h("label", {}, label, h("input", { name, value: value ?? "", required: true }));
  const direction = h("select", { name: "direction" },
    ...Object.entries(DIRECTIONS).map(([v, t]) => h("option", { value: v, selected: profile?.direction === v }, t)));
  const media = h("input", { type: "checkbox", name: "only_media", checked: profile?.only_media });
  const interval = h("input", { type: "number", name: "auto_interval_min", min: 0,
                                value: String(profile?.auto_interval_min ?? 0) });
  const f = h("form", { class: "card form", id: profile ? `edit-${profile.id}` : "profile-form" },
    field("name", "Ad", profile?.name), field("local_dir", "Yerel klasör", profile?.local_dir),
    field("remote_dir", "OneDrive klasörü", profile?.remote_dir),
    h("label", {}, "Yön", direction),
    h("label", { class: "inline" }, media, "Yalnızca fotoğraf ve video"),
    h("label", {}, "Zamanlama (dakikada bir, 0: kapalı)", interval),
    h("button", { type: "submit" }, profile ? "Kaydet" : "Profil ekle"));
  f.addEventListener("submit", async (e) => {
    e.preventDefault();
    const data = Object.fromEntries(new FormData(f));
    data.only_media = media.checked;
    data.auto_interval_min = parseInt(interval.value || "0", 10);
    try {
      toast((await onSave(data)).message);
      render();
    } catch (err) {
      toast(err.message, true);
    }
  });
  return f;
}

function card(p) {
  const schedule = p.auto_interval_min > 0 ? `${p.auto_interval_min} dakikada bir` : "zamanlanmamış";
  const box = h("article", { class: "card profile", dataset: { profile: p.id } },
    h("h3", {}, p.name),
    h("p", {}, `${p.local_dir} ${ARROWS[p.direction] || "⇄"} ${p.remote_dir}`),
    h("p", {}, DIRECTIONS[p.direction] || p.direction, p.only_media ? " · yalnızca fotoğraf ve video" : "",
      ` · ${schedule}`),
    h("p", { class: p.last_ok === false ? "last error" : "last" }, `Son çalışma: ${p.last_run || "hiç"} — ${p.last_status || ""}`),
    p.next_run ? h("p", { class: "next" }, `Sonraki çalışma: ${new Date(p.next_run * 1000).toLocaleString("tr-TR")}`)
      : null,
    p.running ? h("p", { class: "running" }, "Şu anda çalışıyor.") : null,
    h("div", { class: "actions" },
      h("button", { class: "run", onclick: async () => {
        try { await send("POST", `/api/profiles/${encodeURIComponent(p.id)}/run`); toast(`'${p.name}' başlatıldı.`); }
        catch (e) { toast(e.message, true); }
      } }, "Şimdi çalıştır"),
      h("button", { class: "edit", onclick: () => box.append(form(p, (d) => send("PUT",
        `/api/profiles/${encodeURIComponent(p.id)}`, d))) }, "Düzenle"),
      h("button", { class: "remove danger", onclick: async () => {
        if (!await ask(`'${p.name}' profili silinsin mi? Dosyalara dokunulmaz.`)) return;
        try { toast((await send("DELETE", `/api/profiles/${encodeURIComponent(p.id)}`)).message); render(); }
        catch (e) { toast(e.message, true); }
      } }, "Sil")));
  return box;
}

async function render() {
  const list = h("div", { id: "profiles" }, "Yükleniyor…");
  main.replaceChildren(h("h2", {}, "Yedekleme"), list, h("h3", {}, "Yeni profil"),
                       form(null, (d) => send("POST", "/api/profiles", d)));
  try {
    const r = await get("/api/profiles");
    list.replaceChildren(...r.profiles.map(card));
    if (!r.profiles.length) list.append(h("p", {}, "Yedekleme profili yok."));
  } catch (e) {
    list.replaceChildren(h("p", { class: "error" }, e.message));
  }
}

export default {
  async show(element) {
    main = element;
    await render();
    stop = jobs.onFinished((job) => { if (job.job === "backup") render(); });
  },
  leave() { if (stop) stop(); },
};
