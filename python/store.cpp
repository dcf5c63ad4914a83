// The key-value store as a handle object with a lock of its own, record
// encoding and the packed list and table forms.
#include "binding.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qpy {
namespace {

// The engine's record descriptor, as the store header describes it.
struct Dbt {
  void *data;
  size_t size;
};

class StoreHandle {
 public:
  StoreHandle(py::handle path, const std::string &flag, bool duplicates) : path_(path_arg(path)) {
    int flags;
    if (flag == "r") flags = O_RDONLY;
    else if (flag == "w") flags = O_RDWR;
    else if (flag == "c") flags = O_RDWR | O_CREAT;
    else if (flag == "n") flags = O_RDWR | O_CREAT | O_TRUNC;
    else throw py::value_error("flag must be 'r', 'w', 'c' or 'n'");
    Outcome o;
    db_ = call_nogil([&] { return QLIBCBdbOpen(path_.c_str(), flags, duplicates ? 1 : 0); }, &o);
    if (db_ == nullptr) raise_error(o, path_);
  }
  ~StoreHandle() {
    // At collection: the write-back runs, its failure has nowhere to go.
    std::lock_guard<std::mutex> g(mu_);
    if (db_ != nullptr) QLIBCBdbClose(db_);
    db_ = nullptr;
    free_buffers();
  }

  void close() {
    int rc = 0;
    Outcome o;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> g(mu_);
      if (db_ == nullptr) return;
      rc = call([&] { return QLIBCBdbClose(db_); }, &o);
      db_ = nullptr;
      free_buffers();
    }
    if (rc < 0) raise_error(o, path_);
  }
  bool closed() {
    std::lock_guard<std::mutex> g(mu_);
    return db_ == nullptr;
  }

  // The value, or None when the key is absent.
  py::object get(py::handle key) {
    std::string k = data_arg(key, "key");
    if (k.empty()) return py::none();  // no record can have it
    int rc;
    Outcome o;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> g(mu_);
      if (db_ == nullptr) goto closed;
      rc = call([&] { return QLIBCBdbGet(db_, k.data(), k.size(), &val_, &valCb_); }, &o);
      if (rc == 0) {
        // Copied under the lock: the buffer is the handle's.
        py::gil_scoped_acquire gil;
        return py::bytes(static_cast<const char *>(val_), valCb_);
      }
    }
    if (o.code == ERR_KEY_NOT_FOUND) return py::none();
    raise_error(o, path_);
  closed:
    raise_closed();
  }

  void set(py::handle key, py::handle value) {
    std::string k = data_arg(key, "key"), v = data_arg(value, "value");
    if (k.empty()) raise_value("the store cannot hold an empty key");
    if (v.empty()) raise_value("the store cannot hold an empty value");
    int rc;
    Outcome o;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> g(mu_);
      if (db_ == nullptr) goto closed;
      rc = call([&] { return QLIBCBdbSet(db_, k.data(), k.size(), v.data(), v.size()); }, &o);
    }
    if (rc < 0) raise_error(o, path_);
    return;
  closed:
    raise_closed();
  }

  // False when the key is absent.
  bool remove(py::handle key) {
    std::string k = data_arg(key, "key");
    if (k.empty()) return false;
    int rc;
    Outcome o;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> g(mu_);
      if (db_ == nullptr) goto closed;
      rc = call([&] { return QLIBCBdbDelete(db_, k.data(), k.size()); }, &o);
    }
    if (rc == 0) return true;
    if (o.code == ERR_KEY_NOT_FOUND) return false;
    raise_error(o, path_);
  closed:
    raise_closed();
  }

  // Every record in key order, read in one walk under the lock: keys only,
  // or (key, value) pairs.
  py::list walk(bool values, bool skipHidden) {
    std::vector<std::pair<std::string, std::string>> recs;
    Outcome o;
    bool failed = false;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> g(mu_);
      if (db_ == nullptr) goto closed;
      int type = BDB_CURSOR_FIRST;
      for (;;) {
        QLIBCBdbCursorSetType(db_, type);
        int rc = call([&] { return QLIBCBdbCursorGet(db_, skipHidden ? 1 : 0, &key_, &keyCb_, &val_, &valCb_); }, &o);
        if (rc < 0) {
          failed = o.code != ERR_DB_SEQ_FAILED;
          break;
        }
        recs.emplace_back(std::string(static_cast<const char *>(key_), keyCb_),
                          values ? std::string(static_cast<const char *>(val_), valCb_) : std::string());
        type = BDB_CURSOR_NEXT;
      }
    }
    if (failed) raise_error(o, path_);
    {
      py::list out;
      for (auto &r : recs) {
        if (values) out.append(py::make_tuple(py::bytes(r.first), py::bytes(r.second)));
        else out.append(py::bytes(r.first));
      }
      return out;
    }
  closed:
    raise_closed();
  }

  template <class F> int with_handle(F f, Outcome *o) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> g(mu_);
    if (db_ == nullptr) {
      o->code = -1;
      return -1;
    }
    return call([&] { return f(db_); }, o);
  }
  void check(int rc, const Outcome &o) {
    if (rc >= 0) return;
    if (o.code == -1) raise_closed();
    raise_error(o, path_);
  }

  const std::string &path() const { return path_; }

 private:
  [[noreturn]] void raise_closed() { raise_own(ERR_BAD_PARAMETER, "the store is closed", path_); }
  void free_buffers() {
    QLIBCBdbFree(val_);
    QLIBCBdbFree(key_);
    val_ = key_ = nullptr;
    valCb_ = keyCb_ = 0;
  }

  std::mutex mu_;
  std::string path_;
  BdbHandle *db_ = nullptr;
  void *val_ = nullptr;
  size_t valCb_ = 0;
  void *key_ = nullptr;
  size_t keyCb_ = 0;
};

py::bytes encode_record(py::handle data) {
  std::string d = data_arg(data, "data");
  std::vector<char> out(d.size() + 1);
  Dbt dbt{};
  Outcome o;
  if (call([&] { return QLIBCDBTSet(&dbt, d.data(), d.size()); }, &o) < 0) raise_error(o);
  void *p = out.data();
  size_t cb = out.size();
  if (call([&] { return QLIBCDBTEncode(&dbt, &p, &cb); }, &o) < 0) raise_error(o);
  return py::bytes(out.data(), cb);
}

py::bytes decode_record(py::handle data) {
  std::string d = data_arg(data, "data");
  if (d.empty()) return py::bytes("");
  Dbt dbt{d.data(), d.size()};
  void *p = nullptr;
  size_t cb = 0;
  Outcome o;
  if (call([&] { return QLIBCDBTCopyOut(&dbt, &p, &cb, 1); }, &o) < 0) raise_error(o);
  py::bytes out(static_cast<const char *>(p), cb);
  std::free(p);
  return out;
}

py::bytes pack_list(py::handle items) {
  ListPtr l;
  list_in(l, items, "item");
  Outcome o;
  void *p = call([&] { return QLIBCListDBPack(l.p, l.p->nSize); }, &o);
  if (p == nullptr) raise_error(o);
  py::bytes out(static_cast<const char *>(p), static_cast<size_t>(l.p->nSize));
  std::free(p);
  return out;
}

py::list unpack_list(py::handle data) {
  std::string d = data_arg(data, "data");
  Outcome o;
  ListPtr l;
  QLIBCSzListFree(l.p);
  l.p = call([&] { return QLIBCListDBUnpack(d.data(), static_cast<int>(d.size())); }, &o);
  if (l.p == nullptr) raise_error(o);
  return list_out(l.p);
}

size_t hash_block_size(const SzHash *h) {
  return sizeof(SzHash) + static_cast<size_t>(h->nSlot) * sizeof(SzHashPair) + static_cast<size_t>(h->nPoolSize);
}

py::bytes serialize_table(py::handle mapping) {
  HashPtr h;
  hash_in(h, mapping, "key or value");
  size_t n = hash_block_size(h.p);
  Outcome o;
  if (call([&] { return QLIBCSzHashSerialize(h.p); }, &o) < 0) raise_error(o);
  return py::bytes(reinterpret_cast<const char *>(h.p), n);
}

py::dict deserialize_table(py::handle data) {
  std::string d = data_arg(data, "data");
  SzHash head{};
  if (d.size() < sizeof head) raise_own(ERR_BAD_FORMAT, "too short for a serialised table");
  std::memcpy(&head, d.data(), sizeof head);
  if (head.nSlot < 0 || head.nPoolSize < 0 || hash_block_size(&head) != d.size())
    raise_own(ERR_BAD_FORMAT, "the length does not match the table's header");
  // The library frees the block, so it must come from malloc.
  HashPtr h;
  QLIBCSzHashFree(h.p);
  h.p = static_cast<SzHash *>(std::malloc(d.size()));
  if (h.p == nullptr) throw std::bad_alloc();
  std::memcpy(h.p, d.data(), d.size());
  Outcome o;
  if (call([&] { return QLIBCSzHashDeserialize(h.p); }, &o) < 0) raise_error(o);
  return hash_out(h.p);
}

}  // namespace

void register_store(py::module_ &m) {
  using py::arg;
  py::class_<StoreHandle>(m, "_StoreHandle")
      .def(py::init<py::handle, const std::string &, bool>(), arg("path"), arg("flag"), arg("duplicates"))
      .def("close", &StoreHandle::close)
      .def_property_readonly("closed", &StoreHandle::closed)
      .def_property_readonly("path", [](StoreHandle &s) { return text_out(s.path().data(), s.path().size()); })
      .def("get", &StoreHandle::get, arg("key"))
      .def("set", &StoreHandle::set, arg("key"), arg("value"))
      .def("remove", &StoreHandle::remove, arg("key"))
      .def("walk", &StoreHandle::walk, arg("values"), arg("skip_hidden"))
      .def("conf_sync_time", [](StoreHandle &s) -> py::object {
        void *t = nullptr;
        Outcome o;
        int rc = s.with_handle([&](BdbHandle *db) { return QLIBCBdbConfSyncTimeGet(db, &t); }, &o);
        if (rc < 0 && o.code == ERR_KEY_NOT_FOUND) return py::none();
        s.check(rc, o);
        uint64_t v = 0;
        std::memcpy(&v, t, sizeof v);
        QLIBCBdbFree(t);
        return py::int_(v);
      })
      .def("set_conf_sync_time", [](StoreHandle &s, uint64_t t) {
        Outcome o;
        s.check(s.with_handle([&](BdbHandle *db) { return QLIBCBdbConfSyncTimeSet(db, t); }, &o), o);
      }, arg("time"))
      .def("needs_rebuild", [](StoreHandle &s, uint64_t t) {
        Outcome o;
        int rc = s.with_handle([&](BdbHandle *db) { return QLIBCBdbIsNeedToRebuild(db, t); }, &o);
        if (rc < 0 && o.code == ERR_KEY_NOT_FOUND) return true;
        s.check(rc, o);
        return rc == 1;
      }, arg("expected"))
      .def("file_sync_time", [](StoreHandle &s, py::handle name) -> py::object {
        std::string n = path_arg(name, "name");
        int64_t t = 0;
        Outcome o;
        int rc = s.with_handle([&](BdbHandle *db) { return QLIBCBdbFileSyncTimeGet(db, n.c_str(), &t); }, &o);
        if (rc < 0 && o.code == ERR_KEY_NOT_FOUND) return py::none();
        s.check(rc, o);
        return py::int_(t);
      }, arg("name"))
      .def("set_file_sync_time", [](StoreHandle &s, py::handle name) {
        std::string n = path_arg(name, "name");
        Outcome o;
        s.check(s.with_handle([&](BdbHandle *db) { return QLIBCBdbFileSyncTimeSet(db, n.c_str()); }, &o), o);
      }, arg("name"))
      .def("get_list", [](StoreHandle &s, py::handle key, bool hidden) -> py::object {
        std::string k = text_arg(key, "key");
        SzList *l = nullptr;
        Outcome o;
        int rc = s.with_handle([&](BdbHandle *db) {
          l = hidden ? QLIBCListDBGet(db, k.c_str()) : QLIBCListDBGet1(db, k.c_str(), 0);
          return l != nullptr ? 0 : -1;
        }, &o);
        if (rc < 0 && o.code == ERR_KEY_NOT_FOUND) return py::none();
        s.check(rc, o);
        py::list out = list_out(l);
        QLIBCSzListFree(l);
        return out;
      }, arg("key"), arg("hidden"))
      .def("set_list", [](StoreHandle &s, py::handle key, py::handle items, bool hidden) {
        std::string k = text_arg(key, "key");
        ListPtr l;
        list_in(l, items, "item");
        Outcome o;
        s.check(s.with_handle([&](BdbHandle *db) { return hidden ? QLIBCListDBSet(db, k.c_str(), l.p) : QLIBCListDBSet1(db, k.c_str(), l.p, 0); }, &o),
                o);
      }, arg("key"), arg("items"), arg("hidden"));

  m.def("encode_record", &encode_record, arg("data"),
        "DATA transformed as the store encodes values (the transform is its own inverse).");
  m.def("decode_record", &decode_record, arg("data"), "A stored value's bytes decoded.");
  m.def("pack_list", &pack_list, arg("items"), "A list of strings in the packed form the store keeps lists in.");
  m.def("unpack_list", &unpack_list, arg("data"), "The strings of a packed list (quoncore.Error for a damaged one).");
  m.def("serialize_table", &serialize_table, arg("mapping"),
        "A str-to-str mapping as the library's position-independent serialised table.");
  m.def("deserialize_table", &deserialize_table, arg("data"), "The pairs of a serialised table.");
}

}  // namespace qpy
