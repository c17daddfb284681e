/*
 * Brings a record's source text up to date with its tree, clears splice state, and emits the tree
 * with default options.
 */
#include "python/document_text.h"

#include "core/edit/edit_ops.h"
#include "core/emit/emitter.h"
#include "python/errors.h"
#include "python/ref.h"

namespace tessel::py {

bool flush_document(DocumentRecord& record) {
    // Clean records skip flushing entirely.
    if (!record.dirty) return true;
    Status st = ok_status();
    {
        Detach detach;
        st = flush(record);
    }
    if (!st.ok()) {
        raise_failure(st.failure());
        return false;
    }
    return true;
}

void reset_splice_state(DocumentRecord& record) {
    record.splice.reset();
    record.splice_checked = false;
}

Result<std::string> document_yaml(const DocumentRecord& record) { return emit_yaml(record.root, EmitOptions{}); }

}  // namespace tessel::py
