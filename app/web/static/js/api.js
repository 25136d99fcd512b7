// The server's API: every request goes to this origin only; changes carry the CSRF token.
let csrf = null;

export async function startSession() {
  const reply = await fetch("/api/session", { credentials: "same-origin" });
  if (!reply.ok) throw new Error(await reply.text());
  csrf = (await reply.json()).csrf;
}

export function csrfToken() { return csrf; }

export class ApiFailure extends Error {}

async function answer(reply) {
  const type = reply.headers.get("Content-Type") || "";
  const body = type.startsWith("application/json") ? await reply.json() : { error: await reply.text() };
  if (!reply.ok) throw new ApiFailure(body.error || body.message || `HTTP ${reply.status}`);
  return body;
}

export async function get(path, params = {}) {
  const query = new URLSearchParams(params).toString();
  return answer(await fetch(query ? `${path}?${query}` : path, { credentials: "same-origin" }));
}

export async function send(method, path, body = {}) {
  return answer(await fetch(path, {
    method, credentials: "same-origin",
    headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
    body: JSON.stringify(body),
  }));
}

// A file sent as the request's body; `onProgress(sent, total)` follows the upload.
export function upload(path, params, file, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", `${path}?${new URLSearchParams(params)}`);
    xhr.setRequestHeader("X-CSRF-Token", csrf);
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.upload.onprogress = (e) => onProgress(e.loaded, e.total);
    xhr.onload = () => {
      let body = {};
      try { body = JSON.parse(xhr.responseText); } catch { body = { error: xhr.responseText }; }
      if (xhr.status >= 200 && xhr.status < 300) resolve(body);
      else reject(new ApiFailure(body.error || `HTTP ${xhr.status}`));
    };
    xhr.onerror = () => reject(new ApiFailure("Bağlantı kesildi."));
    xhr.send(file);
  });
}
