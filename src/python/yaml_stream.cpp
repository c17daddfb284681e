/*
 * Provides load_stream and load_stream_file, which return a YamlStream iterator whose next()
 * yields one parse event as a dict. Each source is wrapped in a LazyEventParser stored in the
 * object: either a Python file object's read(), or a native file opened while detached. The object
 * also holds a borrow flag that keeps concurrent and reentrant calls out. stream_next drives the
 * parser, detaching only for native files. On end, error or allocation failure it calls finish,
 * which frees the parser and hands back the reader so its reference drops only after the exclusive
 * borrow ends.
 */
#include "python/yaml_stream.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "core/messages/messages.h"
#include "core/stream/chunk_char_iter.h"
#include "core/stream/lazy_event_parser.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/ref.h"
#include "python/stream_events.h"

namespace tessel::py {

namespace {

// Chunks from a Python object's read(65536). Runs attached: YamlStream parses
// file-object streams without detaching, so this is never called detached.
class ReaderSource final : public ByteSource {
public:
    ReaderSource(PyObject* reader, PyObject* read_name) : reader_(reader), read_name_(read_name) {}

    // Appends to out instead of replacing it. Bytes go in unchanged and a str goes in as its UTF-8
    // encoding. A failing call leaves no Python exception set, because take_exception moves it
    // into the error text.
    bool read(size_t size, std::string& out, std::string& error) override {
        // If the size cannot become a Python int, the read() call is skipped and the pending
        // exception is reported.
        Ref count(PyLong_FromSize_t(size));
        Ref result(count ? PyObject_CallMethodOneArg(reader_, read_name_, count.get()) : nullptr);
        if (!result) {
            error = "file read failed: " + take_exception();
            return false;
        }
        if (PyBytes_Check(result.get())) {
            out.append(PyBytes_AS_STRING(result.get()), static_cast<size_t>(PyBytes_GET_SIZE(result.get())));
            return true;
        }
        if (PyUnicode_Check(result.get())) {
            Py_ssize_t len = 0;
            const char* text = PyUnicode_AsUTF8AndSize(result.get(), &len);
            if (!text) {
                error = "file read failed: " + take_exception();
                return false;
            }
            out.append(text, static_cast<size_t>(len));
            return true;
        }
        error = "Expected str or bytes from file object read()";
        return false;
    }

private:
    // Clears the pending exception and returns its description. On older interpreters the fetched
    // triple is normalized and the traceback attached first, so the description sees a complete
    // exception object.
    static std::string take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
        Ref exc(PyErr_GetRaisedException());
#else
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
        if (value && tb) PyException_SetTraceback(value, tb);
        Py_XDECREF(type);
        Py_XDECREF(tb);
        Ref exc(value);
#endif
        if (!exc) return "unknown error";
        return describe_exception(exc.get());
    }

    PyObject* reader_;     // the YamlStream holds the reference
    PyObject* read_name_;  // interned "read"
};

struct YamlStreamObject {
    PyObject_HEAD
    BorrowFlag* borrow;
    LazyEventParser* parser;  // nullptr once finished or closed
    PyObject* reader;         // the file object of load_stream
    bool detach;              // a file path: parse without the interpreter
    bool finished;
    // Set only by __del__; it affects nothing but the repr.
    bool deleted;
};

YamlStreamObject* as_stream(PyObject* self) { return reinterpret_cast<YamlStreamObject*>(self); }

// Threads may race here: the loser of the compare-exchange drops its own string and uses the
// stored one, so one reference is kept for the life of the process.
PyObject* interned_read() {
    static std::atomic<PyObject*> name{nullptr};
    if (PyObject* n = name.load(std::memory_order_acquire)) return n;
    PyObject* made = PyUnicode_InternFromString("read");
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    if (!name.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);
        return expected;
    }
    return made;
}

// Drops the parser and the reader; the reader's reference is handed back so
// that it is released after the borrow ends (releasing it may run Python code).
PyObject* finish(YamlStreamObject* s) {
    s->finished = true;
    delete s->parser;
    s->parser = nullptr;
    PyObject* reader = s->reader;
    s->reader = nullptr;
    return reader;
}

PyObject* stream_next(PyObject* self) {
    YamlStreamObject* s = as_stream(self);
    // A reentrant next() (for example from inside read()) or one from another thread fails to
    // acquire, and null is returned.
    ExclusiveUse use(*s->borrow);
    if (!use.acquire()) return nullptr;
    // Returning null with no exception set ends iteration, so a finished stream keeps stopping on
    // each call.
    if (s->finished || !s->parser) return nullptr;
    StreamEvent ev;
    std::string error;
    LazyStep step = LazyStep::Exhausted;
    bool no_memory = false;
    try {
        // Only native-file streams detach, since a file-object stream calls read() on a Python
        // object and needs the interpreter.
        if (s->detach) {
            Detach detach;
            step = s->parser->next(ev, error);
        } else {
            step = s->parser->next(ev, error);
        }
    } catch (const std::bad_alloc&) {
        no_memory = true;
    }
    // Any step other than an event ends the stream for good. The parser is destroyed here, so an
    // error is raised once and every later call sees the stream finished.
    if (no_memory || step != LazyStep::Event) {
        // The Ref is destroyed at return, after use.release(), so if this drops the reader's last
        // reference, any Python code that runs can call back into this object.
        Ref reader(finish(s));
        use.release();
        if (no_memory) return PyErr_NoMemory();
        // Exhausted falls through to null with no exception, which is StopIteration.
        if (step == LazyStep::Error) return raise_message(ExcClass::Parse, error);
        return nullptr;
    }
    return event_dict(ev.view());
}

// A shared borrow is enough for iter(); it fails only while an exclusive use such as next() or
// close() is in progress.
PyObject* stream_iter(PyObject* self) {
    SharedUse use(*as_stream(self)->borrow);
    if (!use.acquire()) return nullptr;
    return Py_NewRef(self);
}

PyObject* stream_repr(PyObject* self) {
    YamlStreamObject* s = as_stream(self);
    SharedUse use(*s->borrow);
    if (!use.acquire()) return nullptr;
    // A stream marked deleted or finished both report as finished.
    return PyUnicode_FromString(s->finished || s->deleted ? "<YamlStream finished>" : "<YamlStream running>");
}

// Idempotent: on an already finished stream, finish deletes a null parser and returns a null
// reader.
PyObject* stop(PyObject* self, bool deleted) {
    YamlStreamObject* s = as_stream(self);
    ExclusiveUse use(*s->borrow);
    if (!use.acquire()) return nullptr;
    if (deleted) s->deleted = true;
    Ref reader(finish(s));
    use.release();
    Py_RETURN_NONE;
}

PyObject* stream_close(PyObject* self, PyObject*) { return stop(self, false); }
PyObject* stream_del(PyObject* self, PyObject*) { return stop(self, true); }

// The type is visited too, since a heap-type instance owns a reference to it.
int stream_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_stream(self)->reader);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int stream_clear(PyObject* self) {
    YamlStreamObject* s = as_stream(self);
    // The parser reads through the reader: it goes first.
    delete s->parser;
    s->parser = nullptr;
    // Marking finished keeps the state consistent with the dropped parser for next() and repr.
    s->finished = true;
    Py_CLEAR(s->reader);
    return 0;
}

// Untracked before clearing so the collector never sees a half-torn object. The borrow flag goes
// last because stream_clear does not use it.
void stream_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    stream_clear(self);
    delete as_stream(self)->borrow;
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyMethodDef kMethods[] = {
    {"close", stream_close, METH_NOARGS, "提前终止：停止读取后续 chunk。幂等。"},
    {"__del__", stream_del, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(stream_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(stream_clear)},
    {Py_tp_iter, reinterpret_cast<void*>(stream_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(stream_next)},
    {Py_tp_repr, reinterpret_cast<void*>(stream_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>(
                    "Lazy, constant-memory stream of YAML documents from a [`ChunkCharIter`].\n\n"
                    "`__next__` parses exactly one event per call (driving the libfyaml parser\n"
                    "incrementally), so a large file is never fully buffered. Errors surface\n"
                    "exactly once as a `YamlParseError`; after an error or `close()` the\n"
                    "iterator returns `None` (StopIteration).")},
    {0, nullptr},
};

// Instances cannot be created from Python. GC support is needed because a stream holds a Python
// reader, which may in turn refer back to the stream.
PyType_Spec kSpec = {"tessel_yaml.YamlStream", sizeof(YamlStreamObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                         Py_TPFLAGS_HAVE_GC,
                     kSlots};

// Made on first use; a racing thread's copy is dropped.
PyTypeObject* stream_type() {
    static std::atomic<PyTypeObject*> type{nullptr};
    if (PyTypeObject* t = type.load(std::memory_order_acquire)) return t;
    auto* made = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec));
    if (!made) return nullptr;
    PyTypeObject* expected = nullptr;
    if (!type.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);
        return expected;
    }
    return made;
}

// The parser and flag are built in unique_ptrs first, so an allocation failure or a failed
// tp_alloc frees them. Ownership moves to the object only after allocation succeeds.
PyObject* new_stream(std::unique_ptr<ByteSource> source, PyObject* reader, bool detach) {
    PyTypeObject* type = stream_type();
    if (!type) return nullptr;
    std::unique_ptr<LazyEventParser> parser;
    std::unique_ptr<BorrowFlag> borrow;
    try {
        parser = std::make_unique<LazyEventParser>(std::move(source));
        borrow = std::make_unique<BorrowFlag>();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    YamlStreamObject* s = as_stream(self);
    s->borrow = borrow.release();
    s->parser = parser.release();
    // Null for native files. For load_stream this is the reference that keeps the file object
    // alive, since ReaderSource only borrows it.
    s->reader = Py_XNewRef(reader);
    s->detach = detach;
    s->finished = false;
    s->deleted = false;
    return self;
}

const char* const kFileObjNames[] = {"file_obj"};
const char* const kPathNames[] = {"path"};

}  // namespace

PyObject* yaml_load_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"load_stream", kFileObjNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    PyObject* read_name = interned_read();
    if (!read_name) return nullptr;
    // Only an AttributeError becomes the "expected-readable" YamlType error; any other exception
    // from the lookup propagates. The bound method is dropped, because ReaderSource calls read by
    // name on each chunk.
    Ref read(PyObject_GetAttr(a[0], read_name));
    if (!read) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        return raise_message(ExcClass::YamlType, messages::format("expected-readable"));
    }
    std::unique_ptr<ByteSource> source;
    try {
        source = std::make_unique<ReaderSource>(a[0], read_name);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return new_stream(std::move(source), a[0], false);
}

PyObject* yaml_load_stream_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"load_stream_file", kPathNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path_view;
    if (!arg_str(sig, 0, a[0], path_view)) return nullptr;
    std::string path(path_view), error;
    std::unique_ptr<ByteSource> source;
    bool no_memory = false;
    {
        // The file is opened detached. bad_alloc is only recorded in here and becomes MemoryError
        // after the interpreter is held again.
        Detach detach;
        try {
            source = open_file_source(path, error);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
    }
    if (no_memory) return PyErr_NoMemory();
    if (!source) {
        std::string msg = messages::format("file-read-error", {{"detail", error}, {"path", path}});
        // Decoding with "replace" keeps a non-UTF-8 path or OS message from making the error
        // itself fail.
        Ref text(PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace"));
        if (text) PyErr_SetObject(PyExc_OSError, text.get());
        return nullptr;
    }
    // No Python reader is stored, and each next() parses detached.
    return new_stream(std::move(source), nullptr, true);
}

}  // namespace tessel::py
