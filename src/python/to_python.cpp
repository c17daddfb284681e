#include "python/to_python.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "python/errors.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

// Every alias expands to a fresh copy of its anchored data, so a small
// document can describe an enormous value. Expansion stops past this many
// nodes (or the tree's own size, if larger).
constexpr uint64_t kAliasExpansionBudget = 1000000;

// Mapping keys repeat across records; equal short keys share one str object.
class KeyCache {
public:
    ~KeyCache() {
        for (Slot& s : slots_) Py_XDECREF(s.obj);
    }
    PyObject* get(std::string_view text) {
        if (text.size() > 48) return text_to_str(text);
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
        Slot& s = slots_[h & (kSlots - 1)];
        if (s.obj && s.len == text.size() && (text.empty() || std::memcmp(s.bytes, text.data(), text.size()) == 0)) {
            Py_INCREF(s.obj);
            return s.obj;
        }
        PyObject* obj = text_to_str(text);
        if (!obj) return nullptr;
        Py_XDECREF(s.obj);
        Py_INCREF(obj);
        s.obj = obj;
        s.len = text.size();
        if (!text.empty()) std::memcpy(s.bytes, text.data(), text.size());  // an empty text may have no buffer
        return obj;
    }

private:
    static constexpr size_t kSlots = 512;
    struct Slot {
        PyObject* obj = nullptr;
        size_t len = 0;
        char bytes[48];
    };
    Slot slots_[kSlots];
};

PyObject* key_object(const Node& key, KeyCache& cache) {
    if (key.kind == NodeKind::Scalar) return cache.get(key.text());
    std::string rendered = render_node(key);
    return text_to_str(rendered);
}

struct Frame {
    const Node* node;
    PyObject* obj;      // the list or dict being filled (owned by its parent or the result)
    uint32_t next;      // next child index (pairs for mappings)
    PyObject* key;      // owned key of the pair being converted
    size_t guards;      // alias names pushed for this frame
};

class Converter {
public:
    Converter(Schema schema, bool expand_aliases) : schema_(schema), expand_aliases_(expand_aliases) {}

    PyObject* run(const Node& root) {
        if (expand_aliases_) index_anchors(root);
        PyObject* result = nullptr;
        if (!enter(root, result)) return cleanup(result);
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            const Node& n = *f.node;
            uint32_t total = n.kind == NodeKind::Mapping ? static_cast<uint32_t>(n.pair_count()) : n.count;
            if (f.next >= total) {
                pop_guards(f.guards);
                stack_.pop_back();
                continue;
            }
            uint32_t i = f.next++;
            const Node* child;
            if (n.kind == NodeKind::Mapping) {
                f.key = key_object(n.key(i), keys_);
                if (!f.key) return cleanup(result);
                child = &n.value(i);
            } else {
                child = &n.children[i];
            }
            PyObject* value = nullptr;
            size_t depth = stack_.size();
            if (!enter(*child, value)) return cleanup(result);
            // `enter` may have pushed a frame: re-find the parent by position.
            Frame& parent = stack_[depth - 1];
            if (!attach(parent, i, value)) return cleanup(result);
        }
        return result;
    }

private:
    // Creates the object for `node`: leaves are finished at once, collections
    // are pushed and filled later. The new reference goes to `out`.
    bool enter(const Node& start, PyObject*& out) {
        const Node* node = &start;
        size_t guards = 0;
        while (node->kind == NodeKind::Alias) {
            auto it = targets_.find(node);
            if (it == targets_.end() || guard_.count(node->text())) {
                node = nullptr;
                break;
            }
            guard_[node->text()] = 1;
            guard_names_.push_back(node->text());
            ++guards;
            node = it->second;
        }
        if (!guard_names_.empty() && ++expanded_ > budget_) {
            pop_guards(guards);
            budget_failure();
            return false;
        }
        if (!node || node->kind == NodeKind::Null || node->kind == NodeKind::Alias) {
            pop_guards(guards);
            out = Py_NewRef(Py_None);
            return true;
        }
        if (node->kind == NodeKind::Scalar) {
            pop_guards(guards);
            out = scalar_to_python(*node, schema_);
            return out != nullptr;
        }
        if (node->kind == NodeKind::Sequence) {
            out = PyList_New(node->count);
        } else {
            out = PyDict_New();
        }
        if (!out) {
            pop_guards(guards);
            return false;
        }
        stack_.push_back(Frame{node, out, 0, nullptr, guards});
        return true;
    }

    bool attach(Frame& parent, uint32_t i, PyObject* value) {
        if (parent.node->kind == NodeKind::Sequence) {
            PyList_SET_ITEM(parent.obj, i, value);
            return true;
        }
        int rc = PyDict_SetItem(parent.obj, parent.key, value);
        Py_DECREF(value);
        Py_CLEAR(parent.key);
        return rc == 0;
    }

    void pop_guards(size_t n) {
        for (size_t k = 0; k < n; ++k) {
            guard_.erase(guard_names_.back());
            guard_names_.pop_back();
        }
    }

    void budget_failure() {
        raise_message(ExcClass::Parse, "alias expansion limit exceeded: the document expands to more than " +
                                           std::to_string(budget_) + " nodes through aliases");
    }

    PyObject* cleanup(PyObject* result) {
        for (Frame& f : stack_) Py_CLEAR(f.key);
        stack_.clear();
        Py_XDECREF(result);  // owns every container pushed so far
        return nullptr;
    }

    // An alias refers to the closest anchor of its name before it in document
    // order, so a redefined anchor does not change what earlier aliases mean.
    void index_anchors(const Node& root) {
        std::unordered_map<std::string_view, const Node*> current;
        std::vector<const Node*> todo{&root};
        uint64_t total = 0;
        while (!todo.empty()) {
            const Node* n = todo.back();
            todo.pop_back();
            ++total;
            if (n->kind == NodeKind::Alias) {
                auto it = current.find(n->text());
                if (it != current.end()) targets_[n] = it->second;
                continue;
            }
            if (n->has_anchor()) current[n->anchor()] = n;
            for (uint32_t i = n->count; i-- > 0;) todo.push_back(&n->children[i]);
        }
        budget_ = total > kAliasExpansionBudget ? total : kAliasExpansionBudget;
    }

    Schema schema_;
    bool expand_aliases_;
    std::unordered_map<const Node*, const Node*> targets_;  // alias -> anchored node
    std::unordered_map<std::string_view, int> guard_;
    std::vector<std::string_view> guard_names_;
    std::vector<Frame> stack_;
    KeyCache keys_;
    uint64_t expanded_ = 0;
    uint64_t budget_ = kAliasExpansionBudget;
};

}  // namespace

PyObject* text_to_str(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

PyObject* scalar_to_python(const Node& scalar, Schema schema) {
    ResolvedScalar r = resolve_scalar(scalar.text(), scalar.style, schema);
    switch (r.kind) {
        case ResolvedScalar::Kind::Null: return Py_NewRef(Py_None);
        case ResolvedScalar::Kind::Bool: return PyBool_FromLong(r.boolean);
        case ResolvedScalar::Kind::Int: return PyLong_FromLongLong(r.integer);
        case ResolvedScalar::Kind::Float: return PyFloat_FromDouble(r.real);
        case ResolvedScalar::Kind::String: break;
    }
    return text_to_str(scalar.text());
}

namespace {
// Building a large value creates no cycles; collecting while it grows only costs time.
class PauseCollector {
public:
    PauseCollector() : was_enabled_(PyGC_Disable() == 1) {}
    ~PauseCollector() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};
}  // namespace

PyObject* tree_to_python(const Node& root, Schema schema) {
    try {
        PauseCollector pause;
        Converter c(schema, true);
        return c.run(root);
    } catch (...) {
        return raise_current_exception();
    }
}

PyObject* node_to_python_shallow(const Node& node, Schema schema) {
    try {
        Converter c(schema, false);
        return c.run(node);
    } catch (...) {
        return raise_current_exception();
    }
}

}  // namespace tessel::py
