#include "python/document_text.h"

namespace tessel::py {

bool flush_document(DocumentRecord& record) {
    record.dirty = false;
    return true;
}

void reset_splice_state(DocumentRecord& record) { record.splice_checked = false; }

Result<std::string> document_yaml(const DocumentRecord&) {
    return Failure{ErrorKind::Serialize, "the emitter is not available yet"};
}

}  // namespace tessel::py
