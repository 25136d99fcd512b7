// The page's frame: the session, the live event stream from the agent, and the pages.
import { startSession } from "./api.js";
import { h, toast } from "./ui.js";
import { jobs } from "./jobs.js";
import account from "./pages/account.js";
import files from "./pages/files.js";
import media from "./pages/media.js";
import transfers from "./pages/transfers.js";
import backups from "./pages/backups.js";
import targets from "./pages/targets.js";

const PAGES = { hesap: account, dosyalar: files, medya: media, aktarimlar: transfers, yedekleme: backups,
                hedefler: targets };
let current = null;

function listen() {
  const live = document.getElementById("live");
  const source = new EventSource("/api/events");
  source.onopen = () => { live.textContent = "canlı"; live.className = "live on"; };
  source.onerror = () => { live.textContent = "bağlantı yok"; live.className = "live off"; };
  source.onmessage = (message) => jobs.receive(JSON.parse(message.data));
}

async function show() {
  const name = (location.hash.replace(/^#\/?/, "") || "hesap").split("/")[0];
  const page = PAGES[name] || account;
  for (const link of document.querySelectorAll("#nav a")) {
    link.classList.toggle("current", link.dataset.page === name);
  }
  if (current && current.leave) current.leave();
  for (const overlay of document.querySelectorAll(".overlay")) overlay.remove();  // a viewer left open
  current = page;
  // Each showing gets an element of its own: what a page left still to do writes into its
  // own element, which is off the page once another page shows.
  const main = document.getElementById("page");
  const view = h("div", { class: "view" });
  main.replaceChildren(view);
  main.dataset.page = name;
  try {
    await page.show(view);
  } catch (e) {
    view.append(h("p", { class: "error" }, e.message));
  }
}

async function start() {
  try {
    await startSession();
  } catch (e) {
    document.getElementById("page").replaceChildren(h("p", { class: "error" }, e.message));
    return;
  }
  listen();
  jobs.onFinished((job) => {
    if (job.state === "done") toast(job.result || `${job.title}: tamamlandı`);
    else if (job.state === "cancelled") toast(`${job.title}: iptal edildi`, true);
    else toast(job.result || `${job.title}: başarısız`, true);
  });
  window.addEventListener("hashchange", show);
  show();
}

start();
