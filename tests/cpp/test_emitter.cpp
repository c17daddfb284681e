// The emitter: exact layout for the common shapes, and above all that what it
// writes loads back as the same values, anchors, tags and comments, for awkward
// scalars, block scalars at any depth, comments in every position, every
// option, and every valid document of the YAML test suite.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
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
    // Nodes built here hold texts copied into the arena, and append_child is given the same arena,
    // so the nodes are used only while their Tree lives.
    Arena arena;

    // Copying first lets callers pass temporaries, such as the strings built from a serial number
    // in the generator test.
    Node scalar(std::string_view text, ScalarStyle style = ScalarStyle::Plain, Chomping ch = Chomping::Clip) {
        return make_scalar(arena.copy(text), style, ch);
    }
    // Each pair becomes two consecutive children, key then value, so keys sit at even indices;
    // same_data relies on that order.
    Node map(std::initializer_list<std::pair<Node, Node>> pairs, bool flow = false) {
        Node m = make_mapping(flow);
        for (const auto& [k, v] : pairs) {
            append_child(m, k, arena);
            append_child(m, v, arena);
        }
        return m;
    }
    // flow selects the bracketed form; items are appended in the order given.
    Node seq(std::initializer_list<Node> items, bool flow = false) {
        Node s = make_sequence(flow);
        for (const Node& n : items) append_child(s, n, arena);
        return s;
    }
    // standalone marks a comment written on a line of its own above the node; otherwise it goes at
    // the end of the node's line, as the layout cases below show.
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
    // Handle and suffix are kept apart, such as !! with str, ! with local, or a full prefix with
    // its suffix; full_tag joins them.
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
    // error is filled only when ok is false; stream holds every document of the text.
    bool ok = false;
    std::string error;
    LoadedStream stream;
};

// load_all keeps every document of a stream, so round_trip can reject output that reads back as
// more than one.
Loaded load_text(const std::string& yaml) {
    Loaded l;
    auto r = load_all(make_text(yaml), LoadOptions{});
    l.ok = r.ok;
    if (!r.ok) l.error = r.failure.message;
    l.stream = std::move(r.value);
    return l;
}

// A failure becomes marker text rather than an empty string, so an exact-layout check fails
// visibly and shows the message.
std::string emit(const Node& n, const EmitOptions& o = EmitOptions{}) {
    auto r = emit_yaml(n, o);
    return r.ok() ? r.value() : "<failed: " + r.failure().message + ">";
}

// Emits what `yaml` loads to (one document).
std::string reemit(const std::string& yaml, const EmitOptions& o = EmitOptions{}) {
    Loaded l = load_text(yaml);
    // Input that fails to load or holds other than one document gives a marker that no expected
    // layout can equal.
    if (!l.ok || l.stream.documents.size() != 1) return "<load failed: " + l.error + ">";
    return emit(l.stream.documents[0], o);
}

// Only line feed, tab and carriage return are escaped, so differences in white space show up in
// failure messages; other bytes are printed as they are.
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
    // Each node is typed with its own style, so a Literal 123 and a plain 123 differ under core,
    // string against integer, while a single-quoted 123 and a plain one agree.
    const ResolvedScalar x = resolve_scalar(a.text(), a.style, schema);
    const ResolvedScalar y = resolve_scalar(b.text(), b.style, schema);
    if (x.kind != y.kind) return false;
    switch (x.kind) {
        case ResolvedScalar::Kind::Bool: return x.boolean == y.boolean;
        case ResolvedScalar::Kind::Int: return x.integer == y.integer;
        case ResolvedScalar::Kind::Float:
            // Two NaNs count as equal, and zeros must also agree in sign.
            return (std::isnan(x.real) && std::isnan(y.real)) ||
                   (x.real == y.real && std::signbit(x.real) == std::signbit(y.real));
        default: return true;
    }
}

// Only the !! handle is expanded, so !!str and a handle written as tag:yaml.org,2002: with suffix
// str give the same name; an untagged node gives the empty string.
std::string full_tag(const Node& n) {
    if (!n.has_tag()) return "";
    std::string h(n.decor->tag_handle);
    if (h == "!!") h = "tag:yaml.org,2002:";
    return h + std::string(n.decor->tag_suffix);
}

// Nullness is judged under core only, whatever schema later reads the document.
bool resolves_null(const Node& n) {
    return n.kind == NodeKind::Scalar &&
           resolve_scalar(n.text(), n.style, Schema::Core).kind == ResolvedScalar::Kind::Null;
}

// Equal as data: kinds (a Null node matches a scalar that reads as null), scalar
// text and its typing under every schema (keys become Python keys by their text
// alone), anchors, full tag names, alias names, pairs and items in order.
// Styles, chomping, flow style and ranges may differ.
bool same_data(const Node& a, const Node& b, std::string& why, bool key = false) {
    // A Null node may come back as a scalar that core reads as null, such as ~ or plain empty
    // text, and the reverse; any other change of kind fails.
    if (a.kind != b.kind) {
        const bool null_pair = (a.kind == NodeKind::Null && resolves_null(b)) ||
                               (b.kind == NodeKind::Null && resolves_null(a));
        if (!null_pair) {
            why = std::string("kind ") + kind_name(a.kind) + " vs " + kind_name(b.kind);
            return false;
        }
    }
    // Aliases carry no properties of their own, so anchors and tags are compared only when neither
    // side is an alias.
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
    // Past this point kinds differ only for the tolerated null pair, which has nothing further to
    // compare.
    if (a.kind != b.kind) return true;
    switch (a.kind) {
        case NodeKind::Scalar:
            if (a.text() != b.text()) {
                why = "text \"" + show(a.text()) + "\" vs \"" + show(b.text()) + "\"";
                return false;
            }
            // Values must type alike under all four schemas, so a Literal true written back plain
            // would fail under core.
            for (Schema s : {Schema::Failsafe, Schema::Json, Schema::Core, Schema::Yaml11}) {
                if (!key && !same_resolution(a, b, s)) {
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
                // Even-indexed children of a mapping are keys, so they are compared by text
                // without typing.
                const bool is_key = a.kind == NodeKind::Mapping && i % 2 == 0;
                if (!same_data(a.children[i], b.children[i], why, is_key)) return false;
            }
            return true;
    }
    // Reached only for a kind the switch does not list.
    return false;
}

// Pre-order walk over every child, keys included, gathering each comment text.
void collect_comments(const Node& n, std::multiset<std::string>& out) {
    if (n.has_comment()) out.insert(std::string(n.decor->comment));
    if (n.is_collection()) {
        for (uint32_t i = 0; i < n.count; ++i) collect_comments(n.children[i], out);
    }
}

// Every comment text of `a` is somewhere in `b`.
bool comments_kept(const Node& a, const Node& b, std::string& why) {
    // Only presence is checked: a comment counts as kept if its text occurs at least once in b,
    // wherever it sits, and extra comments in b are allowed.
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
    // Order: emit, load the text back, demand exactly one document, then compare data and
    // comments; the first failing step names the reason.
    auto r = emit_yaml(doc, o);
    if (!r.ok()) return "emit failed: " + r.failure().message;
    // The text is handed out before reloading, so callers can print it even when the reload fails.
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

// Options are set by name; a name not listed here is ignored and leaves the default, and the
// boolean options treat any nonzero value as true.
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
    // Beside the defaults: widths of 12, 3 and 1 fold plain text at nearly every space, zero and
    // odd indentation steps test alignment, and offset-markers adds a leading offset with document
    // start and end markers.
    return {
        {"default", EmitOptions{}},
        {"narrow", options_with({{"width", 12}})},
        {"wide-steps", options_with({{"indent_size", 4}, {"indent_sequence", 4}, {"indent_mapping", 3}})},
        {"tight-steps", options_with({{"indent_size", 0}, {"indent_sequence", 0}, {"indent_mapping", 0}})},
        {"offset-markers", options_with({{"indent_offset", 3}, {"explicit_start", 1}, {"explicit_end", 1}, {"width", 1}})},
        {"odd-steps", options_with({{"indent_size", 1}, {"indent_sequence", 3}, {"indent_mapping", 1}, {"width", 3}})},
    };
}

// Documents that hold `node` in every position a node can take.
std::vector<std::pair<std::string, Node>> placements(Tree& t, const Node& node) {
    // Ten documents per node: as root, value, key, sequence item, deep inside mixed collections,
    // value of a compact mapping in a sequence, nested item, inside a sequence used as key and as
    // that key's value, flow item, and both key and value of one flow pair.
    const Node one = t.scalar("1");
    return {
        {"root", node},
        {"value", t.map({{t.scalar("k"), node}, {t.scalar("j"), one}})},
        {"key", t.map({{node, one}, {t.scalar("j"), one}})},
        {"item", t.seq({node, one})},
        {"nested value", t.map({{t.scalar("a"), t.map({{t.scalar("b"), t.seq({t.map({{t.scalar("c"), node}})})}})}})},
        {"compact value", t.seq({t.map({{t.scalar("k"), node}, {t.scalar("j"), one}}), one})},
        {"nested item", t.seq({t.seq({node, one}), one})},
        {"explicit key", t.map({{t.seq({node}), node}})},
        {"flow item", t.map({{t.scalar("k"), t.seq({node, one}, true)}})},
        {"flow key and value", t.map({{t.scalar("k"), t.map({{node, node}, {one, one}}, true)}})},
    };
}

// A fresh scalar 1 from the tree's arena.
Node one_of(Tree& t) { return t.scalar("1"); }

// Binary mode keeps every byte, so CRLF line ends in suite files reach the loader unchanged.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// TESSEL_YAML_TEST_SUITE overrides the location; otherwise a shared/yaml-test-suite directory
// three levels above this file's directory, as __FILE__ gives it, is used.
std::filesystem::path suite_dir() {
    if (const char* env = std::getenv("TESSEL_YAML_TEST_SUITE")) return env;
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "yaml-test-suite";
}

}  // namespace

// Every valid case of the YAML test suite that the loader accepts: each
// document, emitted under every layout, loads back as the same data with its
// comments.
TEST_CASE(test_emitter_round_trips_yaml_test_suite) {
    // A missing suite prints a note and returns without any check, so it neither passes nor fails.
    const std::filesystem::path dir = suite_dir();
    if (!std::filesystem::is_directory(dir)) {
        std::printf("note: YAML test suite not found at %s; round trip skipped\n", dir.string().c_str());
        return;
    }
    std::vector<std::filesystem::path> cases;
    // Every directory holding an in.yaml is a case; sorting gives a stable order for failure
    // reports.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.path().filename() == "in.yaml") cases.push_back(e.path().parent_path());
    }
    std::sort(cases.begin(), cases.end());
    size_t checked = 0;
    for (const auto& c : cases) {
        // A case with an error file holds invalid input and is skipped.
        if (std::filesystem::exists(c / "error")) continue;
        const std::string id = std::filesystem::relative(c, dir).string();
        Loaded first = load_text(read_file(c / "in.yaml"));
        if (!first.ok) continue;  // the loader's business, not the emitter's
        // Each document of the case is round-tripped under each of the six layouts.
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
    // Guards against a suite directory that exists but yields few usable cases: more than 250 must
    // have been checked.
    CHECK(checked > 250, "suite cases checked: %zu", checked);
}

// ---- exact layout -----------------------------------------------------------

TEST_CASE(test_emitter_layout_of_common_shapes) {
    struct Case {
        const char* yaml;
        EmitOptions options;
        const char* expected;
    };
    const Case cases[] = {
        {"a: 1\n", EmitOptions{}, "a: 1\n"},
        {"a: 1\n", options_with({{"explicit_start", 1}, {"explicit_end", 1}}), "---\na: 1\n...\n"},
        {"b: &x !t\n  c: 1\n", EmitOptions{}, "b: &x !t\n  c: 1\n"},
        {"b: &x !t\n  c: 1\n", options_with({{"indent_mapping", 4}}), "b: &x !t\n    c: 1\n"},
        {"- a: 1\n  b: 2\n", EmitOptions{}, "- a: 1\n  b: 2\n"},
        // Later keys of a compact mapping must line up with the first one.
        {"- a: 1\n  b: 2\n", options_with({{"indent_sequence", 4}}), "-   a: 1\n    b: 2\n"},
        {"- - a\n  - b\n", EmitOptions{}, "- \n  - a\n  - b\n"},
        {"- - a\n  - b\n", options_with({{"indent_sequence", 4}}), "- \n    - a\n    - b\n"},
        {"k: &x {a: 1}\n", EmitOptions{}, "k: &x {a: 1}\n"},
        {"k: [a, [b, c], {d: e}]\n", EmitOptions{}, "k: [a, [b, c], {d: e}]\n"},
        {"- &a x\n- *a\n", EmitOptions{}, "- &a x\n- *a\n"},
        {"&r\na: 1\n", EmitOptions{}, "&r \na: 1\n"},
        {"k:\n- a\n", options_with({{"indent_mapping", 0}}), "k:\n- a\n"},
        {"k:\n  j: 1\n", options_with({{"indent_mapping", 0}}), "k:\n j: 1\n"},
        {"a:\n  b: 1\n", options_with({{"indent_offset", 2}}), "  a:\n    b: 1\n"},
        {"k: ~\nj:\nl: null\n", EmitOptions{}, "k: ~\nj: \nl: null\n"},
        {"a: {}\nb: []\n", EmitOptions{}, "a: {}\nb: []\n"},
        {"{a, b: }\n", EmitOptions{}, "{a, b}\n"},
        {"[a, '', b]\n", EmitOptions{}, "[a, '', b]\n"},
        {"- \"a:b\"\n- \"x # y\"\n- \"-x\"\n- abc123\n- true\n- -5\n- -1.5e3\n", EmitOptions{},
         "- \"a:b\"\n- \"x # y\"\n- \"-x\"\n- abc123\n- true\n- -5\n- -1.5e3\n"},
        {"k: \"tab\\t slash/ one\\x01 nel\\x85 ls\\u2028 bom\\ufeff\"\n", EmitOptions{},
         "k: \"tab\\t slash\\/ one\\u0001 nel\\u0085 ls\\u2028 bom\\ufeff\"\n"},
        {"k: 'it''s'\n", EmitOptions{}, "k: 'it''s'\n"},
        {"k: 'two\n\n  lines'\n", EmitOptions{}, "k: \"two\\nlines\"\n"},
    };
    // Each case is loaded, emitted with its options and compared byte for byte.
    for (const Case& c : cases) {
        const std::string got = reemit(c.yaml, c.options);
        CHECK(got == c.expected, "%s => %s (expected %s)", show(c.yaml).c_str(), show(got).c_str(),
              show(c.expected).c_str());
    }
}

TEST_CASE(test_emitter_writes_empty_collections_as_flow) {
    // Empty collections are written in flow form, even as root or item, and an anchor goes before
    // the brackets.
    Tree t;
    CHECK(emit(t.map({})) == "{}\n", "empty root mapping");
    CHECK(emit(t.seq({})) == "[]\n", "empty root sequence");
    CHECK(emit(t.seq({t.map({}), t.anchored(t.seq({}), "e")})) == "- {}\n- &e []\n", "empty items");
    CHECK(emit(t.map({{t.scalar("k"), t.map({})}})) == "k: {}\n", "empty value");
    CHECK(round_trip(t.map({{t.scalar("k"), t.seq({})}}), EmitOptions{}).empty(), "reads back");
}

TEST_CASE(test_emitter_sorts_block_mapping_keys_by_bytes) {
    const EmitOptions sorted = options_with({{"sort_keys", 1}});
    // Sorting compares bytes, so B (0x42) comes before a (0x61), and a key that is a prefix of
    // another comes first.
    CHECK(reemit("b: 1\na: 2\nB: 3\n", sorted) == "B: 3\na: 2\nb: 1\n", "byte order");
    CHECK(reemit("ab: 1\na: 2\n", sorted) == "a: 2\nab: 1\n", "prefix first");
    CHECK(reemit("k: {b: 1, a: 2}\n", sorted) == "k: {b: 1, a: 2}\n", "flow mapping keeps its order");
    // A compact mapping in a block sequence is a block mapping too and gets sorted.
    CHECK(reemit("- b: 1\n  a: 2\n", sorted) == "- a: 2\n  b: 1\n", "compact mapping sorted too");
    // A collection key sorts as empty text, so ? [x] goes before every non-empty key.
    CHECK(reemit("b: 1\n? [x]\n: 2\na: 3\n", sorted) == "? [x]\n: 2\na: 3\nb: 1\n",
          "a non-scalar key sorts as empty text");
    CHECK(reemit("b: 1\na: 2\n") == "b: 1\na: 2\n", "stored order without sorting");
    // Sorting would put an alias before its anchor: the stored order stays.
    CHECK(reemit("b: &x 1\na: *x\n", sorted) == "b: &x 1\na: *x\n", "alias keeps its anchor first");
    // The alias inside y's flow sequence counts as well: sorting would move y before z's anchor.
    CHECK(reemit("k:\n  z: &x 1\n  y: [*x]\nc: 0\n", sorted) == "k:\n  z: &x 1\n  y: [*x]\nc: 0\n",
          "nested alias");
    // Here sorting keeps each anchor before its alias, so it goes ahead: a, b, c.
    CHECK(reemit("b: &x 1\nc: *x\na: 0\n", sorted) == "a: 0\nb: &x 1\nc: *x\n", "harmless sorting still sorts");
    CHECK(reemit("- &x 1\n- {b: &x 2, a: *x}\n", sorted) == "- &x 1\n- {b: &x 2, a: *x}\n",
          "flow mappings are not sorted");
    // Sorting b and a would let *x refer to the first &x, value 1, instead of 2, so the stored
    // order is kept.
    CHECK(reemit("- &x 1\n- b: &x 2\n  a: *x\n", sorted) == "- &x 1\n- b: &x 2\n  a: *x\n",
          "an alias would meet another anchor of its name");
}

TEST_CASE(test_emitter_depth_limit) {
    Tree t;
    // A chain of sequences whose innermost scalar sits at depth `levels`.
    auto chain = [&t](size_t levels) {
        Node n = t.scalar("x");
        // Each pass wraps the current node in a new one-item block sequence.
        for (size_t i = 0; i < levels; ++i) {
            Node s = make_sequence();
            append_child(s, n, t.arena);
            n = s;
        }
        return n;
    };
    // With default options a scalar at depth 1000 is refused and one at 999 is accepted.
    const Node deep = chain(1000);
    auto r = emit_yaml(deep, EmitOptions{});
    CHECK(!r.ok() && r.failure().kind == ErrorKind::MaxDepth, "depth 1000 refused");
    CHECK(!r.ok() && r.failure().message.find("1000") != std::string::npos, "message names the limit: %s",
          r.ok() ? "" : r.failure().message.c_str());
    CHECK(emit_yaml(chain(999), EmitOptions{}).ok(), "depth 999 accepted");
    // With max_depth 1 a mapping's key scalar already counts as a level beyond the limit, and the
    // message shows (max=1).
    auto small = emit_yaml(t.map({{t.scalar("a"), t.scalar("b")}}), options_with({{"max_depth", 1}}));
    CHECK(!small.ok() && small.failure().message.find("(max=1)") != std::string::npos, "keys count: %s",
          small.ok() ? small.value().c_str() : small.failure().message.c_str());
    // max_depth 0 refuses even a lone root scalar.
    CHECK(!emit_yaml(t.scalar("a"), options_with({{"max_depth", 0}})).ok(), "max_depth 0 refuses everything");
    // Two nested flow sequences around a scalar exceed max_depth 2, as block ones would.
    auto flow = emit_yaml(t.seq({t.seq({t.scalar("x")}, true)}, true), options_with({{"max_depth", 2}}));
    CHECK(!flow.ok() && flow.failure().kind == ErrorKind::MaxDepth, "flow content counts too");

    // Nesting far beyond any native stack, block and flow (block text grows
    // with the square of the depth, so it stays shallower).
    EmitOptions unlimited = options_with({{"max_depth", 1u << 30}, {"indent_sequence", 1}});
    auto huge = emit_yaml(chain(5000), unlimited);
    CHECK(huge.ok() && huge.value().size() > 5000 * 2500, "deep block nesting written");
    Node f = t.scalar("x");
    // 200000 one-item flow sequences nested around a single scalar.
    for (int i = 0; i < 200000; ++i) {
        Node s = make_sequence(true);
        append_child(s, f, t.arena);
        f = s;
    }
    auto huge_flow = emit_yaml(f, unlimited);
    // 200000 opening brackets, x, 200000 closing brackets and a final line break make 400002
    // bytes.
    CHECK(huge_flow.ok() && huge_flow.value().size() == 400002, "deep flow nesting written");
}

TEST_CASE(test_emitter_refuses_absurd_indentation) {
    Tree t;
    // One more than kMaxEmitIndent for indent_sequence is a Serialize failure naming the option;
    // the limit itself is accepted.
    auto r = emit_yaml(t.seq({t.scalar("a")}), options_with({{"indent_sequence", kMaxEmitIndent + 1}}));
    CHECK(!r.ok() && r.failure().kind == ErrorKind::Serialize, "serialize failure");
    CHECK(!r.ok() && r.failure().message.find("indent_sequence") != std::string::npos, "names the option");
    CHECK(emit_yaml(t.seq({t.scalar("a")}), options_with({{"indent_sequence", kMaxEmitIndent}})).ok(), "limit itself ok");
}

// ---- scalars read back the same --------------------------------------------

TEST_CASE(test_emitter_quotes_plain_text_that_would_not_read_back) {
    // Texts that start or end with spaces, start with an indicator, hold colons or hashes, look
    // like document markers, contain control or break characters, or read as typed values, plus
    // one long text to fold; each is tried plain in every placement and layout.
    const char* texts[] = {
        " lead", "trail ", "'quote", "\"dq", "|bar", ">gt", "?", "? q", "?q", ",c", "%p", "!b", "&a", "*s",
        "@at", "`bt", "#h", "- d", "-", "---", "...", "... x", "a: b", "a:", ":a", "a #b", "a#b", "tab\there",
        "two\nlines", "ctl\x01", "del\x7f", "nel\xc2\x85", "ls\xe2\x80\xa8", "bom\xef\xbb\xbf", "it's", "say \"hi\"",
        "[x]", "{x}", "a,b", "a[0]", "}", "true", "123", "1.5", "null", "~", "0x1F", ".inf", "-.inf", "-5",
        "yes", "a  b", "a \xe3\x80\x80" "b", "\xe3\x80\x80", "\xc2\xa0x",
        "word word word word word word word word word word word word word word word word word word word",
        "a - b ? c : d", "x y", "x  y  z",
    };
    Tree t;
    for (const char* text : texts) {
        // Passing requires the same text and the same typing under every schema, not the same
        // style.
        for (auto& [where, doc] : placements(t, t.scalar(text))) {
            for (const auto& [layout, options] : layouts()) {
                std::string out;
                const std::string why = round_trip(doc, options, &out);
                CHECK(why.empty(), "plain \"%s\" as %s, %s: %s\n%s", show(text).c_str(), where.c_str(),
                      layout.c_str(), why.c_str(), out.c_str());
            }
        }
    }
}

TEST_CASE(test_emitter_quoted_styles_read_back) {
    // Quoted texts with empty or blank content, quotes, breaks, control characters, backslashes
    // and typed words, in both quoted styles, every placement, and the default layout only.
    const char* texts[] = {"", " ", "a'b", "a\"b", "line\nbreak", "cr\rx", "\t", "\\", "#", "a: b", "\xc2\x85",
                           "x\xe2\x80\xa9y", "\x1b[0m", "null", "12", "tail\n", "\n\n"};
    Tree t;
    for (const char* text : texts) {
        for (ScalarStyle style : {ScalarStyle::SingleQuoted, ScalarStyle::DoubleQuoted}) {
            for (auto& [where, doc] : placements(t, t.scalar(text, style))) {
                const std::string why = round_trip(doc, EmitOptions{});
                CHECK(why.empty(), "style %d \"%s\" as %s: %s", int(style), show(text).c_str(), where.c_str(),
                      why.c_str());
            }
        }
    }
}

TEST_CASE(test_emitter_folds_plain_scalars_only_between_words) {
    struct Case {
        const char* text;
        size_t width;
        const char* expected;
    };
    // Width 0 turns folding off, an unbroken word is never split however narrow the width, and
    // continuation lines are indented two spaces under the key.
    const Case cases[] = {
        // A 100-byte value splits at the last space before byte 80.
        {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt",
         80,
         "k: aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp\n"
         "  qqqq rrrr ssss tttt\n"},
        {"abc def ghi", 5, "k: abc\n  def\n  ghi\n"},
        // No space within the width: the first fold point after it.
        {"abcdefgh ij", 4, "k: abcdefgh\n  ij\n"},
        // Never at a double space, nor before an indicator.
        {"ab  cd ef", 4, "k: ab  cd\n  ef\n"},
        {"ab -c de", 3, "k: ab -c\n  de\n"},
        {"abcdefghij", 3, "k: abcdefghij\n"},
        {"ab cd ef gh", 0, "k: ab cd ef gh\n"},
    };
    Tree t;
    for (const Case& c : cases) {
        // Each case is checked twice: the exact text, and that the folded text reads back as the
        // same string.
        const Node doc = t.map({{t.scalar("k"), t.scalar(c.text)}});
        EmitOptions o = options_with({{"width", c.width}});
        const std::string got = emit(doc, o);
        CHECK(got == c.expected, "width %zu: %s (expected %s)", c.width, show(got).c_str(), show(c.expected).c_str());
        CHECK(round_trip(doc, o).empty(), "reads back: %s", c.text);
    }
    // Continuation lines stay inside the enclosing node at any depth.
    const Node nested = t.map({{t.scalar("a"), t.seq({t.map({{t.scalar("b"), t.scalar("x y z w")}})})}});
    // The continuation lines start at column 6, two past the b of the compact mapping.
    CHECK(emit(nested, options_with({{"width", 3}})) == "a:\n  - b: x\n      y\n      z\n      w\n", "nested: %s",
          show(emit(nested, options_with({{"width", 3}}))).c_str());
    CHECK(round_trip(nested, options_with({{"width", 3}})).empty(), "nested reads back");
    // Multi-byte text is cut only at spaces, so never inside a character.
    const Node wide = t.map({{t.scalar("k"), t.scalar("日本語 日本語 日本語 日本語")}});
    // Each word is three three-byte characters, nine bytes, so a cut away from a space would split
    // a character.
    CHECK(round_trip(wide, options_with({{"width", 7}})).empty(), "utf-8 reads back");
}

TEST_CASE(test_emitter_block_scalars_read_back_at_any_depth) {
    // Texts with leading spaces, tabs, trailing blanks, lines that look like markers, sequences or
    // mappings, and carriage returns; each runs in both block styles, all three chompings, ten
    // placements and six layouts, 11160 round trips in all.
    const char* texts[] = {
        "", "\n", "\n\n", "a", "a\n", "a\n\n", "a\n\n\n", " lead", " lead\n", "  \nx", "\nlead empty", "a\nb",
        "a\n\nb\n", "a\n b\nc", "a\n\n b", " a\n\nb", "\tx\ny", "tail \n", "a\n  \nb", "x\n  ", "# not a comment\n", "\n\tx", "\t", "\t\n\n\t",
        "---\n...\n", "- a\n- b\n", "key: value\n", "123", "true\n", "cr\r\n", "nel\xc2\x85",
    };
    const Chomping chompings[] = {Chomping::Strip, Chomping::Clip, Chomping::Keep};
    Tree t;
    for (const char* text : texts) {
        for (ScalarStyle style : {ScalarStyle::Literal, ScalarStyle::Folded}) {
            for (Chomping ch : chompings) {
                for (auto& [where, doc] : placements(t, t.scalar(text, style, ch))) {
                    for (const auto& [layout, options] : layouts()) {
                        std::string out;
                        const std::string why = round_trip(doc, options, &out);
                        CHECK(why.empty(), "%s \"%s\" chomp %d as %s, %s: %s\n%s",
                              style == ScalarStyle::Literal ? "literal" : "folded", show(text).c_str(), int(ch),
                              where.c_str(), layout.c_str(), why.c_str(), out.c_str());
                    }
                }
            }
        }
    }
}

TEST_CASE(test_emitter_block_scalar_headers) {
    struct Case {
        const char* text;
        ScalarStyle style;
        Chomping chomping;
        const char* expected;
    };
    // Clip on x with no trailing break is written as strip, and on x with two breaks as keep,
    // while keep on a single break stays keep; folded text with more-indented lines keeps them
    // indented under the header.
    const Case cases[] = {
        {"x\ny\n", ScalarStyle::Literal, Chomping::Clip, "k: |\n  x\n  y\n"},
        // The chomping follows the value, whatever the node carried.
        {"x", ScalarStyle::Literal, Chomping::Clip, "k: |-\n  x\n"},
        {"x\n\n", ScalarStyle::Literal, Chomping::Clip, "k: |+\n  x\n\n"},
        {"x\n", ScalarStyle::Literal, Chomping::Keep, "k: |+\n  x\n"},
        // A leading space needs the indentation digit, after the sign.
        {" x", ScalarStyle::Literal, Chomping::Strip, "k: |-2\n   x\n"},
        // Folded keeps each line break by doubling it between normal lines.
        {"a\nb\n", ScalarStyle::Folded, Chomping::Clip, "k: >\n  a\n\n  b\n"},
        {"a b\n  c\n", ScalarStyle::Folded, Chomping::Clip, "k: >\n  a b\n    c\n"},
        // An empty line then a more-indented line: readers disagree, so literal.
        {"a\n\n b\n", ScalarStyle::Folded, Chomping::Clip, "k: |\n  a\n\n   b\n"},
        // Not writable as a block scalar: double-quoted.
        {"cr\rx", ScalarStyle::Literal, Chomping::Strip, "k: \"cr\\rx\"\n"},
    };
    Tree t;
    for (const Case& c : cases) {
        const std::string got = emit(t.map({{t.scalar("k"), t.scalar(c.text, c.style, c.chomping)}}));
        CHECK(got == c.expected, "\"%s\": %s (expected %s)", show(c.text).c_str(), show(got).c_str(),
              show(c.expected).c_str());
    }
    // Bodies go past the column of the enclosing node.
    const Node deep = t.map({{t.scalar("a"), t.seq({t.map({{t.scalar("b"), t.scalar("x\n", ScalarStyle::Literal)}})})}});
    // The literal's body is indented two past the key b at column 4, so at column 6.
    CHECK(emit(deep) == "a:\n  - b: |\n      x\n", "deep literal: %s", show(emit(deep)).c_str());
    const Node root = t.scalar("x\n", ScalarStyle::Literal);
    // At indent_offset 3 the header sits at column 3 and the body two further, at column 5.
    CHECK(emit(root, options_with({{"indent_offset", 3}})) == "   |\n     x\n", "root literal at an offset");
}

// ---- comments ----------------------------------------------------------------

TEST_CASE(test_emitter_places_comments_where_they_read_back) {
    struct Case {
        const char* yaml;
        const char* expected;
    };
    // Inline comments are written two spaces after the content; a comment inside a multi-line flow
    // collection moves to the end of its one-line form.
    const Case cases[] = {
        {"# top\na: 1\n", "# top\na: 1\n"},
        {"a: 1\n# about b\nb: 2\n", "a: 1\n# about b\nb: 2\n"},
        {"a: 1 # note\n", "a: 1  # note\n"},
        {"a:\n  # inner\n  b: 1\n", "a:\n  # inner\n  b: 1\n"},
        {"- x # c\n- y\n", "- x  # c\n- y\n"},
        {"- a: 1 # c\n  b: 2\n", "- a: 1  # c\n  b: 2\n"},
        {"k: | # head\n  body\n", "k: |  # head\n  body\n"},
        {"k: [a, b] # c\n", "k: [a, b]  # c\n"},
        // Every scalar starting on a commented line carries its comment.
        {"k: [a, # c\n  b]\n", "k: [a, b]  # c\n"},
        // The loader's scanner would take the apostrophe as an open quote and miss the comment.
        {"k: \"it's\" # c\n", "k: \"it's\"  # c\n"},
        {"k: [\"it's\"] # c\n", "k: [\"it's\"]  # c\n"},
    };
    for (const Case& c : cases) {
        const std::string got = reemit(c.yaml);
        CHECK(got == c.expected, "%s => %s (expected %s)", show(c.yaml).c_str(), show(got).c_str(),
              show(c.expected).c_str());
    }

    Tree t;
    struct TreeCase {
        const char* name;
        Node doc;
        const char* expected;
    };
    const Node one = t.scalar("1");
    // The expected texts, emitted at width 4, show where comments go: inline comments on both key
    // and value push the value to the next line, a mapping's comment together with its first key's
    // comment forces the explicit ? form, an inline comment on an item of a flow sequence turns
    // the sequence into block form, and one on a block collection becomes a line above its first
    // entry. An apostrophe in a plain key forces double quotes when a comment follows, and one in
    // an anchor name moves the comment to its own line.
    const TreeCase trees[] = {
        {"standalone on a value goes above the entry",
         t.map({{t.scalar("k"), t.commented(t.scalar("v"), "c", true)}}), "# c\nk: v\n"},
        {"standalone on an item goes above its dash", t.seq({t.commented(t.scalar("v"), "c", true)}), "# c\n- v\n"},
        {"key and value with different inline comments",
         t.map({{t.commented(t.scalar("k"), "kc", false), t.commented(t.scalar("v"), "vc", false)}}),
         "k:  # kc\n  v  # vc\n"},
        {"key comment line and value inline comment",
         t.map({{t.commented(t.scalar("k"), "kc", true), t.commented(t.scalar("v"), "vc", false)}}),
         "# kc\nk:\n  v  # vc\n"},
        {"key inline comment and value comment line",
         t.map({{t.commented(t.scalar("k"), "kc", false), t.commented(t.scalar("v"), "vc", true)}}),
         "k:  # kc\n  # vc\n  v\n"},
        {"comment lines of a mapping and of its first key",
         t.commented(t.map({{t.commented(t.scalar("k"), "kc", true), one}}), "mc", true), "# mc\n?\n  # kc\n  k\n: 1\n"},
        {"comment lines of a sequence and of its first item",
         t.commented(t.seq({t.commented(one, "ic", true)}), "sc", true), "# sc\n-\n  # ic\n  1\n"},
        {"empty value on a line of its own",
         t.map({{t.commented(t.scalar("k"), "kc", true), t.commented(t.scalar(""), "vc", true)}}),
         "# kc\nk:\n  # vc\n  ''\n"},
        {"comment inside a flow collection that its line cannot carry",
         t.map({{t.scalar("k"), t.seq({t.commented(one, "c", false), one}, true)}}), "k:\n  - 1  # c\n  - 1\n"},
        {"key inline comment before a block value",
         t.map({{t.commented(t.scalar("k"), "kc", false), t.map({{t.scalar("a"), one}})}}), "k:  # kc\n  a: 1\n"},
        {"inline comment on a block collection", t.map({{t.scalar("k"), t.commented(t.seq({one}), "c", false)}}),
         "k:\n  # c\n  - 1\n"},
        {"inline comment that a plain apostrophe would hide",
         t.map({{t.scalar("it's"), t.commented(t.scalar("v"), "c", false)}}), "\"it's\": v  # c\n"},
        {"plain apostrophes elsewhere stay plain", t.map({{t.scalar("it's"), t.scalar("don't")}}), "it's: don't\n"},
        {"inline comment that an anchor's apostrophe would hide",
         t.map({{t.scalar("k"), t.anchored(t.commented(t.scalar("v"), "c", false), "a'b")}}), "# c\nk: &a'b v\n"},

        {"inline comment keeps a plain scalar on one line",
         t.map({{t.scalar("k"), t.commented(t.scalar("aa bb cc dd"), "c", false)}}), "k: aa bb cc dd  # c\n"},
    };
    // A comment text cannot hold a line break; it is written on one line.
    CHECK(emit(t.commented(t.map({{t.scalar("a"), one}}), "x\ny", true)) == "# x y\na: 1\n", "line break");
    // Exact text is checked at width 4, the read-back at default options.
    for (const TreeCase& c : trees) {
        const std::string got = emit(c.doc, options_with({{"width", 4}}));
        CHECK(got == c.expected, "%s: %s (expected %s)", c.name, show(got).c_str(), show(c.expected).c_str());
        CHECK(round_trip(c.doc, EmitOptions{}).empty(), "%s reads back: %s", c.name,
              round_trip(c.doc, EmitOptions{}).c_str());
    }
}

TEST_CASE(test_emitter_keeps_comments_in_every_position) {
    Tree t;
    const Node one = t.scalar("1");
    // Each comment text is the prefix s or i plus a running number, so every text is unique and
    // comments_kept notices any single one that is lost.
    int serial = 0;
    auto c = [&](Node n, bool standalone) {
        return t.commented(n, (standalone ? "s" : "i") + std::to_string(++serial), standalone);
    };
    // One pass uses only standalone comments and the other only inline ones, on keys, values,
    // items, complex keys, a literal scalar, flow collections inside block and flow parents, and a
    // compact mapping in a sequence.
    for (bool standalone : {true, false}) {
        const Node doc = c(t.map({
            {c(t.scalar("k1"), standalone), c(t.scalar("v1"), standalone)},
            {t.scalar("k2"), c(t.seq({c(one, standalone), c(t.map({{t.scalar("a"), c(one, standalone)}}), standalone),
                                      c(t.seq({one}, true), standalone)}), standalone)},
            {t.scalar("k3"), c(t.scalar("x\n", ScalarStyle::Literal), standalone)},
            {c(t.seq({c(one, standalone)}), standalone), c(t.map({{one, one}}), standalone)},
            {t.scalar("k4"), t.map({{t.scalar("f"), c(t.seq({c(one, standalone), one}, true), standalone)}}, true)},
            {t.scalar("k5"), t.seq({t.map({{c(t.scalar("a"), standalone), c(one, standalone)},
                                           {c(t.scalar("b"), standalone), c(one, standalone)}})})},
        }), standalone);
        for (const auto& [layout, options] : layouts()) {
            std::string out;
            const std::string why = round_trip(doc, options, &out);
            CHECK(why.empty(), "standalone=%d %s: %s\n%s", int(standalone), layout.c_str(), why.c_str(), out.c_str());
        }
    }
}

// ---- keys, aliases, anchors and tags ---------------------------------------------

TEST_CASE(test_emitter_writes_every_kind_of_key) {
    struct Case {
        const char* yaml;
        const char* expected;
    };
    // Alias keys keep a space before the colon, collection keys use ? or go to flow form, a
    // block-scalar key becomes double-quoted, and an explicit empty key becomes a plain ''.
    const Case cases[] = {
        {"&a x: 1\n*a : 2\n", "&a x: 1\n*a : 2\n"},
        {"{&a x: 1, *a : 2}\n", "{&a x: 1, *a : 2}\n"},
        {"? [a, b]\n: c\n", "? [a, b]\n: c\n"},
        {"? - a\n  - b\n: - c\n", "? [a, b]\n: \n  - c\n"},
        {"{[a]: b, {c: d}: e}\n", "{? [a] : b, ? {c: d} : e}\n"},
        {"? a: 1\n: x\n", "? {a: 1}\n: x\n"},
        {"? |\n  block key\n: v\n", "\"block key\\n\": v\n"},
        {"'': 1\n", "'': 1\n"},
        {"\"\": 1\n", "\"\": 1\n"},
        {"? ''\n: 1\n", "'': 1\n"},
    };
    for (const Case& c : cases) {
        const std::string got = reemit(c.yaml);
        CHECK(got == c.expected, "%s => %s (expected %s)", show(c.yaml).c_str(), show(got).c_str(),
              show(c.expected).c_str());
    }
    Tree t;
    // 1100 bytes is past the 1024-character limit YAML sets for an implicit key, so the key goes
    // after ?, even with folding turned off.
    const std::string long_text(1100, 'k');
    const Node long_key = t.map({{t.scalar(long_text), t.scalar("v")}});
    CHECK(emit(long_key, options_with({{"width", 0}})) == "? " + long_text + "\n: v\n", "long key goes explicit");
    CHECK(round_trip(long_key, EmitOptions{}).empty(), "long key reads back");
    // A Null key is written as null and an empty plain key as ''.
    const Node null_key = t.map({{make_null(), t.scalar("v")}, {t.scalar("", ScalarStyle::Plain), t.scalar("w")}});
    CHECK(emit(null_key) == "null: v\n'': w\n", "null and empty keys: %s", show(emit(null_key)).c_str());
    // A mapping key holding an explicit key of its own goes in flow form.
    const Node nested_explicit = t.map({{t.map({{t.seq({t.scalar("a")}), t.scalar("b")}}), t.scalar("c")}});
    CHECK(emit(nested_explicit) == "? {? [a] : b}\n: c\n", "nested explicit: %s", show(emit(nested_explicit)).c_str());
    CHECK(round_trip(nested_explicit, EmitOptions{}).empty(), "nested explicit reads back");
    // The long key again, inside a compact mapping that is a sequence item.
    const Node in_compact = t.seq({t.map({{t.scalar(long_text), one_of(t)}})});
    CHECK(round_trip(in_compact, EmitOptions{}).empty(), "long key in a sequence item reads back");
}

TEST_CASE(test_emitter_writes_tags_that_read_back) {
    struct Case {
        const char* handle;
        const char* suffix;
        const char* expected;
    };
    // The shorthand form is used where the suffix allows it, with characters such as !, space and
    // # percent-encoded; an empty !! suffix, an unknown handle or an empty handle gives the
    // verbatim !<...> form.
    const Case cases[] = {
        {"!!", "str", "k: !!str 1\n"},
        {"!", "local", "k: !local 1\n"},
        {"!", "", "k: ! 1\n"},
        {"!", "a!b", "k: !a%21b 1\n"},
        {"!", "sp ace#", "k: !sp%20ace%23 1\n"},
        {"!!", "", "k: !<tag:yaml.org,2002:> 1\n"},
        {"tag:example.com,2000:", "app/x", "k: !<tag:example.com,2000:app/x> 1\n"},
        {"", "urn:x'y", "k: !<urn:x%27y> 1\n"},
    };
    Tree t;
    for (const Case& c : cases) {
        const Node doc = t.map({{t.scalar("k"), t.tagged(t.scalar("1"), c.handle, c.suffix)}});
        const std::string got = emit(doc);
        CHECK(got == c.expected, "%s + %s: %s", c.handle, c.suffix, show(got).c_str());
        CHECK(round_trip(doc, EmitOptions{}).empty(), "%s + %s reads back: %s", c.handle, c.suffix,
              round_trip(doc, EmitOptions{}).c_str());
    }
    // Properties come anchor first, then tag; a block collection after them starts on the next
    // line, a flow one stays on the line, and an anchored empty scalar leaves a trailing space.
    const Node collections = t.map({{t.scalar("m"), t.tagged(t.anchored(t.map({{t.scalar("a"), t.scalar("1")}}), "x"), "!", "t")},
                                    {t.scalar("s"), t.tagged(t.seq({t.scalar("1")}), "!!", "seq")},
                                    {t.scalar("f"), t.anchored(t.seq({t.scalar("1")}, true), "y")},
                                    {t.scalar("n"), t.tagged(make_null(), "!!", "null")},
                                    {t.scalar("e"), t.anchored(t.scalar(""), "z")}});
    CHECK(emit(collections) == "m: &x !t\n  a: 1\ns: !!seq\n  - 1\nf: &y [1]\nn: !!null null\ne: &z \n",
          "properties: %s", show(emit(collections)).c_str());
    CHECK(round_trip(collections, EmitOptions{}).empty(), "properties read back");
    // As sequence items, tagged or anchored block collections also start on the line after their
    // properties.
    const Node items = t.seq({t.tagged(t.anchored(t.map({{t.scalar("a"), t.scalar("1")}}), "x"), "!", "t"),
                              t.anchored(t.seq({t.scalar("1")}), "y"), make_alias("x")});
    CHECK(emit(items) == "- &x !t\n  a: 1\n- &y\n  - 1\n- *x\n", "item properties: %s", show(emit(items)).c_str());
    CHECK(round_trip(items, EmitOptions{}).empty(), "item properties read back");
}

TEST_CASE(test_format_float) {
    struct Case {
        double value;
        const char* text;
    };
    // Integral values keep .0, no exponent is used, so 1e20 is written in full, and infinity and
    // NaN use spellings that core reads back as floats.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000.0"},
        {1180591620717411303424.0, "1180591620717411303424.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        CHECK(format_float(c.value) == c.text, "%s: %s", c.text, format_float(c.value).c_str());
    }
    // Every text reads back as the same float (sign of zero included).
    const double values[] = {1.0, 0.1, 1e-7, 1e20, -0.0, 5e-324, 1.7976931348623157e308, 2.0 / 3.0, 1e16, 123.0,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // Every value, the smallest subnormal and the largest double included, must avoid e and E and
    // read back under core as the same float, sign of zero included.
    for (double v : values) {
        const std::string text = format_float(v);
        CHECK(text.find('e') == std::string::npos && text.find('E') == std::string::npos, "no exponent: %s",
              text.c_str());
        const ResolvedScalar r = resolve_scalar(text, ScalarStyle::Plain, Schema::Core);
        const bool same = r.kind == ResolvedScalar::Kind::Float &&
                          ((std::isnan(v) && std::isnan(r.real)) ||
                           (r.real == v && std::signbit(r.real) == std::signbit(v)));
        CHECK(same, "%s reads back as the same float", text.c_str());
    }
}

// Strings from a host language become scalars in the style this gives them;
// written and read back, they must be strings with the same text.
TEST_CASE(test_string_scalar_style_reads_back_as_strings) {
    struct Case {
        const char* text;
        ScalarStyle style;
    };
    // Literal is chosen for texts that core or yaml1.1 would type as something other than a
    // string, and block scalars resolve as strings; texts that already read as strings stay Plain.
    const Case cases[] = {
        {"hello", ScalarStyle::Plain},
        {"a: b", ScalarStyle::Plain},  // the emitter quotes it
        {"yes", ScalarStyle::Literal},
        {"Off", ScalarStyle::Literal},
        {"y", ScalarStyle::Literal},
        {"\xc2\x85", ScalarStyle::DoubleQuoted},  // white space only, and no block scalar holds it
        {"true", ScalarStyle::Literal},
        {"123", ScalarStyle::Literal},
        {"1.5", ScalarStyle::Literal},
        {"null", ScalarStyle::Literal},
        {"~", ScalarStyle::Literal},
        {"", ScalarStyle::Literal},
        {"0x1F", ScalarStyle::Literal},
        {".inf", ScalarStyle::Literal},
        {" 12 ", ScalarStyle::Literal},
        {"12\n", ScalarStyle::Literal},
    };
    Tree t;
    for (const Case& c : cases) {
        CHECK(string_scalar_style(c.text) == c.style, "\"%s\": style %d", show(c.text).c_str(),
              int(string_scalar_style(c.text)));
    }
    // Values are placed everywhere except in key positions, emitted, reloaded and compared as
    // data.
    const char* texts[] = {"hello", "a: b", "yes", "true", "123", "-5", "1e3", "null", "~", "", "0o17", ".NaN",
                           " 12 ", "12\n", "\t7", "- x", "#", "it's", "line\nbreak", "\xe3\x80\x80" "1",
                           "NO", "on", "1_000", "+.inf"};
    for (const char* text : texts) {
        const Node value = t.scalar(text, string_scalar_style(text));
        for (auto& [where, doc] : placements(t, value)) {
            if (where == "key" || where == "flow key and value" || where == "explicit key") continue;
            const std::string out = emit(doc);
            Loaded back = load_text(out);
            CHECK(back.ok && back.stream.documents.size() == 1, "\"%s\" as %s reloads", show(text).c_str(),
                  where.c_str());
            if (!back.ok || back.stream.documents.size() != 1) continue;
            // Find the scalar again: it is the first scalar in document order
            // other than the placement's own keys.
            std::string why;
            // same_data compares the whole document, so any change to the value's text or typing
            // fails here.
            CHECK(same_data(doc, back.stream.documents[0], why), "\"%s\" as %s: %s\n%s", show(text).c_str(),
                  where.c_str(), why.c_str(), out.c_str());
            // The chosen style must type the text as a string under core, json and yaml1.1;
            // failsafe needs no check.
            for (Schema s : {Schema::Core, Schema::Json, Schema::Yaml11}) {
                CHECK(resolve_scalar(value.text(), value.style, s).kind == ResolvedScalar::Kind::String,
                      "\"%s\" is a string under schema %d", show(text).c_str(), int(s));
            }
        }
    }
}

// Texts of nothing but spaces and line breaks cannot be block scalars (the
// parser reads them back empty), and quoted they are typed as null: such a
// literal is written double-quoted, keeping its text.
TEST_CASE(test_emitter_blank_block_scalars_keep_their_text) {
    Tree t;
    // Each blank text is emitted as a Literal value and must reload with the same text, marked
    // DoubleQuoted.
    for (const char* text : {" ", "   ", " \n ", "  \n", "\n\t", "\n \n"}) {
        const Node doc = t.map({{t.scalar("k"), t.scalar(text, ScalarStyle::Literal)}});
        const std::string out = emit(doc);
        Loaded back = load_text(out);
        CHECK(back.ok && back.stream.documents.size() == 1 &&
                  back.stream.documents[0].value(0).text() == text &&
                  back.stream.documents[0].value(0).style == ScalarStyle::DoubleQuoted,
              "\"%s\": %s", show(text).c_str(), show(out).c_str());
    }
}

// Pieces rendered for splicing into an existing text.
TEST_CASE(test_emitter_renders_single_items_and_entries) {
    Tree t;
    const EmitOptions o;
    // indent is the number of spaces before the dash or key, depth the nesting level the piece
    // starts at, counted toward max_depth.
    auto item = [&](const Node& n, size_t indent, size_t depth) {
        auto r = emit_sequence_item(n, indent, depth, o);
        return r.ok() ? r.value() : "<failed>";
    };
    auto pair = [&](const Node& k, const Node& v, size_t indent, size_t depth) {
        auto r = emit_mapping_entry(k, v, indent, depth, o);
        return r.ok() ? r.value() : "<failed>";
    };
    // An item at indent 2 and depth 1 gets two spaces before its dash; a mapping item lines up its
    // later keys under the first.
    CHECK(item(t.scalar("new"), 2, 1) == "  - new\n", "scalar item");
    CHECK(item(t.map({{t.scalar("a"), t.scalar("1")}, {t.scalar("b"), t.scalar("5")}}), 2, 1) == "  - a: 1\n    b: 5\n",
          "compact item");
    CHECK(item(t.seq({t.scalar("x")}), 0, 0) == "- \n  - x\n", "nested item");
    CHECK(pair(t.scalar("a"), t.commented(t.scalar("5"), "note", false), 0, 0) == "a: 5  # note\n", "pair");
    CHECK(pair(t.scalar("k"), t.map({{t.scalar("x"), t.scalar("1")}}), 4, 2) == "    k:\n      x: 1\n", "nested pair");
    // A collection key takes the explicit form, both lines indented by 2.
    CHECK(pair(t.seq({t.scalar("x")}), t.scalar("v"), 2, 0) == "  ? [x]\n  : v\n", "complex key pair");
    // Starting at depth 999 fails and 998 passes, one below the chain lengths 1000 and 999 of the
    // depth-limit test, so the entry adds one level.
    auto deep = emit_mapping_entry(t.scalar("k"), t.scalar("v"), 0, 999, o);
    CHECK(!deep.ok() && deep.failure().kind == ErrorKind::MaxDepth, "depth counts from the given level");
    CHECK(emit_mapping_entry(t.scalar("k"), t.scalar("v"), 0, 998, o).ok(), "one level less");
}

// Trees of every shape, drawn from a fixed-seed generator: any nesting of block
// and flow collections, scalars of every style with awkward texts, complex
// keys, aliases, anchors, tags and comments of both kinds anywhere. Each reads
// back as the same data with its comments under every layout.
TEST_CASE(test_emitter_round_trips_generated_trees) {
    // A 64-bit linear congruential generator with a fixed seed; next() returns the top 31 bits of
    // the state, so the 1500 trees are the same on every run and a failure can be found again by
    // its tree number.
    struct Rng {
        uint64_t state = 0x9E3779B97F4A7C15ULL;
        uint32_t next() {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<uint32_t>(state >> 33);
        }
        uint32_t below(uint32_t n) { return next() % n; }
        bool chance(uint32_t percent) { return below(100) < percent; }
    } rng;
    const char* texts[] = {"a", "key", "true", "123", "-7", "1.5", "", "null", "~", "a b c d e f g h", "a: b",
                           "#x", "- y", "it's", "say \"q\"", " lead", "trail ", "x\ny", "x\n", "\n", "tab\tz", "{x}",
                           "[y]", "a,b", "* s", "&", "!", "%", "@", "`", "|", ">", "?", ":", "--- x", "... y",
                           "\xe6\x97\xa5\xe6\x9c\xac", "w\xc2\x85", "cr\r", "  indented\nmore\n", "a\n\n b\n"};
    const ScalarStyle styles[] = {ScalarStyle::Plain, ScalarStyle::SingleQuoted, ScalarStyle::DoubleQuoted,
                                  ScalarStyle::Literal, ScalarStyle::Folded};
    const char* names[] = {"a", "b", "x1"};
    Tree t;
    int serial = 0;
    bool comments = true;
    // Each node gets a comment with 15% chance, standalone or inline at even odds and suppressed
    // while a complex key is built, an anchor from three names with 10%, and a tag with 8%, half
    // !t and half !!str.
    auto decorate = [&](Node n) {
        if (comments && rng.chance(15)) n = t.commented(n, "c" + std::to_string(++serial), rng.chance(50));
        if (rng.chance(10)) n = t.anchored(n, names[rng.below(3)]);
        if (rng.chance(8)) n = rng.chance(50) ? t.tagged(n, "!", "t") : t.tagged(n, "!!", "str");
        return n;
    };
    // Keys are collections only outside other keys: the parser misreads a
    // complex key inside a complex key unless flow text can carry it.
    std::function<Node(int, bool)> gen = [&](int depth, bool in_key) -> Node {
        // At depths 0 to 3 any of 16 picks is possible: 0-6 scalars, 7 alias, 8 null, 9 leaf,
        // 10-12 sequences, 13-15 mappings. Deeper, only 0-9 are drawn, so the recursion ends.
        const uint32_t pick = depth > 3 ? rng.below(10) : rng.below(16);
        if (pick < 7) {
            const char* text = texts[rng.below(sizeof texts / sizeof *texts)];
            ScalarStyle style = styles[rng.below(5)];
            // Blank block scalars have no faithful form while quoted scalars are typed.
            const bool block = style == ScalarStyle::Literal || style == ScalarStyle::Folded;
            // A text of one line break in a block style is turned Plain instead.
            if (block && std::string_view(text) == "\n") style = ScalarStyle::Plain;
            // One of the first three Chomping values by number, for every style.
            const Chomping ch = static_cast<Chomping>(rng.below(3));
            // An empty block scalar starts, for the loader, on the line after it.
            if (block && std::string_view(text).empty()) return t.scalar(text, style, ch);
            return decorate(t.scalar(text, style, ch));
        }
        if (pick == 7) return make_alias(names[rng.below(3)]);
        if (pick == 8) return decorate(make_null());
        if (pick == 9) return decorate(t.scalar("leaf"));
        // 35% of collections are flow, and each holds zero to three items or pairs.
        const bool flow = rng.chance(35);
        const uint32_t size = rng.below(4);
        if (pick < 13) {
            Node s = make_sequence(flow);
            for (uint32_t i = 0; i < size; ++i) append_child(s, gen(depth + 1, in_key), t.arena);
            return decorate(s);
        }
        Node m = make_mapping(flow);
        for (uint32_t i = 0; i < size; ++i) {
            // Keys stay distinct: collection keys hold a scalar of their own.
            // No comments inside complex keys: a complex key inside one reads
            // back only in flow form, and flow text carries no comments.
            Node k;
            // Outside keys, a key is a generated node with 15% chance, built with comments
            // switched off; inside a key every key is a fresh k-numbered scalar.
            if (!in_key && rng.chance(15)) {
                comments = false;
                k = gen(depth + 1, true);
                comments = true;
            }
            // A collection key gets one unique u-numbered item, or a unique key and value for a
            // mapping, so no two keys are equal; a scalar, alias or null that gen returned, or a
            // key never generated, is replaced by a fresh k-numbered scalar.
            if (k.is_collection()) {
                if (k.is_mapping()) append_child(k, t.scalar("u" + std::to_string(++serial)), t.arena);
                append_child(k, t.scalar("u" + std::to_string(++serial)), t.arena);
            } else {
                k = decorate(t.scalar("k" + std::to_string(++serial), styles[rng.below(5)]));
            }
            append_child(m, k, t.arena);
            append_child(m, gen(depth + 1, in_key), t.arena);
        }
        return decorate(m);
    };
    // 1500 trees under six layouts make 9000 round trips.
    for (int i = 0; i < 1500; ++i) {
        const Node doc = gen(0, false);
        for (const auto& [layout, options] : layouts()) {
            std::string out;
            const std::string why = round_trip(doc, options, &out);
            CHECK(why.empty(), "tree %d, %s: %s\n%s", i, layout.c_str(), why.c_str(), out.c_str());
        }
    }
}
