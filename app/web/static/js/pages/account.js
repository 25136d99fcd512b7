// Hesap: the sign-in state, the quota as a bar, the device-code sign-in and the sign-out.
import { get, send } from "../api.js";
import { ask, bar, h, toast } from "../ui.js";
import { jobs } from "../jobs.js";

let stop = null;

async function render(main) {
  const state = await get("/api/account");
  const box = h("section", { id: "account" });
  if (!state.signed_in) {
    box.append(h("p", { id: "signin-state" }, "OneDrive oturumu kapalı."),
               h("button", { id: "device-signin", onclick: () => deviceSignIn(box) }, "Cihaz koduyla bağlan"));
  } else if (!state.account) {
    box.append(h("p", { id: "signin-state" }, "OneDrive oturumu açık."),
               h("p", { class: "error" }, state.error || "Hesap bilgisi alınamadı."), signOutButton(main));
  } else {
    const a = state.account;
    box.append(
      h("p", { id: "signin-state" }, "OneDrive oturumu açık."),
      h("dl", {},
        h("dt", {}, "Hesap"), h("dd", { id: "account-name" }, `${a.display_name} <${a.email}>`),
        h("dt", {}, "Sürücü"), h("dd", {}, a.drive_type),
        h("dt", {}, "Kota"),
        h("dd", {}, bar(a.used_percent, `${a.used_human} / ${a.total_human} (%${a.used_percent})`),
          h("small", {}, `Kalan ${a.remaining_human}, çöp kutusunda ${a.deleted_human}`))),
      signOutButton(main));
  }
  main.replaceChildren(h("h2", {}, "Hesap"), box);
}

function signOutButton(main) {
  return h("button", {
    id: "signout", class: "danger",
    onclick: async () => {
      if (!await ask("OneDrive oturumu kapatılsın mı?")) return;
      const r = await send("POST", "/api/account/logout");
      toast(r.message);
      render(main);
    },
  }, "Oturumu kapat");
}

async function deviceSignIn(box) {
  try {
    const r = await send("POST", "/api/account/device-code");
    box.append(h("div", { id: "device-code" },
      h("p", {}, "Bu adresi bir tarayıcıda açın ve kodu girin:"),
      h("p", {}, h("a", { href: r.verification_uri, target: "_blank", rel: "noopener noreferrer" },
                   r.verification_uri)),
      h("p", { class: "code", id: "user-code" }, r.user_code),
      h("p", {}, "Giriş bekleniyor…")));
  } catch (e) {
    toast(e.message, true);
  }
}

export default {
  async show(main) {
    await render(main);
    stop = jobs.onFinished((job) => { if (job.job === "signin") render(main); });
  },
  leave() { if (stop) stop(); },
};
