// Engine: a Redactor's configuration compiled once; redact, redact_many and
// detect run with the interpreter lock released, taking it back only for
// custom fakers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "core/detect/builtin_patterns.h"
#include "core/redact/engine.h"
#include "core/util/free_memory.h"
#include "ext/engine/entity_array.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"
#include "ext/faker_factory.h"

namespace quelt::ext {
namespace {

struct PyEngine {
  PyObject_HEAD
  std::shared_ptr<const Engine> engine;
};

// A conversation's key, indexed once and extended by each redaction.
struct KeySession {
  std::mutex mu;  // one redaction at a time; taken with the interpreter lock released
  KeyIndex index;
};

struct PyKeySession {
  PyObject_HEAD
  KeySession* session;  // owned
};

PyObject* key_session_type();

const Engine& engine_of(PyObject* o) { return *reinterpret_cast<PyEngine*>(o)->engine; }

// ShakeRng is _core's class: built by calling it, as Python code would.
PyObject* core_shake_rng(std::string_view seed) {
  static PyObject* type = [] {
    Ref core(PyImport_ImportModule("quelt_redact._core"));
    return core ? PyObject_GetAttrString(core.get(), "ShakeRng") : nullptr;
  }();  // kept for the process
  if (type == nullptr) return nullptr;
  Ref bytes(py_bytes(seed));
  if (!bytes) return nullptr;
  return PyObject_CallFunctionObjArgs(type, bytes.get(), nullptr);
}

// d[key] as a borrowed reference, nullptr when missing (no exception then).
PyObject* item(PyObject* d, const char* key) {
  PyObject* v = PyDict_GetItemString(d, key);
  return v;
}

bool read_text_field(PyObject* d, const char* key, std::optional<std::string>& out) {
  PyObject* v = item(d, key);
  if (v == nullptr) return true;
  std::string s;
  if (!named(key, to_text(v, s))) return false;
  out = std::move(s);
  return true;
}

bool read_count_field(PyObject* d, const char* key, std::optional<uint64_t>& out) {
  PyObject* v = item(d, key);
  if (v == nullptr) return true;
  uint64_t n = 0;
  if (!named(key, to_u64(v, n))) return false;
  out = n;
  return true;
}

bool to_strategy(PyObject* d, StrategyChoice& out) {
  if (!PyDict_Check(d)) return type_error("dict", d);
  PyObject* s = item(d, "strategy");
  if (s == nullptr) {
    PyErr_SetString(PyExc_ValueError, "a strategy needs its 'strategy' name");
    return false;
  }
  return to_text(s, out.strategy) && read_text_field(d, "label", out.label) &&
         read_text_field(d, "replacement", out.replacement) && read_text_field(d, "prefix", out.prefix) &&
         read_text_field(d, "faker_name", out.faker_name) &&
         read_count_field(d, "visible_prefix", out.visible_prefix) &&
         read_count_field(d, "visible_suffix", out.visible_suffix);
}

bool to_pattern(PyObject* d, CallerPattern& out) {
  if (!PyDict_Check(d)) return type_error("dict", d);
  PyObject* type = item(d, "type");
  PyObject* pattern = item(d, "pattern");
  if (type == nullptr || pattern == nullptr) {
    PyErr_SetString(PyExc_ValueError, "a pattern needs 'type' and 'pattern'");
    return false;
  }
  if (!to_text(type, out.type) || !to_text(pattern, out.pattern)) return false;
  PyObject* cc = item(d, "check_context");
  out.check_context = cc != nullptr && is_bool_true(cc);
  return read_text_field(d, "group", out.group) && read_text_field(d, "validator", out.validator);
}

bool to_config(PyObject* d, EngineConfig& c) {
  if (!PyDict_Check(d)) return type_error("dict", d);
  PyObject* v = item(d, "languages");
  if (v != nullptr && v != Py_None) {
    c.languages.emplace();
    if (!named("languages", to_text_list(v, *c.languages))) return false;
  }
  if ((v = item(d, "strategies")) != nullptr) {
    if (!PyDict_Check(v)) return named("strategies", type_error("dict", v));
    PyObject *k, *s;
    Py_ssize_t pos = 0;
    while (PyDict_Next(v, &pos, &k, &s)) {
      std::string type;
      StrategyChoice choice;
      if (!named("strategies", to_text(k, type) && to_strategy(s, choice))) return false;
      c.strategies.insert_or_assign(std::move(type), std::move(choice));
    }
  }
  if ((v = item(d, "tables")) != nullptr) {
    std::string tables;
    if (!named("tables", to_text(v, tables))) return false;
    c.product_tables = tables != "builtin";
  }
  if ((v = item(d, "self_reference")) != nullptr) c.self_reference = is_bool_true(v);
  if ((v = item(d, "salt")) != nullptr && !to_salt_input(v, c.salt)) return false;
  if ((v = item(d, "min_confidence")) != nullptr && !named("min_confidence", to_f64(v, c.min_confidence))) {
    return false;
  }
  std::vector<std::string> names;
  if ((v = item(d, "keep_whitelist")) != nullptr) {
    if (!named("keep_whitelist", to_text_set(v, names))) return false;
    c.keep_whitelist.insert(names.begin(), names.end());
  }
  if ((v = item(d, "patterns")) != nullptr && !named("patterns", to_list(v, c.patterns, to_pattern))) {
    return false;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if ((v = item(d, "pattern_labels")) != nullptr) {
    if (!named("pattern_labels", to_text_map(v, pairs))) return false;
    c.pattern_labels.insert(pairs.begin(), pairs.end());
  }
  if ((v = item(d, "custom_faker_types")) != nullptr) {
    names.clear();
    if (!named("custom_faker_types", to_text_list(v, names))) return false;
    c.custom_faker_types.insert(names.begin(), names.end());
  }
  if ((v = item(d, "upper_names")) != nullptr) {
    pairs.clear();
    if (!named("upper_names", to_text_map(v, pairs))) return false;
    c.upper_names.insert(pairs.begin(), pairs.end());
  }
  if ((v = item(d, "allow_values")) != nullptr && !named("allow_values", to_text_list(v, c.allow_values))) {
    return false;
  }
  if ((v = item(d, "allow_patterns")) != nullptr &&
      !named("allow_patterns", to_list(v, c.allow_patterns, to_pattern))) {
    return false;
  }
  if ((v = item(d, "deny_terms")) != nullptr && !named("deny_terms", to_text_list(v, c.deny_terms))) return false;
  if ((v = item(d, "deny_types")) != nullptr && !named("deny_types", to_text_list(v, c.deny_types))) return false;
  if (c.deny_terms.size() != c.deny_types.size()) {
    PyErr_SetString(PyExc_ValueError, "deny_terms and deny_types must have the same length: one type per term");
    return false;
  }
  if ((v = item(d, "deny_patterns")) != nullptr &&
      !named("deny_patterns", to_list(v, c.deny_patterns, to_pattern))) {
    return false;
  }
  if ((v = item(d, "deny_labels")) != nullptr) {
    pairs.clear();
    if (!named("deny_labels", to_text_map(v, pairs))) return false;
    c.deny_labels.insert(pairs.begin(), pairs.end());
  }
  return true;
}

PyObject* engine_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("Engine", {{"config"}});
    Args<1> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    EngineConfig config;
    if (!named("config", to_config(a[0], config))) return nullptr;
    Result<std::shared_ptr<const Engine>> e = Engine::create(std::move(config));
    if (!e) return raise_error(e.error());
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
    PyObject* self = alloc(tp, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<PyEngine*>(self)->engine) std::shared_ptr<const Engine>(std::move(*e));
    return self;
  });
}

void engine_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<PyEngine*>(self)->engine.~shared_ptr();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* py_str_tuple(const std::vector<std::string>& v) {
  return py_tuple(v, [](const std::string& s) { return py_str(s); });
}

// A table key as a str: every result names a few of the same keys, so each is made once
// and kept for the process, as the types are.
PyObject* py_table_key(const std::string& key) {
  static PyObject* made[std::size(kTableKeys)] = {};
  for (size_t i = 0; i < std::size(kTableKeys); ++i) {
    if (kTableKeys[i] != key) continue;
    if (made[i] == nullptr) {
      made[i] = py_str(key);
      if (made[i] == nullptr) return nullptr;
    }
    Py_INCREF(made[i]);
    return made[i];
  }
  return py_str(key);
}

PyObject* py_aliases(const std::vector<std::pair<std::string, std::vector<std::string>>>& aliases) {
  Ref d(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [fake, forms] : aliases) {
    Ref k(py_str(fake));
    Ref v(py_str_tuple(forms));
    if (!k || !v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return d.release();
}

// Warnings as (kind, type or None, count) tuples.
PyObject* py_warnings(const std::vector<EngineWarning>& warnings) {
  return py_tuple(warnings, [](const EngineWarning& w) {
    PyObject* type = w.type ? py_str(*w.type) : (Py_INCREF(Py_None), Py_None);
    return py_tuple_steal({py_str(w.kind), type, py_int(w.count)});
  });
}

PyObject* py_index_tuple(const std::vector<uint32_t>& v) {
  return py_tuple(v, [](uint32_t i) { return py_int(uint64_t{i}); });
}

// The entities go out as an EntityArray: a PatternMatch each only when read.
PyObject* py_result(EngineResult& r, EntityStore* entities = nullptr) {
  std::optional<EntityStore> built;  // made only when none is given: even an empty store allocates
  if (entities == nullptr) {
    built.emplace(std::move(r.entities));
    entities = &*built;
  }
  // The text first, its UTF-8 freed before the key and entities are made beside it.
  PyObject* text = py_str(r.text);
  if (text != nullptr) std::string().swap(r.text);
  return py_tuple_steal({text, py_str_dict(r.key), py_aliases(r.aliases),
                         py_entity_array(std::move(*entities)), py_warnings(r.warnings),
                         py_tuple(r.languages, py_table_key), py_bool(r.keep_refused), py_index_tuple(r.limited_patterns)});
}

// The arguments of one redaction, read under the lock.
struct Call {
  std::string_view text;
  KeySession* session = nullptr;
  std::optional<KeyEntries> key;
  std::optional<std::vector<Entity>> detected;
  std::unordered_map<std::string, std::string> upper_names;
  PyFakerFactory fakers{core_shake_rng};

  EngineRequest request() {
    EngineRequest req;
    req.text = text;
    req.earlier_key = key ? &*key : nullptr;
    req.session = session != nullptr ? &session->index : nullptr;
    req.detected = detected ? &*detected : nullptr;
    req.upper_names = upper_names.empty() ? nullptr : &upper_names;
    req.faker_factory = fakers.empty() ? nullptr : &fakers;
    return req;
  }
};

bool read_call(PyObject* key, PyObject* detected, PyObject* upper, PyObject* fakers, Call& c) {
  if (key != nullptr) {
    c.key.emplace();
    if (!named("key", to_text_map(key, *c.key))) return false;
  }
  if (detected != nullptr) {
    c.detected.emplace();
    if (!named("detected", to_entity_list(detected, *c.detected))) return false;
  }
  if (upper != nullptr) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!named("upper_names", to_text_map(upper, pairs))) return false;
    c.upper_names.insert(pairs.begin(), pairs.end());
  }
  return fakers == nullptr || named("fakers", to_custom_fakers(fakers, c.fakers));
}

PyObject* engine_redact(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("redact", {{"text"}},
                              {{"key", kNoneIsAbsent}, {"detected", kNoneIsAbsent}, {"upper_names", kNoneIsAbsent},
                               {"fakers", kNoneIsAbsent}, {"session", kNoneIsAbsent}});
    Args<6> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    Call call;
    Ref text_bytes;
    if (!named("text", to_text_once(a[0], call.text, text_bytes)) || !read_call(a[1], a[2], a[3], a[4], call)) {
      return nullptr;
    }
    if (a[5] != nullptr) {
      PyObject* tp = key_session_type();
      if (tp == nullptr) return nullptr;
      if (!PyObject_TypeCheck(a[5], reinterpret_cast<PyTypeObject*>(tp))) {
        named("session", type_error("KeySession", a[5]));
        return nullptr;
      }
      if (call.key) {
        PyErr_SetString(PyExc_TypeError, "give key or session, not both");
        return nullptr;
      }
      call.session = reinterpret_cast<PyKeySession*>(a[5])->session;
    }
    EngineRequest req = call.request();
    std::optional<Result<EngineResult>> r;
    std::optional<EntityStore> entities;  // made only from a result: even an empty store allocates
    {
      GilRelease unlocked;
      std::unique_lock<std::mutex> lock;
      if (call.session != nullptr) lock = std::unique_lock<std::mutex>(call.session->mu);
      r.emplace(engine_of(self).redact(req));
      if (*r) entities.emplace(std::move((*r)->entities));
    }
    text_bytes = Ref();  // the input's copy goes before the results are made
    // So do the replacing's temporaries, which the heap would otherwise keep under the result.
    release_freed_memory(call.text.size());
    if (call.fakers.has_stashed()) {
      call.fakers.restore_stashed();
      return nullptr;
    }
    if (!*r) return raise_error(r->error());
    return py_result(**r, &*entities);
  });
}

// The cores this process may run on: taskset and cpusets count, as they do for the batch command.
uint64_t usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint64_t>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// One redaction as a worker runs it: an exception becomes the text's failure.
Result<EngineResult> redact_one(const Engine& engine, Call& call) {
  EngineRequest req = call.request();
  try {
    return engine.redact(req);
  } catch (const std::exception& e) {
    return Error::internal(e.what());
  }
}

// Runs many redactions on up to `threads` native threads; results keep the order of texts.
PyObject* engine_redact_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("redact_many", {{"texts"}}, {{"threads", kNoneIsAbsent}, {"fakers", kNoneIsAbsent}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<Ref> held;
    std::vector<std::string_view> texts;
    if (!named("texts", check_list(a[0]))) return nullptr;
    Py_ssize_t n = PySequence_Size(a[0]);
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref t(PySequence_GetItem(a[0], i));
      if (!t) return nullptr;
      std::string_view view;
      if (!named("texts", to_text(t.get(), view))) return nullptr;
      texts.push_back(view);
      held.push_back(std::move(t));
    }
    uint64_t threads = 0;
    if (a[1] != nullptr && !named("threads", to_u64(a[1], threads))) return nullptr;
    if (threads == 0) threads = usable_cores();
    threads = std::min<uint64_t>(threads, std::max<size_t>(texts.size(), 1));
    std::vector<std::unique_ptr<Call>> calls;
    calls.reserve(texts.size());
    for (std::string_view t : texts) {
      auto c = std::make_unique<Call>();
      c->text = t;
      if (a[2] != nullptr && !named("fakers", to_custom_fakers(a[2], c->fakers))) return nullptr;
      calls.push_back(std::move(c));
    }
    const Engine& engine = engine_of(self);
    if (threads == 1) {
      // One worker would only take turns with this thread, which converts its
      // results: on one core every text would cost two thread switches.
      Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
      if (!list) return nullptr;
      for (size_t i = 0; i < calls.size(); ++i) {
        std::optional<Result<EngineResult>> r;
        {
          GilRelease unlocked;
          r.emplace(redact_one(engine, *calls[i]));
        }
        if (calls[i]->fakers.has_stashed()) {
          calls[i]->fakers.restore_stashed();
          return nullptr;
        }
        if (!*r) return raise_error(r->error());
        PyObject* item = py_result(**r);
        if (item == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    std::vector<std::optional<Result<EngineResult>>> results(texts.size());
    // Workers redact; this thread turns each finished result into Python
    // objects, in order, while the others go on.
    std::mutex mu;
    std::condition_variable done_cv;
    std::vector<char> done(texts.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&]() {
      for (size_t i; (i = next.fetch_add(1)) < calls.size();) {
        // No exception may end a worker thread: redact_one makes it this text's failure.
        results[i].emplace(redact_one(engine, *calls[i]));
        {
          std::lock_guard<std::mutex> lock(mu);
          done[i] = 1;
        }
        done_cv.notify_all();
      }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (uint64_t t = 0; t < threads; ++t) pool.emplace_back(work);
    struct Joiner {
      std::vector<std::thread>& pool;
      ~Joiner() {
        Py_BEGIN_ALLOW_THREADS
        for (std::thread& t : pool) t.join();
        Py_END_ALLOW_THREADS
      }
    } joiner{pool};
    Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < results.size(); ++i) {
      Py_BEGIN_ALLOW_THREADS
      std::unique_lock<std::mutex> lock(mu);
      done_cv.wait(lock, [&] { return done[i] != 0; });
      Py_END_ALLOW_THREADS
      if (calls[i]->fakers.has_stashed()) {
        calls[i]->fakers.restore_stashed();
        next.store(calls.size());
        return nullptr;
      }
      if (!*results[i]) {
        next.store(calls.size());  // the rest is not needed
        return raise_error(results[i]->error());
      }
      PyObject* r = py_result(**results[i]);
      if (r == nullptr) {
        next.store(calls.size());
        return nullptr;
      }
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), r);
      results[i].reset();
    }
    return list.release();
  });
}

PyObject* key_session_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("KeySession", {{"key", kNoneIsAbsent}});
    Args<1> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    KeyEntries key;
    if (a[0] != nullptr && !named("key", to_text_map(a[0], key))) return nullptr;
    auto session = std::make_unique<KeySession>();
    session->index.append(key);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
    PyObject* self = alloc(tp, 0);
    if (self == nullptr) return nullptr;
    reinterpret_cast<PyKeySession*>(self)->session = session.release();
    return self;
  });
}

void key_session_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete reinterpret_cast<PyKeySession*>(self)->session;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

Py_ssize_t key_session_len(PyObject* self) {
  KeySession* s = reinterpret_cast<PyKeySession*>(self)->session;
  GilRelease unlocked;
  std::lock_guard<std::mutex> lock(s->mu);
  return static_cast<Py_ssize_t>(s->index.entries.size());
}

PyType_Slot key_session_slots[] = {
    {Py_tp_doc, const_cast<char*>("KeySession(key=None)\n--\n\nA conversation's key, indexed once and "
                                  "extended by each Engine.redact(..., session=...).")},
    {Py_tp_new, reinterpret_cast<void*>(key_session_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(key_session_dealloc)},
    {Py_sq_length, reinterpret_cast<void*>(key_session_len)},
    {0, nullptr},
};

PyType_Spec key_session_spec = {"quelt_redact._engine.KeySession", static_cast<int>(sizeof(PyKeySession)), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, key_session_slots};

PyObject* key_session_type() {
  static PyObject* type = PyType_FromSpec(&key_session_spec);  // created once, kept for the process
  return type;
}

PyObject* engine_detect(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("detect", {{"text"}}, {{"detected", kNoneIsAbsent}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    Call call;
    if (!named("text", to_text(a[0], call.text)) || !read_call(nullptr, a[1], nullptr, nullptr, call)) {
      return nullptr;
    }
    std::optional<Result<std::vector<Entity>>> r;
    const std::vector<Entity>* detected = call.detected ? &*call.detected : nullptr;
    Py_BEGIN_ALLOW_THREADS
    r.emplace(engine_of(self).detect(call.text, detected));
    Py_END_ALLOW_THREADS
    if (!*r) return raise_error(r->error());
    return py_entity_list(**r);
  });
}

PyObject* engine_languages_of(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("languages_of", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    return py_tuple(engine_of(self).languages_of(text), py_table_key);
  });
}

PyMethodDef engine_methods[] = {
    fastcall_method("redact", engine_redact,
     "redact($self, text, /, *, key=None, detected=None, upper_names=None, fakers=None, session=None)\n--\n\n"
     "One redaction: (text, new key entries, new aliases, entities, warnings, languages, keep_refused, limited): "
     "limited holds the indices of the patterns that ran out of steps somewhere."),
    fastcall_method("redact_many", engine_redact_many,
     "redact_many($self, texts, /, *, threads=None, fakers=None)\n--\n\n"
     "Independent redactions on native threads, as a list of redact's tuples in the order of texts."),
    fastcall_method("detect", engine_detect,
     "detect($self, text, /, *, detected=None)\n--\n\nThe entities redact would replace."),
    fastcall_method("languages_of", engine_languages_of,
     "languages_of($self, text, /)\n--\n\nThe language tables that run over text."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot engine_slots[] = {
    {Py_tp_doc, const_cast<char*>("Engine(config)\n--\n\nA Redactor's configuration compiled once.")},
    {Py_tp_new, reinterpret_cast<void*>(engine_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(engine_dealloc)},
    {Py_tp_methods, engine_methods},
    {0, nullptr},
};

PyType_Spec engine_spec = {"quelt_redact._engine.Engine", static_cast<int>(sizeof(PyEngine)), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, engine_slots};

}  // namespace

PyObject* key_session_class() { return key_session_type(); }

PyObject* engine_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&engine_spec);
  return type;
}

}  // namespace quelt::ext
