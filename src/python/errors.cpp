/*
 * Creates the module's exception classes once and turns internal failures into Python exceptions.
 * init_exception_classes builds the classes from kSpecs in table order under a once flag, so the
 * table order must match ExcClass and each base must come before its subclass. raise_message and
 * raise_failure set an exception and return nullptr, so callers can return their result directly.
 */
#include "python/errors.h"

#include <mutex>
#include <new>
#include <string>

#include "python/ref.h"

namespace tessel::py {

namespace {
// One exception class to create: its dotted name for Python, its short name for messages, and its
// base.
struct ClassSpec {
    const char* dotted;
    const char* name;
    int base;  // index of a class here, or -1 ValueError, -2 TypeError
};
// YamlTagSkip derives from the tag error, whose entry comes earlier, so its base exists by the
// time it is built.
constexpr ClassSpec kSpecs[] = {
    {"tessel_yaml.YamlDuplicateKeyError", "YamlDuplicateKeyError", -1},
    {"tessel_yaml.YamlEditError", "YamlEditError", -1},
    {"tessel_yaml.YamlMaxDepthError", "YamlMaxDepthError", -1},
    {"tessel_yaml.YamlParseError", "YamlParseError", -1},
    {"tessel_yaml.YamlPathError", "YamlPathError", -1},
    {"tessel_yaml.YamlSerializeError", "YamlSerializeError", -1},
    {"tessel_yaml.YamlTagError", "YamlTagError", -1},
    {"tessel_yaml.YamlTagSkip", "YamlTagSkip", static_cast<int>(ExcClass::Tag)},
    {"tessel_yaml.YamlTypeError", "YamlTypeError", -2},
    {"tessel_yaml.YamlValidateError", "YamlValidateError", -1},
};
// Indexed by ExcClass; slots stay null until init_exception_classes fills them.
PyObject* g_classes[static_cast<int>(ExcClass::Count)] = {};
std::once_flag g_once;
bool g_ok = false;
}  // namespace

bool init_exception_classes() {
    // Runs the build once per process. If a class fails to build, the lambda returns early with
    // g_ok false, and later calls do not retry.
    std::call_once(g_once, [] {
        for (int i = 0; i < static_cast<int>(ExcClass::Count); ++i) {
            const ClassSpec& s = kSpecs[i];
            PyObject* base = s.base == -1 ? PyExc_ValueError : s.base == -2 ? PyExc_TypeError : g_classes[s.base];
            PyObject* cls = PyErr_NewExceptionWithDoc(s.dotted, nullptr, base, nullptr);
            // Classes already built stay registered, and PyErr_NewExceptionWithDoc leaves its
            // exception pending for the first caller.
            if (!cls) return;
            g_classes[i] = cls;  // kept for the life of the process
        }
        g_ok = true;
    });
    // On calls after a failed build no Python error is pending, so a generic RuntimeError is set
    // to keep the error contract.
    if (!g_ok && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "exception classes unavailable");
    return g_ok;
}

PyObject* exception_class(ExcClass cls) { return g_classes[static_cast<int>(cls)]; }
const char* exception_name(ExcClass cls) { return kSpecs[static_cast<int>(cls)].name; }

// Decoded with "replace" so invalid UTF-8 in a message still produces an exception.
PyObject* raise_message(ExcClass cls, std::string_view message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return nullptr;
    PyErr_SetObject(exception_class(cls), text);
    Py_DECREF(text);
    return nullptr;
}

// Core error kinds map to the module's classes, the Builtin kinds to the matching standard
// exceptions, and NoMemory to MemoryError.
PyObject* raise_failure(const Failure& f) {
    PyObject* type = nullptr;
    switch (f.kind) {
        case ErrorKind::Parse: return raise_message(ExcClass::Parse, f.message);
        case ErrorKind::Serialize: return raise_message(ExcClass::Serialize, f.message);
        case ErrorKind::Tag: return raise_message(ExcClass::Tag, f.message);
        case ErrorKind::YamlType: return raise_message(ExcClass::YamlType, f.message);
        case ErrorKind::Validate: return raise_message(ExcClass::Validate, f.message);
        case ErrorKind::Edit: return raise_message(ExcClass::Edit, f.message);
        case ErrorKind::Path: return raise_message(ExcClass::Path, f.message);
        case ErrorKind::MaxDepth: return raise_message(ExcClass::MaxDepth, f.message);
        case ErrorKind::DuplicateKey: return raise_message(ExcClass::DuplicateKey, f.message);
        case ErrorKind::BuiltinType: type = PyExc_TypeError; break;
        case ErrorKind::BuiltinValue: type = PyExc_ValueError; break;
        case ErrorKind::BuiltinIndex: type = PyExc_IndexError; break;
        case ErrorKind::BuiltinKey: type = PyExc_KeyError; break;
        case ErrorKind::BuiltinOS: type = PyExc_OSError; break;
        case ErrorKind::BuiltinOverflow: type = PyExc_OverflowError; break;
        case ErrorKind::BuiltinRuntime: type = PyExc_RuntimeError; break;
        case ErrorKind::NoMemory: return PyErr_NoMemory();
    }
    PyObject* text = PyUnicode_DecodeUTF8(f.message.data(), static_cast<Py_ssize_t>(f.message.size()), "replace");
    if (!text) return nullptr;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    return nullptr;
}

// Formats as "Type: text", for example "KeyError: 'x'", with a placeholder text when str() fails.
std::string describe_exception(PyObject* exc) {
    std::string out;
    Ref qualname(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(exc)), "__qualname__"));
    const char* q = qualname ? PyUnicode_AsUTF8(qualname.get()) : nullptr;
    if (!q) {
        PyErr_Clear();
        q = Py_TYPE(exc)->tp_name;
    }
    out = q;
    Ref text(PyObject_Str(exc));
    const char* t = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (!t) {
        PyErr_Clear();
        return out + ": <exception str() failed>";
    }
    return out + ": " + t;
}

// Must be called from inside a catch handler, since it rethrows the exception being handled to
// sort it by type.
PyObject* raise_current_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
        return nullptr;
    }
}

}  // namespace tessel::py
