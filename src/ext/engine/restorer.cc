// Restorer and RestoreStream: a key compiled once for tolerant restores,
// leftover reports and answer checks, and the chunk-by-chunk restore of a
// streamed answer. The core work runs without the interpreter lock.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/restore/answer_check.h"
#include "core/restore/answer_warning.h"
#include "core/restore/restore_stream.h"
#include "core/restore/restorer.h"
#include "core/util/free_memory.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {

PyObject* restorer_type();
PyObject* restore_stream_type();
PyObject* new_restore_iterator(PyObject* owner, const Restorer& restorer, PyObject* chunks);

namespace {

struct PyRestorer {
  PyObject_HEAD
  Restorer* core;
  SentRecord* record;  // what it was built with, until taken
};

struct PyRestoreStream {
  PyObject_HEAD
  RestoreStream* core;
  PyObject* owner;  // the Restorer the stream reads, kept alive
  bool in_use;
};

// Work on fewer bytes than this keeps the interpreter lock.
constexpr size_t kReleaseAt = 16 * 1024;

PyRestorer* as_restorer(PyObject* o) { return reinterpret_cast<PyRestorer*>(o); }
PyRestoreStream* as_stream(PyObject* o) { return reinterpret_cast<PyRestoreStream*>(o); }

PyObject* alloc(PyTypeObject* tp) {
  auto fn = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  return fn(tp, 0);
}

void free_object(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* py_warnings(const std::vector<AnswerWarning>& warnings) {
  return py_list(warnings, [](const AnswerWarning& w) -> PyObject* {
    return py_tuple_steal({py_str(kind_name(w.kind)), py_str(w.replacement),
                           py_int(static_cast<uint64_t>(w.start)), py_int(static_cast<uint64_t>(w.end)),
                           py_str(w.message)});
  });
}

// ---- Restorer ----

// A record as Python holds it: (counts, flags, aliases, reserved, addresses,
// covered_from, covered_to); counts and flags per key entry by position,
// aliases mapping another written form to (count, flags).
constexpr uint64_t kGluedLeft = 1, kGluedRight = 2, kReserved = 4, kAddress = 8;

SentUse use_of(uint64_t count, uint64_t flags) {
  return SentUse{count, (flags & kGluedLeft) != 0, (flags & kGluedRight) != 0, (flags & kReserved) != 0,
                 (flags & kAddress) != 0};
}

uint64_t flags_of(const SentUse& u) {
  return (u.glued_left ? kGluedLeft : 0) | (u.glued_right ? kGluedRight : 0) | (u.reserved ? kReserved : 0) |
         (u.address ? kAddress : 0);
}

bool to_u64_list(PyObject* o, std::vector<uint64_t>& out) {
  return to_list(o, out, [](PyObject* item, uint64_t& v) { return to_u64(item, v); });
}

bool to_record(PyObject* o, SentRecord& out) {
  if (!PyTuple_Check(o) || PyTuple_Size(o) != 7) return type_error("tuple of 7 items", o);
  std::vector<uint64_t> counts, flags;
  if (!to_u64_list(PyTuple_GetItem(o, 0), counts) || !to_u64_list(PyTuple_GetItem(o, 1), flags)) return false;
  if (counts.size() != flags.size()) {
    PyErr_SetString(PyExc_ValueError, "a record needs as many flags as counts");
    return false;
  }
  out.entries.resize(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) out.entries[i] = use_of(counts[i], flags[i]);
  PyObject* aliases = PyTuple_GetItem(o, 2);
  if (!PyDict_Check(aliases)) return type_error("dict", aliases);
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(aliases, &pos, &k, &v)) {
    std::string text;
    uint64_t count = 0, f = 0;
    if (!to_text(k, text)) return false;
    if (!PyTuple_Check(v) || PyTuple_Size(v) != 2) return type_error("(count, flags) tuple", v);
    if (!to_u64(PyTuple_GetItem(v, 0), count) || !to_u64(PyTuple_GetItem(v, 1), f)) return false;
    out.aliases[text] = use_of(count, f);
  }
  uint64_t from = 0, to = 0;
  if (!to_text_list(PyTuple_GetItem(o, 3), out.reserved) || !to_text_list(PyTuple_GetItem(o, 4), out.addresses) ||
      !to_u64(PyTuple_GetItem(o, 5), from) || !to_u64(PyTuple_GetItem(o, 6), to)) {
    return false;
  }
  out.covered_from = static_cast<size_t>(from);
  out.covered_to = static_cast<size_t>(to);
  return true;
}

PyObject* py_record(const SentRecord& r) {
  Ref aliases(PyDict_New());
  if (!aliases) return nullptr;
  for (const auto& [text, use] : r.aliases) {
    Ref key(py_str(text));
    Ref val(py_tuple_steal({py_int(use.count), py_int(flags_of(use))}));
    if (!key || !val || PyDict_SetItem(aliases.get(), key.get(), val.get()) < 0) return nullptr;
  }
  return py_tuple_steal({py_list(r.entries, [](const SentUse& u) { return py_int(u.count); }),
                         py_list(r.entries, [](const SentUse& u) { return py_int(flags_of(u)); }),
                         aliases.release(), py_str_list(r.reserved), py_str_list(r.addresses)});
}

PyObject* restorer_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("Restorer", {{"key"}, {"aliases", kNoneIsAbsent}, {"sent", kNoneIsAbsent},
                                            {"display_marker", kNoneIsAbsent}},
                               {{"record", kNoneIsAbsent}, {"known", kNoneIsAbsent}, {"summary_only", kDefaulted}});
    Args<7> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    std::vector<std::pair<std::string, std::string>> key;
    std::vector<std::pair<std::string, std::vector<std::string>>> aliases;
    std::vector<std::string_view> sent_views;
    std::vector<Ref> sent_bytes;  // keeps the views of long texts valid
    std::string marker;
    std::optional<SentRecord> record;
    std::vector<uint64_t> known;
    if (!named("key", to_text_map(a[0], key))) return nullptr;
    if (a[1] != nullptr && !named("aliases", to_text_list_map(a[1], aliases))) return nullptr;
    if (a[2] != nullptr) {
      // Views, not copies: a sent text may be as long as the whole input.
      bool ok = to_list(a[2], sent_views, [&](PyObject* item, std::string_view& v) {
        sent_bytes.emplace_back();
        return to_text_once(item, v, sent_bytes.back());
      });
      if (!named("sent", ok)) return nullptr;
    }
    if (a[3] != nullptr && !named("display_marker", to_text(a[3], marker))) return nullptr;
    if (a[4] != nullptr && !named("record", to_record(a[4], record.emplace()))) return nullptr;
    if (a[5] != nullptr && !named("known", to_list(a[5], known, [](PyObject* o, uint64_t& v) {
                                    return to_u64(o, v);
                                  }))) {
      return nullptr;
    }
    bool summary_only = a[6] != nullptr && is_bool_true(a[6]);
    std::optional<std::string_view> display_marker;
    if (a[3] != nullptr) display_marker = marker;
    std::vector<size_t> known_sizes(known.begin(), known.end());
    std::optional<Result<std::unique_ptr<Restorer>>> built;
    // A record given covers what it says; texts alone (no record) cover nothing.
    auto all = std::make_unique<SentRecord>(record ? std::move(*record) : SentRecord{});
    {
      GilRelease nogil;
      built.emplace(Restorer::build(key, a[1] != nullptr ? &aliases : nullptr, display_marker, !summary_only));
      // The Restorer holds its own copies: these go before the sent texts are summed up.
      std::vector<std::pair<std::string, std::string>>().swap(key);
      std::vector<std::pair<std::string, std::vector<std::string>>>().swap(aliases);
      if (built->ok()) {
        Restorer& r = *built->value();
        if (auto st = r.summarize(sent_views, known_sizes, *all); !st.ok()) {
          built.emplace(st.error());
        } else {
          r.record_sent(*all);
        }
      }
    }
    size_t sent_size = 0;
    for (std::string_view v : sent_views) sent_size += v.size();
    sent_bytes.clear();
    // The sent texts' copies and the summary's scratch go back before a restore builds its result.
    release_freed_memory(sent_size);
    if (!built->ok()) return raise_error(built->error());
    PyObject* self = alloc(tp);
    if (self == nullptr) return nullptr;
    as_restorer(self)->core = built->value().release();
    as_restorer(self)->record = all.release();
    return self;
  });
}

void restorer_dealloc(PyObject* self) {
  delete as_restorer(self)->core;
  delete as_restorer(self)->record;
  free_object(self);
}

// Texts of at least this many characters restore a piece at a time (as a
// stream does, which gives the same text): neither the whole input's UTF-8
// nor the whole output's is held beside the result. Up to 2^30 characters:
// longer ones may reach the scan's 4 GiB bound, which only the whole text meets.
constexpr Py_ssize_t kPiecewiseFrom = Py_ssize_t{1} << 22;
constexpr Py_ssize_t kPiecewiseTo = Py_ssize_t{1} << 30;
constexpr Py_ssize_t kPieceChars = Py_ssize_t{1} << 20;

// The restore of a long str piece by piece, appended to one result; nullptr
// with no error set when a piece will not encode (the whole text then
// raises its own error).
PyObject* restore_piecewise(const Restorer& r, PyObject* text, Py_ssize_t length) {
  RestoreStream stream(r);
  Ref result;
  std::string out;
  auto append = [&]() -> bool {
    Ref piece(py_str(out));
    if (!piece) return false;
    if (!result) {
      result = std::move(piece);
      return true;
    }
    // Grows the result in place while this function holds its only reference.
    PyObject* joined = result.release();
    const auto before = reinterpret_cast<uintptr_t>(joined);
    PyUnicode_Append(&joined, piece.get());
    result = Ref(joined);
    // A result that had to move left its old block in the heap, which would
    // stay resident beside the larger one: given back at once.
    if (joined != nullptr && reinterpret_cast<uintptr_t>(joined) != before) {
      release_freed_memory(static_cast<size_t>(length));
    }
    return joined != nullptr;
  };
  // Feeds one piece's UTF-8 (or finishes the stream) without the lock.
  auto step = [&](std::optional<std::string_view> utf8) -> bool {
    out.clear();
    Status st = ok_status();
    {
      GilRelease nogil;
      st = utf8 ? stream.feed(*utf8, out) : stream.finish(out);
    }
    if (st.ok()) return true;
    raise_error(st.error());
    return false;
  };
  for (Py_ssize_t at = 0; at < length; at += kPieceChars) {
    Ref piece(PyUnicode_Substring(text, at, std::min(length, at + kPieceChars)));
    if (!piece) return nullptr;
    std::string_view utf8;
    Ref keep;
    if (!to_text_once(piece.get(), utf8, keep)) {
      PyErr_Clear();
      return nullptr;
    }
    if (!step(utf8)) return nullptr;
    if (!out.empty() && !append()) return nullptr;
  }
  if (!step(std::nullopt) || !append()) return nullptr;
  return result.release();
}

PyObject* restorer_restore(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("restore", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    if (PyUnicode_Check(a[0])) {
      Py_ssize_t length = PyUnicode_GetLength(a[0]);
      if (length >= kPiecewiseFrom && length < kPiecewiseTo) {
        PyObject* out = restore_piecewise(*as_restorer(self)->core, a[0], length);
        if (out != nullptr || PyErr_Occurred()) return out;
      }
    }
    std::string_view text;
    Ref text_bytes;
    if (!named("text", to_text_once(a[0], text, text_bytes))) return nullptr;
    const Restorer& r = *as_restorer(self)->core;
    std::optional<Result<std::string>> out;
    {
      GilRelease nogil;
      out.emplace(r.restore(text));
    }
    text_bytes = Ref();  // the input's copy goes before the output is made
    release_freed_memory(text.size());  // the restore's temporaries, before the output is made
    if (!out->ok()) return raise_error(out->error());
    return py_str(**out);
  });
}

PyObject* restorer_report(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("report", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    const Restorer& r = *as_restorer(self)->core;
    std::optional<Result<RestoreReport>> out;
    {
      GilRelease nogil;
      out.emplace(restore_report(r, text));
    }
    if (!out->ok()) return raise_error(out->error());
    const RestoreReport& rep = **out;
    return py_tuple_steal({py_str(rep.text), py_int(static_cast<uint64_t>(rep.restored)),
                           py_warnings(rep.leftovers), py_int(static_cast<uint64_t>(rep.reserved_values)),
                           py_int(static_cast<uint64_t>(rep.reserved_restored))});
  });
}

PyObject* restorer_check(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("check", {{"sent", kNoneIsAbsent}, {"answer"}, {"unsent_is_injection", kDefaulted}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view sent, answer;
    if ((a[0] != nullptr && !named("sent", to_text(a[0], sent))) || !named("answer", to_text(a[1], answer))) {
      return nullptr;
    }
    int all_sent = a[2] != nullptr ? PyObject_IsTrue(a[2]) : 0;
    if (all_sent < 0) return nullptr;
    const Restorer& r = *as_restorer(self)->core;
    std::optional<Result<std::vector<AnswerWarning>>> out;
    {
      GilRelease nogil;
      // Without sent texts, what the Restorer was built with says what was sent.
      out.emplace(a[0] == nullptr ? check_answer(r, r.sent(), answer) : check_answer(r, sent, answer, all_sent != 0));
    }
    if (!out->ok()) return raise_error(out->error());
    return py_warnings(**out);
  });
}

PyObject* restorer_take_record(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("take_record", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    SentRecord*& record = as_restorer(self)->record;
    if (record == nullptr) Py_RETURN_NONE;
    PyObject* out = py_record(*record);
    if (out != nullptr) {
      delete record;
      record = nullptr;
    }
    return out;
  });
}

PyObject* restorer_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("stream", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    PyObject* tp = restore_stream_type();
    if (tp == nullptr) return nullptr;
    PyObject* s = alloc(reinterpret_cast<PyTypeObject*>(tp));
    if (s == nullptr) return nullptr;
    as_stream(s)->core = nullptr;
    as_stream(s)->owner = nullptr;
    as_stream(s)->in_use = false;
    as_stream(s)->core = new RestoreStream(*as_restorer(self)->core);
    Py_INCREF(self);
    as_stream(s)->owner = self;
    return s;
  });
}

PyObject* restorer_restore_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("restore_stream", {{"chunks"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    return new_restore_iterator(self, *as_restorer(self)->core, a[0]);
  });
}

PyMethodDef restorer_methods[] = {
    fastcall_method("restore", restorer_restore,
                    "restore($self, text)\n--\n\nThe text with the key's originals put back, in every "
                    "form the replacements may be written in."),
    fastcall_method("report", restorer_report,
                    "report($self, text)\n--\n\nRestore text and say what was left: (restored text, "
                    "number of replacements put back, leftovers as (kind, value, start, end, message) "
                    "tuples in text order, number of leftovers that are reserved-range values, number of "
                    "reserved-range values put back)."),
    fastcall_method("check", restorer_check,
                    "check($self, sent, answer, unsent_is_injection=False)\n--\n\nWarnings about the "
                    "answer as (kind, value, start, end, message) tuples in answer order; [] when nothing "
                    "is amiss. sent=None checks against the record and texts the Restorer was built "
                    "with."),
    fastcall_method("take_record", restorer_take_record,
                    "take_record($self)\n--\n\nWhat the record and the `sent` texts held together, as "
                    "(counts, flags, aliases, reserved, addresses): counts and flags per key entry by "
                    "position, aliases mapping other written forms to (count, flags); flags 1 and 2 "
                    "mark a placing against a word on the left and right, 4 a reserved-range value, 8 "
                    "a whole address stretch. Handed over once, None afterwards."),
    fastcall_method("stream", restorer_stream,
                    "stream($self)\n--\n\nA new RestoreStream over this key."),
    fastcall_method("restore_stream", restorer_restore_stream,
                    "restore_stream($self, chunks)\n--\n\nA RestoreIterator over the restored pieces of "
                    "the answer that the iterable chunks yields."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot restorer_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Restorer(key, aliases=None, sent=None, display_marker=None, *, record=None, "
                    "known=None, summary_only=False)\n--\n\nA redaction key compiled for restoring answers: key maps "
                    "replacement to original, aliases a fake to its other written forms, sent lists "
                    "texts the replacements were placed in (text i counting the first known[i] key "
                    "entries only), record sums up earlier texts as (counts, flags, aliases, reserved, "
                    "addresses, covered_from, covered_to), display_marker names a marker to strip first; "
                    "summary_only builds it to sum up the texts alone (take_record), restoring nothing. "
                    "Immutable; safe to share.")},
    {Py_tp_new, reinterpret_cast<void*>(restorer_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(restorer_dealloc)},
    {Py_tp_methods, restorer_methods},
    {0, nullptr},
};

PyType_Spec restorer_spec = {"quelt_redact._engine.Restorer", static_cast<int>(sizeof(PyRestorer)), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, restorer_slots};

// ---- RestoreStream ----

// Holds the stream's in-use flag for one call, which runs without the lock.
class InUse {
 public:
  explicit InUse(PyObject* self) : s_(as_stream(self)) {
    if (s_->in_use) {
      PyErr_SetString(PyExc_RuntimeError, "RestoreStream is already in use by another call");
      s_ = nullptr;
    } else {
      s_->in_use = true;
    }
  }
  ~InUse() {
    if (s_ != nullptr) s_->in_use = false;
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  bool acquired() const { return s_ != nullptr; }

 private:
  PyRestoreStream* s_;
};

PyObject* stream_new(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "create a RestoreStream with Restorer.stream()");
  return nullptr;
}

void stream_dealloc(PyObject* self) {
  delete as_stream(self)->core;
  Py_XDECREF(as_stream(self)->owner);
  free_object(self);
}

PyObject* stream_feed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("feed", {{"chunk"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view chunk;
    if (!named("chunk", to_text(a[0], chunk))) return nullptr;
    InUse guard(self);
    if (!guard.acquired()) return nullptr;
    RestoreStream& s = *as_stream(self)->core;
    std::string out;
    Status fed = ok_status();
    if (chunk.size() + s.held() < kReleaseAt) {
      // A token-sized step costs less than handing the lock over twice.
      fed = s.feed(chunk, out);
    } else {
      GilRelease nogil;
      fed = s.feed(chunk, out);
    }
    if (!fed.ok()) return raise_error(fed.error());
    // Most tokens come out as they went in: hand on the same string.
    if (out == chunk && PyUnicode_CheckExact(a[0])) return Py_NewRef(a[0]);
    return py_str(out);
  });
}

PyObject* stream_finish(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("finish", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    InUse guard(self);
    if (!guard.acquired()) return nullptr;
    RestoreStream& s = *as_stream(self)->core;
    std::optional<Result<std::string>> out;
    {
      GilRelease nogil;
      out.emplace(s.finish());
    }
    if (!out->ok()) return raise_error(out->error());
    return py_str(**out);
  });
}

PyObject* stream_held(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("held", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    InUse guard(self);
    if (!guard.acquired()) return nullptr;
    return py_int(static_cast<uint64_t>(as_stream(self)->core->held()));
  });
}

PyMethodDef stream_methods[] = {
    fastcall_method("feed", stream_feed,
                    "feed($self, chunk)\n--\n\nTake the next chunk of the answer; return the restored "
                    "text that no later chunk can change (possibly '')."),
    fastcall_method("finish", stream_finish,
                    "finish($self)\n--\n\nEnd the answer: return all that is still held back, restored. "
                    "The stream can then take a new answer."),
    fastcall_method("held", stream_held,
                    "held($self)\n--\n\nBytes of UTF-8 input taken but not yet handed on."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot stream_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "RestoreStream()\n--\n\nThe chunk-by-chunk restore of one streamed answer; made by "
                    "Restorer.stream(). Its concatenated output equals Restorer.restore of the "
                    "concatenated input however the answer is split.")},
    {Py_tp_new, reinterpret_cast<void*>(stream_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {Py_tp_methods, stream_methods},
    {0, nullptr},
};

PyType_Spec stream_spec = {"quelt_redact._engine.RestoreStream", static_cast<int>(sizeof(PyRestoreStream)),
                           0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, stream_slots};

}  // namespace

PyObject* restorer_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&restorer_spec);
  return type;
}

PyObject* restore_stream_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) type = PyType_FromSpec(&stream_spec);
  return type;
}

}  // namespace quelt::ext
