// RestoreIterator: a streamed answer restored as it is iterated. Each step
// pulls chunks from the source iterator until some restored text is settled
// and returns it, so a token costs one native call rather than a Python
// frame and a method call. The core work of a long chunk runs without the
// interpreter lock; token-sized steps keep it.
#include <new>
#include <string>
#include <string_view>

#include "core/restore/restore_stream.h"
#include "core/restore/restorer.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {

PyObject* restore_iterator_type();

namespace {

// Work on fewer bytes than this keeps the interpreter lock.
constexpr size_t kReleaseAt = 16 * 1024;
// Chunks taken in one step without output before Ctrl-C gets a look in.
constexpr unsigned kSignalEvery = 4096;

struct State {
  explicit State(const Restorer& r) : stream(r) {}
  RestoreStream stream;
  std::string out;  // reused between steps
};

struct PyRestoreIterator {
  PyObject_HEAD
  State* state;     // nullptr once the answer has ended, failed or been closed
  PyObject* owner;  // the Restorer whose key the stream reads
  PyObject* source;
  bool in_use;      // a step is running (it may run Python code or drop the lock)
};

PyRestoreIterator* as_iter(PyObject* o) { return reinterpret_cast<PyRestoreIterator*>(o); }

// Ends the iteration: the held text and the source are let go.
void end(PyRestoreIterator* it) {
  delete it->state;
  it->state = nullptr;
  Py_CLEAR(it->source);
}

bool busy_error(PyRestoreIterator* it) {
  if (!it->in_use) return false;
  PyErr_SetString(PyExc_RuntimeError, "RestoreIterator is already running in another call");
  return true;
}

class Running {
 public:
  explicit Running(PyRestoreIterator* it) : it_(it) { it_->in_use = true; }
  ~Running() { it_->in_use = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  PyRestoreIterator* it_;
};

PyObject* chunk_type_error(PyObject* chunk) {
  bool binary = PyBytes_Check(chunk) || PyByteArray_Check(chunk);
  PyErr_Format(PyExc_TypeError, "a chunk must be a str, not %s%s", type_name(chunk).c_str(),
               binary ? "; decode it first, e.g. data.decode('utf-8')" : "");
  return nullptr;
}

Status run_core(State& st, std::string_view chunk, bool final) {
  st.out.clear();
  if (chunk.size() + st.stream.held() < kReleaseAt) {
    return final ? st.stream.finish(st.out) : st.stream.feed(chunk, st.out);
  }
  GilRelease nogil;
  return final ? st.stream.finish(st.out) : st.stream.feed(chunk, st.out);
}

PyObject* iter_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    PyRestoreIterator* it = as_iter(self);
    if (busy_error(it)) return nullptr;
    if (it->state == nullptr) return nullptr;  // StopIteration
    Running running(it);
    State& st = *it->state;
    for (unsigned quiet = 1;; ++quiet) {
      if (quiet % kSignalEvery == 0 && PyErr_CheckSignals() < 0) return nullptr;
      Ref chunk(PyIter_Next(it->source));
      if (!chunk) {
        if (PyErr_Occurred()) {
          end(it);
          return nullptr;  // the source's own error, unchanged
        }
        Status done = run_core(st, {}, true);
        if (!done.ok()) {
          end(it);
          return raise_error(done.error());
        }
        PyObject* tail = st.out.empty() ? nullptr : py_str(st.out);
        end(it);
        return tail;
      }
      if (!PyUnicode_Check(chunk.get())) {
        end(it);
        return chunk_type_error(chunk.get());
      }
      std::string_view text;
      if (!named("chunk", to_text(chunk.get(), text))) {
        end(it);
        return nullptr;
      }
      Status fed = run_core(st, text, false);
      if (!fed.ok()) {
        end(it);
        return raise_error(fed.error());
      }
      if (st.out.empty()) continue;
      // Most tokens come out as they went in: hand on the same string.
      if (st.out == text && PyUnicode_CheckExact(chunk.get())) return chunk.release();
      return py_str(st.out);
    }
  });
}

PyObject* iter_close(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("close", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    PyRestoreIterator* it = as_iter(self);
    if (busy_error(it)) return nullptr;
    end(it);
    Py_RETURN_NONE;
  });
}

PyObject* iter_new(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "create a RestoreIterator with Restorer.restore_stream()");
  return nullptr;
}

int iter_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_iter(self)->owner);
  Py_VISIT(as_iter(self)->source);
  return 0;
}

int iter_clear(PyObject* self) {
  // A running step still reads the stream (a running iterator is reachable,
  // so the collector should never get here then).
  if (as_iter(self)->in_use) return 0;
  // The stream reads the owner's key: it goes first.
  end(as_iter(self));
  Py_CLEAR(as_iter(self)->owner);
  return 0;
}

void iter_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  iter_clear(self);
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyMethodDef iter_methods[] = {
    fastcall_method("close", iter_close,
                    "close($self)\n--\n\nEnd the iteration now: what is still held back is dropped and "
                    "the source iterator let go."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot iter_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "RestoreIterator()\n--\n\nThe restored pieces of a streamed answer, made by "
                    "Restorer.restore_stream(chunks). Each piece is returned as soon as no later chunk "
                    "can change it; joined, they equal Restorer.restore of the joined chunks. An error "
                    "from the source ends the iteration and propagates as it is. One step runs at a "
                    "time: a second, from another thread or from the source itself, raises "
                    "RuntimeError.")},
    {Py_tp_new, reinterpret_cast<void*>(iter_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(iter_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(iter_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(iter_clear)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iter_next)},
    {Py_tp_methods, iter_methods},
    {0, nullptr},
};

PyType_Spec iter_spec = {"quelt_redact._engine.RestoreIterator", static_cast<int>(sizeof(PyRestoreIterator)),
                         0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC, iter_slots};

}  // namespace

PyObject* restore_iterator_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&iter_spec);
  return type;
}

PyObject* new_restore_iterator(PyObject* owner, const Restorer& restorer, PyObject* chunks) {
  PyObject* tp = restore_iterator_type();
  if (tp == nullptr) return nullptr;
  Ref source(PyObject_GetIter(chunks));
  if (!source) return nullptr;
  auto* type = reinterpret_cast<PyTypeObject*>(tp);
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  PyRestoreIterator* it = as_iter(self);
  it->state = nullptr;
  it->owner = nullptr;
  it->source = nullptr;
  it->in_use = false;
  it->state = new State(restorer);
  Py_INCREF(owner);
  it->owner = owner;
  it->source = source.release();
  return self;
}

}  // namespace quelt::ext
