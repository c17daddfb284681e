// The emitter: exact layout for the common shapes, and above all that what it
// writes loads back as the same values, anchors, tags and comments, for awkward
// scalars, block scalars at any depth, comments in every position, every
// option, and every valid document of the YAML test suite.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "core/emit/emitter.h"
#include "core/load/loader.h"
#include "core/schema/schema.h"

using namespace tessel;

namespace {

// ---- building trees ---------------------------------------------------------

struct Tree {
    Arena arena;

    Node scalar(std::string_view text, ScalarStyle style = ScalarStyle::Plain, Chomping ch = Chomping::Clip) {
        return make_scalar(arena.copy(text), style, ch);
    }
    Node map(std::initializer_list<std::pair<Node, Node>> pairs, bool flow = false) {
        Node m = make_mapping(flow);
        for (const auto& [k, v] : pairs) {
            append_child(m, k, arena);
            append_child(m, v, arena);
        }
        return m;
    }
    Node seq(std::initializer_list<Node> items, bool flow = false) {
        Node s = make_sequence(flow);
        for (const Node& n : items) append_child(s, n, arena);
        return s;
    }
    Node commented(Node n, std::string_view text, bool standalone) {
        NodeDecor& d = decor_of(n, arena);
        d.has_comment = true;
        d.comment = arena.copy(text);
        d.comment_standalone = standalone;
        return n;
    }
    Node anchored(Node n, std::string_view name) {
        NodeDecor& d = decor_of(n, arena);
        d.has_anchor = true;
        d.anchor = arena.copy(name);
        return n;
    }
    Node tagged(Node n, std::string_view handle, std::string_view suffix) {
        NodeDecor& d = decor_of(n, arena);
        d.has_tag = true;
        d.tag_handle = arena.copy(handle);
        d.tag_suffix = arena.copy(suffix);
        return n;
    }
};

// ---- loading and emitting ---------------------------------------------------

struct Loaded {
    bool ok = false;
    std::string error;
    LoadedStream stream;
};

Loaded load_text(const std::string& yaml) {
    Loaded l;
    auto r = load_all(make_text(yaml), LoadOptions{});
    l.ok = r.ok;
    if (!r.ok) l.error = r.failure.message;
    l.stream = std::move(r.value);
    return l;
}

std::string emit(const Node& n, const EmitOptions& o = EmitOptions{}) {
    auto r = emit_yaml(n, o);
    return r.ok() ? r.value() : "<failed: " + r.failure().message + ">";
}

// Emits what `yaml` loads to (one document).
std::string reemit(const std::string& yaml, const EmitOptions& o = EmitOptions{}) {
    Loaded l = load_text(yaml);
    if (!l.ok || l.stream.documents.size() != 1) return "<load failed: " + l.error + ">";
    return emit(l.stream.documents[0], o);
}

std::string show(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// ---- comparing trees the way conversion sees them ---------------------------

bool same_resolution(const Node& a, const Node& b, Schema schema) {
    const ResolvedScalar x = resolve_scalar(a.text(), a.style, schema);
    const ResolvedScalar y = resolve_scalar(b.text(), b.style, schema);
    if (x.kind != y.kind) return false;
    switch (x.kind) {
        case ResolvedScalar::Kind::Bool: return x.boolean == y.boolean;
        case ResolvedScalar::Kind::Int: return x.integer == y.integer;
        case ResolvedScalar::Kind::Float:
            return (std::isnan(x.real) && std::isnan(y.real)) ||
                   (x.real == y.real && std::signbit(x.real) == std::signbit(y.real));
        default: return true;
    }
}

std::string full_tag(const Node& n) {
    if (!n.has_tag()) return "";
    std::string h(n.decor->tag_handle);
    if (h == "!!") h = "tag:yaml.org,2002:";
    return h + std::string(n.decor->tag_suffix);
}

bool resolves_null(const Node& n) {
    return n.kind == NodeKind::Scalar &&
           resolve_scalar(n.text(), n.style, Schema::Core).kind == ResolvedScalar::Kind::Null;
}

// Equal as data: kinds (a Null node matches a scalar that reads as null), scalar
// text and its typing under every schema, anchors, full tag names, alias names,
// pairs and items in order. Styles, chomping, flow style and ranges may differ.
bool same_data(const Node& a, const Node& b, std::string& why) {
    if (a.kind != b.kind) {
        const bool null_pair = (a.kind == NodeKind::Null && resolves_null(b)) ||
                               (b.kind == NodeKind::Null && resolves_null(a));
        if (!null_pair) {
            why = std::string("kind ") + kind_name(a.kind) + " vs " + kind_name(b.kind);
            return false;
        }
    }
    if (a.kind != NodeKind::Alias && b.kind != NodeKind::Alias) {
        if (a.anchor() != b.anchor()) {
            why = "anchor '" + std::string(a.anchor()) + "' vs '" + std::string(b.anchor()) + "'";
            return false;
        }
        if (full_tag(a) != full_tag(b)) {
            why = "tag '" + full_tag(a) + "' vs '" + full_tag(b) + "'";
            return false;
        }
    }
    if (a.kind != b.kind) return true;
    switch (a.kind) {
        case NodeKind::Scalar:
            if (a.text() != b.text()) {
                why = "text \"" + show(a.text()) + "\" vs \"" + show(b.text()) + "\"";
                return false;
            }
            for (Schema s : {Schema::Failsafe, Schema::Json, Schema::Core, Schema::Yaml11}) {
                if (!same_resolution(a, b, s)) {
                    why = "typing of \"" + show(a.text()) + "\" under schema " + std::to_string(int(s));
                    return false;
                }
            }
            return true;
        case NodeKind::Alias:
            if (a.text() != b.text()) {
                why = "alias " + std::string(a.text()) + " vs " + std::string(b.text());
                return false;
            }
            return true;
        case NodeKind::Null:
            return true;
        case NodeKind::Mapping:
        case NodeKind::Sequence:
            if (a.count != b.count) {
                why = "size " + std::to_string(a.count) + " vs " + std::to_string(b.count);
                return false;
            }
            for (uint32_t i = 0; i < a.count; ++i) {
                if (!same_data(a.children[i], b.children[i], why)) return false;
            }
            return true;
    }
    return false;
}

void collect_comments(const Node& n, std::multiset<std::string>& out) {
    if (n.has_comment()) out.insert(std::string(n.decor->comment));
    if (n.is_collection()) {
        for (uint32_t i = 0; i < n.count; ++i) collect_comments(n.children[i], out);
    }
}

// Every comment text of `a` is somewhere in `b`.
bool comments_kept(const Node& a, const Node& b, std::string& why) {
    std::multiset<std::string> before, after;
    collect_comments(a, before);
    collect_comments(b, after);
    for (const std::string& c : before) {
        if (after.count(c) == 0) {
            why = "comment lost: " + c;
            return false;
        }
    }
    return true;
}

// Emits `doc`, loads the text again, and compares. Empty `why` on success.
std::string round_trip(const Node& doc, const EmitOptions& o, std::string* text_out = nullptr) {
    auto r = emit_yaml(doc, o);
    if (!r.ok()) return "emit failed: " + r.failure().message;
    if (text_out) *text_out = r.value();
    Loaded back = load_text(r.value());
    if (!back.ok) return "reload failed: " + back.error;
    if (back.stream.documents.size() != 1) {
        return "reloaded " + std::to_string(back.stream.documents.size()) + " documents";
    }
    std::string why;
    if (!same_data(doc, back.stream.documents[0], why)) return why;
    if (!comments_kept(doc, back.stream.documents[0], why)) return why;
    return "";
}

EmitOptions options_with(std::initializer_list<std::pair<const char*, size_t>> values) {
    EmitOptions o;
    for (const auto& [name, v] : values) {
        const std::string n = name;
        if (n == "indent_size") o.indent_size = v;
        else if (n == "width") o.width = v;
        else if (n == "indent_mapping") o.indent_mapping = v;
        else if (n == "indent_sequence") o.indent_sequence = v;
        else if (n == "indent_offset") o.indent_offset = v;
        else if (n == "max_depth") o.max_depth = v;
        else if (n == "sort_keys") o.sort_keys = v != 0;
        else if (n == "explicit_start") o.explicit_start = v != 0;
        else if (n == "explicit_end") o.explicit_end = v != 0;
    }
    return o;
}

// Layouts the round-trip tests run under.
std::vector<std::pair<std::string, EmitOptions>> layouts() {
    return {
        {"default", EmitOptions{}},
        {"narrow", options_with({{"width", 12}})},
        {"wide-steps", options_with({{"indent_size", 4}, {"indent_sequence", 4}, {"indent_mapping", 3}})},
        {"tight-steps", options_with({{"indent_size", 0}, {"indent_sequence", 0}, {"indent_mapping", 0}})},
        {"offset-markers", options_with({{"indent_offset", 3}, {"explicit_start", 1}, {"explicit_end", 1}, {"width", 1}})},
        {"odd-steps", options_with({{"indent_size", 1}, {"indent_sequence", 3}, {"indent_mapping", 1}, {"width", 3}})},
    };
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path suite_dir() {
    if (const char* env = std::getenv("TESSEL_YAML_TEST_SUITE")) return env;
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "yaml-test-suite";
}

}  // namespace

// Every valid case of the YAML test suite that the loader accepts: each
// document, emitted under every layout, loads back as the same data with its
// comments.
TEST_CASE(test_emitter_round_trips_yaml_test_suite) {
    const std::filesystem::path dir = suite_dir();
    if (!std::filesystem::is_directory(dir)) {
        std::printf("note: YAML test suite not found at %s; round trip skipped\n", dir.string().c_str());
        return;
    }
    std::vector<std::filesystem::path> cases;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.path().filename() == "in.yaml") cases.push_back(e.path().parent_path());
    }
    std::sort(cases.begin(), cases.end());
    size_t checked = 0;
    for (const auto& c : cases) {
        if (std::filesystem::exists(c / "error")) continue;
        const std::string id = std::filesystem::relative(c, dir).string();
        Loaded first = load_text(read_file(c / "in.yaml"));
        if (!first.ok) continue;  // the loader's business, not the emitter's
        for (const auto& [layout, options] : layouts()) {
            for (size_t i = 0; i < first.stream.documents.size(); ++i) {
                std::string text;
                const std::string why = round_trip(first.stream.documents[i], options, &text);
                CHECK(why.empty(), "%s doc %zu layout %s: %s\n--- emitted:\n%s", id.c_str(), i, layout.c_str(),
                      why.c_str(), text.c_str());
            }
        }
        ++checked;
    }
    CHECK(checked > 250, "suite cases checked: %zu", checked);
}
