/*
 * Writes each item of an iterable as one YAML document, either to a Python object's write method
 * or to a file it opens. write_stream turns each item into text with document_text, separates
 * documents with "---" lines and collects them in a buffer. The buffer goes to the sink once it
 * reaches kFlushThreshold and again at the end. Any failure stops the stream with an exception
 * set; if it is the iterator that fails, the buffered text is still handed over first. dump_file
 * closes the file only after a successful stream, so errors reported at close also count.
 */
#include "python/stream_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/edit/edit_ops.h"
#include "core/emit/emitter.h"
#include "core/messages/messages.h"
#include "python/args.h"
#include "python/document.h"
#include "python/errors.h"
#include "python/from_python.h"
#include "python/types.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

// In bytes: the buffer is handed to the sink only once it holds at least this much, apart from the
// final and error flushes.
constexpr size_t kFlushThreshold = 65536;

// Raises OSError with the formatted message and always returns null, so callers can return its
// result directly. The "replace" decoding keeps bad bytes in a path from blocking the message.
PyObject* write_error(const std::string& detail, std::string_view path = {}) {
    std::string msg = messages::format("file-write-error", {{"detail", detail}, {"path", path}});
    Ref text(PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace"));
    if (text) PyErr_SetObject(PyExc_OSError, text.get());
    return nullptr;
}

// The strerror text followed by " (os error N)", where N is the number passed in.
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Where finished text goes: a Python object's write(str), or a file descriptor.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const std::string& text) = 0;  // false with an exception set
};

class ObjectSink final : public Sink {
public:
    explicit ObjectSink(PyObject* write) : write_(write) {}
    // "surrogatepass" lets lone surrogates carried in the text pass through the decode. When
    // write() raises, that exception is replaced by an OSError whose detail is its short
    // description.
    bool write(const std::string& text) override {
        Ref s(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
        if (!s) return false;
        Ref r(PyObject_CallOneArg(write_, s.get()));
        if (r) return true;
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
        Ref t(type), v(value), b(tb);
        std::string detail = v ? describe_exception_short(v.get()) : std::string("write failed");
        write_error(detail);
        return false;
    }

private:
    // The type name is cut after its last dot, so "io.UnsupportedOperation" becomes
    // "UnsupportedOperation". If str() fails, the error is cleared and a placeholder takes its
    // place.
    static std::string describe_exception_short(PyObject* exc) {
        std::string out = Py_TYPE(exc)->tp_name;
        size_t dot = out.rfind('.');
        if (dot != std::string::npos) out = out.substr(dot + 1);
        Ref text(PyObject_Str(exc));
        const char* t = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        if (!t) PyErr_Clear();
        return out + ": " + (t ? t : "<exception str() failed>");
    }
    PyObject* write_;
};

// Owns the descriptor and closes it on destruction unless close() already did.
class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // Writes the whole chunk with the interpreter released, retrying after EINTR and continuing
    // after short writes. errno is copied into err inside the loop, before the interpreter is
    // taken back. A zero-byte write ends the loop with a generic error, so it cannot spin forever.
    bool write(const std::string& text) override {
        int err = 0;
        bool stalled = false;
        {
            Detach detach;
            size_t done = 0;
            while (done < text.size()) {
                ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    err = errno;
                    break;
                }
                if (n == 0) {
                    stalled = true;
                    break;
                }
                done += static_cast<size_t>(n);
            }
        }
        if (stalled) {
            write_error("failed to write the buffered data");
            return false;
        }
        if (err) {
            write_error(os_error(err));
            return false;
        }
        return true;
    }
    // A failure to close (a full disk reported late) is a write failure too.
    bool close() {
        // fd_ becomes -1 even when close fails, so the destructor never closes the descriptor a
        // second time; EINTR counts as success.
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && errno != EINTR) {
            write_error(os_error(errno));
            return false;
        }
        return true;
    }

private:
    int fd_;
};

// explicit_start puts "---" before the first document too; explicit_end adds "..." after the last.
struct WriterOptions {
    bool explicit_start = false;
    bool explicit_end = false;
    EmitOptions emit;
};

// One item's document text, or false with an exception set.
bool document_text(PyObject* item, const EmitOptions& options, std::string& out) {
    // A Document item is flushed and its own record emitted, under an exclusive borrow that keeps
    // other users out, with the interpreter released. Any other item is first converted into nodes
    // in a local arena.
    if (PyObject_TypeCheck(item, document_type())) {
        auto* doc = reinterpret_cast<DocumentObject*>(item);
        ExclusiveBorrow borrow(doc);
        if (!borrow.acquire()) return false;
        // Starting from an empty string gives the Result a value; a failed flush replaces it with
        // the failure.
        Result<std::string> text = std::string();
        {
            Detach detach;
            Status st = flush(*doc->record);
            if (!st.ok())
                text = st.failure();
            else
                text = emit_yaml(doc->record->root, options);
        }
        if (!text.ok()) {
            raise_failure(text.failure());
            return false;
        }
        out = std::move(text.value());
        return true;
    }
    Arena arena;
    Node root;
    if (!python_to_node(item, arena, root)) return false;
    Result<std::string> text = std::string();
    {
        Detach detach;
        text = emit_yaml(root, options);
    }
    if (!text.ok()) {
        raise_failure(text.failure());
        return false;
    }
    out = std::move(text.value());
    return true;
}

PyObject* write_stream(PyObject* iterable, Sink& sink, const WriterOptions& o) {
    Ref it(PyObject_GetIter(iterable));
    if (!it) return nullptr;
    std::string buffer;
    bool written = false;
    // hand_over(false) sends only a buffer that has reached the threshold, hand_over(true) sends
    // whatever is there; the buffer is cleared even when the write fails.
    auto hand_over = [&](bool force) {
        if (buffer.empty() || (!force && buffer.size() < kFlushThreshold)) return true;
        bool ok = sink.write(buffer);
        buffer.clear();
        return ok;
    };
    for (;;) {
        Ref item(PyIter_Next(it.get()));
        if (!item) {
            if (PyErr_Occurred()) {
                // Text already made still reaches the sink, then the iterator's error goes on.
                PyObject *type, *value, *tb;
                PyErr_Fetch(&type, &value, &tb);
                bool ok = hand_over(true);
                if (!ok) {
                    Py_XDECREF(type);
                    Py_XDECREF(value);
                    Py_XDECREF(tb);
                    return nullptr;
                }
                PyErr_Restore(type, value, tb);
                return nullptr;
            }
            break;
        }
        std::string text;
        try {
            // C++ exceptions from converting or emitting become Python exceptions.
            if (!document_text(item.get(), o.emit, text)) return nullptr;
        } catch (...) {
            return raise_current_exception();
        }
        // Trailing newlines are trimmed and one is added, so every document ends in exactly one.
        // Items "a", "b", "c" without explicit_start give "a\n---\nb\n---\nc\n".
        if (o.explicit_start || written) buffer += "---\n";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        buffer += text;
        buffer += '\n';
        written = true;
        if (!hand_over(false)) return nullptr;
    }
    // An empty iterable writes nothing at all, not even the end marker.
    if (o.explicit_end && written) buffer += "...\n";
    if (!hand_over(true)) return nullptr;
    Py_RETURN_NONE;
}

const char* const kStreamNames[] = {"file_obj", "iterable", "explicit_start", "explicit_end", "sort_keys"};
const char* const kFileNames[] = {"path", "iterable", "explicit_start", "explicit_end", "sort_keys"};

// Flags not passed keep their false defaults.
bool read_flags(const Signature& sig, PyObject** a, WriterOptions& o) {
    if (a[2] && !arg_bool(sig, 2, a[2], o.explicit_start)) return false;
    if (a[3] && !arg_bool(sig, 3, a[3], o.explicit_end)) return false;
    if (a[4] && !arg_bool(sig, 4, a[4], o.emit.sort_keys)) return false;
    return true;
}

}  // namespace

// The write attribute is looked up once up front; an object without one is rejected with a
// YamlType error before the iterable is touched.
PyObject* yaml_dump_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"dump_stream", kStreamNames, 5, 2};
    PyObject* a[5];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    WriterOptions o;
    if (!read_flags(sig, a, o)) return nullptr;
    Ref write(PyObject_GetAttrString(a[0], "write"));
    if (!write) {
        PyErr_Clear();
        return raise_message(ExcClass::YamlType, messages::format("expected-writable"));
    }
    ObjectSink sink(write.get());
    return write_stream(a[1], sink, o);
}

PyObject* yaml_dump_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"dump_file", kFileNames, 5, 2};
    PyObject* a[5];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path;
    if (!arg_str(sig, 0, a[0], path)) return nullptr;
    WriterOptions o;
    if (!read_flags(sig, a, o)) return nullptr;
    std::string p(path);
    // open takes a C string, which would quietly cut the path at an embedded NUL, so such a path
    // is refused.
    if (p.find('\0') != std::string::npos) return write_error("path contains a NUL byte", path);
    int fd;
    {
        Detach detach;
        // O_TRUNC replaces any existing content, 0666 is reduced by the umask, and O_CLOEXEC keeps
        // the descriptor out of child processes.
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) return write_error(os_error(errno), path);
    FileSink sink(fd);
    Ref result(write_stream(a[1], sink, o));
    // If the stream fails, the sink's destructor closes the file and leaves what was already
    // written; close errors are checked only after success.
    if (!result) return nullptr;
    if (!sink.close()) return nullptr;
    return result.release();
}

}  // namespace tessel::py
