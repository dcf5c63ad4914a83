// Processes: run with capture, the process table, pid files, signals, the
// semaphore.
#include "binding.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qpy {
namespace {

// Calls that change the process's SIGCHLD action for their duration run one
// at a time.
std::mutex g_sigchldCalls;

struct Argv {
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  void finish() {
    for (auto &s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

Argv argv_arg(py::handle args) {
  Argv a;
  if (PyUnicode_Check(args.ptr()) || PyBytes_Check(args.ptr()))
    throw py::type_error("argv must be a sequence of arguments, not one string (no shell is used)");
  for (py::handle h : py::iter(args)) a.store.push_back(path_arg(h, "argument"));
  if (a.store.empty()) throw py::value_error("argv is empty");
  a.finish();
  return a;
}

Argv env_arg(py::handle env) {
  Argv a;
  py::object items = env.attr("items")();
  for (py::handle kv : py::iter(items)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(kv);
    std::string k = path_arg(t[0], "environment name"), v = path_arg(t[1], "environment value");
    if (k.empty() || k.find('=') != std::string::npos) throw py::value_error("bad environment name: " + k);
    a.store.push_back(k + "=" + v);
  }
  a.finish();
  return a;
}

// The up to four NULL-ended arguments of QLIBCExec and QLIBCBackgroundExec.
struct FourArgs {
  std::string s[4];
  const char *ptr[4] = {nullptr, nullptr, nullptr, nullptr};
  explicit FourArgs(const py::args &args) {
    if (args.size() > 4) throw py::value_error("at most four arguments");
    for (size_t i = 0; i < args.size(); ++i) {
      s[i] = path_arg(args[i], "argument");
      ptr[i] = s[i].c_str();
    }
  }
};

// Children of one thread, for ending the program a run started when the
// caller is interrupted.
void kill_children_of(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(tid));
  FILE *f = std::fopen(path, "re");
  if (f == nullptr) return;
  int pid = 0;
  while (std::fscanf(f, "%d", &pid) == 1) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  std::fclose(f);
}

py::tuple run(py::handle args, py::handle timeout, bool capture, py::handle env, bool mergeStderr,
              bool searchPath, bool inheritStdin, size_t maxOutput, int timeoutSignal, double killAfter) {
  Argv a = argv_arg(args);
  Argv e;
  bool hasEnv = !env.is_none();
  if (hasEnv) e = env_arg(env);
  QuonRunOptions opts{};
  opts.cbSize = sizeof opts;
  if (!timeout.is_none()) {
    opts.dTimeout = timeout.cast<double>();
    if (!(opts.dTimeout > 0)) throw py::value_error("timeout must be positive");
  }
  opts.nSignal = timeoutSignal;
  opts.dKillAfter = killAfter;
  if (searchPath) opts.fFlags |= QUON_RUN_SEARCH_PATH;
  if (inheritStdin) opts.fFlags |= QUON_RUN_INHERIT_STDIN;
  if (!capture) opts.fFlags |= QUON_RUN_INHERIT_STDOUT | QUON_RUN_INHERIT_STDERR;
  else if (mergeStderr) opts.fFlags |= QUON_RUN_MERGE_STDERR;
  size_t cb = capture ? maxOutput + 1 : 0;
  std::unique_ptr<char[]> out(cb ? new char[cb] : nullptr), err(cb && !mergeStderr ? new char[cb] : nullptr);
  opts.pOut = out.get();
  opts.cbOut = cb;
  opts.pErr = err.get();
  opts.cbErr = err ? cb : 0;
  if (hasEnv) opts.envp = e.ptrs.data();
  QuonRunExResult res{};
  res.cbSize = sizeof res;
  int rc = -1;
  Outcome o;
  auto body = [&] { return QUONProcRunEx(a.ptrs.data(), &opts, &res); };
  if (PyThread_get_thread_ident() == g_mainThread) {
    // Python sees signals in the main thread only: the program is waited
    // for on a helper thread while this one checks for them, and an
    // interrupt ends the program before it is raised.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::atomic<pid_t> worker{0};
    std::thread t([&] {
      worker = static_cast<pid_t>(::syscall(SYS_gettid));
      int r = call(body, &o);
      std::lock_guard<std::mutex> g(mu);
      rc = r;
      done = true;
      cv.notify_all();
    });
    bool interrupted = false;
    for (;;) {
      {
        py::gil_scoped_release release;
        std::unique_lock<std::mutex> l(mu);
        cv.wait_for(l, std::chrono::milliseconds(interrupted ? 10 : 100), [&] { return done; });
        if (done) break;
        if (interrupted && worker != 0) kill_children_of(worker);
      }
      if (!interrupted && PyErr_CheckSignals() != 0) {
        interrupted = true;
        if (worker != 0) kill_children_of(worker);
      }
    }
    {
      py::gil_scoped_release release;
      t.join();
    }
    if (interrupted) throw py::error_already_set();
  } else {
    rc = call_nogil(body, &o);
  }
  if (rc < 0) raise_error(o, a.store[0]);
  py::object so = py::none(), se = py::none();
  if (capture) {
    so = py::bytes(out.get(), res.cbOut);
    if (!mergeStderr) se = py::bytes(err.get(), res.cbErr);
  }
  return py::make_tuple(res.nEnd, res.nChildEnd, res.nStatus, res.bKilled != 0, so, se, res.cbOutTotal,
                        res.cbErrTotal);
}

py::list ps(py::handle name) {
  std::string n = text_arg(name, "name");
  std::vector<int> pids(1024);
  for (;;) {
    Outcome o;
    int rc = call_nogil([&] { return QLIBCPs(n.c_str(), pids.data(), static_cast<int>(pids.size())); }, &o);
    if (rc < 0) raise_error(o, "/proc");
    if (static_cast<size_t>(rc) == pids.size() && pids.size() < (1u << 22)) {
      pids.resize(pids.size() * 4);
      continue;
    }
    py::list out;
    for (int i = 0; i < rc; ++i) out.append(pids[static_cast<size_t>(i)]);
    return out;
  }
}

py::dict process(int pid) {
  ProcInfo *info = nullptr;
  Outcome o;
  if (call_nogil([&] { return QLIBCProcGetByPid(pid, &info); }, &o) < 0) raise_error(o, std::to_string(pid));
  std::unique_ptr<ProcInfo, void (*)(ProcInfo *)> own(info, QLIBCProcFree);
  py::dict d;
  d["pid"] = info->pid;
  d["ppid"] = info->ppid;
  d["name"] = text_out(info->name, strnlen(info->name, sizeof info->name));
  d["state"] = info->state != 0 ? py::object(py::str(std::string(1, info->state))) : py::object(py::none());
  d["uid"] = info->uid;
  d["gid"] = info->gid;
  d["euid"] = info->euid;
  d["egid"] = info->egid;
  return d;
}

py::object sys_fail() {
  Outcome o;
  o.sys = errno;
  raise_error(o);
}

// One open of the semaphore set of a key.
class Semaphore {
 public:
  explicit Semaphore(int key) {
    int id = -1;
    int err = 0;
    {
      py::gil_scoped_release release;
      errno = 0;
      id = QLIBCSemOpen(key);
      err = errno;
    }
    if (id < 0) {
      errno = err;
      sys_fail();
    }
    id_ = id;
  }
  ~Semaphore() { close(); }
  void close() {
    std::lock_guard<std::mutex> g(mu_);
    if (id_ >= 0) QLIBCSemClose(id_);
    id_ = -1;
  }
  int id() {
    std::lock_guard<std::mutex> g(mu_);
    if (id_ < 0) raise_own(ERR_BAD_PARAMETER, "the semaphore is closed");
    return id_;
  }
  bool acquire(bool blocking, py::handle timeout) {
    int sem = id();
    if (!blocking) return try_once(sem);
    if (timeout.is_none()) {
      for (;;) {
        int rc, err;
        {
          py::gil_scoped_release release;
          errno = 0;
          rc = QLIBCSemLock(sem);
          err = errno;
        }
        if (rc == 0) return true;
        if (err != EINTR) {
          errno = err;
          sys_fail();
        }
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      }
    }
    double deadline = monotonic() + timeout.cast<double>();
    for (;;) {
      if (try_once(sem)) return true;
      double left = deadline - monotonic();
      if (left <= 0) return false;
      sleep_interruptible(left < 0.01 ? left : 0.01);
    }
  }
  void release() {
    int sem = id();
    errno = 0;
    if (QLIBCSemUnlock(sem) < 0) sys_fail();
  }

 private:
  static bool try_once(int sem) {
    errno = 0;
    if (QLIBCSemTryLock(sem) == 0) return true;
    if (errno != EAGAIN) sys_fail();
    return false;
  }
  std::mutex mu_;
  int id_ = -1;
};

}  // namespace

void register_proc(py::module_ &m) {
  using py::arg;
  m.def("_run", &run, arg("argv"), arg("timeout"), arg("capture"), arg("env"), arg("merge_stderr"),
        arg("search_path"), arg("inherit_stdin"), arg("max_output"), arg("timeout_signal"), arg("kill_after"));
  m.def("ps", &ps, arg("name") = "",
        "Ids of the processes whose command line (or stat line) contains NAME (\"\": every process).");
  m.def("process", &process, arg("pid"),
        "Process PID's record from its status file: pid, ppid, name, state, uid, gid, euid, egid.");
  m.def("is_running", [](py::handle name) {
    std::string n = text_arg(name, "name");
    Outcome o;
    return call_nogil([&] { return QLIBCIsProcAlive(n.c_str()); }, &o) == 1;
  }, arg("name"), "True when ps(NAME) finds a process.");
  m.def("pid_exists", [](unsigned int pid) { return QLIBCProcAlive(pid) == 1; }, arg("pid"),
        "True when process PID exists (also one of another user).");
  m.def("kill", [](py::handle name, bool force) {
    std::string n = text_arg(name, "name");
    Outcome o;
    int rc = call_nogil([&] { return QLIBCKill(n.c_str(), force ? 1 : 0); }, &o);
    if (rc < 0) raise_error(o, n);
    return rc;
  }, arg("name"), arg("force") = false,
        "SIGTERM (force: SIGKILL) to every process matching NAME, then SIGKILL to those left after 0.1 s.\n"
        "The number signalled first.");
  m.def("read_pid_file", [](py::handle path) -> py::object {
    std::string p = path_arg(path);
    int rc;
    {
      py::gil_scoped_release r;
      rc = QLIBCReadPidFile(p.c_str());
    }
    if (rc < 0) {
      Outcome o;
      o.sys = ENOENT;
      raise_error(o, p);
    }
    return rc == 0 ? py::object(py::none()) : py::object(py::int_(rc));
  }, arg("path"), "The process id a pid file holds, or None when it holds no valid id.");
  m.def("write_pid_file", [](py::handle path) {
    std::string p = path_arg(path);
    Outcome o;
    if (call_nogil([&] { return QLIBCProcPidFileCreate(p.c_str()); }, &o) < 0) raise_error(o, p);
  }, arg("path"), "Write the caller's id and a line feed as PATH (whole-file replacement).");
  m.def("signal_pid_file", [](py::handle path, int sig) {
    std::string p = path_arg(path);
    Outcome o;
    if (call_nogil([&] { return QLIBCProcSignalByPidFile(p.c_str(), sig); }, &o) < 0) raise_error(o, p);
  }, arg("path"), arg("signal"), "Send SIGNAL to the process a pid file names.");
  m.def("pid_file_alive", [](py::handle path) {
    std::string p = path_arg(path);
    Outcome o;
    return call_nogil([&] { return QLIBCProcAliveByPidFile(p.c_str()); }, &o) == 1;
  }, arg("path"), "True when the process a pid file names can be signalled.");
  m.def("set_oom_score", [](int score) {
    Outcome o;
    if (call([&] { return QLIBCProcOomScoreSet(score); }, &o) < 0) raise_error(o, "/proc/self/oom_score_adj");
  }, arg("score"), "Set this process's OOM score adjustment (-1000..1000).");
  m.def("module_loaded", [](py::handle name) {
    std::string n = text_arg(name, "name");
    Outcome o;
    int rc = call([&] { return QLIBCModuleIsLoad(n.c_str()); }, &o);
    if (rc < 0) raise_error(o, n);
    return rc == 1;
  }, arg("name"), "True when the kernel module NAME is loaded (/sys/module/NAME).");
  m.def("raise_ambient_capabilities", [] {
    int rc;
    {
      py::gil_scoped_release r;
      errno = 0;
      rc = QLIBCAmbientAllCap();
    }
    if (rc < 0) sys_fail();
  }, "Raise the permitted capabilities into the inheritable and ambient sets for programs started later.");
  m.def("shell_quote", [](py::handle text) {
    std::string t = text_arg(text, "text");
    std::vector<char> out(t.size() * 2 + 1);
    if (QLIBCEncShParam(t.c_str(), out.data(), static_cast<int>(out.size())) < 0)
      raise_own(ERR_BUFFER_TOO_SMALL, "the quoted text does not fit");
    return text_out(out.data());
  }, arg("text"), "TEXT quoted for a shell command line (every byte after a backslash).");
  m.def("execv", [](py::handle path, py::handle args, bool wait) {
    std::string p = path_arg(path);
    Argv a = argv_arg(args);
    Outcome o;
    int rc;
    {
      py::gil_scoped_release r;
      std::lock_guard<std::mutex> g(g_sigchldCalls);
      rc = call([&] { return QLIBCExecv(p.c_str(), a.ptrs.data(), wait ? 1 : 0); }, &o);
    }
    if (rc < 0) raise_error(o, p);
    return rc;
  }, arg("path"), arg("argv"), arg("wait") = true,
        "Execute PATH with ARGV (argv[0] is its own name) on /dev/null streams; waiting: its exit code\n"
        "(255 when it cannot be executed), else 0 once it runs detached.");
  m.def("exec_clean", [](py::handle path, py::args args) {
    std::string p = path_arg(path);
    FourArgs x(args);
    const char *const *ptr = x.ptr;
    Outcome o;
    int rc;
    {
      py::gil_scoped_release r;
      std::lock_guard<std::mutex> g(g_sigchldCalls);
      rc = call([&] { return QLIBCExec(p.c_str(), ptr[0], ptr[1], ptr[2], ptr[3]); }, &o);
    }
    if (rc < 0) raise_error(o, p);
    return rc;
  }, arg("path"),
        "Run PATH with up to four arguments in a clean child (new session, \"/\", environment reduced to PATH,\n"
        "/dev/null streams) and wait: its exit code.");
  m.def("background_exec", [](py::handle path, py::args args) {
    std::string p = path_arg(path);
    FourArgs x(args);
    const char *const *ptr = x.ptr;
    Outcome o;
    int rc = call_nogil([&] { return QLIBCBackgroundExec(p.c_str(), ptr[0], ptr[1], ptr[2], ptr[3]); }, &o);
    if (rc < 0) raise_error(o, p);
    return rc;
  }, arg("path"),
        "Start PATH with up to four arguments in a new session without waiting; its id (reap it with os.waitpid).");

  py::class_<Semaphore>(m, "Semaphore",
                        "A lock shared between processes through the System V semaphore set of KEY.\n"
                        "Use as a context manager, or acquire()/release(); close() leaves the set.")
      .def(py::init<int>(), py::arg("key"))
      .def("acquire", &Semaphore::acquire, py::arg("blocking") = true, py::arg("timeout") = py::none(),
           "Take the lock; False when it is held and blocking is False or the timeout passed.")
      .def("release", &Semaphore::release, "Release the lock (any process may).")
      .def("close", &Semaphore::close, "Uncount this open; the set goes with the last one. Harmless twice.")
      .def_property_readonly("id", &Semaphore::id, "The semaphore set's identifier.")
      .def("__enter__", [](Semaphore &s) -> Semaphore & {
        s.acquire(true, py::none());
        return s;
      }, py::return_value_policy::reference)
      .def("__exit__", [](Semaphore &s, py::args) { s.release(); });
}

}  // namespace qpy
