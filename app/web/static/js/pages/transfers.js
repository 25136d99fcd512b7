// Aktarımlar: the jobs running now with live progress and a cancel, and the history, newest
// first, page by page.
import { get, send } from "../api.js";
import { bar, durationText, h, sizeText, toast } from "../ui.js";
import { jobs } from "../jobs.js";

let page = 0;
let stop = null;

function facts(job) {
  const parts = [];
  if (job.bytes_total) parts.push(`${sizeText(job.bytes_done)} / ${sizeText(job.bytes_total)}`);
  if (job.speed_bps) parts.push(`${sizeText(job.speed_bps)}/sn`);
  if (job.eta_s !== null && job.eta_s !== undefined) parts.push(`kalan ${durationText(job.eta_s)}`);
  return parts.join(" · ");
}

// A running job's line; `update` brings one up to date in place, so its button stays the same.
function jobLine(job) {
  return h("li", { class: "job", dataset: { job: job.id } },
    h("div", { class: "title" }, job.title),
    bar(job.percent, `%${job.percent} ${job.message || ""}`),
    h("div", { class: "facts" }, facts(job)),
    h("button", {
      class: "cancel danger",
      onclick: async () => {
        try { toast((await send("POST", `/api/transfers/${encodeURIComponent(job.id)}/cancel`)).message); }
        catch (e) { toast(e.message, true); }
      },
    }, "İptal"));
}

function update(line, job) {
  line.querySelector(".bar").replaceWith(bar(job.percent, `%${job.percent} ${job.message || ""}`));
  line.querySelector(".facts").textContent = facts(job);
}

function renderRunning() {
  const list = document.getElementById("running");
  if (!list) return;
  const running = jobs.running();
  const ids = new Set(running.map((j) => j.id));
  for (const line of [...list.children]) {
    if (!ids.has(line.dataset.job)) line.remove();
  }
  for (const job of running) {
    const line = list.querySelector(`li[data-job="${CSS.escape(job.id)}"]`);
    if (line) update(line, job);
    else list.append(jobLine(job));
  }
  if (!running.length) list.append(h("li", { class: "empty" }, "Şu anda süren aktarım yok."));
}

async function renderHistory() {
  const box = document.getElementById("history");
  if (!box) return;
  const r = await get("/api/history", { page });
  const pages = Math.max(1, Math.ceil(r.total / r.page_size));
  box.replaceChildren(
    h("table", {},
      h("thead", {}, h("tr", {}, ...["Zaman", "Yön", "Dosya", "Boyut", "Durum", "Ayrıntı"].map((t) => h("th", {}, t)))),
      h("tbody", {}, ...r.entries.map((e) => h("tr", {},
        h("td", {}, e.timestamp), h("td", {}, e.direction), h("td", {}, e.filename), h("td", {}, e.size_str),
        h("td", {}, e.status), h("td", {}, e.detail))),
        r.total ? null : h("tr", {}, h("td", { colspan: 6 }, "Henüz aktarım yok.")))),
    h("div", { class: "pager" },
      h("button", { disabled: page === 0, onclick: () => { page--; renderHistory(); } }, "‹ Daha yeni"),
      h("span", {}, `Sayfa ${page + 1} / ${pages}`),
      h("button", { disabled: page + 1 >= pages, onclick: () => { page++; renderHistory(); } }, "Daha eski ›")));
}

export default {
  async show(main) {
    main.replaceChildren(h("h2", {}, "Aktarımlar"), h("h3", {}, "Şimdi sürenler"), h("ul", { id: "running" }),
                         h("h3", {}, "Geçmiş"), h("div", { id: "history" }));
    renderRunning();
    const unChange = jobs.onChange(renderRunning);
    const unFinish = jobs.onFinished(() => renderHistory());
    stop = () => { unChange(); unFinish(); };
    await renderHistory();
  },
  leave() { if (stop) stop(); },
};
