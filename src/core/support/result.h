// Failures travel through the core as values; only the Python layer raises.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessel {

// Which exception the Python layer raises for a failure.
enum class ErrorKind {
    Parse,          // YamlParseError
    Serialize,      // YamlSerializeError
    Tag,            // YamlTagError
    YamlType,       // YamlTypeError
    Validate,       // YamlValidateError
    Edit,           // YamlEditError
    Path,           // YamlPathError
    MaxDepth,       // YamlMaxDepthError
    DuplicateKey,   // YamlDuplicateKeyError
    BuiltinType,    // TypeError
    BuiltinValue,   // ValueError
    BuiltinIndex,   // IndexError
    BuiltinKey,     // KeyError
    BuiltinOS,      // OSError
    BuiltinOverflow,// OverflowError
    BuiltinRuntime, // RuntimeError
    NoMemory,       // MemoryError
};

struct Failure {
    ErrorKind kind;
    std::string message;
};

template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Failure failure) : v_(std::move(failure)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    Failure& failure() { return std::get<1>(v_); }
    const Failure& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tessel
