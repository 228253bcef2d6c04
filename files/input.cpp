// The input-file passes of a form: its codecs tried in the table's order,
// and the passes of the input's codec.
#include "files/input.h"

#include <cstdlib>

#include "files/codec.h"

const codec& input_codec(const search_params& params, const form_desc& form) {
    if (params.input_codec) return *params.input_codec;
    for (const codec* c : codec_table)
        if (codec_reads(*c, form)) return *c;
    // Every form has codecs in the table.
    abort();
}

bool input_records_depth(const search_params& params, const form_desc& form) {
    return input_codec(params, form).depth != nullptr;
}

bool input_scan(FILE* f, search_params& params, const form_desc& form, input_ranges* out) {
    input_scan_ranges found;
    // Each attempt goes on where the one before it stopped, as the header
    // readers consume only what their patterns match.
    uint32_t line = 1;
    for (const codec* c : codec_table) {
        if (!codec_reads(*c, form) || !c->scan(f, params, &line, found)) continue;
        params.input_codec = c;
        return input_scan_done(params.input_path, f, found, out);
    }
    // A header that could not be read (a folder, an I/O error) is a read
    // error, not a malformed header.
    if (ferror(f)) input_fail_read(params.input_path);
    input_fail_header_of(f, params.input_path, form.twin);
}

void input_read(FILE* f, search_params& params, const form_desc& form) {
    input_codec(params, form).read(f, params);
}

uint64_t input_depth(FILE* f, const form_desc& form) {
    for (const codec* c : codec_table)
        if (codec_reads(*c, form) && c->depth) return c->depth(f);
    return 0;
}

input_stop input_walk(FILE* f, search_params& params, const form_desc& form, input_sink sink, void* context) {
    return input_codec(params, form).walk(f, params, sink, context);
}
