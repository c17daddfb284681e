/*
 * Turns Python str and bytes arguments, and files, into the shared text the loader reads. str and
 * bytes are lent without a copy through PythonText, which holds a strong reference to the owning
 * object for as long as the text lives. Files are read whole into an owned string. Both paths
 * reject invalid UTF-8 with a module exception. shared_text_to_str goes the other way and returns
 * the original str when the text was lent by one.
 */
#include "python/input_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/messages/messages.h"
#include "core/text/utf8.h"
#include "python/errors.h"
#include "python/ref.h"

namespace tessel::py {

// The view points into the owner's buffer, so the reference taken here keeps that buffer valid.
// The caller must be attached to the interpreter.
PythonText::PythonText(PyObject* owner, std::string_view view) : owner_(Py_NewRef(owner)) { view_ = view; }

PythonText::~PythonText() {
    // The last holder may be anywhere (a document being freed, a failed load):
    // make sure this thread is attached before touching the object.
    PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(owner_);
    PyGILState_Release(state);
}

PyObject* shared_text_to_str(const SharedText& text) {
    // Only an exact str owner is handed back. A bytes owner, or text that came from a file, is
    // decoded with "surrogatepass".
    if (auto* lent = dynamic_cast<const PythonText*>(text.get())) {
        if (PyUnicode_CheckExact(lent->owner())) return Py_NewRef(lent->owner());
    }
    std::string_view v = text->view();
    return PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "surrogatepass");
}

namespace {

void raise_invalid_utf8(const std::string& detail) {
    raise_message(ExcClass::Parse, messages::format("invalid-utf8", {{"detail", detail}}));
}
}  // namespace

SharedText input_text(PyObject* obj) {
    if (PyUnicode_Check(obj)) {
        Py_ssize_t len = 0;
        // The str caches its UTF-8 form, so this buffer lives as long as the str that PythonText
        // keeps alive.
        const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
        if (!s) {
            // A str holding lone surrogates has no UTF-8 form.
            if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                PyObject *type, *value, *tb;
                PyErr_Fetch(&type, &value, &tb);
                Ref t(type), v(value), b(tb);
                // The text of the original error becomes the detail. If str() fails or has no
                // UTF-8 form, that error is cleared and a fixed detail is used instead.
                Ref text(v ? PyObject_Str(v.get()) : nullptr);
                const char* detail = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
                if (!detail) PyErr_Clear();
                raise_invalid_utf8(detail ? detail : "lone surrogate in str");
            }
            return nullptr;
        }
        return std::make_shared<const PythonText>(obj, std::string_view(s, static_cast<size_t>(len)));
    }
    if (PyBytes_Check(obj)) {
        const char* s = PyBytes_AS_STRING(obj);
        size_t len = static_cast<size_t>(PyBytes_GET_SIZE(obj));
        Utf8Check check;
        {
            Detach detach;
            check = check_utf8(std::string_view(s, len));
        }
        if (!check.ok) {
            raise_invalid_utf8(utf8_error_detail(check));
            return nullptr;
        }
        return std::make_shared<const PythonText>(obj, std::string_view(s, len));
    }
    raise_message(ExcClass::YamlType, messages::format("expected-str-or-bytes"));
    return nullptr;
}

SharedText read_text_file(std::string_view path) {
    // The copy gives fopen a NUL-terminated name. An embedded NUL would silently shorten the path,
    // so such a path is rejected first.
    std::string p(path);
    auto fail = [&](const std::string& detail) -> SharedText {
        PyObject* text = nullptr;
        std::string msg = messages::format("file-read-error", {{"detail", detail}, {"path", path}});
        // With "replace", a path whose bytes are not UTF-8 still yields an OSError message. If the
        // decode itself fails, its exception stays set.
        text = PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace");
        if (text) {
            PyErr_SetObject(PyExc_OSError, text);
            Py_DECREF(text);
        }
        return nullptr;
    };
    if (p.find('\0') != std::string::npos) return fail("path contains a NUL byte");
    std::string text;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return fail(std::strerror(errno));
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    bool bad = std::ferror(f);
    // errno is saved before fclose can change it. EIO stands in when ferror is set but errno is
    // zero.
    int err = errno;
    std::fclose(f);
    if (bad) return fail(std::strerror(err ? err : EIO));
    Utf8Check check = check_utf8(text);
    if (!check.ok) return fail("stream did not contain valid UTF-8: " + utf8_error_detail(check));
    return make_text(std::move(text));
}

}  // namespace tessel::py
