// safe_dump, from_dict, from_json, dump_file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/emit/emitter.h"
#include "core/json/json_to_tree.h"
#include "core/messages/messages.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/from_python.h"
#include "python/functions.h"
#include "python/ref.h"
#include "python/to_python.h"

namespace tessel::py {

namespace {

// Python value -> YAML text under the default emit options; false with an exception set.
bool dump_text(PyObject* data, std::string& out) {
    // The arena is passed to the conversion and stays alive until the emit below has finished with
    // the tree.
    Arena arena;
    Node root;
    if (!python_to_node(data, arena, root)) return false;
    // The Result is seeded with an empty string so it can be assigned inside the detached scope
    // that follows.
    Result<std::string> text = std::string();
    {
        // Only the emit runs detached; python_to_node above reads Python objects and so runs with
        // the interpreter held.
        Detach detach;
        text = emit_yaml(root, EmitOptions{});
    }
    if (!text.ok()) {
        raise_failure(text.failure());
        return false;
    }
    out = std::move(text.value());
    return true;
}

PyObject* dump_to_str(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string text;
    try {
        // A false return already has a Python exception set; anything thrown from conversion or
        // emit is turned into one by the catch.
        if (!dump_text(a[0], text)) return nullptr;
    } catch (...) {
        return raise_current_exception();
    }
    return text_to_str(text);
}

const char* const kDataNames[] = {"data"};
const char* const kJsonNames[] = {"json_str"};
const char* const kFileNames[] = {"data", "path"};

// Raises the formatted file-write message as OSError and always returns null, so callers can
// return it directly. Decoding with "replace" keeps a non-UTF-8 detail or path from making the
// error itself fail.
PyObject* write_error(const std::string& detail, std::string_view path) {
    std::string msg = messages::format("file-write-error", {{"detail", detail}, {"path", path}});
    Ref text(PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace"));
    if (text) PyErr_SetObject(PyExc_OSError, text.get());
    return nullptr;
}

// Example: err 13 gives strerror(13) followed by " (os error 13)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

TESSEL_FN(fn_safe_dump) {
    static const Signature sig{"safe_dump", kDataNames, 1, 1};
    return dump_to_str(sig, args, nargs, kwnames);
}

// Same path as safe_dump; only the name shown in argument errors differs.
TESSEL_FN(fn_from_dict) {
    static const Signature sig{"from_dict", kDataNames, 1, 1};
    return dump_to_str(sig, args, nargs, kwnames);
}

TESSEL_FN(fn_from_json) {
    static const Signature sig{"from_json", kJsonNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view json;
    if (!arg_str(sig, 0, a[0], json)) return nullptr;
    Result<std::string> text = std::string();
    try {
        Detach detach;
        Arena arena;
        Result<Node> root = json_to_tree(json, arena);
        if (!root.ok())
            text = Failure{ErrorKind::Parse, messages::format("json-parse-error", {{"detail", root.failure().message}})};
        else
            text = emit_yaml(root.value(), EmitOptions{});
    } catch (...) {
        return raise_current_exception();
    }
    if (!text.ok()) return raise_failure(text.failure());
    return text_to_str(text.value());
}

TESSEL_FN(fn_dump_file) {
    static const Signature sig{"dump_file", kFileNames, 2, 2};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path;
    if (!arg_str(sig, 1, a[1], path)) return nullptr;
    std::string text;
    try {
        if (!dump_text(a[0], text)) return nullptr;
    } catch (...) {
        return raise_current_exception();
    }
    // Copied so fopen gets a NUL-terminated path. An embedded NUL would silently cut the path
    // short, hence the check that follows.
    std::string p(path);
    if (p.find('\0') != std::string::npos) return write_error("path contains a NUL byte", path);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return write_error(os_error(errno), path);
    size_t wrote = std::fwrite(text.data(), 1, text.size(), f);
    // errno is read right after fwrite so the later fflush and fclose cannot overwrite the first
    // error; each later step only records an error if none is set yet.
    int err = wrote == text.size() ? 0 : errno;
    // A full disk often shows only when the buffered text is flushed and the file closed.
    if (std::fflush(f) != 0 && !err) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    // A short write that left errno at 0 still fails, reported as EIO.
    if (wrote != text.size() || err) return write_error(os_error(err ? err : EIO), path);
    Py_RETURN_NONE;
}

}  // namespace tessel::py
