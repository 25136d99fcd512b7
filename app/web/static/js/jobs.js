// The agent's jobs as the event stream tells them; pages follow changes through listeners.
// A job's own kind is its `job` field ("backup", "upload", ...); an event's is `kind`.
class Jobs {
  constructor() {
    this.all = new Map();
    this.changeListeners = new Set();
    this.finishListeners = new Set();
  }

  receive(event) {
    if (event.kind === "jobs") {
      for (const job of event.jobs) this.all.set(job.id, job);
      this.changed(null);
    } else if (event.kind === "job") {
      const before = this.all.get(event.id);
      this.all.set(event.id, event);
      if (event.state !== "running" && (!before || before.state === "running")) {
        for (const f of this.finishListeners) f(event);
      }
      this.changed(event);
    } else {
      this.changed(null);
    }
  }

  changed(job) { for (const f of this.changeListeners) f(job); }
  onChange(f) { this.changeListeners.add(f); return () => this.changeListeners.delete(f); }
  onFinished(f) { this.finishListeners.add(f); return () => this.finishListeners.delete(f); }
  running() { return [...this.all.values()].filter((j) => j.state === "running"); }
  finished() { return [...this.all.values()].filter((j) => j.state !== "running"); }
}

export const jobs = new Jobs();
