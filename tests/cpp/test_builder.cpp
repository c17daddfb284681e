// What the loader records beyond values: byte ranges, comments, chomping,
// anchors, tags, flow style, and ranges cleared on merged copies.
#include <memory>
#include <string>

#include "check.h"
#include "core/load/loader.h"

using namespace tessel;

namespace {

// Keeps the shared text alive beside the loaded stream, since node ranges are byte offsets into
// that text; root() uses at(), so it throws when no document was loaded.
struct Loaded {
    SharedText text;
    LoadedStream stream;
    const Node& root() const { return stream.documents.at(0); }
    // Ranges are byte offsets into the text: for a: 'x y' the value starts at 3 and ends at 8, so
    // substr(3, 5) gives the five bytes including both quotes.
    std::string_view slice(const Node& n) const {
        return text->view().substr(n.start, n.end() - n.start);
    }
};

// A failed load is only printed; the result's stream is moved in anyway and the checks then run on
// it.
Loaded load(const std::string& yaml, bool merges = true) {
    Loaded l;
    l.text = make_text(yaml);
    LoadOptions o;
    o.resolve_merges = merges;
    auto r = load_one(l.text, o);
    if (!r.ok) std::printf("load failed: %s\n", r.failure.message.c_str());
    l.stream = std::move(r.value);
    return l;
}

std::string comment_of(const Node& n) { return n.has_comment() ? std::string(n.decor->comment) : "<none>"; }

}  // namespace

TEST_CASE(test_scalar_and_collection_ranges) {
    // Keys are a, b, c, d, e and h, so value(4) is the nested block mapping under e and key(5) is
    // h; the blank line before h falls outside e's range.
    Loaded l = load("a: 'x y'\nb: \"q\"\nc: plain text\nd: [1, 2]\ne:\n  f: 1\n  g: [x]\n\nh: end\n");
    const Node& m = l.root();
    CHECK(m.has_range && m.start == 0, "root range");
    CHECK(l.slice(m.value(0)) == "'x y'", "single quoted range includes quotes: %s", std::string(l.slice(m.value(0))).c_str());
    CHECK(l.slice(m.value(1)) == "\"q\"", "double quoted");
    CHECK(l.slice(m.value(2)) == "plain text", "plain");
    CHECK(l.slice(m.value(3)) == "[1, 2]", "flow sequence ends at its bracket");
    CHECK(m.value(3).flow_style && !m.flow_style, "flow style flags");
    CHECK(l.slice(m.value(4)) == "f: 1\n  g: [x]", "block mapping stops at its last content: %s",
          std::string(l.slice(m.value(4))).c_str());
    CHECK(l.slice(m.key(5)) == "h", "key range");
}

TEST_CASE(test_block_scalar_range_and_chomping) {
    // The headers |2- and |-2 put the indentation digit and the chomping sign in either order, and
    // both must strip.
    Loaded l = load("a: |-\n  x\n  y\nb: >+\n  z\n\nc: |\n  w\nd: |2-\n   v\ne: |-2\n   u\n");
    const Node& m = l.root();
    CHECK(l.slice(m.value(0)).substr(0, 2) == "|-", "literal range starts at the header");
    CHECK(m.value(0).style == ScalarStyle::Literal && m.value(0).chomping == Chomping::Strip, "strip");
    CHECK(m.value(1).style == ScalarStyle::Folded && m.value(1).chomping == Chomping::Keep, "keep");
    CHECK(m.value(2).chomping == Chomping::Clip, "clip");
    CHECK(m.value(3).chomping == Chomping::Strip, "digit first, sign second still strips");
    CHECK(m.value(4).chomping == Chomping::Strip, "sign first");
    CHECK(m.key(0).chomping == Chomping::Clip, "plain scalars clip");
}

TEST_CASE(test_non_ascii_ranges_are_bytes) {
    // é and ü take two bytes each, so ü starts at byte offset 4 rather than at character index 3.
    Loaded l = load("é: ü\nk: \"日本\"\n");
    const Node& m = l.root();
    CHECK(l.slice(m.key(0)) == "é" && l.slice(m.value(0)) == "ü", "byte ranges");
    CHECK(l.slice(m.value(1)) == "\"日本\"", "quoted non-ascii");
}

TEST_CASE(test_comments_attach) {
    // The standalone lines # one and # two sit above b, yet b's key is expected to carry only its
    // inline comment, which its value carries too.
    Loaded l = load("# top\na: 1\n# one\n# two\nb: 2 # inline\nc:\n  # inner\n  d: x\n");
    const Node& m = l.root();
    CHECK(comment_of(m) == "top", "comment above the first key goes to the mapping: %s", comment_of(m).c_str());
    CHECK(comment_of(m.key(0)) == "<none>", "first key");
    CHECK(comment_of(m.key(1)) == "inline" && comment_of(m.value(1)) == "inline",
          "inline comment on key and value: %s", comment_of(m.key(1)).c_str());
    CHECK(!m.key(1).decor->comment_standalone, "inline flag");
    CHECK(comment_of(m.value(2)) == "inner", "nested mapping takes the comment before its first key");
}

TEST_CASE(test_standalone_comment_on_key) {
    // Of the two comment lines above b only the last is kept, as a standalone comment on the key;
    // the trailing comment after b is not checked.
    Loaded l = load("a: 1\n# first\n# second\nb: 2\n# trailing\n");
    const Node& m = l.root();
    CHECK(comment_of(m.key(1)) == "second", "only the last standalone comment survives");
    CHECK(m.key(1).decor->comment_standalone, "standalone flag");
    CHECK(comment_of(m.value(1)) == "<none>", "value of the same line has none");
}

TEST_CASE(test_hash_inside_quotes_and_plain) {
    Loaded l = load("a: \"x # y\"\nb: 'p # q'\nc: u#v\n");
    const Node& m = l.root();
    CHECK(comment_of(m.value(0)) == "<none>" && comment_of(m.value(1)) == "<none>", "quoted '#'");
    CHECK(m.value(2).text() == "u#v", "plain value keeps '#' without a space");
}

TEST_CASE(test_anchors_tags_aliases) {
    // The %TAG directive binds !e! to a prefix: a declared handle is stored as that prefix, while
    // ! and !! are stored as written.
    Loaded l = load("%TAG !e! tag:example.com,2000:\n---\na: &x !!str 1\nb: *x\nc: !local v\nd: !e!thing w\n");
    const Node& m = l.root();
    CHECK(m.value(0).anchor() == "x", "anchor");
    CHECK(m.value(0).decor->tag_handle == "!!" && m.value(0).decor->tag_suffix == "str", "secondary handle");
    CHECK(m.value(1).kind == NodeKind::Alias && m.value(1).text() == "x", "alias");
    CHECK(m.value(2).decor->tag_handle == "!" && m.value(2).decor->tag_suffix == "local", "primary handle");
    CHECK(m.value(3).decor->tag_handle == "tag:example.com,2000:" && m.value(3).decor->tag_suffix == "thing",
          "declared handle resolves to its prefix: %s", std::string(m.value(3).decor->tag_handle).c_str());
}

TEST_CASE(test_anchor_names_ignore_ampersands_in_text) {
    // The ampersands in the comment and in t's plain text create no anchors; the only anchor,
    // real, is on v's value at index 1.
    Loaded l = load("# a comment with &fake\nt: this & &that\nv: &real [1]\nw: *real\n");
    const Node& m = l.root();
    CHECK(m.value(1).anchor() == "real", "anchor names come from the parser");
}

TEST_CASE(test_merged_pairs_have_no_range) {
    // After merging, t holds the pair x copied from b first, then its own z; the copy and its
    // nested values have no byte range.
    Loaded l = load("b: &b {x: {y: 1}}\nt:\n  <<: *b\n  z: 2\n");
    const Node& t = l.root().value(1);
    CHECK(t.pair_count() == 2, "merged");
    CHECK(t.key(0).text() == "x" && !t.key(0).has_range && !t.value(0).has_range, "copied pair");
    CHECK(!t.value(0).value(0).has_range, "descendants too");
    CHECK(t.key(1).has_range, "own pairs keep ranges");
}

TEST_CASE(test_node_equality) {
    // Mappings compare and hash without regard to pair order, sequences in order; a plain and a
    // quoted a count as two different keys, so q keeps both pairs.
    Loaded a = load("{x: 1, y: [a, b]}");
    Loaded b = load("{y: [a, b], x: 1}");
    Loaded c = load("[1, 2]");
    Loaded d = load("[2, 1]");
    CHECK(nodes_equal(a.root(), b.root()), "mappings ignore pair order");
    CHECK(node_hash(a.root()) == node_hash(b.root()), "hash agrees");
    CHECK(!nodes_equal(c.root(), d.root()), "sequences do not");
    Loaded q = load("{a: 1, 'a': 2}");
    CHECK(q.root().pair_count() == 2, "plain and quoted keys are distinct");
}
