// The loader's proof that a text is laid out for spliced edits: it must never
// claim a layout the tree walk rejects, and it should prove the common layouts.
#include <string>
#include <vector>

#include "check.h"
#include "core/edit/splice.h"
#include "core/load/loader.h"

using namespace tessel;

namespace {

struct Case {
    const char* text;
    std::vector<bool> proven;  // per document
};

LoadOptions proving() {
    LoadOptions o;
    o.prove_layout = true;
    return o;
}

const Case kCases[] = {
    // canonical layouts
    {"a: 1\nb:\n  c: 2\n  d:\n    - 1\n    - x: 1\n      y: 2\n    - - 3\n      - 4\n", {true}},
    {"# top\n\na: 'q' # side\nb: \"d\"\nc: |\n  lit\n\nd: >-\n  folded\ne: {x: [1, 2]}\nf: [a, b]\n", {true}},
    {"- a: 1\n  b:\n    - 2\n- c # note\n- - d\n", {true}},
    {"-  a\n", {true}},
    {"a:\n  long value\nb: &anc 1\nc: !!str 2\n", {true}},
    {"ä: 1\nb:\n  ü: 'é'\n  - x\n", {}},  // not YAML: the load fails
    {"a: 1\n---\nb:\n- 1\n---\n- x\n", {true, false, true}},
    {"x\n", {true}},
    {"{a: 1,\n b: 2}\n", {true}},
    // layouts the rules reject
    {"a:\n- 1\n- 2\n", {false}},
    {"a:\n    b: 1\n", {false}},
    {"k:\nv\n", {false}},
    {"- &a x\n- *a\n", {false}},
    {"a: &x\nb: 1\n", {false}},
    {"- a\n-\n  d: 3\n", {false}},
    {"? [x, y]\n: 1\n", {false}},
    {"-\ta\n", {false}},
    // shapes left to the tree walk
    {"~: 1\n~: 2\n", {false}},
    {"a: &x {b: 1}\nc:\n  <<: *x\n", {false}},
    {"", {}},
    {"# only a comment\n", {}},
};

}  // namespace

TEST_CASE(test_layout_proof_table) {
    for (const Case& c : kCases) {
        SharedText text = make_text(c.text);
        auto r = load_all(text, proving());
        if (c.proven.empty()) {  // fails, or has no document to prove
            CHECK(!r.ok || r.value.layout_proven == std::vector<bool>(r.value.documents.size(), false), "%s", c.text);
            continue;
        }
        CHECK(r.ok, "%s", c.text);
        if (!r.ok) continue;
        CHECK(r.value.layout_proven.size() == r.value.documents.size(), "%s", c.text);
        CHECK(r.value.layout_proven == c.proven, "%s", c.text);
    }
}

TEST_CASE(test_layout_proof_never_exceeds_the_walk) {
    // Every case above plus variants with a line feed swapped for other line breaks,
    // tabs and non-ASCII text before nodes: a proven document passes the walk.
    std::vector<std::string> texts;
    for (const Case& c : kCases) {
        std::string t = c.text;
        texts.push_back(t);
        for (const char* swap : {"\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8"}) {
            std::string v;
            for (char ch : t) v += ch == '\n' ? std::string(swap) : std::string(1, ch);
            texts.push_back(v);
        }
        texts.push_back("&\xC3\xA4 " + t);
        texts.push_back("\t" + t);
    }
    texts.push_back("- &\xC3\xA4\xC3\xA4 a: 1\n  b: 2\n");
    texts.push_back("- !\xC3\xA4 a: 1\n  b: 2\n");
    texts.push_back("a: \xC3\xA4 \n  b\n");
    for (const std::string& t : texts) {
        SharedText text = make_text(t);
        auto r = load_all(text, proving());
        if (!r.ok) continue;
        LineIndex lines(text->view());
        for (size_t i = 0; i < r.value.documents.size(); ++i)
            if (r.value.layout_proven[i])
                CHECK(layout_allows_splicing(r.value.documents[i], text->view(), lines), "%s", t.c_str());
    }
}
