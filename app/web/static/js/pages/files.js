// Dosyalar: the drive's folders with a path bar; upload (file choice or drag and drop, with
// progress), download (a file by the browser, a folder by the agent into the local download
// folder), new folder, rename, delete after a confirmation, share link.
import { get, send, upload } from "../api.js";
import { ask, bar, h, sizeText, toast } from "../ui.js";
import { jobs } from "../jobs.js";
import { contentAddress } from "./media.js";

let folder = "/";
let main = null;
let stop = null;

function join(parent, name) { return parent === "/" ? `/${name}` : `${parent}/${name}`; }

function pathBar() {
  const parts = folder.split("/").filter(Boolean);
  const crumbs = [h("a", { href: "#/dosyalar", onclick: (e) => { e.preventDefault(); open("/"); } }, "OneDrive")];
  parts.forEach((part, i) => {
    const target = "/" + parts.slice(0, i + 1).join("/");
    crumbs.push(" / ", h("a", { href: "#/dosyalar", onclick: (e) => { e.preventDefault(); open(target); } }, part));
  });
  const input = h("input", { id: "path-input", value: folder, "aria-label": "Yol" });
  return h("div", { class: "pathbar" }, h("span", { id: "crumbs" }, crumbs),
           h("form", { onsubmit: (e) => { e.preventDefault(); open(input.value || "/"); } }, input,
             h("button", { type: "submit" }, "Git")));
}

function row(item) {
  const path = join(folder, item.name);
  const name = item.is_folder
    ? h("a", { href: "#/dosyalar", class: "folder", onclick: (e) => { e.preventDefault(); open(path); } }, item.name)
    : h("span", {}, item.name);
  return h("tr", { dataset: { name: item.name } },
    h("td", {}, name),
    h("td", { class: "num" }, item.is_folder ? "" : item.size_human),
    h("td", {}, item.modified_str),
    h("td", { class: "actions" },
      item.is_folder
        ? h("button", { class: "download", title: "Klasör bu bilgisayardaki indirme klasörüne indirilir",
                        onclick: async () => {
          const r = await act("POST", "/api/files/download", { path });
          if (r) toast(`'${item.name}' ${r.destination} klasörüne indiriliyor; Aktarımlar sayfasından izleyebilirsiniz.`);
        } }, "İndir")
        : h("a", { class: "button download", href: contentAddress({ path }, true), download: item.name }, "İndir"),
      h("button", { class: "rename", onclick: () => rename(item, path) }, "Yeniden adlandır"),
      h("button", { class: "share", onclick: () => share(path) }, "Paylaş"),
      h("button", { class: "delete danger", onclick: () => remove(item, path) }, "Sil")));
}

async function act(method, url, body) {
  try {
    const r = await send(method, url, body);
    if (r.message) toast(r.message);
    return r;
  } catch (e) {
    toast(e.message, true);
    return null;
  }
}

async function rename(item, path) {
  const name = await ask(`'${item.name}' için yeni ad:`, item.name);
  if (!name || name === item.name) return;
  if (await act("POST", "/api/files/rename", { path, new_name: name })) open(folder);
}

async function remove(item, path) {
  if (!await ask(`'${item.name}' geri dönüşüm kutusuna taşınsın mı?`)) return;
  if (await act("POST", "/api/files/delete", { path })) open(folder);
}

async function share(path) {
  try {
    const r = await send("POST", "/api/files/share", { path });
    try {
      await navigator.clipboard.writeText(r.link);
      toast(`Paylaşım bağlantısı panoya kopyalandı: ${r.link}`);
    } catch {
      toast(`Paylaşım bağlantısı: ${r.link}`);
    }
  } catch (e) {
    toast(e.message, true);
  }
}

async function newFolder() {
  const name = await ask("Yeni klasörün adı:", "");
  if (!name) return;
  if (await act("POST", "/api/files/folder", { parent: folder, name })) open(folder);
}

function sendFiles(list) {
  const box = document.getElementById("uploads");
  for (const file of list) {
    const line = h("li", {}, h("span", {}, file.name), bar(0));
    box.append(line);
    const target = folder;
    upload("/api/files/upload", { folder: target, name: file.name }, file, (sent, total) => {
      const percent = total ? Math.floor((sent / total) * 100) : 0;
      line.replaceChildren(h("span", {}, file.name), bar(percent, `${sizeText(sent)} / ${sizeText(total)}`));
    }).then(() => {
      line.replaceChildren(h("span", {}, file.name), h("span", {}, " — OneDrive'a aktarılıyor (Aktarımlar)"));
    }).catch((e) => {
      line.replaceChildren(h("span", {}, file.name), h("span", { class: "error" }, ` — ${e.message}`));
    });
  }
}

async function open(path) {
  folder = "/" + path.replace(/^\/+|\/+$/g, "");
  const listing = h("tbody", { id: "listing" });
  const picker = h("input", { type: "file", id: "file-input", multiple: true,
                              onchange: () => { sendFiles(picker.files); picker.value = ""; } });
  const drop = h("section", { id: "drop", class: "drop" },
    h("div", { class: "toolbar" },
      h("button", { id: "new-folder", onclick: newFolder }, "Yeni klasör"),
      h("label", { class: "button" }, "Dosya yükle", picker),
      h("button", { onclick: () => open(folder) }, "Yenile")),
    pathBar(),
    h("table", { class: "files" },
      h("thead", {}, h("tr", {}, h("th", {}, "Ad"), h("th", {}, "Boyut"), h("th", {}, "Değiştirilme"), h("th", {}, ""))),
      listing),
    h("p", { class: "hint" }, "Dosyaları yüklemek için bu alana sürükleyip bırakın."),
    h("ul", { id: "uploads" }));
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    sendFiles(e.dataTransfer.files);
  });
  main.replaceChildren(h("h2", {}, "Dosyalar"), drop);
  listing.append(h("tr", {}, h("td", { colspan: 4 }, "Yükleniyor…")));
  try {
    const r = await get("/api/files", { path: folder });
    listing.replaceChildren(...r.items.map(row));
    if (!r.items.length) listing.append(h("tr", {}, h("td", { colspan: 4 }, "Klasör boş.")));
  } catch (e) {
    listing.replaceChildren(h("tr", {}, h("td", { colspan: 4, class: "error" }, e.message)));
  }
}

export default {
  async show(element) {
    main = element;
    await open(folder);
    stop = jobs.onFinished((job) => { if (job.job === "upload" && main.isConnected) open(folder); });
  },
  leave() { if (stop) stop(); },
};
