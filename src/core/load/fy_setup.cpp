/*
 * Builds the libfyaml diagnostics object and parser configuration used by the loader: error-level
 * messages go to a callback that appends them to a caller-owned string, and the parser collects
 * diagnostics quietly instead of printing them.
 */
#include "core/load/fy_setup.h"

#include <libfyaml.h>

#include <cstring>

namespace tessel {

namespace {
void capture_output(struct fy_diag*, void* user, const char* buf, size_t len) {
    auto* out = static_cast<std::string*>(user);
    // Whole messages are appended only while the string is under 4096 bytes, so the last one kept
    // may run past that size and any later ones are dropped.
    if (out->size() < 4096) out->append(buf, len);
}
}  // namespace

fy_diag* create_collecting_diag(std::string* output) {
    fy_diag_cfg dcfg;
    fy_diag_cfg_default(&dcfg);
    dcfg.fp = nullptr;
    dcfg.output_fn = capture_output;
    dcfg.user = output;
    dcfg.level = FYET_ERROR;
    dcfg.colorize = false;
    dcfg.show_source = false;
    dcfg.show_position = false;
    dcfg.show_type = false;
    dcfg.show_module = false;
    fy_diag* diag = fy_diag_create(&dcfg);
    if (diag) fy_diag_set_collect_errors(diag, true);
    return diag;
}

fy_parser* create_fy_parser(fy_diag* diag) {
    fy_parse_cfg cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG | FYPCF_DISABLE_DEPTH_LIMIT |
                                                FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE |
                                                FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = diag;
    return fy_parser_create(&cfg);
}

}  // namespace tessel
